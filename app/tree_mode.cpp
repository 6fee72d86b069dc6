// The main window's whole tree: both views over the tree's model, the tree
// listed on the worker, and the actions on its rows (a file row as the
// one-level row, a folder row on its whole subtree). Work on the tree acts
// on a copy of it, so that the views keep showing the tree as it was until
// the work hands its copy back. A tree being listed is shown as soon as its
// first part is known, and only shown, never acted on, until it is whole.
#include <QLocale>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <set>

#include "actions/content_cache.h"
#include "actions/line_actions.h"
#include "actions/tree_actions.h"
#include "actions/tree_passes.h"
#include "app/dialog_parts.h"
#include "app/display_text.h"
#include "app/row_text.h"
#include "app/row_view.h"
#include "app/vantoro_dlg.h"
#include "runtime/messages/prompts.h"
#include "compare/sub_folders.h"
#include "runtime/memory/string_area.h"

using dialog_parts::Bytes;
using dialog_parts::ShownLog;

// The first part of a tree, from the worker to the window's thread: the
// worker writes tree, then sets ready (release); the window's timer reads
// ready (acquire) and only then takes tree. Each is written once.
struct CVantoroDlg::TreeFirstPart {
  std::atomic<bool> ready{false};
  TreeScan tree;
};

namespace {

// How soon the first part of a tree is taken once the worker has it.
constexpr int kFirstPartPollMs = 10;

// The commands that act on the tree shown besides the buttons and passes
// of the pair: the exports.
constexpr int kTreeExports[] = {kIdExportEquals, kIdExportNotEquals};

QString Number(std::uint64_t n) {
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

QString ByteCount(std::uint64_t n) { return Number(n) + (n == 1 ? " byte" : " bytes"); }

QString Count(std::uint64_t n, const char* one, const char* many) {
  return Number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// The paths of the folders open in a view, to open them again in a new tree.
void OpenFolders(const QTreeView* view, const TreeModel* model, const TreeScan& tree,
                 const QModelIndex& parent, std::set<std::string>* open) {
  for (int r = 0; r < model->rowCount(parent); ++r) {
    const QModelIndex index = model->index(r, 0, parent);
    const TreeModel::Item item = model->ItemOf(index);
    if (!item.IsFolder() || !view->isExpanded(index)) continue;
    open->insert(tree.folders[item.folder].path);
    OpenFolders(view, model, tree, index, open);
  }
}

}  // namespace

QString CVantoroDlg::ViewSettingsPath() const {
  return QString::fromStdString(StartFolderBytes()) + QStringLiteral("/view.ini");
}

void CVantoroDlg::OnWholeTree(int) {
  ShowWholeTree(!whole_tree_);
  QSettings(ViewSettingsPath(), QSettings::IniFormat).setValue("whole_tree", whole_tree_);
  if (whole_tree_ && (!left_folder_.empty() || !right_folder_.empty())) ScanTree();
}

void CVantoroDlg::ShowWholeTree(bool on) {
  whole_tree_ = on;
  if (QAction* toggle = CommandAction(kIdWholeTree); toggle != nullptr) toggle->setChecked(on);
  filling_ = true;
  if (!on) {
    tree_model_->Reset(true);
    tree_ = TreeScan{};
    tree_model_->Reset(false);
  }
  QAbstractItemModel* model = on ? static_cast<QAbstractItemModel*>(tree_model_) : model_;
  SetListModel(kIdLeftList, model);
  SetListModel(kIdRightList, model);
  ShowRowSide(left_list_, true);
  ShowRowSide(right_list_, false);
  for (QTreeView* list : {left_list_, right_list_}) {
    // Folders open and close with the arrow at their left.
    list->setRootIsDecorated(on);
    list->setItemsExpandable(on);
    // The arrows stand in the side's own name column (the other side's are hidden).
    list->setTreePosition(on ? SideColumn(list) : 0);
  }
  KeepRowsLevel(left_list_, right_list_);
  filling_ = false;
  ShowCounts();
  ShowRowDetails();
  // The commands a tree not listed whole turned off act on the rows again.
  if (!on && !runner_->Running()) {
    GuardPairCommands();
    for (const int id : kTreeExports) {
      if (QAction* item = CommandAction(id); item != nullptr) item->setEnabled(true);
    }
  }
}

void CVantoroDlg::ScanTree() {
  auto scanned = std::make_shared<TreeScan>();
  const std::string left = left_folder_, right = right_folder_;
  // A tree of other folders (or none) gives way to this one's first part as
  // soon as the worker knows it; the tree of these folders (F5) stays until
  // the whole one is in, as the rows of a pair listed again do.
  std::shared_ptr<TreeFirstPart> part;
  if (tree_pair_[0] != left || tree_pair_[1] != right || tree_.folders.empty()) {
    part = std::make_shared<TreeFirstPart>();
  }
  tree_first_part_ = part;
  const bool started = StartWork(
      QStringLiteral("Listing"), 0, 0,
      [scanned, part, left, right, contents = compare_contents_, start = StartFolderBytes()] {
        TreeFirstPartSink first_part;
        if (part != nullptr) {
          first_part = [part](TreeScan&& first) {
            part->tree = std::move(first);
            part->ready.store(true, std::memory_order_release);
          };
        }
        *scanned = ScanTrees(Bytes(left), Bytes(right), 0, first_part);
        if (contents && !scanned->cancelled) {
          ContentsOutcome compared;
          CompareTreeContentsWithCache(start, left, right, scanned.get(), &compared);
          scanned->cancelled = compared.cancelled;
        }
      },
      [this, scanned] {
        if (tree_part_poll_ != nullptr) tree_part_poll_->stop();
        tree_first_part_.reset();
        // A cancelled listing is not the tree: what was shown stays, when
        // it is the tree of the folders shown (its first part included: it
        // stays as it was, never acted on); a tree of other folders goes.
        if (scanned->cancelled || runner_->worker().Cancelled()) {
          if (tree_pair_[0] != left_folder_ || tree_pair_[1] != right_folder_) {
            TakeTree(TreeScan{});
            tree_pair_[0] = left_folder_;
            tree_pair_[1] = right_folder_;
          } else if (tree_.Partial()) {
            // Its pending folders now say they were not listed.
            tree_.cancelled = true;
            tree_model_->RowsChanged();
            ShowRowDetails();
            GuardTreeNotWhole();
          }
          Tell(QStringLiteral("Listing cancelled: the rows shown are as they were."));
          return;
        }
        tree_pair_[0] = left_folder_;
        tree_pair_[1] = right_folder_;
        TakeTree(std::move(*scanned), /*recount=*/false);  // counted on the worker
        const TreeCounts& all = tree_.folders.empty() ? TreeCounts{} : tree_.folders[0].inside;
        Tell(QStringLiteral("Whole tree: %1 files in %2 folders; %3.")
                 .arg(Number(tree_.files), Number(tree_.folders.size()),
                      all.Differences() == 0
                          ? QStringLiteral("everything is equal")
                          : QStringLiteral("%1 differ").arg(Number(all.files - all.equal))));
      });
  if (!started || part == nullptr) {
    tree_first_part_.reset();
    return;
  }
  if (tree_part_poll_ == nullptr) {
    tree_part_poll_ = new QTimer(this);
    tree_part_poll_->setInterval(kFirstPartPollMs);
    connect(tree_part_poll_, &QTimer::timeout, this, [this] { TakeTreeFirstPart(); });
  }
  tree_part_poll_->start();
}

void CVantoroDlg::TakeTreeFirstPart() {
  const std::shared_ptr<TreeFirstPart> part = tree_first_part_;
  if (part == nullptr || !runner_->Running() || !whole_tree_) {
    tree_part_poll_->stop();  // the listing ended (or never ran) without it
    return;
  }
  if (!part->ready.load(std::memory_order_acquire)) return;
  tree_part_poll_->stop();
  tree_first_part_.reset();
  tree_pair_[0] = left_folder_;
  tree_pair_[1] = right_folder_;
  TakeTree(std::move(part->tree), /*recount=*/false);
}

bool CVantoroDlg::RefuseTreeNotWhole() {
  if (!whole_tree_ || !tree_.Partial()) return false;
  Tell(QStringLiteral("The tree is not listed whole (its listing was cancelled): nothing acts "
                      "on it until F5 lists it again."));
  return true;
}

void CVantoroDlg::GuardTreeNotWhole() {
  if (runner_->Running() || !whole_tree_ || !tree_.Partial()) return;
  const QString why = QStringLiteral("The tree is not listed whole: F5 lists it again.");
  for (const int id : dialog_parts::kPairButtons) {
    if (QWidget* button = Control(id); button != nullptr) {
      button->setEnabled(false);
      button->setToolTip(why);
    }
  }
  for (const int id : dialog_parts::kPairCommands) {
    if (QAction* item = CommandAction(id); item != nullptr) item->setEnabled(false);
  }
  for (const int id : kTreeExports) {
    if (QAction* item = CommandAction(id); item != nullptr) item->setEnabled(false);
  }
}

void CVantoroDlg::ChangeTreeKeepingView(const std::function<void()>& change) {
  std::set<std::string> open;
  OpenFolders(left_list_, tree_model_, tree_, QModelIndex(), &open);
  TreeModel::Item chosen;
  const bool had = SelectedTreeItem(left_list_, &chosen);
  filling_ = true;
  change();
  for (std::uint32_t f = 1; f < tree_.folders.size(); ++f) {
    if (open.count(tree_.folders[f].path) == 0) continue;
    const QModelIndex index = tree_model_->IndexOf(TreeModel::Item{f, TreeModel::kFolderRow});
    if (index.isValid()) left_list_->expand(index);
  }
  const QModelIndex index = had ? tree_model_->IndexOf(chosen) : QModelIndex();
  if (index.isValid()) {
    for (QTreeView* list : {left_list_, right_list_}) {
      list->setCurrentIndex(index.siblingAtColumn(SideColumn(list)));
    }
    left_list_->scrollTo(index);
  }
  filling_ = false;
  ShowRowDetails();
}

void CVantoroDlg::TakeTree(TreeScan&& tree) { TakeTree(std::move(tree), true); }

void CVantoroDlg::TakeTree(TreeScan&& tree, bool recount) {
  std::set<std::string> open;
  OpenFolders(left_list_, tree_model_, tree_, QModelIndex(), &open);
  const int scrolled = left_list_->verticalScrollBar()->value();
  filling_ = true;
  tree_model_->Reset(true);
  tree_ = std::move(tree);
  if (recount) RecountTree(&tree_);
  tree_model_->Reset(false);
  for (std::uint32_t f = 1; f < tree_.folders.size(); ++f) {
    if (open.count(tree_.folders[f].path) == 0) continue;
    const QModelIndex index = tree_model_->IndexOf(TreeModel::Item{f, TreeModel::kFolderRow});
    if (index.isValid()) left_list_->expand(index);
  }
  left_list_->verticalScrollBar()->setValue(scrolled);
  filling_ = false;
  ShowCounts();
  // The counts of a tree not listed whole would not hold: none is shown.
  if (tree_.Partial() && counts_ != nullptr) counts_->setText(QString());
  ShowRowDetails();
  GuardTreeNotWhole();
}

std::shared_ptr<TreeScan> CVantoroDlg::TreeForWork() const {
  return whole_tree_ ? std::make_shared<TreeScan>(tree_) : nullptr;
}

std::uint32_t CVantoroDlg::RunPassOver(const PassEntry& pass, bool count_only, StrDesc target,
                                       const WorkInput& input, TreeScan* tree,
                                       const PassListener* listener, PassOutcome* outcome) {
  if (tree != nullptr && tree->Partial()) {
    // A tree not listed whole: a pass over it would miss what is not
    // listed, so none runs (its commands are off; this is the last guard).
    if (tree == &tree_) (void)RefuseTreeNotWhole();  // on this thread: said
    outcome->cancelled = true;
    return 0;
  }
  if (tree != nullptr) {
    return RunTreePass(pass, count_only, target, Bytes(input.left), Bytes(input.right), tree,
                       listener, outcome);
  }
  return RunPass(pass, count_only, target, PassOverRows(input), listener, outcome);
}

bool CVantoroDlg::SelectedTreeItem(QTreeView* list, TreeModel::Item* item) const {
  if (!whole_tree_) return false;
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return false;
  *item = tree_model_->ItemOf(selected.first());
  return item->folder < tree_.folders.size();
}

QString CVantoroDlg::TreeDetails() const {
  TreeModel::Item item;
  if (!SelectedTreeItem(left_list_, &item)) {
    return tree_.folders.empty() ? QString()
                                 : QStringLiteral("Select a row to see both files in full.");
  }
  const TreeFolder& folder = tree_.folders[item.folder];
  if (item.IsFolder()) {
    return ExactText(folder.path) + QStringLiteral("/\n") + tree_model_->FolderSummary(item.folder);
  }
  return QStringLiteral("Left:  ") + SideText(folder.files, item.file, true) +
         QStringLiteral("\nRight: ") + SideText(folder.files, item.file, false) +
         QStringLiteral("\n") + DifferenceText(folder.files.rows[item.file]);
}

void CVantoroDlg::TreeCopy(bool to_right) {
  if (RefuseTreeNotWhole()) return;
  TreeModel::Item item;
  if (!SelectedTreeItem(to_right ? left_list_ : right_list_, &item)) return;
  if (!item.IsFolder()) {
    TreeFileAction(item, /*copy=*/true, to_right);
    return;
  }
  const TreeFolder& folder = tree_.folders[item.folder];
  const CopyWay way = to_right ? CopyWay::kLeftToRight : CopyWay::kRightToLeft;
  const FolderActionPlan plan = PlanFolderCopy(tree_, item.folder, way);
  const std::string from = to_right ? left_folder_ : right_folder_;
  const std::string to = to_right ? right_folder_ : left_folder_;
  if (plan.Files() == 0) {
    Tell(QStringLiteral("Nothing in %1/ is newer or on the %2 only.")
             .arg(ExactText(folder.path), to_right ? QStringLiteral("left") : QStringLiteral("right")));
    return;
  }
  const QString question =
      QStringLiteral("Copy the folder %1/ from %2 to %3? New files: %4 (%5). Files replacing "
                     "older ones: %6 (%7; each older one saved first in the backup tree). "
                     "Folders made: %8.")
          .arg(ExactText(folder.path), ExactText(from), ExactText(to), Number(plan.create),
               ByteCount(plan.create_bytes), Number(plan.replace), ByteCount(plan.replace_bytes),
               Number(plan.folders));
  const std::string asked = question.toStdString();
  if (!AskYesNo(Bytes(asked))) return;
  auto outcome = std::make_shared<PassOutcome>();
  const std::shared_ptr<TreeScan> tree = TreeForWork();
  const std::uint32_t f = item.folder;
  (void)StartJournaledWork(
      ActionKind::kCopy,
      std::string(to_right ? "Copy folder " : "Copy folder back ") + folder.path + "/ from " +
          from + " to " + to,
      QStringLiteral("Copying"), static_cast<std::uint32_t>(plan.create + plan.replace),
      plan.create_bytes + plan.replace_bytes,
      [this, outcome, tree, f, way, input = InputForWork(true, true)]() mutable {
        input.SweepLeftovers();
        const PassListener listener = WorkListener();
        CopyFolder(tree.get(), f, way, Bytes(input.left), Bytes(input.right), &listener,
                   outcome.get());
      },
      [this, outcome, tree] {
        ClearSelections();
        TakeTree(std::move(*tree));
        TellPass(QStringLiteral("Folder copy"), *outcome);
        ShowPassSummary(*outcome);
      },
      QStringLiteral("backups included"));
}

void CVantoroDlg::TreeDelete(bool left) {
  if (RefuseTreeNotWhole()) return;
  TreeModel::Item item;
  if (!SelectedTreeItem(left ? left_list_ : right_list_, &item)) return;
  if (!item.IsFolder()) {
    TreeFileAction(item, /*copy=*/false, left);
    return;
  }
  const TreeFolder& folder = tree_.folders[item.folder];
  const FolderActionPlan plan = PlanFolderDelete(tree_, item.folder, left);
  const std::string top = left ? left_folder_ : right_folder_;
  if (plan.remove == 0) {
    Tell(QStringLiteral("The folder %1/ holds no file on the %2.")
             .arg(ExactText(folder.path), left ? QStringLiteral("left") : QStringLiteral("right")));
    return;
  }
  const QString question =
      QStringLiteral("Delete every file of the folder %1/ in %2: %3 (%4), each saved first in the "
                     "backup tree? The folders stay, emptied, so that Undo can put every file "
                     "back.")
          .arg(ExactText(folder.path), ExactText(top), Count(plan.remove, "file", "files"),
               ByteCount(plan.remove_bytes));
  const std::string asked = question.toStdString();
  if (!AskYesNo(Bytes(asked))) return;
  auto outcome = std::make_shared<PassOutcome>();
  const std::shared_ptr<TreeScan> tree = TreeForWork();
  const std::uint32_t f = item.folder;
  (void)StartJournaledWork(
      ActionKind::kDelete, "Delete the files of " + SubFolderPath(top, folder.path),
      QStringLiteral("Deleting"), static_cast<std::uint32_t>(plan.remove), plan.remove_bytes,
      [outcome, tree, f, left, input = InputForWork(left, !left)]() mutable {
        input.SweepLeftovers();
        DeleteFolderFiles(tree.get(), f, left, Bytes(input.left), Bytes(input.right),
                          outcome.get());
      },
      [this, outcome, tree] {
        ClearSelections();
        TakeTree(std::move(*tree));
        const QString done = QStringLiteral("Folder delete: %1 deleted, %2 not deleted")
                                 .arg(Number(outcome->copied), Number(outcome->failed));
        Tell(outcome->last_backup.empty()
                 ? done + QLatin1Char('.')
                 : done + QStringLiteral("; each is saved in ") +
                       ExactText(ParentFolder(outcome->last_backup)) + QLatin1Char('.'));
        ShowPassSummary(*outcome);
      },
      QStringLiteral("its backups"));
}

void CVantoroDlg::TreeFileAction(const TreeModel::Item& item, bool copy, bool side) {
  const TreeFolder& folder = tree_.folders[item.folder];
  const Row& row = folder.files.rows[item.file];
  const bool to_right = side, left = side;
  if (copy ? !Shown(row, to_right) : !Shown(row, left)) return;  // nothing there to act on
  const std::string name(folder.files.SideName(row, copy ? to_right : left));
  const std::string l = TreeSidePath(left_folder_, folder);
  const std::string r = TreeSidePath(right_folder_, folder);
  auto done = std::make_shared<LineAction>();
  const std::shared_ptr<TreeScan> tree = TreeForWork();
  const std::uint32_t f = item.folder, j = item.file;
  const FileState& file = copy ? SideState(row, to_right) : SideState(row, left);
  (void)StartJournaledWork(
      copy ? ActionKind::kCopy : ActionKind::kDelete,
      copy ? std::string(to_right ? "Copy " : "Copy back ") + SubFolderPath(folder.path, name) +
                 " from " + (to_right ? left_folder_ : right_folder_) + " to " +
                 (to_right ? right_folder_ : left_folder_)
           : "Delete " + SubFolderPath(left ? l : r, name),
      copy ? QStringLiteral("Copying") : QStringLiteral("Deleting"), 1, file.size,
      [this, done, tree, f, j, copy, side, l, r, name, input = InputForWork(true, true)]() mutable {
        runner_->worker().SetStep(0, name);
        input.SweepLeftovers();
        const AreaScope area;
        // A folder missing on the destination side is made first, as a
        // folder copy makes it.
        if (copy && !tree->folders[f].on[side ? 1 : 0]) {
          Problem made = MakeFolderOnSide(tree.get(), f, !side, Bytes(side ? input.right : input.left));
          if (!made.ok()) {
            done->problem = std::move(made);
            return;
          }
        }
        TreeFolder& in = tree->folders[f];
        *done = copy ? CopyLineFile(in.on[0] ? Bytes(l) : EmptyDesc(),
                                    in.on[1] ? Bytes(r) : EmptyDesc(), &in.files, j,
                                    side ? CopyWay::kLeftToRight : CopyWay::kRightToLeft)
                     : DeleteLineFile(Bytes(l), Bytes(r), &in.files, j, side);
      },
      [this, done, tree, name, copy] {
        (void)ReportProblem(done->problem);  // the boxes and the status line read it
        ClearSelections();
        TakeTree(std::move(*tree));
        if (done->acted && done->problem.ok()) {
          Tell((copy ? QStringLiteral("Copied %1") : QStringLiteral("Deleted %1")).arg(ExactText(name)) +
               (done->backup.empty() ? QStringLiteral(".")
                                     : QStringLiteral("; the file it replaced is saved as %1.")
                                           .arg(ExactText(done->backup))));
        } else if (!done->problem.ok()) {
          Tell((copy ? QStringLiteral("Not copied: ") : QStringLiteral("Not deleted: ")) +
               ShownLog());
        }
        ShowActionResult(done->status());
      },
      copy ? QStringLiteral("its backup included") : QStringLiteral("its backup"));
}
