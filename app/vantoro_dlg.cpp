#include "app/vantoro_dlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "actions/bulk_passes.h"
#include "actions/folders.h"
#include "actions/line_actions.h"
#include "actions/process_runner.h"
#include "actions/undo.h"
#include "actions/viewing.h"
#include "app/backups_window.h"
#include "app/display_text.h"
#include "app/row_text.h"
#include "compare/sub_folders.h"
#include "compare/view_rows.h"
#include "platform/ui/prompt_service.h"
#include "platform/ui/qt_prompts.h"
#include "runtime/core/thread_runtime.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "runtime/messages/conversions.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/format.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/strings.h"
#include "vantoro_version.h"

namespace {

constexpr std::uint16_t kAboutLimit = 1024;
constexpr std::uint16_t kQuestionLimit = 384;
constexpr int kReapIntervalMs = 1000;
constexpr int kWatchIntervalMs = 100;  // how often a started program is looked at
constexpr qint64 kWatchForMs = 10000;  // how long: a program running longer is left to run
constexpr int kStatusLines = 3;        // the selected row: left, right, what differs

StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

// The commands that copy or delete between the two sides: the buttons
// (clicked) and the passes of the menu (commands).
constexpr int kPairButtons[] = {kIdCopyRight, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight};
constexpr int kPairCommands[] = {kIdAllFilesRight, kIdAllFilesLeft, kIdRestoreEquals};

bool ActsBetweenSides(int id, Notify code) {
  const auto among = [id](const auto& ids) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
  };
  return (code == Notify::kClicked && among(kPairButtons)) ||
         (code == Notify::kCommand && among(kPairCommands));
}

// The detail log as one line of the status bar.
QString ShownLog() {
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  std::string text(log.ptr != nullptr ? log.ptr : "", log.ptr != nullptr ? log.len : 0);
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "; ");
  }
  return ExactText(text);
}

}  // namespace

const MessageEntry<CVantoroDlg> CVantoroDlg::kMessageTable[30] = {
    {kIdBrowseLeft, kIdBrowseLeft, Notify::kClicked, &CVantoroDlg::OnBrowse},
    {kIdBrowseRight, kIdBrowseRight, Notify::kClicked, &CVantoroDlg::OnBrowse},
    {kIdLeftList, kIdLeftList, Notify::kDoubleClick, &CVantoroDlg::OnOpenLeft},
    {kIdRightList, kIdRightList, Notify::kDoubleClick, &CVantoroDlg::OnOpenRight},
    {kIdLeftList, kIdLeftList, Notify::kSelectionChanged, &CVantoroDlg::OnLeftSelection},
    {kIdRightList, kIdRightList, Notify::kSelectionChanged, &CVantoroDlg::OnRightSelection},
    {kIdCopyRight, kIdCopyRight, Notify::kClicked, &CVantoroDlg::OnCopy},
    {kIdCopyLeft, kIdCopyLeft, Notify::kClicked, &CVantoroDlg::OnCopy},
    {kIdCompare, kIdCompare, Notify::kClicked, &CVantoroDlg::OnCompare},
    {kIdDeleteLeft, kIdDeleteLeft, Notify::kClicked, &CVantoroDlg::OnDelete},
    {kIdDeleteRight, kIdDeleteRight, Notify::kClicked, &CVantoroDlg::OnDelete},
    {kIdAbout, kIdAbout, Notify::kCommand, &CVantoroDlg::OnAbout},
    {kIdExit, kIdExit, Notify::kCommand, &CVantoroDlg::OnExit},
    {kIdInsertCurrent, kIdDeleteEntry, Notify::kCommand, &CVantoroDlg::OnEditHistory},
    {kIdAllFilesRight, kIdAllFilesRight, Notify::kCommand, &CVantoroDlg::OnBulk},
    {kIdAllFilesLeft, kIdAllFilesLeft, Notify::kCommand, &CVantoroDlg::OnBulk},
    {kIdRestoreEquals, kIdRestoreEquals, Notify::kCommand, &CVantoroDlg::OnBulk},
    {kIdExportEquals, kIdExportNotEquals, Notify::kCommand, &CVantoroDlg::OnExport},
    {kIdGotoFirst, kIdGotoLast, Notify::kCommand, &CVantoroDlg::OnGoto},
    {0, 0xFFFF, Notify::kSysCommand, &CVantoroDlg::OnSysCommand},
    {0, 0, Notify::kPaint, &CVantoroDlg::OnPaint},
    {0, 0, Notify::kQueryDragIcon, &CVantoroDlg::OnQueryDragIcon},
    {kIdRefresh, kIdRefresh, Notify::kCommand, &CVantoroDlg::OnRefresh},
    {kIdDifferencesOnly, kIdDifferencesOnly, Notify::kCommand, &CVantoroDlg::OnDifferencesOnly},
    {kIdSubFolders, kIdSubFolders, Notify::kCommand, &CVantoroDlg::OnSubFolders},
    {kIdUpFolder, kIdUpFolder, Notify::kCommand, &CVantoroDlg::OnUpFolder},
    {kIdLegend, kIdLegend, Notify::kCommand, &CVantoroDlg::OnLegend},
    {kIdUndo, kIdUndo, Notify::kCommand, &CVantoroDlg::OnUndo},
    {kIdRedo, kIdRedo, Notify::kCommand, &CVantoroDlg::OnRedo},
    {kIdBackups, kIdBackups, Notify::kCommand, &CVantoroDlg::OnBackups},
};

CVantoroDlg::CVantoroDlg(QWidget* parent) : CDialog(MainDialogTemplate(), parent) {
  icon_ = LoadIconResource(kIconMain);
  model_ = new RowModel(&rows_, this);
  runner_ = new WorkRunner(this);
  reaper_ = new QTimer(this);
  reaper_->setInterval(kReapIntervalMs);
  connect(reaper_, &QTimer::timeout, this, [this] {
    if (ReapStartedPrograms() == 0) reaper_->stop();
  });
  watch_timer_ = new QTimer(this);
  watch_timer_->setInterval(kWatchIntervalMs);
  connect(watch_timer_, &QTimer::timeout, this, [this] { CheckWatchedPrograms(); });
}

CVantoroDlg::~CVantoroDlg() {
  // The work stops before anything it uses goes (the runner itself goes
  // with the window's children, later).
  runner_->Cancel();
  runner_->worker().Join();
  for (Watched& w : watched_) StopWatching(&w.program);
}

void CVantoroDlg::WatchStartedPrograms() {
  if (ReapStartedPrograms() != 0 && !reaper_->isActive()) reaper_->start();
}

bool CVantoroDlg::Dispatch(int id, Notify code) {
  // While work runs, only looking through the rows, About and Exit answer:
  // nothing may act on rows or folders the work is still going through.
  if (runner_->Running() && code != Notify::kSelectionChanged && id != kIdAbout && id != kIdExit &&
      id != kIdLegend) {
    return true;
  }
  if (ActsBetweenSides(id, code) && PairOverlaps()) {
    Tell(PairWarning());
    return true;
  }
  return DispatchTable(this, kMessageTable, id, code);
}

bool CVantoroDlg::PairOverlaps() {
  if (overlap_ == FolderOverlap::kApart && filled_) {
    overlap_ = OverlapOf(Bytes(left_folder_), Bytes(right_folder_));
    if (overlap_ != FolderOverlap::kApart) GuardPairCommands();
  }
  return overlap_ != FolderOverlap::kApart;
}

