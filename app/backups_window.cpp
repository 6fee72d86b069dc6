#include "app/backups_window.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>

#include "actions/file_services.h"
#include "actions/undo.h"
#include "actions/viewing.h"
#include "app/display_text.h"
#include "app/program_failure.h"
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

constexpr std::uint64_t kGigabyte = 1ull << 30;

// Sizes in the status area's lines: "45 MB", "6.2 GB".
QString ShortSize(std::uint64_t bytes) {
  return QLocale(QLocale::English)
      .formattedDataSize(static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)), 1,
                         QLocale::DataSizeTraditionalFormat);
}

QString Count(std::uint64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

QString SettingsPath(const std::string& start_folder) {
  return QString::fromStdString(start_folder) + QStringLiteral("/view.ini");
}

// The day a backup is shown under: its time's date, local time.
QDate DayOf(const BackupEntry& b) { return QDateTime::fromSecsSinceEpoch(b.time).date(); }

}  // namespace

// The list of the window: the backups that match the search, in the chosen
// order; sorted by time, under a top row per day. Rebuilt whole (a reset)
// when the backups, the search or the order change: the window keeps the
// selection across by the backups' paths.
class BackupHistoryModel : public QAbstractItemModel {
 public:
  BackupHistoryModel(QObject* parent, const std::vector<BackupEntry>* backups)
      : QAbstractItemModel(parent), backups_(backups) {}

  // The backups anew (the vector the model was made over has changed).
  void Refill() {
    beginResetModel();
    haystacks_.clear();
    haystacks_.reserve(backups_->size());
    for (const BackupEntry& b : *backups_) {
      haystacks_.push_back(ExactText(b.original) + QChar('\n') + ExactText(b.backup));
    }
    Build();
    endResetModel();
  }
  void SetSearch(const QString& text) {
    beginResetModel();
    search_ = text;
    Build();
    endResetModel();
  }
  void sort(int column, Qt::SortOrder order) override {
    beginResetModel();
    column_ = column;
    order_ = order;
    Build();
    endResetModel();
  }

