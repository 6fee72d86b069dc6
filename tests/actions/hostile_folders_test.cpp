// A folder of the pair (or an export's target) swapped for a link to some
// other folder between the look and the act: whatever the moment of the
// swap, nothing is created, changed or removed in the folder the link
// points to; the action either worked in the real folder or refused it,
// naming it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "actions/bulk_passes.h"
#include "actions/journal.h"
#include "actions/line_actions.h"
#include "actions/undo.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

// How a folder is swapped for a link to "outside".
enum class Swap { kRenameRelativeLink, kRenameAbsoluteLink, kExchangeWithLink };

const char* NameOf(Swap swap) {
  switch (swap) {
    case Swap::kRenameRelativeLink: return "renamed, relative link";
    case Swap::kRenameAbsoluteLink: return "renamed, absolute link";
    case Swap::kExchangeWithLink: return "exchanged with a link";
  }
  return "";
}

constexpr Swap kSwaps[] = {Swap::kRenameRelativeLink, Swap::kRenameAbsoluteLink,
                           Swap::kExchangeWithLink};

// Each entry of a folder (links not followed): its bytes and inode, or what it is.
using Snapshot = std::map<std::string, std::string>;

class HostileFolderTest : public FolderPairTest {
 protected:
  void SetUp() override {
    FolderPairTest::SetUp();
    ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
    Put(outside_ + "/victim.txt", "outside's victim", t_);
    Put(outside_ + "/notes.txt", "outside's notes", t_);
    ASSERT_EQ(symlink(outside_.c_str(), evil_.c_str()), 0);
    outside_before_ = Snap(outside_);
  }
  static Snapshot Snap(const std::string& folder) {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(folder)) {
      struct stat st {};
      EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
      s[e.path().filename()] = S_ISREG(st.st_mode)
                                   ? ReadFile(e.path()) + " @" + std::to_string(st.st_ino)
                                   : "<not a file>";
    }
    return s;
  }
  // Swaps folder for a link to outside, with the libc calls themselves (the
  // rule that calls this sees the platform table's calls); where the real
  // folder went.
  std::string SwapOut(Swap swap, const std::string& folder) const {
    if (swap == Swap::kExchangeWithLink) {
      EXPECT_EQ(renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, evil_.c_str(), RENAME_EXCHANGE), 0);
      return evil_;
    }
    const std::string real = folder + ".real";
    EXPECT_EQ(rename(folder.c_str(), real.c_str()), 0);
    const std::string target = swap == Swap::kRenameRelativeLink ? "outside" : outside_;
    EXPECT_EQ(symlink(target.c_str(), folder.c_str()), 0);
    return real;
  }
  void SwapBack(Swap swap, const std::string& folder) const {
    if (swap == Swap::kExchangeWithLink) {
      ASSERT_EQ(renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, evil_.c_str(), RENAME_EXCHANGE), 0);
      return;
    }
    ASSERT_EQ(unlink(folder.c_str()), 0);
    ASSERT_EQ(rename((folder + ".real").c_str(), folder.c_str()), 0);
  }

  const std::string outside_ = dir_ / "outside", evil_ = dir_ / "evil";
  Snapshot outside_before_;
};

// " >> " and "All Files >>", with the right folder swapped at each platform
// call in turn.
TEST_F(HostileFolderTest, AFolderSwappedForALinkBetweenTheLookAndTheActSendsNothingOutside) {
  Put(left_ + "/victim.txt", "left's bytes", t_ + 100);
  struct Act {
    const char* name;
    // Runs the action: whether it reported success, and its "file: reason".
    std::function<bool(std::string* detail)> run;
  };
  const Act acts[] = {
      {">>",
       [&](std::string* detail) {
         const LineAction a = CopyLineFile(View(left_), View(right_), &rows_, 0,
                                           CopyWay::kLeftToRight);
         *detail = ProblemLine(a.problem);
         return a.status() == kOk;
       }},
      {"All Files >>",
       [&](std::string* detail) {
         PassOutcome outcome;
         (void)BulkCopy(kAllFilesRightCopy, PassRows{View(left_), View(right_), &rows_}, nullptr,
                        &outcome);
         if (!outcome.failures.empty()) *detail = ProblemLine(outcome.failures[0]);
         return outcome.failed == 0 && outcome.copied == 1;
       }},
  };
  for (const Swap swap : kSwaps) {
    for (const Act& act : acts) {
      SCOPED_TRACE(std::string(NameOf(swap)) + ", " + act.name);
      int n = 1, refused = 0, copied = 0;
      for (; n < 2000; ++n) {
        // A fresh backup tree each time, so that each run makes the same calls.
        fs::remove_all(start_.path() + "/Backups");
        Put(right_ + "/victim.txt", "right's bytes", t_);
        Fill();
        ASSERT_EQ(Mark(0), " >> ");
        int calls = 0;
        bool swapped = false;
        std::string real = right_, detail;
        bool ok = false;
        {
          ScopedFaults faults([&](const InjectedCall&) {
            if (++calls == n && !swapped) {
              swapped = true;
              real = SwapOut(swap, right_);
            }
            return 0;
          });
          ok = act.run(&detail);
        }
        EXPECT_EQ(MarkArea(), 0);
        ASSERT_EQ(Snap(outside_), outside_before_) << "swapped at call " << n;
        // The real folder holds its one file, copied or as it was.
        const Snapshot in_real = Snap(real);
        ASSERT_EQ(in_real.size(), 1u) << "swapped at call " << n;
        const std::string bytes = ReadFile(real + "/victim.txt");
        if (bytes == "left's bytes") {
          EXPECT_TRUE(ok) << "swapped at call " << n << ": " << detail;
          ++copied;
        } else {
          EXPECT_EQ(bytes, "right's bytes") << "swapped at call " << n;
          EXPECT_FALSE(ok) << "swapped at call " << n;
          EXPECT_NE(detail.find("no longer"), std::string::npos)
              << "swapped at call " << n << ": " << detail;
          EXPECT_NE(detail.find(right_), std::string::npos) << detail;
          EXPECT_EQ(Mark(0), " >> ") << "the row stays as it was; swapped at call " << n;
          ++refused;
        }
        if (!swapped) break;
        SwapBack(swap, right_);
      }
      EXPECT_LT(n, 2000);
      // Both outcomes were met: the swap came before the folder was opened,
      // and after the copy.
      EXPECT_GT(refused, 0);
      EXPECT_GT(copied, 0);
    }
  }
}

