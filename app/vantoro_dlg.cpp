#include "app/vantoro_dlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QSettings>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "actions/bulk_passes.h"
#include "actions/folders.h"
#include "actions/line_actions.h"
#include "actions/process_runner.h"
#include "actions/undo.h"
#include "actions/user_data_folder.h"
#include "actions/viewing.h"
#include "app/backups_window.h"
#include "app/display_text.h"
#include "app/dialog_parts.h"
#include "app/row_text.h"
#include "app/rules_dialog.h"
#include "app/row_view.h"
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

using namespace dialog_parts;

namespace {

constexpr std::uint16_t kAboutLimit = 1024;
constexpr int kReapIntervalMs = 1000;
constexpr int kWatchIntervalMs = 100;  // how often a started program is looked at

bool ActsBetweenSides(int id, Notify code) {
  const auto among = [id](const auto& ids) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
  };
  return (code == Notify::kClicked && among(kPairButtons)) ||
         (code == Notify::kCommand && among(kPairCommands));
}

// The folder the program started in, kept as a setting: the journal and the
// backup tree live there.
void KeepStartFolder() {
  const AreaScope area;
  (void)SetVariable(kGroupSettings, kItemStartFolder, CurrentFolder());
}

}  // namespace

const MessageEntry<CVantoroDlg> CVantoroDlg::kMessageTable[35] = {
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
    {kIdWholeTree, kIdWholeTree, Notify::kCommand, &CVantoroDlg::OnWholeTree},
    {kIdCompareContents, kIdCompareContents, Notify::kCommand, &CVantoroDlg::OnCompareContents},
    {kIdForgetChecks, kIdForgetChecks, Notify::kCommand, &CVantoroDlg::OnForgetChecks},
    {kIdComparisonRules, kIdComparisonRules, Notify::kCommand, &CVantoroDlg::OnComparisonRules},
    {kIdMessages, kIdMessages, Notify::kCommand, &CVantoroDlg::OnMessages},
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
  tree_model_ = new TreeModel(&tree_, this);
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
  // The views read the rows and the tree, which go before the views do (a
  // layout still due when the window is hidden on its way out would read
  // them): they show nothing from here on.
  for (QTreeView* list : {left_list_, right_list_}) {
    if (list != nullptr) list->setModel(nullptr);
  }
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
  // A pair with a far side: only its rows are shown; what would act on them
  // says it is not available yet.
  if (RefusedOverSsh(id, code)) return true;
  if (ActsBetweenSides(id, code) && PairOverlaps()) {
    Tell(PairWarning());
    return true;
  }
  return DispatchTable(this, kMessageTable, id, code);
}

