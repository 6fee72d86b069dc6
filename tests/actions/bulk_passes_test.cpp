#include "actions/bulk_passes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actions/line_actions.h"
#include "platform/os/own_leftovers.h"
#include "platform/os/file_state.h"
#include "platform/os/new_file.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

class BulkPassTest : public FolderPairTest {
 protected:
  RowSet probe_;
  PassRows Rows() { return PassRows{View(left_), View(right_), &rows_}; }
  std::uint32_t Bulk(std::uint8_t flags, PassOutcome* outcome = nullptr,
                     const PassListener* listener = nullptr) {
    const std::uint32_t n = BulkCopy(flags, Rows(), listener, outcome);
    EXPECT_EQ(MarkArea(), 0);
    return n;
  }
  // The line of the last file an export could not copy or compare ("" when none).
  std::string said_;
  std::uint32_t Export(std::uint8_t flags, const std::string& target,
                       PassOutcome* outcome = nullptr) {
    PassOutcome local;
    if (outcome == nullptr) outcome = &local;
    const std::uint32_t n = ExportFiles(flags, View(target), Rows(), nullptr, outcome);
    EXPECT_EQ(MarkArea(), 0);
    said_ = outcome->failures.empty() ? "" : ProblemLine(outcome->failures.back());
    return n;
  }
  // Rows by name: newer left (nl), newer right (nr), equal (eq), left only
  // (lo), right only (ro), and a " >> " pair of equal bytes (same).
  void Mix() {
    Put(left_ + "/eq", "eq", t_);
    Put(right_ + "/eq", "eq", t_);
    Put(left_ + "/nl", "left newer", t_ + 100);
    Put(right_ + "/nl", "right older", t_);
    Put(left_ + "/nr", "left older", t_);
    Put(right_ + "/nr", "right newer", t_ + 100);
    Put(left_ + "/lo", "left only", t_);
    Put(right_ + "/ro", "right only", t_);
    Put(left_ + "/same", "same bytes", t_ + 100);
    Put(right_ + "/same", "same bytes", t_);
    Fill();
  }
  std::string MarkerOf(const std::string& name) {
    for (std::uint32_t i = 0; i < rows_.Count(); ++i) {
      if (rows_.Name(i) == name) return Mark(i);
    }
    return "<none>";
  }
};

// Each command copies exactly the rows of its kind, each after a backup of
// the file it replaces; the count pass counts what the copy pass copies.
TEST_F(BulkPassTest, EachCommandCopiesExactlyItsRows) {
  Mix();
  EXPECT_EQ(Bulk(kAllFilesLeftCount), 1);
  PassOutcome outcome{};
  EXPECT_EQ(Bulk(kAllFilesLeftCopy, &outcome), 1);
  EXPECT_EQ(outcome.copied, 1);
  EXPECT_EQ(ReadFile(left_ + "/nr"), "right newer");
  EXPECT_EQ(ReadFile(Backup(left_, "nr")), "left older");
  EXPECT_EQ(MarkerOf("nr"), " == ");
  EXPECT_EQ(ReadFile(right_ + "/nl"), "right older");  // " >> " rows are not this command's
  EXPECT_EQ(ReadFile(right_ + "/same"), "same bytes");

  EXPECT_EQ(Bulk(kAllFilesRightCount), 2);  // nl and same
  EXPECT_EQ(Bulk(kAllFilesRightCopy, &outcome), 2);
  EXPECT_EQ(outcome.copied + outcome.failed, 2);
  EXPECT_EQ(ReadFile(right_ + "/nl"), "left newer");
  EXPECT_EQ(ReadFile(Backup(right_, "nl")), "right older");
  EXPECT_EQ(MarkerOf("nl"), " == ");
  EXPECT_EQ(MarkerOf("lo"), " ++ ");  // never copied by these commands
  EXPECT_FALSE(fs::exists(left_ + "/ro"));
  // Nothing of the kind left: the count is 0, and the pass copies nothing.
  EXPECT_EQ(Bulk(kAllFilesRightCount), 0);
  EXPECT_EQ(Bulk(kAllFilesRightCopy, &outcome), 0);
  EXPECT_EQ(outcome.copied, 0);
}