  [[nodiscard]] bool Grouped() const { return column_ == BackupsWindow::kTimeColumn; }
  [[nodiscard]] const std::vector<std::size_t>& Order() const { return shown_; }
  [[nodiscard]] int Days() const { return static_cast<int>(days_.size()); }
  [[nodiscard]] QString DayTitle(int day) const {
    const Day& d = days_[static_cast<std::size_t>(day)];
    return QLocale(QLocale::English).toString(d.date, QStringLiteral("dddd d MMMM yyyy")) +
           QStringLiteral(" \u2014 ") + Count(d.count) +
           (d.count == 1 ? QStringLiteral(" backup") : QStringLiteral(" backups"));
  }
  // The backup of a row (false for a day's row).
  bool BackupOf(const QModelIndex& index, std::size_t* backup) const {
    if (!index.isValid()) return false;
    std::size_t at = static_cast<std::size_t>(index.row());
    if (Grouped()) {
      if (index.internalId() == 0) return false;
      at += days_[index.internalId() - 1].first;
    }
    if (at >= shown_.size()) return false;
    *backup = shown_[at];
    return true;
  }
  // The row of a shown backup, column 0.
  QModelIndex IndexOf(std::size_t backup) const {
    if (backup >= position_.size() || position_[backup] == kNotShown) return {};
    const std::size_t at = position_[backup];
    if (!Grouped()) return createIndex(static_cast<int>(at), 0, quintptr{0});
    for (std::size_t d = 0; d < days_.size(); ++d) {
      if (at < days_[d].first + days_[d].count) {
        return createIndex(static_cast<int>(at - days_[d].first), 0, quintptr{d + 1});
      }
    }
    return {};
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (row < 0 || column < 0 || column >= BackupsWindow::kColumns) return {};
    if (!parent.isValid()) return createIndex(row, column, quintptr{0});
    if (!Grouped() || parent.internalId() != 0) return {};
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
  }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return Grouped() ? Days() : static_cast<int>(shown_.size());
    if (!Grouped() || parent.internalId() != 0 || parent.column() != 0) return 0;
    return static_cast<int>(days_[static_cast<std::size_t>(parent.row())].count);
  }
  int columnCount(const QModelIndex&) const override { return BackupsWindow::kColumns; }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    std::size_t backup = 0;
    return BackupOf(index, &backup) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                    : Qt::ItemFlags(Qt::ItemIsEnabled);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kTitles[] = {"Saved", "Size", "File", "Backup", "Action"};
    return section >= 0 && section < BackupsWindow::kColumns ? QString::fromLatin1(kTitles[section])
                                                             : QVariant();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    std::size_t at = 0;
    if (!BackupOf(index, &at)) {
      if (!index.isValid() || index.column() != 0) return {};
      if (role == Qt::DisplayRole) return DayTitle(index.row());
      if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    }
    const BackupEntry& b = (*backups_)[at];
    if (role == Qt::TextAlignmentRole && index.column() == BackupsWindow::kSizeColumn) {
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && index.column() == BackupsWindow::kFileColumn) {
      return QStringLiteral("Saved as ") + ExactText(b.backup);
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case BackupsWindow::kTimeColumn:
        return QDateTime::fromSecsSinceEpoch(b.time).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      case BackupsWindow::kSizeColumn:
        return Count(b.size);
      case BackupsWindow::kFileColumn:
        return ExactText(b.original);
      case BackupsWindow::kBackupColumn:
        return ExactText(b.backup);
      default:
        return b.action.empty() ? QStringLiteral("(not in the journal)") : ExactText(b.action);
    }
  }

 private:
  struct Day {
    QDate date;
    std::size_t first = 0, count = 0;  // a run of shown_
  };

  // The backups that match the search, sorted (ties keep the listing's
  // order, newest first), and, sorted by time, their days.
  void Build() {
    shown_.clear();
    for (std::size_t i = 0; i < backups_->size(); ++i) {
      if (search_.isEmpty() || haystacks_[i].contains(search_, Qt::CaseInsensitive)) {
        shown_.push_back(i);
      }
    }
    const std::vector<BackupEntry>& all = *backups_;
    const auto less = [&all, column = column_](std::size_t x, std::size_t y) {
      const BackupEntry& a = all[x];
      const BackupEntry& b = all[y];
      switch (column) {
        case BackupsWindow::kTimeColumn:
          return a.time != b.time ? a.time < b.time : a.backup < b.backup;
        case BackupsWindow::kSizeColumn:
          return a.size < b.size;
        case BackupsWindow::kFileColumn:
          return a.original < b.original;
        case BackupsWindow::kBackupColumn:
          return a.backup < b.backup;
        default:
          return a.action < b.action;
      }
    };
    if (order_ == Qt::AscendingOrder) {
      std::stable_sort(shown_.begin(), shown_.end(), less);
    } else {
      std::stable_sort(shown_.begin(), shown_.end(),
                       [&less](std::size_t x, std::size_t y) { return less(y, x); });
    }
    position_.assign(all.size(), kNotShown);
    for (std::size_t at = 0; at < shown_.size(); ++at) position_[shown_[at]] = at;
    days_.clear();
    if (!Grouped()) return;
    for (std::size_t at = 0; at < shown_.size(); ++at) {
      const QDate date = DayOf(all[shown_[at]]);
      if (days_.empty() || days_.back().date != date) days_.push_back({date, at, 0});
      ++days_.back().count;
    }
  }

  const std::vector<BackupEntry>* backups_;
  std::vector<QString> haystacks_;  // per backup: its file's path and its own, to search
  QString search_;
  int column_ = BackupsWindow::kTimeColumn;
  Qt::SortOrder order_ = Qt::DescendingOrder;
  static constexpr std::size_t kNotShown = SIZE_MAX;
  std::vector<std::size_t> shown_;
  std::vector<std::size_t> position_;  // per backup: its place in shown_, or kNotShown
  std::vector<Day> days_;
};

BackupKeep ReadBackupKeep(const std::string& start_folder) {
  const QSettings settings(SettingsPath(start_folder), QSettings::IniFormat);
  BackupKeep keep;
  keep.days = settings.value(QStringLiteral("backups/keep_days"), 0).toInt();
  keep.by_age = keep.days > 0;
  const int gb = settings.value(QStringLiteral("backups/keep_gb"), 0).toInt();
  keep.by_size = gb > 0;
  keep.bytes = keep.by_size ? static_cast<std::uint64_t>(gb) * kGigabyte : 0;
  return keep;
}

void WriteBackupKeep(const std::string& start_folder, const BackupKeep& keep) {
  QSettings settings(SettingsPath(start_folder), QSettings::IniFormat);
  settings.setValue(QStringLiteral("backups/keep_days"), keep.by_age ? keep.days : 0);
  settings.setValue(QStringLiteral("backups/keep_gb"),
                    keep.by_size ? static_cast<qulonglong>(keep.bytes / kGigabyte) : 0);
}

