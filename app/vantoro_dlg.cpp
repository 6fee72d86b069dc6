#include "app/vantoro_dlg.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>

#include "actions/bulk_passes.h"
#include "actions/line_actions.h"
#include "actions/process_runner.h"
#include "actions/viewing.h"
#include "app/pass_progress.h"
#include "compare/view_rows.h"
#include "platform/os/file_copy.h"
#include "platform/ui/prompt_service.h"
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

StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

// The display text of runtime bytes, all of them (a NUL byte included).
QString Display(StrDesc text) {
  const AreaMark mark = MarkArea();
  const char16_t* wide = ToWideText(text);
  // The wide copy is the top string: its length counts a NUL inside it too.
  const qsizetype units = wide != nullptr ? TopString().len / 2 - 1 : 0;
  QString shown = wide != nullptr ? QString::fromUtf16(wide, units) : QString();
  ReleaseArea(mark);
  return shown;
}

// The display text of a row or a folder: the characters that would move or
// break a line shown as visible stand-ins (ShownName), so that a line break
// or a direction override in a name can neither cut a row, nor push its
// columns out of line, nor turn its marker round. The exact bytes stay with
// the row.
QString Shown(StrDesc text) {
  const AreaMark mark = MarkArea();
  QString shown = Display(ShownName(text));
  ReleaseArea(mark);
  return shown;
}

}  // namespace

const MessageEntry<CVantoroDlg> CVantoroDlg::kMessageTable[22] = {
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
};

CVantoroDlg::CVantoroDlg(QWidget* parent) : CDialog(MainDialogTemplate(), parent) {
  icon_ = LoadIconResource(kIconMain);
  model_ = new RowModel(&rows_, this);
  reaper_ = new QTimer(this);
  reaper_->setInterval(kReapIntervalMs);
  connect(reaper_, &QTimer::timeout, this, [this] {
    if (ReapStartedPrograms() == 0) reaper_->stop();
  });
}

void CVantoroDlg::WatchStartedPrograms() {
  if (ReapStartedPrograms() != 0 && !reaper_->isActive()) reaper_->start();
}

bool CVantoroDlg::Dispatch(int id, Notify code) {
  return DispatchTable(this, kMessageTable, id, code);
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
  setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window |
                 Qt::WindowMinimizeButtonHint);
  const AreaMark mark = MarkArea();
  (void)SetVariable(kGroupSettings, kItemStartFolder, CurrentFolder());
  ReleaseArea(mark);
  LoadHistory(Host(), &history_list_);
  GotoEntry(Host(), history_list_, kIdGotoEntry1);
  return true;
}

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
    QString text = Display(label);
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
  left_path_ = Shown(Bytes(left_folder_));
  right_path_ = Shown(Bytes(right_folder_));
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
    (void)ShowMessageBox(ConcatParts(parts, 3), EmptyDesc(), kBoxWarning);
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
    (void)ShowMessageBox(ConcatParts(parts, 2), EmptyDesc(), kBoxWarning);
    ReleaseArea(inner);
  } else {
    TellUnreadFolders(pass);
  }
  ReleaseArea(mark);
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
  return selected.isEmpty() ? -1 : selected.first().row();
}

void CVantoroDlg::OpenSideFile(bool left) {
  const int row = SelectedRow(left ? left_list_ : right_list_);
  if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;
  const Row& r = rows_.rows[row];
  if (!Shown(r, left)) return;
  const std::string name(rows_.Name(r));
  const AreaMark mark = MarkArea();
  const StrDesc path = JoinPath(Bytes(left ? left_folder_ : right_folder_), Bytes(name));
  const StatusWord status =
      path.ptr != nullptr ? OpenWithAssociated(path, kStartNoWait) : DescStatus(path);
  // A file whose type has no program stays silent; a program that cannot start does not.
  if (status != kOk && status != kNoAssociatedProgram) ShowErrorBox(status);
  ReleaseArea(mark);
  WatchStartedPrograms();
}

void CVantoroDlg::OnOpenLeft(int) { OpenSideFile(true); }
void CVantoroDlg::OnOpenRight(int) { OpenSideFile(false); }

void CVantoroDlg::SelectInStep(QListView* from, QListView* to) {
  if (filling_) return;
  (void)SetSetting(kSettingCurrentGotoEntry, 0);
  if (syncing_selection_) return;
  const int row = SelectedRow(from);
  syncing_selection_ = true;
  if (row < 0) {
    to->clearSelection();
  } else {
    to->setCurrentIndex(model_->index(row, to->modelColumn()));
  }
  syncing_selection_ = false;
}

void CVantoroDlg::OnLeftSelection(int) { SelectInStep(left_list_, right_list_); }
void CVantoroDlg::OnRightSelection(int) { SelectInStep(right_list_, left_list_); }

RowSet* CVantoroDlg::ActionRows() {
  rows_.on_change = [](void* self, std::uint32_t row) {
    static_cast<CVantoroDlg*>(self)->ShowReplacedRow(row);
  };
  rows_.change_context = this;
  return &rows_;
}

void CVantoroDlg::ShowReplacedRow(std::uint32_t row) {
  // Both columns show the row's new lines; that is no selection of the user's.
  filling_ = true;
  model_->RowChanged(row);
  filling_ = false;
}