void CVantoroDlg::keyPressEvent(QKeyEvent* event) {
  if (runner_->Running()) {
    event->accept();
    return;
  }
  CDialog::keyPressEvent(event);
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
  // Both sides show the one model of the rows, each its own columns, and
  // their rows stay of one height whatever either side's font.
  SetListModel(kIdLeftList, model_);
  SetListModel(kIdRightList, model_);
  ShowRowSide(left_list_, true);
  ShowRowSide(right_list_, false);
  KeepRowsLevel(left_list_, right_list_);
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
  for (QTreeView* list : {left_list_, right_list_}) {
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
  }
  KeepStartFolder();
  SetUpRowSelection();
  SetUpTypedPaths();
  // A folder opened on one side is opened on the other (one model, one index).
  connect(left_list_, &QTreeView::expanded, right_list_, &QTreeView::expand);
  connect(right_list_, &QTreeView::expanded, left_list_, &QTreeView::expand);
  connect(left_list_, &QTreeView::collapsed, right_list_, &QTreeView::collapse);
  connect(right_list_, &QTreeView::collapsed, left_list_, &QTreeView::collapse);
  compare_contents_ =
      QSettings(ViewSettingsPath(), QSettings::IniFormat).value("compare_contents").toBool();
  SetActiveRules(LoadComparisonRules(ViewSettingsPath()));
  ask_older_over_newer_ = LoadAskOlderOverNewer(ViewSettingsPath());
  if (QAction* toggle = CommandAction(kIdCompareContents); toggle != nullptr) {
    toggle->setChecked(compare_contents_);
  }
  if (QSettings(ViewSettingsPath(), QSettings::IniFormat).value("whole_tree").toBool()) {
    ShowWholeTree(true);
  }
  LoadHistory(Host(), &history_list_);
  BuildGotoMenu();
  if (start_pair_) {
    OpenPair(start_left_, start_right_);
  } else {
    GotoEntry(Host(), history_list_, kIdGotoEntry1);
  }
  SettleCutShortActions();
  return true;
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
  QAction* tree = AppendCommand(view, QStringLiteral("Whole &Tree"), kIdWholeTree,
                                QKeySequence(Qt::CTRL | Qt::Key_T));
  tree->setCheckable(true);
  QAction* contents = AppendCommand(view, QStringLiteral("Compare &Contents"), kIdCompareContents);
  contents->setCheckable(true);
  AppendCommand(view, QStringLiteral("Comparison &Rules..."), kIdComparisonRules);
  view->addSeparator();
  AppendCommand(view, QStringLiteral("&Sub-folders..."), kIdSubFolders,
                QKeySequence(Qt::ALT | Qt::Key_Down));
  AppendCommand(view, QStringLiteral("&Up"), kIdUpFolder, QKeySequence(Qt::ALT | Qt::Key_Up));
  view->addSeparator();
  AppendCommand(view, QStringLiteral("&Messages..."), kIdMessages);
  AppendCommand(view, QStringLiteral("&Colours and Markers"), kIdLegend,
                QKeySequence::HelpContents);
  QMenu* edit = AppendMenu(QStringLiteral("&Edit"));
  AppendCommand(edit, QStringLiteral("&Undo"), kIdUndo, QKeySequence::Undo);
  AppendCommand(edit, QStringLiteral("&Redo"), kIdRedo,
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  edit->addSeparator();
  AppendCommand(edit, QStringLiteral("&Backups..."), kIdBackups);
  AppendCommand(edit, QStringLiteral("&Forget Content Checks"), kIdForgetChecks);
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
  PlacePathProblems();
  ShowStatusLine();
  ShowEmptyHints();
}

void CVantoroDlg::BuildGotoMenu() {
  for (const auto& [id, action] : goto_items_) {
    if (id != kGotoInertItem) {
      RemoveCommand(id);
    } else {
      delete action;
    }
  }
  goto_items_.clear();
  for (const HistoryItem& item : history_list_.items) {
    // The label's folders are shown safely already, and its one TAB parts
    // them. A "&" in a folder's name is a letter here, not a mnemonic.
    QString text = DisplayText(Bytes(item.label));
    text.replace('&', "&&");
    QAction* action = item.id != kGotoInertItem
                          ? InsertCommand(Popup(0), kIdExit, text, item.id)
                          : InsertInertItem(Popup(0), kIdExit, text);
    goto_items_.emplace_back(item.id, action);
  }
}

HistoryHost CVantoroDlg::Host() {
  HistoryHost host{};
  host.context = this;
  host.clear_pair = [](void* self) {
    // The folders and rows stay on screen until the next pair's listing
    // replaces them (or, cancelled, leaves them): only the next FillViews
    // must list, whatever pair it names.
    static_cast<CVantoroDlg*>(self)->filled_ = false;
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
  for (const Row& r : rows_.rows) names.emplace_back(Shown(r, left) ? rows_.SideName(r, left) : "");
  return names;
}

void CVantoroDlg::ClearRows() {
  model_->Reset(true);
  ::ClearRows(&rows_);
  model_->Reset(false);
  leftovers_[0].clear();
  leftovers_[1].clear();
}

void CVantoroDlg::ShowAbout(StrDesc text) {
  const AreaScope area;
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
  // Under it, the per-user data folder the launcher starts the window in
  // (its bookmarks, journal and backups): named when it exists, else where
  // the launcher will make it.
  const UserDataFolder data = FindUserDataFolder();
  std::string line = "Per-user data folder: ";
  if (data.path.empty()) {
    line += "none (neither XDG_DATA_HOME nor HOME is an absolute path)";
  } else if (data.exists) {
    line += data.path;
  } else {
    line += "not made yet; vantoro makes " + data.path + " when it next starts";
  }
  (void)ShowMessageBox(about, MessageText(kMsgAboutCaption), kBoxInfo, {}, line);
}

int CVantoroDlg::SelectedRow(QTreeView* list) const {
  if (whole_tree_) return -1;  // the tree's rows are items (SelectedTreeItem)
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return -1;
  const std::uint32_t record = model_->RecordOf(selected.first().row());
  return record < rows_.Count() ? static_cast<int>(record) : -1;
}

void CVantoroDlg::SelectInStep(QTreeView* from, QTreeView* to) {
  if (filling_) return;
  (void)SetSetting(kSettingCurrentGotoEntry, 0);
  if (syncing_selection_) return;
  const QModelIndexList selected = from->selectionModel()->selectedRows(SideColumn(from));
  syncing_selection_ = true;
  if (selected.isEmpty()) {
    to->clearSelection();
  } else {
    // Both views show one model: the other side's column of the same rows,
    // the current one the same as this side's.
    QItemSelection rows;
    for (const QModelIndex& index : selected) {
      rows.select(index.siblingAtColumn(SideColumn(to)), index.siblingAtColumn(SideColumn(to)));
    }
    const QModelIndex current = from->currentIndex();
    if (current.isValid()) {
      to->selectionModel()->setCurrentIndex(current.siblingAtColumn(SideColumn(to)),
                                            QItemSelectionModel::NoUpdate);
    }
    to->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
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

void CVantoroDlg::ClearSelections() {
  filling_ = true;
  for (QTreeView* list : {left_list_, right_list_}) {
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
  }
  filling_ = false;
  ShowRowDetails();
}

void CVantoroDlg::OnAbout(int) { ShowAbout(EmptyDesc()); }

void CVantoroDlg::OnExit(int) { reject(); }

void CVantoroDlg::OnEditHistory(int id) {
  // Insert Current needs both folders.
  if (id == kIdInsertCurrent && (left_folder_.empty() || right_folder_.empty())) return;
  EditHistory(Host(), &history_list_, static_cast<std::uint8_t>(id - kIdInsertCurrent));
  BuildGotoMenu();
}

void CVantoroDlg::OnGoto(int id) { GotoEntry(Host(), history_list_, id); }

void CVantoroDlg::OpenPair(const std::string& left, const std::string& right) {
  FillViews(Bytes(left), Bytes(right));
}

void CVantoroDlg::OnLegend(int) {
  const std::string text = LegendText().toStdString();
  (void)ShowMessageBox(Bytes(text), Lit("Colours and Markers"), kBoxInfo);
}

void CVantoroDlg::OnSysCommand(int id) {
  // The About item of a system menu; the window manager's menu cannot be
  // extended here, so nothing sends it, and its other commands are the
  // window manager's own.
  if ((id & 0xFFF0) == kIdAbout) ShowAbout(EmptyDesc());
}

void CVantoroDlg::OnPaint(int) {}          // the toolkit paints the window, minimised or not
void CVantoroDlg::OnQueryDragIcon(int) {}  // the window manager draws a minimised window's icon