namespace {

// The keep policy applied to the tree now: the status line, "" when nothing went.
QString ApplyKeep(const std::string& start_folder, const std::string& root,
                  const BackupKeep& keep) {
  if (!keep.by_age && !keep.by_size) return {};
  Journal journal;
  (void)journal.Open(start_folder);
  const BackupsNotKept beyond = BackupsBeyondNow(ListBackups(root, &journal), keep);
  std::vector<std::string> problems;
  const BackupCount old = RemoveBackups(beyond.too_old, root, &problems);
  const BackupCount over = RemoveBackups(beyond.beyond_size, root, &problems);
  if (old.files == 0 && over.files == 0 && problems.empty()) return {};
  QStringList parts;
  if (old.files != 0)
    parts << QStringLiteral("%1 older than %2 days").arg(Count(old.files)).arg(keep.days);
  if (over.files != 0) {
    parts << QStringLiteral("%1 beyond %2").arg(Count(over.files), ShortSize(keep.bytes));
  }
  QString line = QStringLiteral("Backups: removed ") +
                 (parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(" and "))) +
                 QStringLiteral(" (%1)").arg(ShortSize(old.bytes + over.bytes));
  if (!problems.empty()) {
    line += QStringLiteral("; %1 could not be removed: ").arg(problems.size()) +
            ExactText(problems.front());
  }
  return line;
}

std::uint64_t TreeBytes(const std::string& start_folder, const std::string& root) {
  (void)start_folder;  // the tree's sizes need no journal
  return CountOf(ListBackups(root, nullptr)).bytes;
}

// One upkeep of the tree off the window's thread: a child of the window,
// so that a window that goes first cancels and joins it. Its end reaches the
// window's thread as the main work's does: the worker sets a flag (release)
// and a timer of the window's thread sees it (acquire), so every write of
// the worker comes before what the window then reads.
class BackupUpkeep : public QObject {
 public:
  using QObject::QObject;
  std::atomic<bool> ended{false};
  QTimer poll;
  QStringList lines;  // written by the worker, read once ended is seen
  // Last, so that it is destroyed first: its thread is joined before the
  // lines it writes go.
  Worker worker;
};

}  // namespace

QString ApplyBackupPolicy(const std::string& start_folder) {
  return ApplyKeep(start_folder, BackupsRoot(), ReadBackupKeep(start_folder));
}

std::uint64_t BackupTreeBytes(const std::string& start_folder) {
  return TreeBytes(start_folder, BackupsRoot());
}

QString BackupTreeHint(std::uint64_t bytes) {
  if (bytes <= kGigabyte) return {};
  return QStringLiteral("Backups hold %1: Edit > Backups\u2026").arg(ShortSize(bytes));
}

bool StartBackupUpkeep(QWidget* window, const std::string& start_folder,
                       std::function<void(const QStringList&)> said) {
  // Found by its name: the class has no meta-object of its own to cast by.
  static const QString kName = QStringLiteral("vantoro-backup-upkeep");
  if (window->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr) {
    return false;  // one still runs
  }
  auto* upkeep = new BackupUpkeep(window);
  upkeep->setObjectName(kName);
  QObject::connect(&upkeep->poll, &QTimer::timeout, upkeep, [upkeep, said = std::move(said)] {
    if (!upkeep->ended.load(std::memory_order_acquire)) return;
    upkeep->poll.stop();
    upkeep->worker.Join();
    const QStringList lines = upkeep->lines;
    upkeep->setParent(nullptr);
    upkeep->deleteLater();
    if (said) said(lines);
  });
  const bool started = upkeep->worker.Start(
      [upkeep, start_folder, root = BackupsRoot(), keep = ReadBackupKeep(start_folder)] {
        const QString removed = ApplyKeep(start_folder, root, keep);
        if (!removed.isEmpty()) upkeep->lines << removed;
        const QString hint = BackupTreeHint(TreeBytes(start_folder, root));
        if (!hint.isEmpty()) upkeep->lines << hint;
      },
      [upkeep](StatusWord, const std::string&) {
        upkeep->ended.store(true, std::memory_order_release);
      });
  if (started) upkeep->poll.start(10);
  if (!started) delete upkeep;
  return started;
}