QString CVantoroDlg::PairWarning() const {
  const QString left = ExactText(left_folder_), right = ExactText(right_folder_);
  const QString nothing = QStringLiteral(": nothing can be copied or deleted between them.");
  switch (overlap_) {
    case FolderOverlap::kSame:
      return left_folder_ == right_folder_
                 ? QStringLiteral("Both sides show the same folder %1").arg(left) + nothing
                 : QStringLiteral("Both sides show the same folder (%1 and %2 are one folder)")
                           .arg(left, right) +
                       nothing;
    case FolderOverlap::kRightInsideLeft:
      return QStringLiteral("The right folder %1 is inside the left folder %2").arg(right, left) +
             nothing;
    case FolderOverlap::kLeftInsideRight:
      return QStringLiteral("The left folder %1 is inside the right folder %2").arg(left, right) +
             nothing;
    case FolderOverlap::kApart:
      break;
  }
  return QString();
}

void CVantoroDlg::GuardPairCommands() {
  const bool on = overlap_ == FolderOverlap::kApart && !runner_->Running();
  // A disabled button tells why when the pointer rests on it.
  const QString why = on ? QString() : PairWarning();
  for (const int id : kPairButtons) {
    if (QWidget* button = Control(id); button != nullptr) {
      button->setEnabled(on);
      button->setToolTip(why);
    }
  }
  for (const int id : kPairCommands) {
    if (QAction* item = CommandAction(id); item != nullptr) item->setEnabled(on);
  }
}

void CVantoroDlg::keyPressEvent(QKeyEvent* event) {
  if (runner_->Running()) {
    event->accept();
    return;
  }
  CDialog::keyPressEvent(event);
}

void CVantoroDlg::reject() {
  if (!runner_->Running()) {
    CDialog::reject();
    return;
  }
  close_when_done_ = true;
  runner_->Cancel();
}

bool CVantoroDlg::StartWork(const QString& verb, std::uint32_t files, std::uint64_t bytes,
                            std::function<void()> body, std::function<void()> done,
                            const QString& bytes_note) {
  rows_.hand_back = [](void* self, std::uint32_t index, const Row& row) {
    auto* d = static_cast<CVantoroDlg*>(self);
    const std::lock_guard<std::mutex> hold(d->handed_lock_);
    d->handed_.emplace_back(index, row);
  };
  rows_.hand_back_context = this;
  runner_->SetTick([this] { TakeHandedRows(); });
  const bool started = runner_->Start(
      verb, files, bytes, bytes_note, std::move(body),
      [this](StatusWord status, const std::string& log) { WorkFinished(status, log); });
  if (!started) {
    rows_.hand_back = nullptr;
    ShowErrorBox(kErrOutOfMemory);
    return false;
  }
  work_done_ = std::move(done);
  EnableCommands(false, {kIdAbout, kIdExit, kIdLegend});
  return true;
}

void CVantoroDlg::TakeHandedRows() {
  std::vector<std::pair<std::uint32_t, Row>> rows;
  {
    const std::lock_guard<std::mutex> hold(handed_lock_);
    rows.swap(handed_);
  }
  for (const auto& [index, row] : rows) {
    if (index >= rows_.Count()) continue;
    rows_.rows[index] = row;
    ShowReplacedRow(index);
  }
}

void CVantoroDlg::WorkFinished(StatusWord runtime_status, const std::string& detail_log) {
  rows_.hand_back = nullptr;
  EnableCommands(true, {});
  GuardPairCommands();
  std::function<void()> done = std::move(work_done_);
  work_done_ = nullptr;
  AdoptDetailLog(detail_log);
  if (close_when_done_) {
    // The window was closed: the work stopped with every file whole, and
    // the window goes without a word.
    close_when_done_ = false;
    CDialog::reject();
    return;
  }
  if (runtime_status != kOk) {
    ShowErrorBox(runtime_status);  // the work never ran
  } else if (done) {
    done();
  }
}

void CVantoroDlg::ShowActionResult(StatusWord status) {
  if (status == kOk) return;
  if (status != kErrUserCanceled) {
    ShowErrorBox(status);
    return;
  }
  // Cancelled by the user: the box says which file is as it was (the
  // error box would give only the status's name for a code this low).
  const AreaMark mark = MarkArea();
  (void)ShowMessageBox(ShownLines(GetVariable(kGroupMessages, kItemDetailLog)), EmptyDesc(),
                       kBoxInfo);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  ReleaseArea(mark);
}

std::string CVantoroDlg::StartFolderBytes() const {
  const StrDesc start = GetVariable(kGroupSettings, kItemStartFolder);
  return start.ptr != nullptr ? std::string(start.ptr, start.len) : std::string();
}

bool CVantoroDlg::StartJournaledWork(ActionKind kind, const std::string& what, const QString& verb,
                                     std::uint32_t files, std::uint64_t bytes,
                                     std::function<void()> body, std::function<void()> done,
                                     const QString& bytes_note) {
  // An action Undo would not know is run only when the user says so.
  const std::string folder = StartFolderBytes();
  std::string trouble;
  const bool journaled = JournalCanRecord(folder, &trouble);
  if (!journaled) {
    const AreaMark mark = MarkArea();
    const std::string question =
        "Undo will not know this action. Go on?\n\nThe journal cannot record it: " + trouble;
    const bool yes = AskYesNo(ViewOf(question));
    ReleaseArea(mark);
    if (!yes) return false;
  }
  auto problem = std::make_shared<std::string>();
  auto notice = std::make_shared<std::string>();
  auto ran = std::make_shared<bool>(true);
  return StartWork(
      verb, files, bytes,
      [folder, kind, what, body = std::move(body), problem, notice, ran, journaled, trouble] {
        *ran = RunJournaled(folder, kind, what, body, problem.get(),
                            JournalChoice{journaled, notice.get(), !journaled});
        if (!journaled) *problem = trouble;
      },
      [this, done = std::move(done), problem, notice, ran] {
        if (!*ran) {
          Tell(QStringLiteral("Nothing was done: the journal cannot record the action (") +
               ExactText(*problem) + QStringLiteral(")."));
          return;
        }
        done();
        if (!problem->empty()) {
          Tell(StatusText() + QStringLiteral(" (Not in the journal, so Undo will not know it: ") +
               ExactText(*problem) + QStringLiteral(")"));
        }
        if (!notice->empty()) Tell(StatusText() + QStringLiteral(" (") + ExactText(*notice) + QStringLiteral(")"));
      },
      bytes_note);
}

void CVantoroDlg::OnUndo(int) { UndoOrRedo(false); }
void CVantoroDlg::OnRedo(int) { UndoOrRedo(true); }