// "Restore Equals <<" gives a " >> " file of equal bytes its right copy's
// time back; a " >> " row whose bytes differ is left alone and not counted.
TEST_F(BulkPassTest, RestoreEqualsRestoresOnlyEqualBytes) {
  Mix();
  EXPECT_EQ(Bulk(kRestoreEqualsCount), 1);
  // Comparing bytes takes its time too: Cancel answers before each one.
  const PassListener cancel_compare{nullptr, nullptr, nullptr,
                                    [](void*, std::uint32_t, std::string_view) { return false; }};
  PassOutcome cancelled{};
  EXPECT_EQ(Bulk(kRestoreEqualsCopy, &cancelled, &cancel_compare), 0);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(ReadFile(left_ + "/same"), "same bytes");
  EXPECT_EQ(MarkerOf("same"), " >> ");
  EXPECT_EQ(Bulk(kRestoreEqualsCopy), 1);
  struct stat st {};
  ASSERT_EQ(stat((left_ + "/same").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, t_);
  EXPECT_EQ(MarkerOf("same"), " == ");
  EXPECT_EQ(ReadFile(left_ + "/nl"), "left newer");
  EXPECT_EQ(MarkerOf("nl"), " >> ");
}

// Rows emptied by a delete are skipped by every command.
TEST_F(BulkPassTest, EmptiedRowsAreSkipped) {
  Mix();
  std::uint32_t nl = 0;
  while (Name(0, nl) != "nl") ++nl;
  ASSERT_EQ(DeleteLineFile(View(left_), View(right_), &rows_, nl, true).status(), kOk);
  EXPECT_EQ(Bulk(kAllFilesRightCount), 1);          // only "same" is left
  EXPECT_EQ(Export(kExportNotEqualsCount, ""), 1);  // only "nr"
}

// A refused copy does not stop the pass: the others are copied, and the
// outcome counts it and names it with the reason. Cancel stops the pass
// after the file being copied; the rows copied keep their new lines.
TEST_F(BulkPassTest, FailuresAreCountedAndCancelStopsBetweenFiles) {
  for (const char* name : {"a", "b", "c"}) {
    Put(left_ + "/" + name, "new", t_ + 100);
    Put(right_ + "/" + name, "old", t_);
  }
  ASSERT_EQ(chmod((right_ + "/b").c_str(), 0444), 0);
  Fill();
  PassOutcome outcome{};
  EXPECT_EQ(Bulk(kAllFilesRightCopy, &outcome), 3);
  EXPECT_EQ(outcome.copied, 2);
  EXPECT_EQ(outcome.failed, 1);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].status, kErrPermissionDenied);
  EXPECT_EQ(ProblemLine(outcome.failures[0]), right_ + "/b: is read-only");
  EXPECT_EQ(ReadFile(right_ + "/c"), "new");
  const AreaMark mark = MarkArea();
  const std::string summary = Text(PassSummary(outcome));
  EXPECT_NE(summary.find("2 files copied, 1 not copied."), std::string::npos);
  EXPECT_NE(summary.find(right_ + "/b: is read-only"), std::string::npos);
  ReleaseArea(mark);

  for (const char* name : {"a", "c"}) Put(right_ + "/" + name, "old", t_);
  Fill();
  struct Cancel {
    int asked = 0;
    std::vector<std::string> failures;
  } cancel;
  const PassListener listener{&cancel,
                              [](void* c, std::uint32_t, std::string_view) {
                                return ++static_cast<Cancel*>(c)->asked == 1;
                              },
                              [](void* c, const Problem& problem) {
                                static_cast<Cancel*>(c)->failures.push_back(ProblemLine(problem));
                              },
                              nullptr};
  EXPECT_EQ(Bulk(kAllFilesRightCopy, &outcome, &listener), 2);  // the pass ended at the second
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.copied, 1);
  EXPECT_EQ(ReadFile(right_ + "/a"), "new");
  EXPECT_EQ(Mark(0), " == ");
  EXPECT_EQ(ReadFile(right_ + "/c"), "old");
  EXPECT_EQ(Mark(2), " >> ");
  EXPECT_NE(Text(PassSummary(outcome)).find("cancelled"), std::string::npos);
  ReleaseArea(mark);
}