// An export's target swapped for a link to outside before its undo: the
// undo removes nothing there and names the file it left alone.
TEST_F(HostileFolderTest, AnUndoIntoATargetSwappedForALinkLeavesItAlone) {
  const std::string target = dir_ / "target";
  Put(left_ + "/notes.txt", "equal notes", t_);
  Put(right_ + "/notes.txt", "equal notes", t_);
  for (const Swap swap : kSwaps) {
    SCOPED_TRACE(NameOf(swap));
    fs::remove(Journal::PathIn(start_.path()));
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    Fill();
    std::string problem;
    RunJournaled(start_.path(), ActionKind::kExport, "Export Equals",
                 [&] {
                   PassOutcome outcome;
                   (void)ExportFiles(kExportEqualsCopy, View(target),
                                     PassRows{View(left_), View(right_), &rows_}, nullptr,
                                     &outcome);
                   EXPECT_EQ(outcome.copied, 1u);
                 },
                 &problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(ReadFile(target + "/notes.txt"), "equal notes");
    const std::string real = SwapOut(swap, target);
    Journal journal;
    ASSERT_TRUE(journal.Open(start_.path())) << journal.error();
    const UndoOutcome undo = UndoLast(&journal, false);
    EXPECT_EQ(MarkArea(), 0);
    EXPECT_EQ(Snap(outside_), outside_before_);
    EXPECT_EQ(undo.put_back, 0u);
    ASSERT_EQ(undo.left_alone.size(), 1u);
    EXPECT_EQ(undo.left_alone[0].rfind(target + "/notes.txt: ", 0), 0u) << undo.left_alone[0];
    EXPECT_NE(undo.left_alone[0].find("no longer"), std::string::npos) << undo.left_alone[0];
    EXPECT_EQ(ReadFile(real + "/notes.txt"), "equal notes");
    SwapBack(swap, target);
    fs::remove_all(target);
  }
}

// A file of the folder that is a link to a file outside: a copy replaces
// the link (never writes through it), and its backup is a copy of what it
// named, never a second name of the outside file, which lives on.
TEST_F(HostileFolderTest, ALinkToAFileOutsideIsReplacedAndItsTargetGetsNoNameInTheTree) {
  Put(left_ + "/victim.txt", "left's victim", t_ + 100);
  ASSERT_EQ(symlink((outside_ + "/victim.txt").c_str(), (right_ + "/victim.txt").c_str()), 0);
  Fill();
  const LineAction copy =
      CopyLineFile(View(left_), View(right_), &rows_, 0, CopyWay::kLeftToRight);
  ASSERT_EQ(copy.status(), kOk) << ProblemLine(copy.problem);
  EXPECT_EQ(ReadFile(right_ + "/victim.txt"), "left's victim");
  EXPECT_EQ(Snap(outside_), outside_before_);
  ASSERT_FALSE(copy.backup.empty());
  EXPECT_EQ(ReadFile(copy.backup), "outside's victim");
  struct stat backup {}, target {};
  ASSERT_EQ(stat(copy.backup.c_str(), &backup), 0);
  ASSERT_EQ(stat((outside_ + "/victim.txt").c_str(), &target), 0);
  EXPECT_NE(backup.st_ino, target.st_ino);
}

}  // namespace