void CVantoroDlg::UndoOrRedo(bool redo) {
  auto outcome = std::make_shared<UndoOutcome>();
  auto trouble = std::make_shared<std::string>();
  (void)StartWork(
      redo ? QStringLiteral("Redoing") : QStringLiteral("Undoing"), 0, 0,
      [folder = StartFolderBytes(), redo, outcome, trouble] {
        Journal journal;
        if (!journal.Open(folder)) {
          *trouble = journal.error();
          return;
        }
        *outcome = UndoLast(&journal, redo);
      },
      [this, redo, outcome, trouble] {
        if (!trouble->empty()) {
          const QString text = QStringLiteral("The journal cannot be read: ") + ExactText(*trouble);
          Tell(text);
          (void)ShowMessageBox(Bytes(text.toStdString()), EmptyDesc(), kBoxWarning);
          return;
        }
        if (outcome->action == 0) {
          if (!outcome->journal_problem.empty()) {
            const QString text = QStringLiteral("The journal cannot be read: ") +
                                 ExactText(outcome->journal_problem);
            Tell(text);
            (void)ShowMessageBox(Bytes(text.toStdString()), EmptyDesc(), kBoxWarning);
            return;
          }
          Tell(redo ? QStringLiteral("Nothing to redo.") : QStringLiteral("Nothing to undo."));
          return;
        }
        // The pair shown anew: the files it put back are rows again.
        if (!left_folder_.empty() || !right_folder_.empty()) Refresh();
        QString text = (redo ? QStringLiteral("Redone: ") : QStringLiteral("Undone: ")) +
                       ExactText(outcome->what) +
                       QStringLiteral(" (%1 put back").arg(outcome->put_back) +
                       (outcome->left_alone.empty()
                            ? QStringLiteral(")")
                            : QStringLiteral(", %1 left alone)").arg(outcome->left_alone.size()));
        if (outcome->interrupted) {
          text += QStringLiteral(
              ". The action had been cut short: only the files it changed were put back.");
        }
        if (outcome->resumed) {
          text += QStringLiteral(" (This finished an undo that had been cut short.)");
        }
        Tell(text);
        if (!outcome->left_alone.empty() || !outcome->journal_problem.empty()) {
          std::vector<std::string> details = outcome->left_alone;
          if (!outcome->journal_problem.empty()) {
            details.push_back("the journal: " + outcome->journal_problem);
          }
          std::string box = text.toStdString() + "\r\n";
          for (const std::string& line : details) box += line + "\r\n";
          box.resize(box.size() - 2);
          const AreaMark mark = MarkArea();
          (void)ShowMessageBox(ShownLines(Bytes(box)), EmptyDesc(), kBoxWarning);
          ReleaseArea(mark);
        }
      });
}

void CVantoroDlg::OnBackups(int) {
  BackupsWindow window(this, StartFolderBytes());
  window.exec();
  // Restores may have changed the pair's files.
  if (window.Restored() && (!left_folder_.empty() || !right_folder_.empty())) Refresh();
}

PassListener CVantoroDlg::WorkListener() {
  const auto step = [](void* worker, std::uint32_t done, std::string_view name) {
    static_cast<Worker*>(worker)->SetStep(done, name);
    return true;
  };
  return PassListener{&runner_->worker(), step, nullptr, step};
}

void CVantoroDlg::DoDataExchange(DataExchange* dx) {
  DDX_Control(dx, kIdRightList, &right_list_);
  DDX_Control(dx, kIdLeftList, &left_list_);
  DDX_Text(dx, kIdLeftPath, &left_path_);
  DDX_Text(dx, kIdRightPath, &right_path_);
}

bool CVantoroDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The window manager's system menu cannot be extended from here; the
  // About item of the menu bar serves for it.
  setWindowIcon(icon_);
  // Both columns show the one model of the rows: the left column its first
  // column, the right one its second.
  SetListModel(kIdLeftList, model_, 0);
  SetListModel(kIdRightList, model_, 1);
  // Row k of both columns stands side by side at all times: scrolling one
  // column, by wheel, keys or its bar, scrolls the other with it.
  QScrollBar* left_bar = left_list_->verticalScrollBar();
  QScrollBar* right_bar = right_list_->verticalScrollBar();
  connect(left_bar, &QScrollBar::valueChanged, right_bar, &QScrollBar::setValue);
  connect(right_bar, &QScrollBar::valueChanged, left_bar, &QScrollBar::setValue);
  // The program's main window: a window of its own, with no transient parent,
  // so that task bars and window switchers list it, and one that can be
  // minimised there.
  setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  BuildViewMenu();
  BuildStatusArea();
  // A folder dropped onto a column becomes that side's folder.
  for (QListView* list : {left_list_, right_list_}) {
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
  }
  const AreaMark mark = MarkArea();
  (void)SetVariable(kGroupSettings, kItemStartFolder, CurrentFolder());
  ReleaseArea(mark);
  LoadHistory(Host(), &history_list_);
  if (start_pair_) {
    OpenPair(start_left_, start_right_);
  } else {
    GotoEntry(Host(), history_list_, kIdGotoEntry1);
  }
  SettleCutShortActions();
  return true;
}

void CVantoroDlg::SettleCutShortActions() {
  // What a killed program (this one, or vantoro-compare) left half done is
  // finished or rolled back at the start, before any action: opening the
  // journal does it. No journal yet: nothing was ever cut short.
  const std::string folder = StartFolderBytes();
  if (!Journal::ExistsIn(folder)) return;
  Journal journal;
  if (!journal.Open(folder)) {
    Tell(StatusText() + QStringLiteral(" (The journal cannot be opened: ") +
         ExactText(journal.error()) + QStringLiteral(")"));
    return;
  }
  if (const std::string notice = JournalNotice(journal); !notice.empty()) {
    Tell(StatusText() + QStringLiteral(" (") + ExactText(notice) + QStringLiteral(")"));
  }
}

void CVantoroDlg::SetStartPair(std::string left, std::string right) {
  start_left_ = std::move(left);
  start_right_ = std::move(right);
  start_pair_ = true;
}

