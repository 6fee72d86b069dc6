// The actions on a folder row of the whole tree: the subtree copied across
// (folders made as needed) or one side's files deleted, each file backed
// up first, the whole undone as one action, and every file old or new
// whatever call a kill lands on.
#include "actions/tree_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actions/journal.h"
#include "actions/undo.h"
#include "platform/os/own_leftovers.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

class TreeActionTest : public FolderPairTest {
 protected:
  // L/p: a newer file, an older one, an equal one; L/p/q: a left-only
  // folder with a file; R/p/r: a right-only file.
  void Tree() {
    for (const std::string& side : {left_, right_}) fs::create_directories(side + "/p");
    fs::create_directories(left_ + "/p/q");
    Put(left_ + "/p/new", "left new", t_ + 100);
    Put(right_ + "/p/new", "right old", t_);
    Put(left_ + "/p/old", "left old", t_);
    Put(right_ + "/p/old", "right new", t_ + 100);
    Put(left_ + "/p/same", "same", t_);
    Put(right_ + "/p/same", "same", t_);
    Put(left_ + "/p/q/only", "only left", t_);
    Put(right_ + "/p/r", "right only", t_);
  }
  TreeScan Scan() { return ScanTrees(View(left_), View(right_), 1); }
  static std::uint32_t FolderOf(const TreeScan& tree, const std::string& path) {
    for (std::uint32_t i = 0; i < tree.folders.size(); ++i) {
      if (tree.folders[i].path == path) return i;
    }
    return kNoTreeFolder;
  }
};