void CVantoroDlg::SweepLeftovers(bool left) {
  std::vector<std::string>& names = leftovers_[left ? 0 : 1];
  if (names.empty()) return;
  const std::string& folder = left ? left_folder_ : right_folder_;
  (void)RemoveLeftoverCopies(folder.c_str(), &names);
  names.clear();
}

void CVantoroDlg::ClearSelections() {
  filling_ = true;
  for (QListView* list : {left_list_, right_list_}) {
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
  }
  filling_ = false;
}

void CVantoroDlg::OnCopy(int id) {
  const bool to_right = id == kIdCopyRight;
  const int row = SelectedRow(to_right ? left_list_ : right_list_);
  if (row < 0) return;  // no row: nothing to copy
  SweepLeftovers(!to_right);
  const AreaMark mark = MarkArea();
  const LineAction done =
      CopyLineFile(Bytes(left_folder_), Bytes(right_folder_), ActionRows(),
                   static_cast<std::uint32_t>(row),
                   to_right ? CopyWay::kLeftToRight : CopyWay::kRightToLeft);
  if (done.acted || done.stale) {
    ClearSelections();
    UpdateData(false);
  }
  if (done.status != kOk) ShowErrorBox(done.status);
  ReleaseArea(mark);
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
  const AreaMark mark = MarkArea();
  const StatusWord status =
      CompareSelectedLine(Bytes(left_folder_), Bytes(right_folder_), Bytes(name));
  if (status != kOk) ShowErrorBox(status);
  ReleaseArea(mark);
  WatchStartedPrograms();  // the viewer
}
void CVantoroDlg::OnDelete(int id) {
  const bool left = id == kIdDeleteLeft;
  const int row = SelectedRow(left ? left_list_ : right_list_);
  if (row < 0) return;  // no row: nothing to delete
  SweepLeftovers(left);
  const AreaMark mark = MarkArea();
  const LineAction done = DeleteLineFile(Bytes(left_folder_), Bytes(right_folder_), ActionRows(),
                                         static_cast<std::uint32_t>(row), left);
  // The list box moved its selection to the next row when the line was
  // replaced: a second press must never delete a file nobody chose.
  if (done.acted || done.stale) ClearSelections();
  if (done.status != kOk) ShowErrorBox(done.status);
  ReleaseArea(mark);
}

void CVantoroDlg::OnAbout(int) { ShowAbout(EmptyDesc()); }

void CVantoroDlg::OnExit(int) { reject(); }

void CVantoroDlg::OnEditHistory(int id) {
  // Insert Current needs both folders.
  if (id == kIdInsertCurrent && (left_folder_.empty() || right_folder_.empty())) return;
  EditHistory(Host(), &history_list_, static_cast<std::uint8_t>(id - kIdInsertCurrent));
}

PassRows CVantoroDlg::PassOverRows() {
  return PassRows{Bytes(left_folder_), Bytes(right_folder_), ActionRows()};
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

void CVantoroDlg::OnBulk(int id) {
  const std::uint8_t count_flags = id == kIdAllFilesRight  ? kAllFilesRightCount
                                   : id == kIdAllFilesLeft ? kAllFilesLeftCount
                                                           : kRestoreEqualsCount;
  const std::uint8_t copy_flags = id == kIdAllFilesRight  ? kAllFilesRightCopy
                                  : id == kIdAllFilesLeft ? kAllFilesLeftCopy
                                                          : kRestoreEqualsCopy;
  const PassRows rows = PassOverRows();
  const std::uint32_t n = BulkCopy(count_flags, rows, nullptr, nullptr);
  if (!AskToContinue(n)) return;
  SweepLeftovers(true);
  SweepLeftovers(false);
  PassOutcome outcome{};
  {
    PassProgress progress(this, n);
    const PassListener listener = progress.Listener();
    (void)BulkCopy(copy_flags, rows, &listener, &outcome);
  }
  ClearSelections();
  UpdateData(false);
  ShowPassSummary(outcome);
}

void CVantoroDlg::OnExport(int id) {
  const bool equals = id == kIdExportEquals;
  const PassRows rows = PassOverRows();
  const std::uint32_t n = ExportFiles(equals ? kExportEqualsCount : kExportNotEqualsCount,
                                      EmptyDesc(), rows, nullptr, nullptr);
  if (n == kExportFailed) {
    ShowErrorBox(kErrFileNotFound);
    return;
  }
  if (!AskToContinue(n)) return;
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
  (void)RemoveLeftoverCopies(target.c_str(), nullptr);
  PassOutcome outcome{};
  {
    PassProgress progress(this, n);
    const PassListener listener = progress.Listener();
    (void)ExportFiles(equals ? kExportEqualsCopy : kExportNotEqualsCopy, Bytes(target), rows,
                      &listener, &outcome);
  }
  ShowPassSummary(outcome);
}
void CVantoroDlg::OnGoto(int id) { GotoEntry(Host(), history_list_, id); }

void CVantoroDlg::OnSysCommand(int id) {
  // The About item of a system menu; the window manager's menu cannot be
  // extended here, so nothing sends it, and its other commands are the
  // window manager's own.
  if ((id & 0xFFF0) == kIdAbout) ShowAbout(EmptyDesc());
}

void CVantoroDlg::OnPaint(int) {}          // the toolkit paints the window, minimised or not
void CVantoroDlg::OnQueryDragIcon(int) {}  // the window manager draws a minimised window's icon