void CVantoroDlg::BuildViewMenu() {
  QMenu* view = AppendMenu(QStringLiteral("&View"));
  AppendCommand(view, QStringLiteral("&Refresh"), kIdRefresh, QKeySequence::Refresh);
  QAction* only = AppendCommand(view, QStringLiteral("&Differences Only"), kIdDifferencesOnly,
                                QKeySequence(Qt::CTRL | Qt::Key_D));
  only->setCheckable(true);
  view->addSeparator();
  AppendCommand(view, QStringLiteral("&Sub-folders..."), kIdSubFolders,
                QKeySequence(Qt::ALT | Qt::Key_Down));
  AppendCommand(view, QStringLiteral("&Up"), kIdUpFolder, QKeySequence(Qt::ALT | Qt::Key_Up));
  view->addSeparator();
  AppendCommand(view, QStringLiteral("&Colours and Markers"), kIdLegend,
                QKeySequence::HelpContents);
  QMenu* edit = AppendMenu(QStringLiteral("&Edit"));
  AppendCommand(edit, QStringLiteral("&Undo"), kIdUndo, QKeySequence::Undo);
  AppendCommand(edit, QStringLiteral("&Redo"), kIdRedo,
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  edit->addSeparator();
  AppendCommand(edit, QStringLiteral("&Backups..."), kIdBackups);
}

void CVantoroDlg::BuildStatusArea() {
  // The status area uses the desktop's own font: it tells, it lines up nothing.
  const QFont font = QApplication::font();
  details_ = new QLabel(this);
  details_->setFont(font);
  details_->setTextFormat(Qt::PlainText);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  details_->setWordWrap(false);
  status_bar_ = new QStatusBar(this);
  status_bar_->setFont(font);
  status_bar_->setSizeGripEnabled(true);
  message_ = new QLabel(status_bar_);
  message_->setTextFormat(Qt::PlainText);
  counts_ = new QLabel(status_bar_);
  counts_->setTextFormat(Qt::PlainText);
  counts_->setToolTip(LegendText());
  status_bar_->addWidget(message_, 1);
  status_bar_->addPermanentWidget(counts_);
  ShowRowDetails();
  ShowCounts();
  // The template's size with the status area under it, within the screen.
  const QFontMetrics metrics(font);
  const int status_height =
      kStatusLines * metrics.lineSpacing() + 8 + status_bar_->sizeHint().height();
  setMinimumSize(640, 360);
  QSize size = TemplateSize() + QSize(0, status_height);
  if (const QScreen* screen = this->screen(); screen != nullptr) {
    // Room for the window's frame and title bar.
    const QRect room = screen->availableGeometry().adjusted(0, 0, -16, -48);
    size = size.boundedTo(room.size()).expandedTo(minimumSize());
  }
  resize(size);
  OnSize(width(), height());
}

void CVantoroDlg::OnSize(int width, int height) {
  if (details_ == nullptr) return;
  const QFontMetrics metrics(details_->font());
  const int details_height = kStatusLines * metrics.lineSpacing() + 8;
  const int bar_height = status_bar_->sizeHint().height();
  const QSize base = TemplateSize();
  // What the window has more (or less) than the template, beside the status area.
  const int dx = width - base.width();
  const int dy = height - base.height() - details_height - bar_height;
  const int half = dx / 2, rest = dx - half;
  const auto place = [this](int id, int x_shift, int y_shift, int w_grow, int h_grow) {
    const QRect r = TemplateRect(id);
    Control(id)->setGeometry(r.x() + x_shift, r.y() + y_shift, std::max(r.width() + w_grow, 16),
                             std::max(r.height() + h_grow, 16));
  };
  place(kIdLeftList, 0, 0, half, dy);
  place(kIdRightList, half, 0, rest, dy);
  place(kIdLeftPath, 0, 0, half, 0);
  place(kIdBrowseLeft, half, 0, 0, 0);
  place(kIdRightPath, half, 0, rest, 0);
  place(kIdBrowseRight, dx, 0, 0, 0);
  place(kIdDeleteLeft, 0, dy, 0, 0);
  for (int id : {kIdCopyRight, kIdCompare, kIdCopyLeft}) place(id, half, dy, 0, 0);
  place(kIdDeleteRight, dx, dy, 0, 0);
  const int margin = TemplateRect(kIdLeftList).x();
  const int top = height - details_height - bar_height;
  details_->setGeometry(margin, top + 4, width - 2 * margin, details_height - 4);
  status_bar_->setGeometry(0, height - bar_height, width, bar_height);
}

void CVantoroDlg::ShowRowDetails() {
  if (details_ == nullptr) return;
  const int row = SelectedRow(left_list_);
  if (row < 0) {
    details_->setText(
        rows_.Count() == 0 ? QString() : QStringLiteral("Select a row to see both files in full."));
    return;
  }
  const std::uint32_t record = static_cast<std::uint32_t>(row);
  details_->setText(QStringLiteral("Left:  ") + SideText(rows_, record, true) +
                    QStringLiteral("\nRight: ") + SideText(rows_, record, false) +
                    QStringLiteral("\n") + DifferenceText(rows_.rows[record]));
}

void CVantoroDlg::ShowCounts() {
  if (counts_ != nullptr)
    counts_->setText(rows_.Count() == 0 ? QString() : MarkerCountsText(rows_));
}

void CVantoroDlg::Tell(const QString& text) {
  if (message_ != nullptr) message_->setText(text);
}

QString CVantoroDlg::DetailsText() const {
  return details_ != nullptr ? details_->text() : QString();
}
QString CVantoroDlg::StatusText() const {
  return message_ != nullptr ? message_->text() : QString();
}
QString CVantoroDlg::CountsText() const { return counts_ != nullptr ? counts_->text() : QString(); }

HistoryHost CVantoroDlg::Host() {
  HistoryHost host{};
  host.context = this;
  host.clear_pair = [](void* self) {
    auto* d = static_cast<CVantoroDlg*>(self);
    d->left_folder_.clear();
    d->right_folder_.clear();
    d->left_path_.clear();
    d->right_path_.clear();
    d->filled_ = false;
  };
  host.clear_items = [](void* self) {
    auto* d = static_cast<CVantoroDlg*>(self);
    for (const auto& [id, action] : d->goto_items_) {
      if (id != kGotoInertItem) {
        d->RemoveCommand(id);
      } else {
        delete action;
      }
    }
    d->goto_items_.clear();
  };
  host.insert_item = [](void* self, int id, StrDesc label) {
    auto* d = static_cast<CVantoroDlg*>(self);
    // The label's folders are shown safely already, and its one TAB parts
    // them. A "&" in a folder's name is a letter here, not a mnemonic.
    QString text = DisplayText(label);
    text.replace('&', "&&");
    QAction* action = id != kGotoInertItem ? d->InsertCommand(d->Popup(0), kIdExit, text, id)
                                           : d->InsertInertItem(d->Popup(0), kIdExit, text);
    d->goto_items_.emplace_back(id, action);
  };
  host.fill_views = [](void* self, StrDesc left, StrDesc right) {
    static_cast<CVantoroDlg*>(self)->FillViews(left, right);
  };
  host.left_folder = [](void* self) {
    return Bytes(static_cast<CVantoroDlg*>(self)->left_folder_);
  };
  host.right_folder = [](void* self) {
    return Bytes(static_cast<CVantoroDlg*>(self)->right_folder_);
  };
  return host;
}

std::vector<std::string> CVantoroDlg::Lines(bool left) const {
  std::vector<std::string> lines;
  lines.reserve(rows_.Count());
  for (std::uint32_t i = 0; i < rows_.Count(); ++i) lines.push_back(model_->Line(i, left));
  return lines;
}

std::vector<std::string> CVantoroDlg::Names(bool left) const {
  std::vector<std::string> names;
  names.reserve(rows_.Count());
  for (const Row& r : rows_.rows) names.emplace_back(Shown(r, left) ? rows_.Name(r) : "");
  return names;
}

void CVantoroDlg::ClearRows() {
  model_->Reset(true);
  ::ClearRows(&rows_);
  model_->Reset(false);
  leftovers_[0].clear();
  leftovers_[1].clear();
}

void CVantoroDlg::FillViews(StrDesc left_folder, StrDesc right_folder) {
  const AreaMark mark = MarkArea();
  UpdateData(false);
  if (filled_ && SameText(left_folder, Bytes(left_folder_)) &&
      SameText(right_folder, Bytes(right_folder_))) {
    ReleaseArea(mark);
    return;
  }
  // Copies first: the arguments may be views of the folders being replaced.
  const std::string left(left_folder.ptr, left_folder.len);
  const std::string right(right_folder.ptr, right_folder.len);
  filling_ = true;
  ClearRows();
  left_folder_ = left;
  right_folder_ = right;
  overlap_ = FolderOverlap::kApart;
  GuardPairCommands();
  left_path_ = ShownText(Bytes(left_folder_));
  right_path_ = ShownText(Bytes(right_folder_));
  model_->Reset(true);
  RowPass pass = FillRowSet(Bytes(left_folder_), Bytes(right_folder_), &rows_);
  model_->Reset(false);
  leftovers_[0] = std::move(pass.leftovers[0]);
  leftovers_[1] = std::move(pass.leftovers[1]);
  filling_ = false;
  filled_ = true;
  UpdateData(false);
  for (int side = 0; side < 2; ++side) {
    if (!ListingRefused(side == 0 ? pass.left_outcome : pass.right_outcome)) continue;
    // Never show such a folder as empty: no row may claim a file is on one side only.
    filled_ = false;
    filling_ = true;
    ClearRows();
    filling_ = false;
    const std::string& folder = side == 0 ? left_folder_ : right_folder_;
    const StrDesc parts[] = {Lit("The folder "), ShownName(Bytes(folder)),
                             Lit(" cannot be compared: the memory to list its files could not "
                                 "be had.")};
    const AreaMark inner = MarkArea();
    const StrDesc text = ConcatParts(parts, 3);
    Tell(DisplayText(text));
    ShowCounts();
    ShowRowDetails();
    (void)ShowMessageBox(text, EmptyDesc(), kBoxWarning);
    ReleaseArea(inner);
    ReleaseArea(mark);
    return;
  }
  if (pass.status != kOk) {
    // The rows stopped early: a partial view would pass for the whole one,
    // so none is shown.
    filled_ = false;
    filling_ = true;
    ClearRows();
    filling_ = false;
    const AreaMark inner = MarkArea();
    const StrDesc parts[] = {Lit("The folders could not be compared whole: "),
                             ErrorName(pass.status)};
    const StrDesc text = ConcatParts(parts, 2);
    Tell(DisplayText(text));
    (void)ShowMessageBox(text, EmptyDesc(), kBoxWarning);
    ReleaseArea(inner);
  } else {
    TellUnreadFolders(pass);
    if (TellFolderTrouble(pass)) {
      // A folder that is not there or cannot be read shows nothing, and
      // no row claims a file is on the other side only; choosing the pair
      // again (or F5) lists it anew.
      filled_ = false;
      filling_ = true;
      ClearRows();
      filling_ = false;
    } else if (!left_folder_.empty() || !right_folder_.empty()) {
      // One folder on both sides (or one inside the other) is said at once,
      // and its copies and deletes are off: a delete on one side would
      // remove the only copy the other side still lists.
      overlap_ = OverlapOf(Bytes(left_folder_), Bytes(right_folder_));
      GuardPairCommands();
      Tell(overlap_ != FolderOverlap::kApart
               ? PairWarning()
               : QStringLiteral("Compared: %1 rows")
                     .arg(QLocale(QLocale::English)
                              .toString(static_cast<qulonglong>(rows_.Count()))));
    } else {
      Tell(QString());
    }
  }
  ShowCounts();
  ShowRowDetails();
  ReleaseArea(mark);
}

bool CVantoroDlg::TellFolderTrouble(const RowPass& pass) {
  QStringList troubles;
  for (const bool left : {true, false}) {
    const std::string& folder = left ? left_folder_ : right_folder_;
    if (folder.empty()) continue;
    const QString side = left ? QStringLiteral("left") : QStringLiteral("right");
    if (!IsFolderPath(folder)) {
      troubles << QStringLiteral(
                      "The %1 folder %2 does not exist (a drive not plugged in, a "
                      "folder renamed?).")
                      .arg(side, ExactText(folder));
    } else if ((left ? pass.left_outcome : pass.right_outcome) == ListOutcome::kUnreadable) {
      troubles << QStringLiteral("The %1 folder %2 cannot be read.").arg(side, ExactText(folder));
    }
  }
  if (troubles.isEmpty()) return false;
  Tell(troubles.join(QLatin1Char(' ')) + QStringLiteral(" Nothing is compared."));
  return true;
}

void CVantoroDlg::TellUnreadFolders(const RowPass& pass) {
  // The rows stand as the listings gave them; what could not be read is
  // said, so that an empty column or a " ## " is never taken for the truth.
  const AreaMark mark = MarkArea();
  const auto shown = [](const std::string& folder) {
    const StrDesc text = ShownName(Bytes(folder));
    return text.ptr != nullptr ? std::string(text.ptr, text.len) : folder;
  };
  std::string text;
  for (int side = 0; side < 2; ++side) {
    if ((side == 0 ? pass.left_outcome : pass.right_outcome) != ListOutcome::kUnreadable) continue;
    text += "The folder " + shown(side == 0 ? left_folder_ : right_folder_) +
            " cannot be read whole: its files are not listed.\r\n";
  }
  for (int i = 0; i < 3; ++i) {  // the left and right "Adap", then the start folder
    const AdaptedOutcome& a = pass.adapted[i];
    if (a.outcome != ListOutcome::kUnreadable) continue;
    text +=
        "The folder " + (i == 2 ? std::string("where Vantoro started") : shown(a.folder)) +
        " cannot be searched for adapted copies: rows that may have one there show \" ## \".\r\n";
  }
  if (!text.empty()) {
    text.resize(text.size() - 2);
    (void)ShowMessageBox(Bytes(text), EmptyDesc(), kBoxWarning);
  }
  ReleaseArea(mark);
}

void CVantoroDlg::BrowseForSide(int side_button) {
  const AreaMark mark = MarkArea();
  const bool left = side_button == kIdBrowseLeft;
  const StrDesc chosen = ChooseFolder(Bytes(left ? left_folder_ : right_folder_), EmptyDesc());
  if (chosen.ptr != nullptr && chosen.len != 0) {
    const std::string folder(chosen.ptr, chosen.len);
    if (left) {
      FillViews(Bytes(folder), Bytes(right_folder_));
    } else {
      FillViews(Bytes(left_folder_), Bytes(folder));
    }
  }
  ReleaseArea(mark);
}

void CVantoroDlg::ShowAbout(StrDesc text) {
  const AreaMark mark = MarkArea();
  const StrDesc values[] = {
      Lit("2017"),
      GetVariable(kGroupSettings, kItemAppDescription),
      Lit(VANTORO_VERSION_MAJOR_MINOR),
      Lit(VANTORO_VERSION_PATCH),
      Copy(GetVariable(kGroupSettings, kItemLanguage)),
      text,
      Lit("1900"),
      ShownName(CommandLineWord(0)),
      ShownName(ApplicationFolder(kFolderDefault)),
      ShownName(ApplicationFolder(kFolderData)),
  };
  const StrDesc about =
      FormatText(kAboutLimit, MessageText(kMsgAboutText), std::span<const StrDesc>(values, 10));
  (void)ShowMessageBox(about, MessageText(kMsgAboutCaption), kBoxInfo);
  ReleaseArea(mark);
}

void CVantoroDlg::OnBrowse(int id) { BrowseForSide(id); }

int CVantoroDlg::SelectedRow(QListView* list) const {
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return -1;
  const std::uint32_t record = model_->RecordOf(selected.first().row());
  return record < rows_.Count() ? static_cast<int>(record) : -1;
}

void CVantoroDlg::OpenSideFile(bool left) {
  const int row = SelectedRow(left ? left_list_ : right_list_);
  if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;
  const Row& r = rows_.rows[row];
  if (!Shown(r, left)) return;
  const std::string name(rows_.Name(r));
  const AreaMark mark = MarkArea();
  const StrDesc path = JoinPath(Bytes(left ? left_folder_ : right_folder_), Bytes(name));
  WatchedProgram program;
  const StatusWord status =
      path.ptr != nullptr ? OpenWithAssociated(path, kStartNoWait, &program) : DescStatus(path);
  if (status == kNoAssociatedProgram) {
    // Said, not silent: the user double-clicked and expects something.
    const QString text = QStringLiteral(
                             "No program is set to open %1: it has no extension that "
                             "tells its type.")
                             .arg(ExactText(name));
    Tell(text);
    (void)ShowMessageBox(Bytes(text.toStdString()), EmptyDesc(), kBoxInfo);
  } else if (status != kOk) {
    ShowErrorBox(status);
  } else {
    Watch(program, QStringLiteral("open ") + ExactText(DescStatus(path) == kOk
                                                           ? std::string_view(path.ptr, path.len)
                                                           : std::string_view()));
  }
  ReleaseArea(mark);
  WatchStartedPrograms();
}

void CVantoroDlg::Watch(const WatchedProgram& program, const QString& what) {
  watched_.push_back(Watched{program, what, QDateTime::currentMSecsSinceEpoch()});
  if (!watch_timer_->isActive()) watch_timer_->start();
}

void CVantoroDlg::CheckWatchedPrograms() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (std::size_t i = 0; i < watched_.size();) {
    Watched& w = watched_[i];
    int exit_code = 0;
    std::string message;
    const WatchState state = CheckWatched(&w.program, &exit_code, &message);
    if (state == WatchState::kRunning && now - w.since_ms < kWatchForMs) {
      ++i;
      continue;
    }
    if (state == WatchState::kRunning) StopWatching(&w.program);
    if (state == WatchState::kFailed) {
      // The program's own words, its control characters made visible.
      QString text = QStringLiteral("Could not %1: ").arg(w.what);
      text +=
          message.empty()
              ? (exit_code < 0 ? QStringLiteral("the program was stopped")
                               : QStringLiteral("the program ended with status %1").arg(exit_code))
              : ExactText(message);
      Tell(text);
      const std::string bytes = text.toStdString();
      (void)ShowMessageBox(Bytes(bytes), EmptyDesc(), kBoxWarning);
    }
    watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (watched_.empty()) watch_timer_->stop();
}

void CVantoroDlg::OnOpenLeft(int) { OpenSideFile(true); }
void CVantoroDlg::OnOpenRight(int) { OpenSideFile(false); }

void CVantoroDlg::SelectInStep(QListView* from, QListView* to) {
  if (filling_) return;
  (void)SetSetting(kSettingCurrentGotoEntry, 0);
  if (syncing_selection_) return;
  const QModelIndexList selected = from->selectionModel()->selectedIndexes();
  syncing_selection_ = true;
  if (selected.isEmpty()) {
    to->clearSelection();
  } else {
    to->setCurrentIndex(model_->index(selected.first().row(), to->modelColumn()));
  }
  syncing_selection_ = false;
  ShowRowDetails();
}

void CVantoroDlg::OnLeftSelection(int) { SelectInStep(left_list_, right_list_); }
void CVantoroDlg::OnRightSelection(int) { SelectInStep(right_list_, left_list_); }

void CVantoroDlg::ShowReplacedRow(std::uint32_t row) {
  // Both columns show the row's new lines; that is no selection of the user's.
  filling_ = true;
  model_->RowChanged(row);
  filling_ = false;
}

CVantoroDlg::WorkInput CVantoroDlg::InputForWork(bool left_leftovers, bool right_leftovers) {
  WorkInput input;
  input.left = left_folder_;
  input.right = right_folder_;
  // The leftovers go with the work that sweeps them: the window forgets them.
  for (int side = 0; side < 2; ++side) {
    if (side == 0 ? left_leftovers : right_leftovers) {
      input.leftovers[side] = std::move(leftovers_[side]);
      leftovers_[side].clear();
    }
  }
  return input;
}

void CVantoroDlg::WorkInput::SweepLeftovers() {
  for (int side = 0; side < 2; ++side) {
    if (!leftovers[side].empty()) {
      (void)RemoveProvenLeftovers(side == 0 ? left : right, &leftovers[side]);
    }
  }
}

void CVantoroDlg::ClearSelections() {
  filling_ = true;
  for (QListView* list : {left_list_, right_list_}) {
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
  }
  filling_ = false;
  ShowRowDetails();
}

void CVantoroDlg::OnCopy(int id) {
  const bool to_right = id == kIdCopyRight;
  const int row = SelectedRow(to_right ? left_list_ : right_list_);
  if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;  // nothing to copy
  const Row& shown = rows_.rows[row];
  const FileState& source = to_right ? shown.left : shown.right;
  const FileState& destination = to_right ? shown.right : shown.left;
  // The copy's bytes; its backup's only if it must be copied (counted then).
  const std::uint64_t bytes = source.size;
  auto done = std::make_shared<LineAction>();
  (void)StartJournaledWork(
      ActionKind::kCopy,
      std::string(to_right ? "Copy " : "Copy back ") + std::string(rows_.Name(shown)) + " from " +
          (to_right ? left_folder_ : right_folder_) + " to " +
          (to_right ? right_folder_ : left_folder_),
      QStringLiteral("Copying"), 1, bytes,
      [this, done, to_right, row, name = std::string(rows_.Name(shown)),
       input = InputForWork(!to_right, to_right)]() mutable {
        runner_->worker().SetStep(0, name);
        input.SweepLeftovers();
        const AreaMark mark = MarkArea();
        *done = CopyLineFile(Bytes(input.left), Bytes(input.right), &rows_,
                             static_cast<std::uint32_t>(row),
                             to_right ? CopyWay::kLeftToRight : CopyWay::kRightToLeft);
        ReleaseArea(mark);
      },
      [this, done, to_right, name = std::string(rows_.Name(shown))] {
        if (done->acted || done->stale) {
          ClearSelections();
          UpdateData(false);
        }
        const QString file = ExactText(name);
        const QString to = ExactText(to_right ? right_folder_ : left_folder_);
        if (done->acted && done->status == kOk) {
          Tell(done->backup.empty()
                   ? QStringLiteral("Copied %1 to %2.").arg(file, to)
                   : QStringLiteral("Copied %1 to %2; the file it replaced is saved as %3.")
                         .arg(file, to, ExactText(done->backup)));
        } else if (done->status != kOk) {
          Tell(QStringLiteral("Not copied: ") + ShownLog());
        }
        ShowCounts();
        ShowActionResult(done->status);
      },
      destination.present ? QStringLiteral("its backup included") : QString());
}

void CVantoroDlg::OnCompare(int) {
  // The row's name: the left one, or the right one on a row of the right only
  // (whose missing left copy is then reported). No row: no name.
  const int row = SelectedRow(left_list_);
  std::string name;
  if (row >= 0 && static_cast<std::uint32_t>(row) < rows_.Count()) {
    const Row& r = rows_.rows[row];
    if (r.left_shown || r.right_shown) name = rows_.Name(r);
  }
  // The comparer runs on the worker; its report opens in the viewer here.
  struct Outcome {
    StatusWord status = kOk;
    std::string report;
  };
  auto outcome = std::make_shared<Outcome>();
  (void)StartWork(
      QStringLiteral("Comparing"), 1, 0,
      [this, outcome, name, left = left_folder_, right = right_folder_] {
        runner_->worker().SetStep(0, name);
        outcome->status =
            CompareSelectedLineReport(Bytes(left), Bytes(right), Bytes(name), &outcome->report);
      },
      [this, outcome] {
        const AreaMark mark = MarkArea();
        StatusWord status = outcome->status;
        WatchedProgram viewer;
        if (status == kOk) {
          status = ViewFile(kViewerText, Bytes(outcome->report), &viewer);
          if (status == kOk) Watch(viewer, QStringLiteral("show the comparison"));
        }
        // A comparison the user cancelled needs no box.
        if (status != kOk && status != kErrUserCanceled) ShowErrorBox(status);
        ReleaseArea(mark);
        WatchStartedPrograms();  // the viewer
      });
}
void CVantoroDlg::OnDelete(int id) {
  const bool left = id == kIdDeleteLeft;
  const int row = SelectedRow(left ? left_list_ : right_list_);
  if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;  // nothing to delete
  const FileState& file = left ? rows_.rows[row].left : rows_.rows[row].right;
  auto done = std::make_shared<LineAction>();
  (void)StartJournaledWork(
      ActionKind::kDelete,
      "Delete " + SubFolderPath(left ? left_folder_ : right_folder_, std::string(rows_.Name(row))),
      QStringLiteral("Deleting"), 1, file.present ? file.size : 0,
      [this, done, left, row, name = std::string(rows_.Name(row)),
       input = InputForWork(left, !left)]() mutable {
        runner_->worker().SetStep(0, name);
        input.SweepLeftovers();
        const AreaMark mark = MarkArea();
        *done = DeleteLineFile(Bytes(input.left), Bytes(input.right), &rows_,
                               static_cast<std::uint32_t>(row), left);
        ReleaseArea(mark);
      },
      [this, done, left, name = std::string(rows_.Name(row))] {
        // The list box moved its selection to the next row when the line was
        // replaced: a second press must never delete a file nobody chose.
        if (done->acted || done->stale) ClearSelections();
        const QString path = ExactText(SubFolderPath(left ? left_folder_ : right_folder_, name));
        if (done->acted && done->status == kOk) {
          Tell(done->backup.empty() ? QStringLiteral("%1 was gone already.").arg(path)
                                    : QStringLiteral("Deleted %1; it is saved as %2.")
                                          .arg(path, ExactText(done->backup)));
        } else if (done->status != kOk) {
          Tell(QStringLiteral("Not deleted: ") + ShownLog());
        }
        ShowCounts();
        ShowActionResult(done->status);
      },
      QStringLiteral("its backup"));
}

void CVantoroDlg::OnAbout(int) { ShowAbout(EmptyDesc()); }

void CVantoroDlg::OnExit(int) { reject(); }

void CVantoroDlg::OnEditHistory(int id) {
  // Insert Current needs both folders.
  if (id == kIdInsertCurrent && (left_folder_.empty() || right_folder_.empty())) return;
  EditHistory(Host(), &history_list_, static_cast<std::uint8_t>(id - kIdInsertCurrent));
}

PassRows CVantoroDlg::PassOverRows(const WorkInput& input) {
  return PassRows{Bytes(input.left), Bytes(input.right), &rows_};
}

bool CVantoroDlg::AskToContinue(std::uint32_t count) {
  const AreaMark mark = MarkArea();
  const StrDesc question = FormatText(kQuestionLimit, "%s Files. Continue?", {WholeToText(count)});
  const bool yes = AskYesNo(question);
  ReleaseArea(mark);
  return yes;
}

void CVantoroDlg::ShowPassSummary(const PassOutcome& outcome) {
  const AreaMark mark = MarkArea();
  // The summary may end with a file's "name: reason": its control characters
  // made visible, its own line breaks kept. Every file not copied is in the
  // box's details, one a line.
  const StrDesc summary = ShownLines(PassSummary(outcome));
  if (summary.ptr != nullptr && summary.len != 0) {
    std::vector<std::string> details;
    if (outcome.failures.size() > 1) {
      for (const PassFailure& f : outcome.failures) details.push_back(f.detail);
    }
    (void)ShowMessageBox(summary, EmptyDesc(), kBoxWarning, details);
  }
  ReleaseArea(mark);
}

namespace {

// The pass a menu command runs.
const PassEntry& PassOfCommand(int id) {
  switch (id) {
    case kIdAllFilesRight:
      return PassOf(PassKind::kAllFilesRight);
    case kIdAllFilesLeft:
      return PassOf(PassKind::kAllFilesLeft);
    case kIdRestoreEquals:
      return PassOf(PassKind::kRestoreEquals);
    case kIdExportEquals:
      return PassOf(PassKind::kExportEquals);
    default:
      return PassOf(PassKind::kExportNotEquals);
  }
}

}  // namespace

void CVantoroDlg::OnBulk(int id) {
  const PassEntry& pass = PassOfCommand(id);
  // The count of "All Files" reads only the markers: at once, here. A
  // restore's count compares bytes: it runs on the worker.
  if (pass.kind != PassKind::kRestoreEquals) {
    PassOutcome counted{};
    const WorkInput input = InputForWork(false, false);
    (void)RunPass(pass, /*count_only=*/true, EmptyDesc(), PassOverRows(input), nullptr, &counted);
    if (AskToContinue(counted.selected)) CopyPass(pass, counted.selected, counted.bytes);
    return;
  }
  auto counted = std::make_shared<PassOutcome>();
  (void)StartWork(
      QStringLiteral("Counting"), 0, 0,
      [this, counted, &pass, input = InputForWork(false, false)] {
        (void)RunPass(pass, /*count_only=*/true, EmptyDesc(), PassOverRows(input), nullptr,
                      counted.get());
      },
      [this, counted, &pass] {
        if (counted->cancelled || runner_->worker().Cancelled()) return;
        if (!AskToContinue(counted->selected)) return;
        CopyPass(pass, counted->selected, counted->bytes);
      });
}

void CVantoroDlg::TellPass(const QString& command, const PassOutcome& outcome) {
  const QLocale english(QLocale::English);
  QString text =
      QStringLiteral("%1: %2 copied, %3 not copied")
          .arg(command, english.toString(outcome.copied), english.toString(outcome.failed));
  if (outcome.cancelled) {
    text +=
        QStringLiteral(", %1 not reached (cancelled)").arg(english.toString(outcome.not_reached));
  }
  if (!outcome.last_backup.empty()) {
    text += QStringLiteral("; the files it replaced are saved in ") +
            ExactText(ParentFolder(outcome.last_backup));
  }
  Tell(text + QLatin1Char('.'));
}

void CVantoroDlg::CopyPass(const PassEntry& pass, std::uint32_t n, std::uint64_t bytes) {
  auto outcome = std::make_shared<PassOutcome>();
  (void)StartJournaledWork(
      pass.journal_kind, PassWords(pass, left_folder_, right_folder_), QStringLiteral("Copying"),
      n, bytes,
      [this, outcome, &pass, input = InputForWork(true, true)]() mutable {
        input.SweepLeftovers();
        const PassListener listener = WorkListener();
        (void)RunPass(pass, /*count_only=*/false, EmptyDesc(), PassOverRows(input), &listener,
                      outcome.get());
      },
      [this, outcome, &pass] {
        ClearSelections();
        UpdateData(false);
        TellPass(QString::fromUtf8(pass.title), *outcome);
        ShowCounts();
        ShowPassSummary(*outcome);
      },
      QStringLiteral("backups included"));
}

void CVantoroDlg::OnExport(int id) {
  const PassEntry& pass = PassOfCommand(id);
  struct Count {
    std::uint32_t n = 0;
    PassOutcome outcome;
  };
  auto counted = std::make_shared<Count>();
  (void)StartWork(
      QStringLiteral("Comparing"), 0, 0,
      [this, counted, &pass, input = InputForWork(false, false)] {
        counted->n = RunPass(pass, /*count_only=*/true, EmptyDesc(), PassOverRows(input), nullptr,
                             &counted->outcome);
      },
      [this, counted, &pass] {
        if (counted->outcome.cancelled || runner_->worker().Cancelled()) return;
        if (counted->n == kExportFailed) {
          ShowErrorBox(kErrFileNotFound);
          return;
        }
        if (!AskToContinue(counted->n)) return;
        ExportPass(pass, counted->n, counted->outcome.bytes);
      });
}

void CVantoroDlg::ExportPass(const PassEntry& pass, std::uint32_t n, std::uint64_t bytes) {
  const AreaMark mark = MarkArea();
  const StrDesc chosen = ChooseFolder(Bytes(left_folder_), EmptyDesc());
  if (chosen.ptr == nullptr || chosen.len == 0) {
    ReleaseArea(mark);
    return;
  }
  const std::string target(chosen.ptr, chosen.len);
  ReleaseArea(mark);
  if (SameFolder(Bytes(target), Bytes(left_folder_))) {
    // Every file would be copied onto itself.
    const AreaMark inner = MarkArea();
    const StrDesc parts[] = {Lit("The folder "), ShownName(Bytes(target)),
                             Lit(" is the left folder itself; nothing was exported.")};
    (void)ShowMessageBox(ConcatParts(parts, 3), EmptyDesc(), kBoxWarning);
    ReleaseArea(inner);
    return;
  }
  auto outcome = std::make_shared<PassOutcome>();
  (void)StartJournaledWork(
      pass.journal_kind, PassWords(pass, left_folder_, target), QStringLiteral("Exporting"), n,
      bytes,
      [this, outcome, &pass, target, input = InputForWork(false, false)] {
        (void)RemoveProvenLeftovers(target, nullptr);
        const PassListener listener = WorkListener();
        (void)RunPass(pass, /*count_only=*/false, Bytes(target), PassOverRows(input), &listener,
                      outcome.get());
      },
      [this, outcome, &pass, target] {
        // Into the right folder (or an adapted-copy folder below either
        // side): the rows show the files it put there, the counts follow.
        const FolderOverlap right = OverlapOf(Bytes(target), Bytes(right_folder_));
        if (right == FolderOverlap::kSame || right == FolderOverlap::kLeftInsideRight ||
            OverlapOf(Bytes(target), Bytes(left_folder_)) == FolderOverlap::kLeftInsideRight) {
          Refresh();
        }
        ShowCounts();
        TellPass(QString::fromUtf8(pass.title) + QStringLiteral(" to ") + ExactText(target),
                 *outcome);
        ShowPassSummary(*outcome);
      },
      QStringLiteral("comparisons included"));
}

void CVantoroDlg::OnGoto(int id) { GotoEntry(Host(), history_list_, id); }

void CVantoroDlg::OpenPair(const std::string& left, const std::string& right) {
  FillViews(Bytes(left), Bytes(right));
}

void CVantoroDlg::OnRefresh(int) { Refresh(); }

void CVantoroDlg::Refresh() {
  // The selected row's name and the view's place, to find them again.
  const int selected = SelectedRow(left_list_);
  const std::string name = selected >= 0 ? std::string(rows_.Name(selected)) : std::string();
  const int scrolled = left_list_->verticalScrollBar()->value();
  const std::string left = left_folder_, right = right_folder_;
  filled_ = false;  // the same folders: listed again all the same
  FillViews(Bytes(left), Bytes(right));
  if (!name.empty()) {
    for (std::uint32_t i = 0; i < rows_.Count(); ++i) {
      if (rows_.Name(i) != name) continue;
      const int row = model_->RowOf(i);
      if (row < 0) break;
      // The same row as before: no choice of the user's (the Goto entry stays).
      filling_ = true;
      for (QListView* list : {left_list_, right_list_}) {
        list->setCurrentIndex(model_->index(row, list->modelColumn()));
      }
      filling_ = false;
      break;
    }
  }
  left_list_->verticalScrollBar()->setValue(scrolled);
  ShowRowDetails();
  // A folder's trouble, or a pair that overlaps, stays said.
  if (overlap_ == FolderOverlap::kApart && !StatusText().startsWith(QStringLiteral("The "))) {
    Tell(QStringLiteral("Listed again: %1 rows")
             .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(rows_.Count()))));
  }
}