// The exports: " == " rows and " >> "/" << " rows of equal bytes are equal,
// those of differing bytes unequal; " ## ", " ++ ", " XX " rows never go.
// A file of the same name in the target is replaced only after its backup.
TEST_F(BulkPassTest, ExportsCopyTheirClassIntoTheTarget) {
  Mix();
  ASSERT_EQ(mkdir((left_ + "/Adap").c_str(), 0755), 0);
  Put(left_ + "/adapted", "a", t_ + 100);
  Put(right_ + "/adapted", "b", t_);
  Put(left_ + "/Adap/adapted", "c", t_);
  Fill();
  ASSERT_EQ(MarkerOf("adapted"), " ## ");
  TempDir equals, unequal;
  Put(equals / "eq", "earlier export", t_);
  EXPECT_EQ(Export(kExportEqualsCount, ""), 2);  // eq and same
  PassOutcome outcome{};
  EXPECT_EQ(Export(kExportEqualsCopy, equals.path(), &outcome), 2);
  EXPECT_EQ(outcome.copied, 2);
  EXPECT_EQ(ReadFile(equals / "same"), "same bytes");
  EXPECT_EQ(ReadFile(equals / "eq"), "eq");
  EXPECT_EQ(ReadFile(Backup(equals.path(), "eq")), "earlier export");
  // A second export the same day saves what the first one put there under
  // the next backup name; the first backup stays.
  Put(equals / "eq", "edited export", t_);
  EXPECT_EQ(Export(kExportEqualsCopy, equals.path(), &outcome), 2);
  EXPECT_EQ(ReadFile(Backup(equals.path(), "eq")), "earlier export");
  EXPECT_EQ(ReadFile(Backup(equals.path(), "eq (2)")), "edited export");
  EXPECT_EQ(Export(kExportNotEqualsCopy, unequal.path(), &outcome), 2);  // nl and nr
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(unequal.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"nl", "nr"}));
  // The rows are not changed by an export.
  EXPECT_EQ(MarkerOf("nl"), " >> ");
}

// A file of the same name in the target is never lost: without its backup
// it is not replaced, nor when it changes after its backup. The target's
// name is taken exactly, blanks at its end included.
TEST_F(BulkPassTest, AnExportReplacesAFileOnlyOnceItsBackupIsWhole) {
  Mix();
  const std::string target = dir_.path() + "/T ", plain = dir_.path() + "/T";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  const std::string eq = target + "/eq";
  Put(eq, "earlier export", t_);
  PassOutcome outcome{};
  {
    ScopedFaults faults(FailNth("open", 1, ENOSPC, "Backup(12-08-17)"));
    EXPECT_EQ(Export(kExportEqualsCopy, target, &outcome), 2);
  }
  EXPECT_EQ(outcome.copied, 1);  // same, which had no file to replace
  EXPECT_EQ(outcome.failed, 1);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_NE(ProblemLine(outcome.failures[0]).find(eq), std::string::npos)
      << ProblemLine(outcome.failures[0]);
  EXPECT_EQ(ReadFile(eq), "earlier export");
  EXPECT_EQ(ReadFile(target + "/same"), "same bytes");
  EXPECT_TRUE(fs::is_empty(plain));
  // Someone edits the file in place after its backup, while the copies are
  // flushed: the file is not replaced. A backup copied (the file has two
  // links) keeps the bytes it saved; one made by a link is the very file,
  // edited with it, and its name is taken away again.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "copied");
    Put(eq, "earlier export", t_);
    fs::remove_all(start_.path() + "/Backups");
    const std::string second = dir_.path() + "/second";
    fs::remove(second);
    if (!linked) {
      ASSERT_EQ(link(eq.c_str(), second.c_str()), 0);
    }
    {
      ScopedFaults faults([eq](const InjectedCall& c) {
        if (std::strcmp(c.call, "syncfs") == 0 &&
            PathOfFd(c.fd) == fs::path(eq).parent_path().string()) {
          WriteFile(eq, "edited after its backup");
        }
        return 0;
      });
      EXPECT_EQ(Export(kExportEqualsCopy, target, &outcome), 2);
    }
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(ReadFile(eq), "edited after its backup");
    if (linked) {
      EXPECT_FALSE(fs::exists(Backup(target, "eq")));
    } else {
      EXPECT_EQ(ReadFile(Backup(target, "eq")), "earlier export");
    }
    fs::remove(second);
  }
}