// ">>" on a folder: every newer and every left-only file of its subtree
// copied, the missing folder made, the replaced file saved; the plan said
// so beforehand; undo puts it all back as one action.
TEST_F(TreeActionTest, CopyingAFolderAndUndoingItAsOne) {
  Tree();
  TreeScan tree = Scan();
  const std::uint32_t p = FolderOf(tree, "p");
  ASSERT_NE(p, kNoTreeFolder);
  const FolderActionPlan plan = PlanFolderCopy(tree, p, CopyWay::kLeftToRight);
  EXPECT_EQ(plan.replace, 1u);
  EXPECT_EQ(plan.replace_bytes, 8u);
  EXPECT_EQ(plan.create, 1u);
  EXPECT_EQ(plan.create_bytes, 9u);
  EXPECT_EQ(plan.folders, 1u);
  PassOutcome outcome;
  std::string problem;
  RunJournaled(
      start_.path(), ActionKind::kCopy, "Copy p",
      [&] {
        CopyFolder(&tree, p, CopyWay::kLeftToRight, View(left_), View(right_), nullptr,
                   &outcome);
      },
      &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(MarkArea(), 0);
  EXPECT_EQ(outcome.copied, 2u);
  EXPECT_EQ(outcome.failed, 0u);
  EXPECT_EQ(ReadFile(right_ + "/p/new"), "left new");
  EXPECT_EQ(ReadFile(right_ + "/p/q/only"), "only left");
  EXPECT_EQ(ReadFile(right_ + "/p/old"), "right new");  // newer on the right: kept
  EXPECT_EQ(ReadFile(Backup(right_ + "/p", "new")), "right old");
  EXPECT_EQ(Scan().folders[FolderOf(Scan(), "p/q")].marker, kMarkerEqual);

  Journal journal;
  ASSERT_TRUE(journal.Open(start_.path()));
  const UndoOutcome undone = UndoLast(&journal, false);
  EXPECT_EQ(undone.put_back, 2u);
  EXPECT_TRUE(undone.left_alone.empty());
  EXPECT_EQ(ReadFile(right_ + "/p/new"), "right old");
  EXPECT_FALSE(fs::exists(right_ + "/p/q/only"));
}

// Delete on a folder: that side's files of the subtree, each saved first;
// the folders stay so that undo can put every file back; a file that
// changed since the scan is left alone and named.
TEST_F(TreeActionTest, DeletingAFoldersFilesSavesEachAndLeavesTheChangedOne) {
  Tree();
  TreeScan tree = Scan();
  const std::uint32_t p = FolderOf(tree, "p");
  const FolderActionPlan plan = PlanFolderDelete(tree, p, /*left=*/true);
  EXPECT_EQ(plan.remove, 4u);
  EXPECT_EQ(plan.remove_bytes, 8u + 8u + 4u + 9u);
  Put(left_ + "/p/same", "edited", t_ + 500);
  PassOutcome outcome;
  DeleteFolderFiles(&tree, p, /*left=*/true, View(left_), View(right_), &outcome);
  EXPECT_EQ(MarkArea(), 0);
  EXPECT_EQ(outcome.copied, 3u);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(ProblemLine(outcome.failures[0]), left_ + "/p/same: changed since it was compared");
  EXPECT_EQ(ReadFile(left_ + "/p/same"), "edited");
  EXPECT_FALSE(fs::exists(left_ + "/p/new"));
  EXPECT_EQ(ReadFile(Backup(left_ + "/p/q", "only")), "only left");
  EXPECT_TRUE(fs::is_directory(left_ + "/p/q"));
}

// A destination folder swapped for a link to a folder outside after the
// tree was listed: the folder copy makes nothing and writes nothing there
// (neither the files of the swapped folder nor a folder made below it), and
// names each file it left.
TEST_F(TreeActionTest, AFolderSwappedForALinkSendsNothingOutside) {
  Tree();
  TempDir outside;
  TreeScan tree = Scan();
  const std::uint32_t p = FolderOf(tree, "p");
  ASSERT_EQ(rename((right_ + "/p").c_str(), (right_ + "/p.moved").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (right_ + "/p").c_str()), 0);
  PassOutcome outcome;
  CopyFolder(&tree, p, CopyWay::kLeftToRight, View(left_), View(right_), nullptr, &outcome);
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(outcome.copied, 0u);
  EXPECT_EQ(outcome.failed, 2u);  // p/new and p/q/only
  for (const Problem& problem : outcome.failures) {
    EXPECT_NE(problem.reason.find("no longer the folder that was compared"), std::string::npos)
        << ProblemLine(problem);
  }
  EXPECT_EQ(ReadFile(right_ + "/p.moved/new"), "right old");
}

// A kill at every platform call of a folder's copy and of a folder's
// delete: each file holds its old bytes or its new ones, a replaced or
// deleted file's backup is whole, and the next run finishes the work.
TEST_F(TreeActionTest, AKillAtEveryCallLeavesEachFileOldOrNew) {
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "copy");
    int n = 1;
    for (; n < 2000; ++n) {
      fs::remove_all(left_);
      fs::remove_all(right_);
      fs::remove_all(start_.path() + "/Backups");
      fs::create_directories(left_);
      fs::create_directories(right_);
      Tree();
      const bool killed = KilledAtCall(n, [this, deleting] {
        TreeScan tree = Scan();
        PassOutcome outcome;
        if (deleting) {
          DeleteFolderFiles(&tree, FolderOf(tree, "p"), true, View(left_), View(right_),
                            &outcome);
        } else {
          CopyFolder(&tree, FolderOf(tree, "p"), CopyWay::kLeftToRight, View(left_),
                     View(right_), nullptr, &outcome);
        }
      });
      if (deleting) {
        for (const char* name : {"new", "old", "same"}) {
          const std::string now = ReadFile(left_ + "/p/" + name);
          if (now == "<missing>") {
            EXPECT_NE(ReadFile(Backup(left_ + "/p", name)), "<missing>") << name << " at " << n;
          }
        }
      } else {
        const std::string now = ReadFile(right_ + "/p/new");
        EXPECT_TRUE(now == "right old" || now == "left new") << now << " at " << n;
        if (now == "left new") {
          EXPECT_EQ(ReadFile(Backup(right_ + "/p", "new")), "right old") << n;
        }
        const std::string made = ReadFile(right_ + "/p/q/only");
        EXPECT_TRUE(made == "<missing>" || made == "only left") << made << " at " << n;
      }
      for (const std::string& side : {left_ + "/p", right_ + "/p"}) {
        (void)RemoveLeftoverCopies(side.c_str(), nullptr);
      }
      if (!killed) break;
    }
    EXPECT_GT(n, 10);
    EXPECT_LT(n, 2000);
  }
}

}  // namespace
