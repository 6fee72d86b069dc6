#include "app/backups_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "actions/file_services.h"
#include "actions/undo.h"
#include "actions/viewing.h"
#include "app/display_text.h"
#include "app/warning_box.h"
#include "app/work_progress.h"
#include "app/work_runner.h"
#include "compare/sub_folders.h"
#include "platform/ui/prompt_service.h"
#include "runtime/core/thread_runtime.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/shown_names.h"

namespace {

constexpr int kDefaultDays = 30;

QString Size(std::uint64_t bytes) {
  return QLocale().formattedDataSize(
      static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)));
}

StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

// The name a backup stands for, without its folder.
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder the user chooses to restore into (exact bytes), or "" when none
// was chosen; nothing is left on the area.
std::string ChooseRestoreFolder() {
  const AreaScope area;
  const StrDesc chosen = ChooseFolder(EmptyDesc(), EmptyDesc());
  return chosen.ptr != nullptr && chosen.len != 0 ? std::string(chosen.ptr, chosen.len) : "";
}

}  // namespace

BackupsWindow::BackupsWindow(QWidget* parent, std::string start_folder)
    : QDialog(parent), start_folder_(std::move(start_folder)), root_(BackupsRoot()) {
  setWindowTitle(QStringLiteral("Vantoro: Backups"));
  space_ = new QLabel(this);
  space_->setTextFormat(Qt::PlainText);
  space_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  table_ = new QTableWidget(this);
  table_->setColumnCount(4);
  table_->setHorizontalHeaderLabels({QStringLiteral("Saved"), QStringLiteral("Size"),
                                     QStringLiteral("File"), QStringLiteral("Action")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  days_ = new QSpinBox(this);
  days_->setRange(0, 36500);
  days_->setValue(kDefaultDays);
  days_->setSuffix(QStringLiteral(" days"));
  const auto button = [this](const QString& text, auto slot) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    buttons_.push_back(b);
    return b;
  };
  QPushButton* restore = button(QStringLiteral("&Restore"), [this] { Restore({}); });
  QPushButton* restore_to = button(QStringLiteral("Restore &To..."), [this] {
    const std::string folder = ChooseRestoreFolder();
    if (!folder.empty()) Restore(folder);
  });
  QPushButton* open = button(QStringLiteral("&Open Folder"), [this] { OpenFolder(); });
  QPushButton* remove = button(QStringLiteral("Re&move Older Than..."), [this] { RemoveOld(); });
  QPushButton* close = button(QStringLiteral("&Close"), [this] { reject(); });
  auto* row = new QHBoxLayout;
  row->addWidget(restore);
  row->addWidget(restore_to);
  row->addWidget(open);
  row->addStretch();
  row->addWidget(remove);
  row->addWidget(days_);
  row->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(space_);
  layout->addWidget(table_, 1);
  layout->addWidget(status_);
  layout->addLayout(row);
  resize(900, 480);
  runner_ = new WorkRunner(this);
  Reload();
}

BackupsWindow::~BackupsWindow() {
  // The work stops before anything it uses goes.
  runner_->Cancel();
  runner_->worker().Join();
}

namespace {

// The backups the worker listed, handed back.
struct BackupListing {
  std::vector<BackupEntry> backups;
  OsError error;
};

}  // namespace

void BackupsWindow::Reload(std::function<void()> then) {
  auto listing = std::make_shared<BackupListing>();
  (void)StartWork(
      QStringLiteral("Listing"), 0, {},
      [listing, root = root_, start_folder = start_folder_] {
        Journal journal;
        (void)journal.Open(start_folder);
        listing->backups = ListBackups(root, &journal, &listing->error);
      },
      [this, listing, then = std::move(then)] {
        ShowBackups(std::move(listing->backups), listing->error);
        if (then) then();
      });
}

void BackupsWindow::ShowBackups(std::vector<BackupEntry> backups, const OsError& error) {
  backups_ = std::move(backups);
  table_->setRowCount(static_cast<int>(backups_.size()));
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < backups_.size(); ++i) {
    const BackupEntry& b = backups_[i];
    bytes += b.size;
    const int r = static_cast<int>(i);
    table_->setItem(r, 0,
                    new QTableWidgetItem(QDateTime::fromSecsSinceEpoch(b.time).toString(
                        QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    auto* size =
        new QTableWidgetItem(QLocale(QLocale::English).toString(static_cast<qulonglong>(b.size)));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, 1, size);
    auto* file = new QTableWidgetItem(ExactText(b.original));
    file->setToolTip(QStringLiteral("Saved as ") + ExactText(b.backup));
    table_->setItem(r, 2, file);
    table_->setItem(r, 3,
                    new QTableWidgetItem(b.action.empty() ? QStringLiteral("(not in the journal)")
                                                          : ExactText(b.action)));
  }
  table_->resizeColumnsToContents();
  space_->setText(
      QStringLiteral("%1 backups, %2, in %3")
          .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(backups_.size())),
               Size(bytes), ExactText(root_)));
  if (!error.ok() && !error.missing()) {
    status_->setText(QStringLiteral("Part of the backup tree cannot be read: ") + error.reason());
  }
}