// A file that changed after its row was built (rewritten, truncated,
// replaced by another file, removed) is never acted on: a single copy, a
// delete, a bulk pass and an export each leave it as it is, say "changed
// since it was compared" with its name, and show its row as the disk holds
// it now; a pass counts it as not copied and goes on.
TEST_F(BulkPassTest, FilesChangedSinceTheirRowWasBuiltAreLeftAlone) {
  enum class Change { kRewritten, kTruncated, kReplaced, kRemoved };
  enum class Act { kCopy, kDelete, kAllFilesRight, kExportEquals };
  const std::string file = right_ + "/f";
  const auto change = [&](Change c) {
    switch (c) {
      case Change::kRewritten:  // same size, another instant
        ASSERT_TRUE(WriteFile(file, "OLD"));
        ASSERT_TRUE(SetModified(file, t_ + 50));
        break;
      case Change::kTruncated:
        ASSERT_EQ(truncate(file.c_str(), 0), 0);
        ASSERT_TRUE(SetModified(file, t_));
        break;
      case Change::kReplaced: {  // the same bytes and time, but another file
        const std::string other = right_ + "/other";
        Put(other, "old", t_);
        ASSERT_EQ(rename(other.c_str(), file.c_str()), 0);
        break;
      }
      case Change::kRemoved:
        ASSERT_EQ(unlink(file.c_str()), 0);
        break;
    }
  };
  for (const Act act : {Act::kCopy, Act::kDelete, Act::kAllFilesRight, Act::kExportEquals}) {
    for (const Change c :
         {Change::kRewritten, Change::kTruncated, Change::kReplaced, Change::kRemoved}) {
      SCOPED_TRACE(::testing::Message() << "act " << int(act) << " change " << int(c));
      if (act == Act::kDelete && c == Change::kRemoved) continue;  // gone: nothing to delete
      fs::remove_all(start_ / "Backups");
      TempDir target;
      Put(left_ + "/f", act == Act::kExportEquals ? "old" : "new", t_ + 100);
      Put(file, "old", t_);
      Fill();
      ASSERT_EQ(Mark(0), " >> ");
      change(c);
      const std::string before = ReadFile(file);
      StatusWord status = kOk;
      std::string said;  // the action's "file: reason"
      bool acted = false;
      switch (act) {
        case Act::kCopy: {
          const LineAction a =
              CopyLineFile(View(left_), View(right_), &rows_, 0, CopyWay::kLeftToRight);
          status = a.status();
          said = ProblemLine(a.problem);
          acted = a.acted;
          EXPECT_TRUE(a.stale);
          break;
        }
        case Act::kDelete: {
          const LineAction a = DeleteLineFile(View(left_), View(right_), &rows_, 0, false);
          status = a.status();
          said = ProblemLine(a.problem);
          acted = a.acted;
          EXPECT_TRUE(a.stale);
          break;
        }
        case Act::kAllFilesRight:
        case Act::kExportEquals: {
          PassOutcome outcome;
          if (act == Act::kAllFilesRight) {
            EXPECT_EQ(Bulk(kAllFilesRightCopy, &outcome), 1u);
          } else {
            (void)Export(kExportEqualsCopy, target.path(), &outcome);
            EXPECT_TRUE(fs::is_empty(target.path()));
          }
          EXPECT_EQ(outcome.copied, 0u);
          ASSERT_EQ(outcome.failures.size(), 1u);
          status = outcome.failures[0].status;
          EXPECT_EQ(ProblemLine(outcome.failures[0]), file + ": changed since it was compared");
          break;
        }
      }
      EXPECT_FALSE(acted);
      EXPECT_EQ(status, kErrFileIO);
      if (act == Act::kCopy || act == Act::kDelete) {
        EXPECT_EQ(said, file + ": changed since it was compared");
      }
      EXPECT_EQ(ReadFile(file), before);  // untouched (or still missing)
      EXPECT_EQ(ReadFile(left_ + "/f"), act == Act::kExportEquals ? "old" : "new");
      EXPECT_FALSE(fs::exists(start_ / ("Backups" + right_)));  // nothing backed up
      // The row shows the disk as it is now.
      FileState now{};
      ASSERT_TRUE(ReadFileState(file.c_str(), &now).ok());
      EXPECT_EQ(rows_.rows[0].right, now);
      EXPECT_EQ(rows_.rows[0].right_shown, c != Change::kRemoved);
      if (c == Change::kRemoved) {
        EXPECT_EQ(Mark(0), " ++ ");
      }
    }
  }
}