BackupsWindow::BackupsWindow(QWidget* parent, std::string start_folder)
    : QDialog(parent), start_folder_(std::move(start_folder)), root_(BackupsRoot()) {
  setWindowTitle(QStringLiteral("Vantoro: Backups"));
  space_ = new QLabel(this);
  space_->setTextFormat(Qt::PlainText);
  space_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Search the files' and the backups' paths"));
  search_->setClearButtonEnabled(true);
  shown_ = new QLabel(this);
  shown_->setTextFormat(Qt::PlainText);
  model_ = new BackupHistoryModel(this, &backups_);
  view_ = new QTreeView(this);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setUniformRowHeights(true);
  view_->header()->setStretchLastSection(true);
  view_->header()->setSortIndicator(kTimeColumn, Qt::DescendingOrder);
  view_->setSortingEnabled(true);  // a click on a header sorts by its column
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { RememberSelection(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { RestoreSelection(); });
  connect(search_, &QLineEdit::textChanged, this,
          [this](const QString& text) { model_->SetSearch(text); });
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  days_ = new QSpinBox(this);
  days_->setRange(0, 36500);
  days_->setValue(kDefaultDays);
  days_->setSuffix(QStringLiteral(" days"));
  days_->setToolTip(QStringLiteral("Ages count in 24-hour days from now."));
  keep_days_ = new QCheckBox(QStringLiteral("Keep only the last"), this);
  keep_days_value_ = new QSpinBox(this);
  keep_days_value_->setRange(1, 36500);
  keep_days_value_->setValue(kDefaultDays);
  keep_days_value_->setSuffix(QStringLiteral(" days"));
  keep_size_ = new QCheckBox(QStringLiteral("Keep at most"), this);
  keep_gb_value_ = new QSpinBox(this);
  keep_gb_value_->setRange(1, 100000);
  keep_gb_value_->setValue(10);
  keep_gb_value_->setSuffix(QStringLiteral(" GB"));
  auto* keep_note = new QLabel(
      QStringLiteral("(oldest first, after each action; days of 24 hours from now)"), this);
  LoadKeep();
  connect(keep_days_, &QCheckBox::toggled, this, [this] { SaveKeep(); });
  connect(keep_size_, &QCheckBox::toggled, this, [this] { SaveKeep(); });
  connect(keep_days_value_, &QSpinBox::valueChanged, this, [this] { SaveKeep(); });
  connect(keep_gb_value_, &QSpinBox::valueChanged, this, [this] { SaveKeep(); });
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
  QPushButton* remove =
      button(QStringLiteral("Re&move Older Than (24-hour days)..."), [this] { RemoveOld(); });
  QPushButton* close = button(QStringLiteral("&Close"), [this] { reject(); });
  auto* row = new QHBoxLayout;
  row->addWidget(restore);
  row->addWidget(restore_to);
  row->addWidget(open);
  row->addStretch();
  row->addWidget(remove);
  row->addWidget(days_);
  row->addWidget(close);
  auto* find = new QHBoxLayout;
  find->addWidget(search_, 1);
  find->addWidget(shown_);
  auto* keep = new QHBoxLayout;
  keep->addWidget(keep_days_);
  keep->addWidget(keep_days_value_);
  keep->addWidget(keep_size_);
  keep->addWidget(keep_gb_value_);
  keep->addWidget(keep_note);
  keep->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(space_);
  layout->addLayout(find);
  layout->addWidget(view_, 1);
  layout->addWidget(status_);
  layout->addLayout(keep);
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
  RememberSelection();  // by path: the vector changes under the model
  backups_ = std::move(backups);
  model_->Refill();
  for (int c = 0; c < kColumns - 1; ++c) view_->resizeColumnToContents(c);
  space_->setText(
      QStringLiteral("%1 backups, %2, in %3")
          .arg(Count(backups_.size()), Size(CountOf(backups_).bytes), ExactText(root_)));
  if (!error.ok() && !error.missing()) {
    status_->setText(QStringLiteral("Part of the backup tree cannot be read: ") + error.reason());
  }
}

void BackupsWindow::RememberSelection() {
  if (remembering_) return;  // taken already for this rebuild
  remembering_ = true;
  for (std::size_t b : Selected()) remembered_.push_back(backups_[b].backup);
}

void BackupsWindow::RestoreSelection() {
  view_->expandAll();
  for (int d = 0; d < model_->Days(); ++d) view_->setFirstColumnSpanned(d, {}, true);
  const std::unordered_set<std::string> paths(remembered_.begin(), remembered_.end());
  remembered_.clear();
  remembering_ = false;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < backups_.size() && !paths.empty(); ++i) {
    if (paths.count(backups_[i].backup) != 0) chosen.push_back(i);
  }
  SelectBackups(chosen);
  shown_->setText(QStringLiteral("%1 of %2 backups shown")
                      .arg(Count(model_->Order().size()), Count(backups_.size())));
}