void CVantoroDlg::OnDifferencesOnly(int) {
  QAction* toggle = CommandAction(kIdDifferencesOnly);
  const bool only = !model_->DifferencesOnly();
  // The rows change places in the lists: no row stays selected.
  ClearSelections();
  filling_ = true;
  model_->SetDifferencesOnly(only);
  filling_ = false;
  if (toggle != nullptr) toggle->setChecked(only);
  ShowRowDetails();
  Tell(only ? QStringLiteral("Differences only: the \" == \" rows are hidden.")
            : QStringLiteral("All rows are shown."));
}

void CVantoroDlg::OnSubFolders(int) {
  if (left_folder_.empty() && right_folder_.empty()) return;
  OsError error;
  const std::vector<SubFolder> subs = SubFoldersOf(left_folder_, right_folder_, &error);
  if (subs.empty()) {
    Tell(QStringLiteral("Neither folder has sub-folders."));
    return;
  }
  std::vector<std::u16string> items;
  items.reserve(subs.size());
  for (const SubFolder& sub : subs) {
    QString item = ExactText(sub.name);
    if (!sub.right) item += QStringLiteral("   (left only)");
    if (!sub.left) item += QStringLiteral("   (right only)");
    items.push_back(item.toStdU16String());
  }
  const int chosen = Prompts().choose_item(
      Prompts().context, u"Open the pair of sub-folders (Alt+Up returns):", items);
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= subs.size()) return;
  const std::string& name = subs[chosen].name;
  OpenPair(left_folder_.empty() ? std::string() : SubFolderPath(left_folder_, name),
           right_folder_.empty() ? std::string() : SubFolderPath(right_folder_, name));
}