// A failure names the file it lies with: a left file that cannot be read
// (by an export's comparison, or by a copy) is the left file's, never its
// partner's.
TEST_F(BulkPassTest, AFailureNamesTheFileThatFailed) {
  Mix();
  const std::string nl = left_ + "/nl";
  {
    ScopedFaults faults(FailNth("open", 1, EACCES, "/left/nl"));
    EXPECT_EQ(Export(kExportNotEqualsCount, ""), kExportFailed);
  }
  EXPECT_EQ(said_, nl + ": cannot be read to compare the two copies");
  {
    ScopedFaults faults(FailNth("open", 1, EACCES, "/right/nl"));
    EXPECT_EQ(Export(kExportNotEqualsCount, ""), kExportFailed);
  }
  EXPECT_EQ(said_, right_ + "/nl: cannot be read to compare the two copies");
  // A read error on the left file while it is copied to the right.
  std::uint32_t row = 0;
  while (rows_.Name(row) != "nl") ++row;
  LineAction copy{};
  {
    ScopedFaults faults([nl](const InjectedCall& c) {
      if (std::strcmp(c.call, "copy_file_range") == 0) return EIO;
      return std::strcmp(c.call, "read") == 0 && PathOfFd(c.fd) == nl ? EIO : 0;
    });
    copy = CopyLineFile(View(left_), View(right_), &rows_, row, CopyWay::kLeftToRight);
  }
  EXPECT_FALSE(copy.acted);
  EXPECT_EQ(ProblemLine(copy.problem), nl + ": Input/output error");
  EXPECT_EQ(ReadFile(right_ + "/nl"), "right older");
}

