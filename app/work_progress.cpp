#include "app/work_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/display_text.h"

namespace {

int g_show_delay_ms = 500;
constexpr qint64 kRateWindowMs = 3000;  // the rate is that of the last three seconds
constexpr int kBarSteps = 1000;

QString Size(std::uint64_t bytes) {
  return QLocale().formattedDataSize(
      static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)));
}

// "about 40 s", "about 3 min", "about 2 h 5 min".
QString TimeLeft(double seconds) {
  const auto s = static_cast<std::int64_t>(seconds + 0.5);
  if (s < 60) return QStringLiteral("about %1 s").arg(std::max<std::int64_t>(s, 1));
  const std::int64_t minutes = (s + 30) / 60;
  if (minutes < 60) return QStringLiteral("about %1 min").arg(minutes);
  return QStringLiteral("about %1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace

WorkProgress::WorkProgress(QWidget* parent, Worker* worker)
    : QDialog(parent), worker_(worker), files_(0), bytes_(0) {
  setWindowTitle(QStringLiteral("Vantoro"));
  setModal(false);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setMinimumWidth(420);
  bar_ = new QProgressBar(this);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
}

void WorkProgress::Begin(const QString& verb, std::uint32_t files, std::uint64_t bytes,
                         const QString& note) {
  verb_ = verb;
  note_ = note;
  files_ = files;
  bytes_ = bytes;
  bar_->setRange(0, bytes == 0 ? 0 : kBarSteps);  // no bytes to count: a busy bar
  bar_->setValue(0);
  bar_->setTextVisible(bytes != 0);
  cancel_->setEnabled(true);
  samples_.clear();
  samples_.emplace_back(0, 0);
  clock_.start();
  Update();
}

void WorkProgress::End() { hide(); }

void WorkProgress::SetShowDelay(int milliseconds) { g_show_delay_ms = milliseconds; }

void WorkProgress::reject() { Cancel(); }

void WorkProgress::Cancel() {
  worker_->Cancel();
  cancel_->setEnabled(false);
  Update();
}

void WorkProgress::Update() {
  const qint64 now = clock_.elapsed();
  const WorkStep step = worker_->Step();
  // The bytes to move: what the work was started with, and what it found it
  // must move besides (a backup copied rather than linked, or the pairs a
  // listing's comparison of bytes will read once it knows them).
  const std::uint64_t total = bytes_ + worker_->MoreBytes();
  const std::uint64_t done = std::min(worker_->Bytes(), total == 0 ? worker_->Bytes() : total);
  samples_.emplace_back(now, done);
  while (samples_.size() > 2 && now - samples_[1].first >= kRateWindowMs) samples_.pop_front();

  QString text;
  if (worker_->Cancelled()) {
    // A listing changes no file: what is shown stays as it was.
    text = files_ == 0 && bytes_ == 0
               ? QStringLiteral("Cancelling: the rows shown stay as they were...")
               : QStringLiteral("Cancelling: the file being worked on is left as it was...");
  } else {
    text = step.file.empty() ? verb_ + QStringLiteral("...")
                             : verb_ + QLatin1Char(' ') + ShownText(step.file);
  }
  QString amounts;
  if (total != 0) {
    amounts = Size(done) + QStringLiteral(" of ") + Size(total);
    if (!note_.isEmpty()) amounts += QStringLiteral(" (") + note_ + QLatin1Char(')');
  }
  if (files_ > 1) {
    if (!amounts.isEmpty()) amounts += QStringLiteral(", ");
    amounts += QStringLiteral("%1 of %2 files").arg(std::min(step.files_done, files_)).arg(files_);
  } else if (const std::uint64_t listed = worker_->ListedFiles(); listed != 0 && files_ == 0) {
    // A listing: how many entries it has read so far (after the bytes its
    // comparison of contents reads, when it compares them).
    if (!amounts.isEmpty()) amounts += QStringLiteral(", ");
    amounts += QLocale(QLocale::English, QLocale::UnitedStates)
                   .toString(static_cast<qulonglong>(listed)) +
               QStringLiteral(" files");
  }
  text += QLatin1Char('\n') + amounts;
  // The rate over the last seconds, and the time left at that rate.
  const auto& [then_ms, then_bytes] = samples_.front();
  const double seconds = static_cast<double>(now - then_ms) / 1000.0;
  QString rate;
  if (total != 0 && now >= 1000 && seconds > 0 && done > then_bytes) {
    const double per_second = static_cast<double>(done - then_bytes) / seconds;
    rate = Size(static_cast<std::uint64_t>(per_second)) + QStringLiteral("/s, ") +
           TimeLeft(static_cast<double>(total - done) / per_second) + QStringLiteral(" left");
  }
  text += QLatin1Char('\n') + rate;
  label_->setText(text);
  if (total != 0) {
    // Bytes known only once the work found them (a listing's comparison):
    // the busy bar becomes a measured one.
    if (bar_->maximum() == 0) {
      bar_->setRange(0, kBarSteps);
      bar_->setTextVisible(true);
    }
    bar_->setValue(
        static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kBarSteps));
  }
  if (!isVisible() && now >= g_show_delay_ms) show();
}

QString WorkProgress::Text() const { return label_->text(); }