void CVantoroDlg::OnUpFolder(int) {
  const std::string left = ParentFolder(left_folder_), right = ParentFolder(right_folder_);
  if (left == left_folder_ && right == right_folder_) return;  // at the top already
  OpenPair(left, right);
}

void CVantoroDlg::OnLegend(int) {
  const std::string text = LegendText().toStdString();
  (void)ShowMessageBox(Bytes(text), Lit("Colours and Markers"), kBoxInfo);
}

bool CVantoroDlg::eventFilter(QObject* watched, QEvent* event) {
  const bool left = watched == left_list_->viewport();
  if (!left && watched != right_list_->viewport()) return CDialog::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return CDialog::eventFilter(watched, event);
  }
  auto* drop = static_cast<QDropEvent*>(event);
  // One local folder, and no work running.
  const QList<QUrl> urls = drop->mimeData()->hasUrls() ? drop->mimeData()->urls() : QList<QUrl>();
  const QString local =
      urls.size() == 1 && urls[0].isLocalFile() ? urls[0].toLocalFile() : QString();
  std::string exact;
  const bool folder =
      !runner_->Running() && !local.isEmpty() && ExactPathOf(local, &exact) && IsFolderPath(exact);
  if (!folder) {
    drop->ignore();
    return true;
  }
  drop->acceptProposedAction();
  if (type == QEvent::Drop) {
    // The same exact-bytes path as the folder chooser's.
    if (left) {
      OpenPair(exact, right_folder_);
    } else {
      OpenPair(left_folder_, exact);
    }
  }
  return true;
}

void CVantoroDlg::OnSysCommand(int id) {
  // The About item of a system menu; the window manager's menu cannot be
  // extended here, so nothing sends it, and its other commands are the
  // window manager's own.
  if ((id & 0xFFF0) == kIdAbout) ShowAbout(EmptyDesc());
}

void CVantoroDlg::OnPaint(int) {}          // the toolkit paints the window, minimised or not
void CVantoroDlg::OnQueryDragIcon(int) {}  // the window manager draws a minimised window's icon