// Rows past 65,535: a pass counts and acts on every row of its kind, the
// last ones too. The rows are records, so 70,000 of them need no files but
// for the rows acted on (the rest are left-only rows, which no pass takes).
TEST_F(BulkPassTest, PassesReachEveryRowPastTheOldLimit) {
  constexpr std::uint32_t kRows = 70000;
  const std::uint32_t acted[] = {0, 65534, 65535, 65536, kRows - 1};
  Row filler;
  filler.marker = kMarkerLeftOnly;
  filler.left_shown = true;
  filler.left.present = true;
  for (std::uint32_t j = 0; j < kRows; ++j) {
    AppendRow(&rows_, filler, "filler-" + std::to_string(j));
  }
  for (const std::uint32_t j : acted) {
    const std::string name = "f" + std::to_string(j);
    Put(left_ + "/" + name, "new " + name, t_ + 100);
    Put(right_ + "/" + name, "new " + name, t_);
    // The row of that file, as a fill would have built it, in place j.
    ClearRows(&probe_);
    AppendRow(&probe_, RowFromDisk(View(left_), View(right_), name, EmptyDesc()), name);
    rows_.rows[j] = probe_.rows[0];
    rows_.rows[j].name_at = rows_.names.size();
    rows_.rows[j].name_length = static_cast<std::uint32_t>(name.size());
    rows_.names += name;
    ASSERT_EQ(Mark(j), " >> ");
  }
  // The exports: each of those " >> " pairs holds equal bytes.
  TempDir target;
  EXPECT_EQ(Export(kExportEqualsCount, ""), 5u);
  PassOutcome outcome;
  EXPECT_EQ(Export(kExportEqualsCopy, target.path(), &outcome), 5u);
  EXPECT_EQ(outcome.copied, 5u);
  EXPECT_EQ(ReadFile(target / ("f" + std::to_string(kRows - 1))), "new f69999");
  // The bulk copy: counted, copied, and each row rebuilt in its place.
  EXPECT_EQ(Bulk(kAllFilesRightCount), 5u);
  EXPECT_EQ(Bulk(kAllFilesRightCopy, &outcome), 5u);
  EXPECT_EQ(outcome.copied, 5u);
  for (const std::uint32_t j : acted) EXPECT_EQ(Mark(j), " == ") << j;
  EXPECT_EQ(Mark(65537), " ++ ");
  EXPECT_EQ(rows_.Count(), kRows);
}

// A right copy deleted since the rows were filled stops the count pass; its
// file is named. An export into the left folder itself copies nothing.
TEST_F(BulkPassTest, ACopyThatCannotBeComparedStopsTheCount) {
  Mix();
  ASSERT_EQ(unlink((right_ + "/nl").c_str()), 0);
  EXPECT_EQ(Export(kExportNotEqualsCount, ""), kExportFailed);
  EXPECT_NE(said_.find(right_ + "/nl"), std::string::npos) << said_;
  EXPECT_TRUE(SameFolder(View(left_), View(dir_.path() + "/./left")));
  const std::string alias = dir_.path() + "/alias";
  ASSERT_EQ(symlink(left_.c_str(), alias.c_str()), 0);
  EXPECT_TRUE(SameFolder(View(left_), View(alias)));
  EXPECT_FALSE(SameFolder(View(left_), View(right_)));
  PassOutcome outcome{};
  EXPECT_EQ(Export(kExportEqualsCopy, left_, &outcome), 2);
  EXPECT_EQ(outcome.copied, 0);
  EXPECT_EQ(outcome.failed, 3);  // each refused as the very file, and nl not comparable
  EXPECT_EQ(ReadFile(left_ + "/eq"), "eq");
}

}  // namespace

