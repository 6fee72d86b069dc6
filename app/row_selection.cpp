// Several rows at once: the selection kept on both sides together, ">>",
// "<<" and Delete over every selected row as one journaled action with one
// question, one progress and one summary; the Delete key; and the rows'
// context menu.
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <algorithm>

#include "actions/bulk_passes.h"
#include "actions/viewing.h"
#include "app/dialog_parts.h"
#include "app/display_text.h"
#include "app/row_text.h"
#include "app/row_view.h"
#include "app/vantoro_dlg.h"
#include "compare/sub_folders.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"

using namespace dialog_parts;

namespace {

// Digits are grouped the English way whatever the system locale, so 1234567 reads "1,234,567" in
// every question and message.
QString Count(std::uint64_t n) { return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)); }

// Only exactly one takes the singular: Files(1) is "1 file", while Files(0) and Files(2) are "0
// files" and "2 files".
QString Files(std::uint64_t n) { return Count(n) + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files")); }

}  // namespace

// Returns the record numbers of the selected rows, in ascending order and each once. It is empty
// in the whole tree or before the lists exist. Only the left list's selection is read, so this
// depends on both sides holding the same selected rows. Records that the model maps beyond
// rows_.Count() are dropped, not indexed.
std::vector<std::uint32_t> CVantoroDlg::SelectedRecords() const {
  std::vector<std::uint32_t> records;
  if (whole_tree_ || left_list_ == nullptr) return records;
  for (const QModelIndex& index : left_list_->selectionModel()->selectedRows(SideColumn(left_list_))) {
    const std::uint32_t record = model_->RecordOf(index.row());
    if (record < rows_.Count()) records.push_back(record);
  }
  // selectedRows gives the rows in the order they were selected. Sorting and then std::unique,
  // which drops only adjacent repeats, leaves each record once, in ascending order, for the passes
  // and for the question's list.
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

void CVantoroDlg::SelectRecords(const std::vector<std::uint32_t>& records,
                                std::uint32_t current_record) {
  // Rows shown again after the lists changed shape: no choice of the user's
  // (the Goto entry stays).
  filling_ = true;
  // A current_record that is out of range gives no current row of its own. The first listed record
  // that is still shown becomes current instead: records {7, 3} with 7 on row 12 give row 12. A
  // record whose row is negative is not shown now and is skipped.
  int current = current_record < rows_.Count() ? model_->RowOf(current_record) : -1;
  for (QTreeView* list : {left_list_, right_list_}) {
    QItemSelection rows;
    for (const std::uint32_t record : records) {
      const int row = model_->RowOf(record);
      if (row < 0) continue;
      // current is settled during the first list's pass and reused for the second, so both sides
      // get the same current row.
      if (current < 0) current = row;
      const QModelIndex index = model_->index(row, SideColumn(list));
      rows.select(index, index);
    }
    // The current index is set with NoUpdate first, so moving it adds or drops no row. The
    // ClearAndSelect that follows replaces any earlier selection with exactly these rows, widened
    // to whole rows.
    if (current >= 0) {
      list->selectionModel()->setCurrentIndex(model_->index(current, SideColumn(list)),
                                              QItemSelectionModel::NoUpdate);
    }
    list->selectionModel()->select(rows,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Only the left list is scrolled here.
  if (current >= 0) left_list_->scrollTo(model_->index(current, SideColumn(left_list_)));
  // filling_ is cleared only after both lists are updated, and before the details are shown for
  // the new selection.
  filling_ = false;
  ShowRowDetails();
}

void CVantoroDlg::SetUpRowSelection() {
  for (QTreeView* list : {left_list_, right_list_}) {
    // Shift, Ctrl and Ctrl+A choose several rows; both sides show the same ones.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each list's menu knows its side, so Open, Folder, Delete and Copy Path act on the files of
    // the side that was clicked.
    const bool left = list == left_list_;
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list, left](const QPoint& at) { ShowRowMenu(list, left, at); });
    // The Delete key deletes the selected rows' files of the side that has
    // the keyboard, after a question (eventFilter).
    list->installEventFilter(this);
  }
}

void CVantoroDlg::OpenFolderOfFiles(const std::string& folder) {
  const AreaScope area;
  // The desktop's opener on the folder (a folder's name tells no type),
  // watched: one that fails says so in one line, its output in the details.
  WatchedProgram program;
  // Any status other than kOk is told in the status line and shown in an error box. The program is
  // watched only when it started.
  const StatusWord st = ViewFile(kViewerText, Bytes(folder), &program);
  if (st == kOk) {
    Watch(program, StartedFor{StartedFor::Kind::kOpenFolder, folder});
  } else {
    Tell(QStringLiteral("Could not open the folder %1.").arg(ExactText(folder)));
    ShowErrorBox(st);
  }
  // This runs on both paths, whether the opener started or not.
  WatchStartedPrograms();
}

void CVantoroDlg::ShowRowMenu(QTreeView* list, bool left, const QPoint& at) {
  // No menu opens while work is under way or for a remote folder. A click on empty space below the
  // rows gives an invalid index and opens no menu either.
  if (Busy()) return;
  if (ShowsFarSide()) {
    Tell(QStringLiteral("The rows' menu is not available for a folder over SSH yet."));
    return;
  }
  const QModelIndex index = list->indexAt(at);
  if (!index.isValid()) return;
  if (whole_tree_) {
    ShowTreeItemMenu(list, left, index, at);
    return;
  }
  // A click outside the selection chooses the row under the pointer.
  if (!list->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
    // With extended selection, setting the current index without an event clears the old selection
    // and selects this row, so the menu acts on the row under the pointer. A click inside the
    // selection keeps all its rows.
    list->setCurrentIndex(index.siblingAtColumn(SideColumn(list)));
  }
  const std::vector<std::uint32_t> records = SelectedRecords();
  // The selection is empty when the clicked row's record is out of range: no menu then.
  if (records.empty()) return;
  QMenu menu(this);
  // The lambdas run only after exec returns with a choice, and each reads the selection again at
  // that time. Compare and both copies act on the two sides alike; Open, Folder, Delete and Path
  // use the clicked side.
  menu.addAction(QStringLiteral("&Open"), this, [this, left] { OpenSideFile(left); });
  menu.addAction(QStringLiteral("Open Containing &Folder"), this,
                 [this, left] { OpenFolderOfFiles(left ? left_folder_ : right_folder_); });
  menu.addAction(QStringLiteral("&Compare"), this, [this] { OnCompare(0); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Copy &>>"), this, [this] { OnCopy(kIdCopyRight); });
  menu.addAction(QStringLiteral("Copy &<<"), this, [this] { OnCopy(kIdCopyLeft); });
  // always_ask is true here, so a single selected row gets the same question as several.
  menu.addAction(QStringLiteral("&Delete"), this, [this, left] { DeleteSelectedRows(left, true); });
  menu.addSeparator();
  menu.addAction(records.size() == 1 ? QStringLiteral("Copy &Path") : QStringLiteral("Copy &Paths"),
                 this, [this, left] { CopySelectedPaths(left); });
  // exec blocks until the menu closes; mapToGlobal turns the viewport's position into screen
  // coordinates.
  menu.exec(list->viewport()->mapToGlobal(at));
}

void CVantoroDlg::ShowTreeItemMenu(QTreeView* list, bool left, const QModelIndex& index,
                                   const QPoint& at) {
  // The tree acts on one row at a time: the one under the pointer.
  list->setCurrentIndex(index.siblingAtColumn(SideColumn(list)));
  TreeModel::Item item;
  if (!SelectedTreeItem(list, &item)) return;
  const TreeFolder& folder = tree_.folders[item.folder];
  const bool file = !item.IsFolder();
  // For a file row, here means the file is shown on this side; a folder row reads its on flag,
  // index 0 for left and 1 for right. Every action that needs the item on this side is disabled
  // without it, while Copy >> and Copy << stay enabled.
  const bool here = file ? Shown(folder.files.rows[item.file], left) : folder.on[left ? 0 : 1];
  // The item's path on this side (a folder row: the folder itself).
  const std::string in_folder = TreeSidePath(left ? left_folder_ : right_folder_, folder);
  const std::string path =
      file ? SubFolderPath(in_folder, std::string(folder.files.SideName(item.file, left)))
           : in_folder;
  QMenu menu(this);
  if (file) {
    menu.addAction(QStringLiteral("&Open"), this, [this, left] { OpenSideFile(left); })
        ->setEnabled(here);
  }
  menu.addAction(QStringLiteral("Open Containing &Folder"), this,
                 [this, in_folder] { OpenFolderOfFiles(in_folder); })
      ->setEnabled(here);
  menu.addSeparator();
  menu.addAction(QStringLiteral("Copy &>>"), this, [this] { OnCopy(kIdCopyRight); });
  menu.addAction(QStringLiteral("Copy &<<"), this, [this] { OnCopy(kIdCopyLeft); });
  menu.addAction(QStringLiteral("&Delete"), this, [this, left] { DeleteTreeRowAsked(left); })
      ->setEnabled(here);
  menu.addSeparator();
  // The path is captured by value, so the action copies the path of the row that was clicked even
  // if the current row moves before it runs.
  menu.addAction(QStringLiteral("Copy &Path"), this, [this, path] {
        QApplication::clipboard()->setText(ExactText(path));
        Tell(QStringLiteral("Copied the path of %1.").arg(ExactText(path)));
      })->setEnabled(here);
  menu.exec(list->viewport()->mapToGlobal(at));
}

void CVantoroDlg::DeleteTreeRowAsked(bool left) {
  // A folder goes on to TreeDelete with no question here. A file that is not on this side ends the
  // call and nothing is deleted.
  if (Busy()) return;
  TreeModel::Item item;
  if (!SelectedTreeItem(left ? left_list_ : right_list_, &item)) return;
  if (!item.IsFolder()) {
    // A file: asked here (a folder's delete asks with its counts itself).
    const TreeFolder& folder = tree_.folders[item.folder];
    const Row& row = folder.files.rows[item.file];
    if (!Shown(row, left)) return;
    const std::string question = "Delete " + std::string(folder.files.SideName(item.file, left)) +
                                 " on the " + (left ? "left" : "right") + "?";
    const QString informative =
        QStringLiteral("In %1 (%2). It is saved first in the backup tree; Edit > Undo puts it back.")
            .arg(ExactText(TreeSidePath(left ? left_folder_ : right_folder_, folder)),
                 QString::fromStdString(BytesWords(SideState(row, left).size)));
    const AreaScope area;
    // A "no" ends the call here, before TreeDelete.
    if (!AskYesNo(Bytes(question), informative.toStdString(), {})) return;
  }
  TreeDelete(left);
}

void CVantoroDlg::CopySelectedPaths(bool left) {
  QStringList paths;
  for (const std::uint32_t r : SelectedRecords()) {
    // Rows with no shown file on this side add no path. If no path is left, the clipboard is
    // untouched and nothing is told; otherwise the paths are joined one per line.
    if (!Shown(rows_.rows[r], left)) continue;
    paths << ExactText(SubFolderPath(left ? left_folder_ : right_folder_,
                                     std::string(rows_.SideName(r, left))));
  }
  if (paths.isEmpty()) return;
  QApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
  Tell(paths.size() == 1 ? QStringLiteral("Copied the path of %1.").arg(paths.first())
                         : QStringLiteral("Copied %1 paths.").arg(Count(paths.size())));
}

// Returns false without acting when fewer than two rows are selected. It returns true whenever the
// request is dealt with here: the files were copied, the user was told why not, or the user
// declined.
bool CVantoroDlg::CopySelectedRows(bool to_right) {
  const std::vector<std::uint32_t> records = SelectedRecords();
  if (records.size() < 2) return false;
  // What the copies will do, told in the one question.
  std::vector<std::uint32_t> chosen;
  std::uint64_t bytes = 0, replaces = 0, older = 0, one_time = 0;
  for (const std::uint32_t r : records) {
    const Row& row = rows_.rows[r];
    const FileState& source = to_right ? row.left : row.right;
    const FileState& destination = to_right ? row.right : row.left;
    // Shown(row, to_right) tests the source side, so to_right true asks about the left. Only rows
    // with a present source file are chosen. bytes adds up the source sizes, and replaces counts
    // the rows that already have a file at the destination.
    if (!Shown(row, to_right) || !source.present) continue;
    chosen.push_back(r);
    bytes += source.size;
    if (destination.present) ++replaces;
    if (!OlderOverNewerQuestion(row, to_right).isEmpty()) ++older;
    if (row.marker == kMarkerSameTimeDiffers) ++one_time;
  }
  const std::string& from = to_right ? left_folder_ : right_folder_;
  const std::string& to = to_right ? right_folder_ : left_folder_;
  if (chosen.empty()) {
    Tell(QStringLiteral("None of the %1 rows selected has a file on the %2 to copy.")
             .arg(Count(records.size()), to_right ? QStringLiteral("left") : QStringLiteral("right")));
    return true;
  }
  // Say three rows are selected for ">>", two of them have a left file, and one of those two has a
  // newer right file. Then chosen holds 2, replaces is 1 and older is 1. The text reads "From … to
  // …: 2 files (…), replacing 1 file there…", then "1 file is older than the file it replaces."
  // and "1 of the rows selected has no file on the left: nothing is copied there."
  QString informative = QStringLiteral("From %1 to %2: %3 (%4)")
                            .arg(ExactText(from), ExactText(to), Files(chosen.size()),
                                 QString::fromStdString(BytesWords(bytes)));
  informative += replaces == 0 ? QStringLiteral(".")
                               : QStringLiteral(", replacing %1 there (each saved first in the backup tree).")
                                     .arg(Files(replaces));
  if (older != 0) {
    informative += QStringLiteral("\n%1 older than the %2 it replaces.")
                       .arg(older == 1 ? QStringLiteral("1 file is") : Files(older) + QStringLiteral(" are"),
                            older == 1 ? QStringLiteral("file") : QStringLiteral("files"));
  }
  if (one_time != 0) {
    informative += QStringLiteral("\n%1 of one time with different bytes: neither copy is newer.")
                       .arg(one_time == 1 ? QStringLiteral("1 pair is") : Count(one_time) + QStringLiteral(" pairs are"));
  }
  if (chosen.size() != records.size()) {
    informative += QStringLiteral("\n%1 of the rows selected %2 no file on the %3: nothing is copied there.")
                       .arg(Count(records.size() - chosen.size()),
                            records.size() - chosen.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"),
                            to_right ? QStringLiteral("left") : QStringLiteral("right"));
  }
  const std::string question = "Copy " + std::to_string(chosen.size()) + " files " +
                               (to_right ? "to the right" : "to the left") + "?";
  std::vector<std::string> details;
  // The list under the question names each chosen file by its name on the source side.
  for (const std::uint32_t r : chosen) details.emplace_back(rows_.SideName(r, to_right));
  {
    const AreaScope area;
    // Declining still returns true: the request was handled, and nothing else acts on it.
    if (!AskYesNo(Bytes(question), informative.toStdString(), details)) return true;
  }
  // The work and the finishing step each hold the outcome, so it lives until both have run. It
  // carries the work's counts to the summary.
  auto outcome = std::make_shared<PassOutcome>();
  const QString title = to_right ? QStringLiteral("Copy >>") : QStringLiteral("Copy <<");
  (void)StartJournaledWork(
      ActionKind::kCopy,
      "Copy " + std::to_string(chosen.size()) + " files from " + from + " to " + to,
      QStringLiteral("Copying"), static_cast<std::uint32_t>(chosen.size()), bytes,
      [this, outcome, chosen, to_right, input = InputForWork(!to_right, to_right)]() mutable {
        // The lambda is mutable so that SweepLeftovers can change its own copy of the input before
        // the pass goes over the chosen records.
        input.SweepLeftovers();
        const PassListener listener = WorkListener();
        CopyChosenRows(PassOverRows(input), chosen, to_right, &listener, outcome.get());
      },
      [this, outcome, title] {
        // After the pass the selection is cleared and the rows are refreshed before the message,
        // the counts and the summary are shown.
        ClearSelections();
        UpdateData(false);
        TellPass(title, *outcome);
        ShowCounts();
        ShowPassSummary(*outcome);
      },
      replaces != 0 ? QStringLiteral("backups included") : QString());
  return true;
}

bool CVantoroDlg::DeleteSelectedRows(bool left, bool always_ask) {
  // Nothing happens in the whole tree. It returns false when no rows are selected, and for a
  // single row unless always_ask is set.
  if (Busy() || whole_tree_) return false;
  const std::vector<std::uint32_t> records = SelectedRecords();
  if (records.empty() || (records.size() < 2 && !always_ask)) return false;
  std::vector<std::uint32_t> chosen;
  std::uint64_t bytes = 0;
  for (const std::uint32_t r : records) {
    const Row& row = rows_.rows[r];
    // A row counts only if its file on this side is shown and present, so rows on the right only
    // are skipped when deleting on the left. bytes adds up the sizes of the files that will be
    // deleted.
    if (!Shown(row, left) || !SideState(row, left).present) continue;
    chosen.push_back(r);
    bytes += SideState(row, left).size;
  }
  const std::string& folder = left ? left_folder_ : right_folder_;
  if (chosen.empty()) {
    Tell(QStringLiteral("None of the rows selected has a file on the %1 to delete.")
             .arg(left ? QStringLiteral("left") : QStringLiteral("right")));
    return true;
  }
  // One file is named in the question; several are counted.
  const std::string question = chosen.size() == 1
                                   ? "Delete " + std::string(rows_.SideName(chosen[0], left)) + " on the " +
                                         (left ? "left" : "right") + "?"
                                   : "Delete " + std::to_string(chosen.size()) + " files on the " +
                                         (left ? "left" : "right") + "?";
  const QString informative =
      QStringLiteral("In %1: %2 (%3). Each is saved first in the backup tree; Edit > Undo puts them back.")
          .arg(ExactText(folder), Files(chosen.size()), QString::fromStdString(BytesWords(bytes)));
  std::vector<std::string> details;
  for (const std::uint32_t r : chosen) details.emplace_back(rows_.SideName(r, left));
  {
    const AreaScope area;
    if (!AskYesNo(Bytes(question), informative.toStdString(), details)) return true;
  }
  auto outcome = std::make_shared<PassOutcome>();
  (void)StartJournaledWork(
      ActionKind::kDelete, "Delete " + std::to_string(chosen.size()) + " files in " + folder,
      QStringLiteral("Deleting"), static_cast<std::uint32_t>(chosen.size()), bytes,
      [this, outcome, chosen, left, input = InputForWork(left, !left)]() mutable {
        input.SweepLeftovers();
        const PassListener listener = WorkListener();
        DeleteChosenRows(PassOverRows(input), chosen, left, &listener, outcome.get());
      },
      [this, outcome, left] {
        ClearSelections();
        UpdateData(false);
        const QLocale english(QLocale::English);
        QString text = QStringLiteral("Delete on the %1: %2 deleted, %3 not deleted")
                           .arg(left ? QStringLiteral("left") : QStringLiteral("right"),
                                english.toString(outcome->copied), english.toString(outcome->failed));
        if (!outcome->last_backup.empty()) {
          text += QStringLiteral("; they are saved in ") + ExactText(ParentFolder(outcome->last_backup));
        }
        Tell(text + QLatin1Char('.'));
        ShowCounts();
        ShowPassSummary(*outcome);
      },
      QStringLiteral("backups included"));
  return true;
}