bool BackupsWindow::StartWork(const QString& verb, std::uint32_t files, const QString& note,
                              std::function<void()> body, std::function<void()> ended) {
  if (busy_) return false;
  const bool started = runner_->Start(
      verb, files, 0, note, std::move(body),
      [this, ended = std::move(ended)](StatusWord status, const std::string&) {
        SetBusy(false);
        if (status != kOk) {
          ShowErrorBox(status);  // the work never ran
          return;
        }
        ended();
      });
  if (!started) {
    ShowErrorBox(kErrOutOfMemory);
    return false;
  }
  SetBusy(true);
  return true;
}

QString BackupsWindow::SpaceText() const { return space_->text(); }
QString BackupsWindow::StatusText() const { return status_->text(); }

std::vector<std::size_t> BackupsWindow::Selected() const {
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    if (index.row() >= 0 && static_cast<std::size_t>(index.row()) < backups_.size()) {
      rows.push_back(static_cast<std::size_t>(index.row()));
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void BackupsWindow::SetBusy(bool busy) {
  busy_ = busy;
  for (QPushButton* b : buttons_) b->setEnabled(!busy);
  days_->setEnabled(!busy);
}

void BackupsWindow::reject() {
  if (!busy_) QDialog::reject();
}

// One restore's backups and what became of them: filled on the worker,
// read on the window's thread once the work has ended.
struct RestoreJob {
  std::vector<BackupEntry> backups;
  std::uint64_t bytes = 0;  // the backups' sizes together, for the progress window
  std::vector<std::string> failures;
  std::uint32_t restored = 0;
  std::string journal_problem;
};

namespace {

// The job for the selected rows of the list, in the list's order.
std::shared_ptr<RestoreJob> JobFor(const std::vector<BackupEntry>& backups,
                                   const std::vector<std::size_t>& rows) {
  auto job = std::make_shared<RestoreJob>();
  for (std::size_t r : rows) {
    job->backups.push_back(backups[r]);
    job->bytes += backups[r].size;
  }
  return job;
}

// The journal's words for the restore.
std::string RestoreWords(std::size_t count, const std::string& to_folder) {
  return std::to_string(count) + " backups restored" +
         (to_folder.empty() ? " to their places" : " into " + to_folder);
}

// Where a backup goes back to: the file it was saved from, or its name in
// to_folder.
std::string RestoreTarget(const BackupEntry& b, const std::string& to_folder) {
  return to_folder.empty() ? b.original : SubFolderPath(to_folder, NameOf(b.original));
}

// Copies one backup back to `to` through the guarded copy (its folder made
// first), counting it or keeping the line of why not.
void RestoreOne(const BackupEntry& b, const std::string& to, RestoreJob* job) {
  const AreaScope area;
  Problem problem = EnsureFolder(Bytes(ParentFolder(to)));
  if (problem.ok()) problem = CopyWithBackup(Bytes(b.backup), Bytes(to)).problem;
  if (problem.ok()) {
    ++job->restored;
  } else {
    const std::string line = ProblemLine(problem);
    job->failures.push_back(line.empty() ? to + ": not restored" : line);
  }
}

// On the worker: the job's backups one by one, each shown as the progress
// window's step, until all are done or the work is cancelled.
void RestoreAll(Worker& worker, const std::string& to_folder, RestoreJob* job) {
  std::uint32_t done = 0;
  for (const BackupEntry& b : job->backups) {
    worker.SetStep(done++, b.original);
    RestoreOne(b, RestoreTarget(b, to_folder), job);
    if (WorkCancelled()) break;
  }
}

// The status line after a restore: how many of how many, and a journal
// that could not be written.
QString RestoreReport(const RestoreJob& job) {
  QString text = QStringLiteral("Restored %1 of %2.").arg(job.restored).arg(job.backups.size());
  if (!job.journal_problem.empty()) {
    text += QStringLiteral(" Not in the journal: ") + ExactText(job.journal_problem);
  }
  return text;
}

}  // namespace

// A restore runs in steps: the selected backups gathered into a job, the
// job started on the worker (journaled in the start folder), and, once it
// has ended, the tree listed anew and what was done said.
void BackupsWindow::Restore(const std::string& to_folder) {
  const std::vector<std::size_t> rows = Selected();
  if (rows.empty() || busy_) {
    if (rows.empty()) status_->setText(QStringLiteral("Select the backups to restore."));
    return;
  }
  (void)StartRestore(JobFor(backups_, rows), to_folder);
}

bool BackupsWindow::StartRestore(const std::shared_ptr<RestoreJob>& job,
                                 const std::string& to_folder) {
  const std::string what = RestoreWords(job->backups.size(), to_folder);
  Worker& worker = runner_->worker();
  const bool started = runner_->Start(
      QStringLiteral("Restoring"), static_cast<std::uint32_t>(job->backups.size()), job->bytes,
      QStringLiteral("backups included"),
      [&worker, job, to_folder, what, start_folder = start_folder_] {
        RunJournaled(
            start_folder, ActionKind::kRestore, what,
            [&] { RestoreAll(worker, to_folder, job.get()); }, &job->journal_problem);
      },
      [this, job](StatusWord, const std::string&) { RestoreFinished(job); });
  if (started) SetBusy(true);
  return started;
}

void BackupsWindow::RestoreFinished(const std::shared_ptr<RestoreJob>& job) {
  SetBusy(false);
  restored_ = restored_ || job->restored != 0;
  // The tree listed anew, then what was done said.
  Reload([this, job] {
    const QString text = RestoreReport(*job);
    status_->setText(text);
    if (!job->failures.empty()) ShowWarningWithLines(text, job->failures);
  });
}

void BackupsWindow::RemoveOld() {
  const int days = days_->value();
  const std::vector<BackupEntry> old = BackupsOlderThan(backups_, days);
  if (old.empty()) {
    status_->setText(QStringLiteral("No backup is older than %1 days.").arg(days));
    return;
  }
  std::uint64_t bytes = 0;
  for (const BackupEntry& b : old) bytes += b.size;
  const QString question =
      QStringLiteral("Remove %1 backups (%2) older than %3 days? They cannot be brought back.")
          .arg(old.size())
          .arg(Size(bytes))
          .arg(days);
  const std::string text = question.toStdString();
  if (!AskYesNo(Bytes(text))) return;
  // Removed on the worker, the tree listed anew, then what was done said.
  struct Removal {
    BackupCount removed;
    std::vector<std::string> problems;
  };
  auto removal = std::make_shared<Removal>();
  (void)StartWork(
      QStringLiteral("Removing"), static_cast<std::uint32_t>(old.size()), {},
      [removal, old, root = root_] { removal->removed = RemoveBackups(old, root, &removal->problems); },
      [this, removal] {
        Reload([this, removal] {
          const BackupCount& removed = removal->removed;
          const std::vector<std::string>& problems = removal->problems;
          status_->setText(
              QStringLiteral("Removed %1 backups, %2.").arg(removed.files).arg(Size(removed.bytes)) +
              (problems.empty() ? QString()
                                : QStringLiteral(" %1 could not be removed.").arg(problems.size())));
          if (!problems.empty()) ShowWarningWithLines(status_->text(), problems);
        });
      });
}

void BackupsWindow::OpenFolder() {
  const std::vector<std::size_t> rows = Selected();
  if (rows.empty()) return;
  const std::string folder = ParentFolder(backups_[rows.front()].backup);
  {
    const AreaScope area;  // the viewer's and the error box's strings go before the reaping
    const StatusWord st = ViewFile(kViewerText, Bytes(folder));
    if (st != kOk) ShowErrorBox(st);
  }
  (void)ReapStartedPrograms();
}