namespace {

// A pass copies its files as one batch: one file's failure touches only that
// file, and a flush that fails leaves every file of the batch as it was.
TEST_F(BulkPassTest, AFailureInABatchTouchesOnlyWhatItMust) {
  // Files of one link are backed up by a second link, files of two by a copy.
  bool two_links = false;
  const auto three = [this, &two_links] {
    for (const char* name : {"a", "b", "c"}) {
      Put(left_ + "/" + name, std::string("new ") + name, t_ + 100);
      const std::string other = dir_.path() + "/other-" + name;
      fs::remove(other);
      fs::remove(right_ + "/" + name);
      Put(right_ + "/" + name, std::string("old ") + name, t_);
      if (two_links) {
        ASSERT_EQ(link((right_ + "/" + name).c_str(), other.c_str()), 0);
      }
    }
    fs::remove_all(start_.path() + "/Backups");
    Fill();
  };
  struct Case {
    const char* name;
    FaultRule rule;
    std::set<std::string> copied;  // the files that hold their new bytes after it
  };

  for (const bool links : {false, true}) {
  two_links = links;
  // Made anew for each round: the rules count the calls they see.
  const std::string right = right_;
  const Case cases[] = {
      {"b's copy finds no space",
       [right, opened = std::make_shared<int>(0)](const InjectedCall& c) {
         const bool copy = std::strcmp(c.call, "open") == 0 && c.path != nullptr &&
                           right == c.path && (c.flags & O_TMPFILE) == O_TMPFILE;
         return copy && ++*opened == 2 ? ENOSPC : 0;
       },
       {"a", "c"}},
      {"the backups' flush fails", FailNth("syncfs", 1, EIO), {}},
      {"the copies' flush fails", FailNth("syncfs", 2, EIO), {}},
      {"b's rename fails", FailNth("rename", 1, EIO, "/right/b"), {"a", "c"}},
  };  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (links ? ", two links" : ", one link"));
    three();
    PassOutcome outcome{};
    {
      ScopedFaults faults(c.rule);
      (void)Bulk(kAllFilesRightCopy, &outcome);
    }
    EXPECT_EQ(outcome.copied, c.copied.size());
    EXPECT_EQ(outcome.failed, 3 - c.copied.size());
    for (const char* name : {"a", "b", "c"}) {
      const bool copied = c.copied.count(name) != 0;
      EXPECT_EQ(ReadFile(right_ + "/" + name), std::string(copied ? "new " : "old ") + name)
          << name;
      // A file not replaced keeps no backup: neither a link to it nor a
      // copy that stands for an action that did nothing.
      EXPECT_EQ(fs::exists(Backup(right_, name)), copied) << name;
    }
    for (const auto& e : fs::directory_iterator(right_)) {
      EXPECT_FALSE(IsCopyTempName(e.path().filename().string())) << e.path();
    }
  }
  }
}

// Killed at any call of a pass's batch, every file holds its old or its new
// bytes, each replaced file's backup is whole, and nothing else is left but
// at most the one temporary name of a rename, which a sweep removes.
TEST_F(BulkPassTest, KilledAtAnyCallOfABatchEveryFileIsOldOrNew) {
  int n = 1;
  int leftovers = 0;
  for (; n < 800; ++n) {
    for (const char* name : {"a", "b", "c"}) {
      Put(left_ + "/" + name, std::string("new ") + name, t_ + 100);
      Put(right_ + "/" + name, std::string("old ") + name, t_);
    }
    fs::remove_all(start_.path() + "/Backups");
    Fill();
    const bool killed = KilledAtCall(n, [this] { (void)Bulk(kAllFilesRightCopy); });
    for (const char* name : {"a", "b", "c"}) {
      const std::string now = ReadFile(right_ + "/" + name);
      EXPECT_TRUE(now == std::string("old ") + name || now == std::string("new ") + name)
          << name << " killed at call " << n;
      if (now == std::string("new ") + name) {
        EXPECT_EQ(ReadFile(Backup(right_, name)), std::string("old ") + name)
            << name << " killed at call " << n;
      }
    }
    for (const auto& e : fs::directory_iterator(right_)) {
      const std::string name = e.path().filename();
      if (name == "a" || name == "b" || name == "c") continue;
      EXPECT_TRUE(IsCopyTempName(name)) << name << " at call " << n;
      ++leftovers;
    }
    (void)RemoveLeftoverCopies(right_.c_str(), nullptr);
    if (!killed) break;
  }
  EXPECT_GT(n, 20);
  EXPECT_LT(n, 800);
  EXPECT_LE(leftovers, 3);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(ReadFile(right_ + "/" + name), std::string("new ") + name);
  }
}

}  // namespace