void BackupsWindow::SelectBackups(const std::vector<std::size_t>& backups) {
  QItemSelection selection;
  QModelIndex first;
  for (std::size_t b : backups) {
    const QModelIndex index = model_->IndexOf(b);
    if (!index.isValid()) continue;
    selection.select(index, index.siblingAtColumn(kColumns - 1));
    if (!first.isValid()) first = index;
  }
  view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (first.isValid()) {
    view_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    view_->scrollTo(first);
  }
}

std::vector<std::size_t> BackupsWindow::Shown() const { return model_->Order(); }

QStringList BackupsWindow::DayTitles() const {
  QStringList titles;
  for (int d = 0; d < model_->Days(); ++d) titles << model_->DayTitle(d);
  return titles;
}

QString BackupsWindow::ShownText() const { return shown_->text(); }

QString BackupsWindow::Cell(std::size_t backup, Column column) const {
  const QModelIndex index = model_->IndexOf(backup);
  return index.isValid() ? index.siblingAtColumn(column).data().toString() : QString();
}

void BackupsWindow::SortBy(Column column, Qt::SortOrder order) {
  view_->header()->setSortIndicator(column, order);  // sorts, as the view sorts on it
}

void BackupsWindow::LoadKeep() {
  const BackupKeep keep = ReadBackupKeep(start_folder_);
  keep_days_->setChecked(keep.by_age);
  if (keep.by_age) keep_days_value_->setValue(keep.days);
  keep_size_->setChecked(keep.by_size);
  if (keep.by_size) keep_gb_value_->setValue(static_cast<int>(keep.bytes >> 30));
}

void BackupsWindow::SaveKeep() {
  BackupKeep keep;
  keep.by_age = keep_days_->isChecked();
  keep.days = keep_days_value_->value();
  keep.by_size = keep_size_->isChecked();
  keep.bytes = static_cast<std::uint64_t>(keep_gb_value_->value()) << 30;
  WriteBackupKeep(start_folder_, keep);
}

bool BackupsWindow::StartWork(const QString& verb, std::uint32_t files, const QString& note,
                              std::function<void()> body, std::function<void()> ended) {
  if (busy_) return false;
  const bool started =
      runner_->Start(verb, files, 0, note, std::move(body),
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
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    std::size_t backup = 0;
    if (model_->BackupOf(index, &backup)) rows.push_back(backup);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void BackupsWindow::SetBusy(bool busy) {
  busy_ = busy;
  for (QPushButton* b : buttons_) b->setEnabled(!busy);
  days_->setEnabled(!busy);
  search_->setEnabled(!busy);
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
      QStringLiteral(
          "Remove %1 backups (%2) older than %3 days? Ages count in 24-hour days from now. "
          "They cannot be brought back.")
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
      [removal, old, root = root_] {
        removal->removed = RemoveBackups(old, root, &removal->problems);
      },
      [this, removal] {
        Reload([this, removal] {
          const BackupCount& removed = removal->removed;
          const std::vector<std::string>& problems = removal->problems;
          status_->setText(
              QStringLiteral("Removed %1 backups, %2.")
                  .arg(removed.files)
                  .arg(Size(removed.bytes)) +
              (problems.empty()
                   ? QString()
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
    // The opener watched: one that fails later (no file manager, a folder
    // gone) says so in one line, its own output in the box's details.
    WatchedProgram program;
    const StatusWord st = ViewFile(kViewerText, Bytes(folder), &program);
    if (st == kOk) {
      WatchProgram(this, program, kWatchStartedForMs,
                   [this, folder](int exit_code, const std::string& output) {
                     const FailureWords words = FailureOf(
                         StartedFor{StartedFor::Kind::kOpenFolder, folder}, exit_code, output);
                     status_->setText(words.line);
                     ShowFailure(words);
                   });
    } else {
      status_->setText(QStringLiteral("Could not open the folder %1.").arg(ExactText(folder)));
      ShowErrorBox(st);
    }
  }
  (void)ReapStartedPrograms();
}
