#include "actions/line_actions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "actions/file_services.h"
#include "actions/worker.h"
#include "compare/view_rows.h"
#include "platform/os/own_leftovers.h"
#include "platform/os/file_copy.h"
#include "platform/os/os_calls.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The row actions on two folders shown side by side.
class LineActionTest : public FolderPairTest {
 protected:
  LineAction CopyRight(std::uint32_t row) {
    const LineAction a =
        CopyLineFile(View(left_), View(right_), &rows_, row, CopyWay::kLeftToRight);
    EXPECT_EQ(MarkArea(), 0);
    return a;
  }
  LineAction Delete(bool left, std::uint32_t row) {
    const LineAction a = DeleteLineFile(View(left_), View(right_), &rows_, row, left);
    EXPECT_EQ(MarkArea(), 0);
    return a;
  }
  // Runs body as the window runs its actions: on a worker, in a runtime of its own.
  static void OnWorker(std::function<void()> body) {
    Worker worker;
    ASSERT_TRUE(worker.Start(std::move(body), {}));
    worker.Join();
  }
};

TEST_F(LineActionTest, TheBackupPathOfTheExample) {
  const AreaMark mark = MarkArea();
  const StrDesc path = BackupPath(Lit("/home/ana/Docs/a.txt"));
  EXPECT_TRUE(OneNewString(mark, path));
  EXPECT_EQ(Text(path), start_.path() + "/Backups/home/ana/Docs/Backup(12-08-17)/a.txt");
  ReleaseArea(mark);
  // Every byte of the name is kept; a folder with ".." parts is resolved, so
  // that a backup never lands outside the tree.
  EXPECT_EQ(Text(BackupPath(Lit("/srv/.profile"))),
            start_.path() + "/Backups/srv/Backup(12-08-17)/.profile");
  EXPECT_EQ(Text(BackupPath(Lit("/srv/notes."))),
            start_.path() + "/Backups/srv/Backup(12-08-17)/notes.");
  EXPECT_EQ(Text(BackupPath(View(left_ + "/../right/x"))), Backup(right_, "x"));
  ReleaseArea(mark);
}

// A file on the left only: nothing to back up, the dated folder made all
// the same, the copy in place and the row " == " in both columns.
TEST_F(LineActionTest, CopyingAOneSidedFile) {
  Put(left_ + "/a.txt", "left bytes", t_);
  Fill();
  ASSERT_EQ(Mark(0), " ++ ");
  const LineAction a = CopyRight(0);
  EXPECT_EQ(a.status(), kOk);
  EXPECT_TRUE(a.acted);
  EXPECT_EQ(ReadFile(right_ + "/a.txt"), "left bytes");
  EXPECT_TRUE(fs::is_directory(fs::path(Backup(right_, "a.txt")).parent_path()));
  EXPECT_FALSE(fs::exists(Backup(right_, "a.txt")));
  EXPECT_EQ(Mark(0), " == ");
  EXPECT_EQ(Line(1, 0), Line(0, 0));
  EXPECT_EQ(Name(1, 0), "a.txt");
  // From the side that has no file in that row nothing happens at all.
  Put(right_ + "/b.txt", "right only", t_);
  Fill();
  ASSERT_EQ(Name(0, 1), "");
  const LineAction none = CopyRight(1);
  EXPECT_EQ(none.status(), kErrFileNotFound);  // said in a box: there is nothing to copy
  EXPECT_FALSE(none.acted);
  EXPECT_EQ(ProblemLine(none.problem), left_ + "/b.txt: is not there; nothing was copied");
  EXPECT_EQ(ReadFile(right_ + "/b.txt"), "right only");
  EXPECT_FALSE(fs::exists(fs::path(Backup(left_, "b.txt")).parent_path()));
}

// An older copy is replaced only after its backup, and no backup ever
// replaces another: three backups of one file in one day, by two copies and
// a delete, leave three whole files, the later ones numbered. Names are
// exact bytes.
TEST_F(LineActionTest, EveryBackupOfTheDayIsKept) {
  const std::string name = "Canci\xc3\xb3n.txt";
  const std::string numbered = "Canci\xc3\xb3n (2).txt", third = "Canci\xc3\xb3n (3).txt";
  Put(left_ + "/" + name, "new one", t_ + 100);
  Put(right_ + "/" + name, "old one", t_);
  Fill();
  ASSERT_EQ(Mark(0), " >> ");
  EXPECT_EQ(CopyRight(0).status(), kOk);
  EXPECT_EQ(ReadFile(right_ + "/" + name), "new one");
  EXPECT_EQ(ReadFile(Backup(right_, name)), "old one");
  EXPECT_EQ(Mark(0), " == ");
  Put(left_ + "/" + name, "newest", t_ + 200);
  Fill();
  EXPECT_EQ(CopyRight(0).status(), kOk);
  EXPECT_EQ(ReadFile(right_ + "/" + name), "newest");
  Fill();
  EXPECT_EQ(Delete(false, 0).status(), kOk);
  EXPECT_EQ(ReadFile(Backup(right_, name)), "old one");
  EXPECT_EQ(ReadFile(Backup(right_, numbered)), "new one");
  EXPECT_EQ(ReadFile(Backup(right_, third)), "newest");
  std::size_t backups = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(fs::path(Backup(right_, name)).parent_path())) {
    ++backups;
  }
  EXPECT_EQ(backups, 3u);
  // The number goes before the last dot; a name without one, or whose only
  // dot leads it, takes it at its end; a name at the longest keeps its
  // number by losing the end of its stem, never half a character.
  const std::string long_stem = std::string(249, 'a') + "\xc3\xb3";
  const std::string long_name = long_stem + ".txt";
  struct Case {
    std::string name;
    int n;
    std::string numbered;
  } cases[] = {
      {"a.txt", 1, "a.txt"},
      {"a.txt", 2, "a (2).txt"},
      {"a.tar.gz", 12, "a.tar (12).gz"},
      {"README", 3, "README (3)"},
      {".profile", 2, ".profile (2)"},
      {"notes.", 2, "notes (2)."},
      {long_name, 2, std::string(247, 'a') + " (2).txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberedBackupName(c.name, c.n), c.numbered) << c.name;
}

// Two processes backing up the same file at once never share a backup
// name: every backup of both is there, whole.
TEST_F(LineActionTest, TwoProcessesNeverShareABackupName) {
  const std::string file = right_ + "/a.txt";
  Put(file, std::string(50000, 'x'), t_);
  constexpr int kEach = 15;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kEach; ++i) failed += !BackupFile(View(file)).ok();
      _exit(failed);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::size_t backups = 0;
  for (const auto& e : fs::directory_iterator(fs::path(Backup(right_, "a.txt")).parent_path())) {
    EXPECT_EQ(ReadFile(e.path()), std::string(50000, 'x')) << e.path();
    ++backups;
  }
  EXPECT_EQ(backups, 2u * kEach);
}

// Whatever makes the backup fail, nothing is replaced or deleted, the rows
// keep their text, and the detail names the file and the reason.
TEST_F(LineActionTest, AFailedBackupStopsTheCopyAndTheDelete) {
  Put(left_ + "/a.txt", "new", t_ + 100);
  Put(right_ + "/a.txt", "old", t_);
  const std::string second_link = dir_ / "second link";
  // The backup's own temporary file (unnamed, made in the dated folder; or
  // named, where the file system has no unnamed files), the backup tree's
  // folders, and the flushes: a delete flushes its backup, a copy the whole
  // batch's backups at once. A file of one link is backed up by a link; one
  // of several links by a copy.
  const char* dated = "Backup(12-08-17)";
  const char* temp = "Backup(12-08-17)/.";
  enum Applies { kBoth, kCopyOnly, kDeleteOnly };
  struct Case {
    const char* call;
    const char* where;
    int error;
    StatusWord status;
    const char* reason;
    bool named, linked;
    Applies applies;
  } cases[] = {
      {"mkdir", "Backups", EACCES, kErrPermissionDenied, "Permission denied", false, false, kBoth},
      {"mkdir", "Backups", EACCES, kErrPermissionDenied, "Permission denied", false, true, kBoth},
      {"open", "Backups", EACCES, kErrPermissionDenied, "Permission denied", false, false, kBoth},
      {"open", dated, EACCES, kErrPermissionDenied, "Permission denied", false, false, kBoth},
      {"open", dated, ENOSPC, kFailure, "No space left on device", false, false, kBoth},
      {"copy_file_range", dated, ENOSPC, kFailure, "No space left on device", false, false, kBoth},
      {"fsync", dated, EIO, kFailure, "Input/output error", false, false, kDeleteOnly},
      {"fsync", dated, EIO, kFailure, "Input/output error", false, true, kDeleteOnly},
      {"syncfs", dated, EIO, kFailure, "Input/output error", false, false, kCopyOnly},
      {"syncfs", dated, EIO, kFailure, "Input/output error", false, true, kCopyOnly},
      {"linkat", "Backup(12-08-17)/a.txt", ENOSPC, kFailure, "No space left on device", false,
       false, kBoth},
      {"open", temp, EACCES, kErrPermissionDenied, "Permission denied", true, false, kBoth},
      {"open", temp, ENAMETOOLONG, kFailure, "File name too long", true, false, kBoth},
      {"fsync", temp, EIO, kFailure, "Input/output error", true, false, kDeleteOnly},
      {"rename", "Backup(12-08-17)/a.txt", ENOSPC, kFailure, "No space left on device", true, false,
       kBoth},
  };
  for (const Case& c : cases) {
    for (bool deleting : {false, true}) {
      if ((deleting && c.applies == kCopyOnly) || (!deleting && c.applies == kDeleteOnly)) continue;
      SCOPED_TRACE(std::string(c.call) + " " + c.where + " " + c.reason +
                   (deleting ? " delete" : " copy") + (c.named ? " named" : "") +
                   (c.linked ? " linked" : " copied"));
      fs::remove_all(start_ / "Backups");
      fs::remove(second_link);
      if (!c.linked) {
        ASSERT_EQ(link((right_ + "/a.txt").c_str(), second_link.c_str()), 0);
      }
      Fill();
      const std::vector<std::string> before[2] = {Lines(0), Lines(1)};
      LineAction a{};
      {
        FaultRule rule = FailNth(c.call, 1, c.error, c.where);
        ScopedFaults faults(c.named ? NoUnnamedFiles(rule) : rule);
        a = deleting ? Delete(false, 0) : CopyRight(0);
      }
      EXPECT_EQ(a.status(), c.status);
      EXPECT_FALSE(a.acted);
      EXPECT_EQ(ReadFile(right_ + "/a.txt"), "old");
      EXPECT_EQ(Lines(0), before[0]);
      EXPECT_EQ(Lines(1), before[1]);
      const std::string said = ProblemLine(a.problem);
      EXPECT_NE(said.find(right_ + "/a.txt"), std::string::npos) << said;
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
  }
  fs::remove(second_link);
  // A link that cannot be made is no failed backup: the file is copied
  // into the tree instead, and the action goes on.
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "copy");
    Put(right_ + "/a.txt", "old", t_);
    fs::remove_all(start_ / "Backups");
    Fill();
    LineAction a{};
    {
      ScopedFaults faults(FailNth("linkat", 1, EPERM, "Backup(12-08-17)/a.txt"));
      a = deleting ? Delete(false, 0) : CopyRight(0);
    }
    EXPECT_EQ(a.status(), kOk);
    EXPECT_TRUE(a.acted);
    EXPECT_EQ(ReadFile(Backup(right_, "a.txt")), "old");
  }
}

// The backup reaches the disk, file and folder entry, before the file it
// saves is touched; the copy reaches it before it replaces the old one.
// Both are written unnamed, flushed, and only then given their names.
TEST_F(LineActionTest, EachStepIsOnDiskBeforeTheNextTouchesTheFile) {
  Put(left_ + "/a.txt", "new", t_ + 100);
  const std::string to = right_ + "/a.txt";
  const std::string dated = fs::path(Backup(right_, "a.txt")).parent_path();
  const std::string second_link = dir_ / "second link";
  // A file of one link is backed up by a second link; one of several is
  // copied. Either way the backup is on disk before the file is replaced or
  // removed, and a copy before it takes its name.
  for (bool deleting : {false, true}) {
    for (bool linked : {true, false}) {
      SCOPED_TRACE(std::string(deleting ? "delete" : "copy") + (linked ? ", linked" : ", copied"));
      Put(to, "old", t_);
      fs::remove(second_link);
      if (!linked) {
        ASSERT_EQ(link(to.c_str(), second_link.c_str()), 0);
      }
      fs::remove_all(start_ / "Backups");
      Fill();
      std::vector<std::string> calls;
      {
        ScopedFaults faults([&calls](const InjectedCall& c) {
          const bool unnamed =
              std::strcmp(c.call, "open") == 0 && (c.flags & O_TMPFILE) == O_TMPFILE;
          calls.push_back(std::string(unnamed ? "open-unnamed" : c.call) + " " +
                          (c.path != nullptr ? std::string(c.path) : PathOfFd(c.fd)));
          return 0;
        });
        ASSERT_TRUE(deleting ? Delete(false, 0).acted : CopyRight(0).acted);
      }
      // The index of the first call of that name whose path holds part (or,
      // when exact, is path).
      const auto at = [&calls](const std::string& call, const std::string& path,
                               bool exact = false) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
          if (calls[i].rfind(call + " ", 0) != 0) continue;
          const std::string seen = calls[i].substr(call.size() + 1);
          if (exact ? seen == path : seen.find(path) != std::string::npos) return i;
        }
        ADD_FAILURE() << "no " << call << " of " << path;
        return calls.size();
      };
      // An unnamed file's descriptor shows as "folder/#inode (deleted)".
      const std::size_t backup_named = at("linkat", dated + "/a.txt", true);
      if (!linked) {
        EXPECT_LT(at("open-unnamed", dated, true), backup_named);
      }
      // A delete flushes its backup's folder (and a copied backup's bytes
      // first); a copy flushes the backups' file system once for its batch.
      const std::size_t backup_flushed =
          deleting ? at("fsync", dated, true) : at("syncfs", dated, true);
      if (deleting && !linked) {
        EXPECT_LT(at("fsync", dated + "/#"), backup_named);
      }
      EXPECT_LT(backup_named, backup_flushed);
      if (deleting) {
        EXPECT_LT(backup_flushed, at("unlink", to));
      } else {
        const std::size_t copy_made = at("open-unnamed", right_, true);
        const std::size_t copy_flushed = at("syncfs", right_, true);
        EXPECT_LT(backup_flushed, copy_made);
        EXPECT_LT(copy_made, copy_flushed);
        EXPECT_LT(copy_flushed, at("linkat", right_ + "/.a.txt.vantoro-"));
        EXPECT_LT(at("linkat", right_ + "/.a.txt.vantoro-"), at("rename", to));
        EXPECT_LT(at("rename", to), at("fsync", right_, true));
      }
      // The backup holds the old bytes, whichever way it was made.
      EXPECT_EQ(ReadFile(Backup(right_, "a.txt")), "old");
    }
  }
  fs::remove(second_link);
}

// A folder that goes away (a drive unplugged) between the listing and the
// action is said as such, nothing is done, and the row stays as it was
// shown: nothing of it is known to have changed.
TEST_F(LineActionTest, AFolderThatIsGoneIsSaidAndTheRowKept) {
  Put(left_ + "/a.txt", "new", t_ + 100);
  Put(right_ + "/a.txt", "old", t_);
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "delete");
    Fill();
    ASSERT_EQ(rows_.rows[0].marker, kMarkerLeftNewer);
    const Row before = rows_.rows[0];
    const std::string gone = copy ? right_ : left_;
    ASSERT_EQ(rename(gone.c_str(), (gone + ".unplugged").c_str()), 0);
    const LineAction done = copy ? CopyRight(0) : Delete(true, 0);
    EXPECT_NE(done.status(), kOk);
    EXPECT_FALSE(done.acted);
    EXPECT_NE(ProblemLine(done.problem).find("its folder " + gone + " is no longer there"),
              std::string::npos)
        << ProblemLine(done.problem);
    EXPECT_EQ(rows_.rows[0].marker, kMarkerLeftNewer);
    EXPECT_TRUE(rows_.rows[0].left == before.left && rows_.rows[0].right == before.right);
    ASSERT_EQ(rename((gone + ".unplugged").c_str(), gone.c_str()), 0);
    EXPECT_EQ(ReadFile(right_ + "/a.txt"), "old");
    EXPECT_EQ(ReadFile(left_ + "/a.txt"), "new");
    EXPECT_FALSE(fs::exists(start_ / "Backups"));
  }
}

// Refused before anything is backed up: a read-only destination or file, a
// folder under the name on the other side, the very file on both sides.
TEST_F(LineActionTest, RefusalsBackUpNothingAndChangeNothing) {
  Put(left_ + "/ro.txt", "new", t_ + 100);
  Put(right_ + "/ro.txt", "old", t_);
  ASSERT_EQ(chmod((right_ + "/ro.txt").c_str(), 0444), 0);
  Put(left_ + "/y", "file", t_);
  ASSERT_EQ(mkdir((right_ + "/y").c_str(), 0755), 0);
  Fill();
  ASSERT_EQ(Name(0, 0), "ro.txt");
  ASSERT_EQ(Name(0, 1), "y");
  const LineAction read_only = CopyRight(0);
  EXPECT_EQ(read_only.status(), kErrPermissionDenied);
  EXPECT_NE(ProblemLine(read_only.problem).find("is read-only"), std::string::npos);
  EXPECT_EQ(CopyRight(1).status(), kErrBadInputData);  // a file never goes over a folder
  EXPECT_TRUE(fs::is_directory(right_ + "/y"));
  EXPECT_EQ(Delete(false, 0).status(), kErrPermissionDenied);
  EXPECT_EQ(ReadFile(right_ + "/ro.txt"), "old");
  EXPECT_FALSE(fs::exists(start_ / "Backups"));
  // The same folder on both sides: every file would go onto itself.
  (void)FillRowSet(View(left_), View(left_), &rows_);
  ASSERT_EQ(Name(0, 1), "y");
  const LineAction self = CopyLineFile(View(left_), View(left_), &rows_, 1, CopyWay::kLeftToRight);
  EXPECT_EQ(self.status(), kErrBadInputData);
  EXPECT_EQ(ReadFile(left_ + "/y"), "file");
}

// A delete rebuilds its row from the disk: the side whose file went shows no
// line, the other side's line its own file with the marker of a file on that
// side only; once neither file is left, the row is empty.
TEST_F(LineActionTest, DeletingBacksUpRemovesAndRebuildsTheRow) {
  Put(left_ + "/a.txt", "left!", t_);  // one size and one time: equal
  Put(right_ + "/a.txt", "right", t_);
  Fill();
  ASSERT_EQ(Mark(0), " == ");
  std::string other = Line(1, 0);
  EXPECT_EQ(Delete(true, 0).status(), kOk);
  EXPECT_FALSE(fs::exists(left_ + "/a.txt"));
  EXPECT_EQ(ReadFile(Backup(left_, "a.txt")), "left!");
  EXPECT_EQ(Line(0, 0), "");
  EXPECT_EQ(Mark(0), " XX ");
  // The other side's line shows the same file, now alone on its side.
  other.replace(other.size() - 4, 4, " XX ");
  EXPECT_EQ(Line(1, 0), other);
  EXPECT_EQ(Name(1, 0), "a.txt");
  const LineAction again = Delete(true, 0);  // the emptied line: nothing
  EXPECT_FALSE(again.acted);
  // A removal that fails keeps the line, and says why.
  LineAction refused{};
  {
    ScopedFaults faults(FailNth("unlink", 1, EACCES, right_.c_str()));
    refused = Delete(false, 0);
  }
  EXPECT_EQ(refused.status(), kErrPermissionDenied);
  EXPECT_EQ(Line(1, 0), other);
  EXPECT_EQ(ReadFile(right_ + "/a.txt"), "right");
  // A file gone meanwhile: the line says so, without a backup.
  ASSERT_EQ(unlink((right_ + "/a.txt").c_str()), 0);
  EXPECT_EQ(Delete(false, 0).status(), kOk);
  EXPECT_EQ(Line(1, 0), "");
  EXPECT_EQ(Line(0, 0), "");
  EXPECT_EQ(rows_.rows[0].marker, kMarkerNone);
  EXPECT_EQ(rows_.Count(), 1u);  // the row stays, empty, until the next listing
}

// What changes under the copy's feet is never lost: a file that appears
// where nothing was, a destination written to after its backup, today's
// backup copied back over its file, a link inside the backup tree.
TEST_F(LineActionTest, WhatChangesMeanwhileIsNeverLost) {
  Put(left_ + "/a.txt", "new", t_ + 100);
  Fill();
  const std::string to = right_ + "/a.txt";
  LineAction a{};
  {
    // Someone writes the file just before the copy takes its name.
    ScopedFaults faults([to](const InjectedCall& c) {
      if (std::strcmp(c.call, "linkat") == 0 && c.path != nullptr && to == c.path) {
        WriteFile(to, "theirs");
      }
      return 0;
    });
    a = CopyRight(0);
  }
  EXPECT_EQ(a.status(), kErrFileExist);
  EXPECT_EQ(ReadFile(to), "theirs");
  Put(to, "old", t_);
  Fill();
  {
    // Someone edits the file after its backup, while the copy is flushed.
    ScopedFaults faults([to, this](const InjectedCall& c) {
      if (std::strcmp(c.call, "syncfs") == 0 && PathOfFd(c.fd) == right_) {
        WriteFile(to, "edited after its backup");
      }
      return 0;
    });
    a = CopyRight(0);
  }
  EXPECT_EQ(a.status(), kErrFileIO);
  EXPECT_NE(ProblemLine(a.problem).find("changed while it was being replaced"), std::string::npos);
  EXPECT_EQ(ReadFile(to), "edited after its backup");
  // The backup was a link to the file left in place: no name of it stays.
  EXPECT_FALSE(fs::exists(Backup(right_, "a.txt")));

  // Today's backup copied back over its file: the file is backed up under
  // the next name, and the backup copied from stays whole.
  // (The file has a second name, so the backup is a copy: the file is then
  // written in place, which a backup by link would follow.)
  fs::remove_all(start_ / "Backups");
  ASSERT_TRUE(WriteFile(to, "current"));
  const std::string second = dir_ / "second";
  ASSERT_EQ(link(to.c_str(), second.c_str()), 0);
  ASSERT_TRUE(BackupFile(View(to)).ok());
  ASSERT_EQ(unlink(second.c_str()), 0);
  const std::string backups = fs::path(Backup(right_, "a.txt")).parent_path();
  ASSERT_TRUE(WriteFile(to, "damaged"));
  ASSERT_TRUE(SetModified(to, t_));
  ASSERT_TRUE(SetModified(backups + "/a.txt", t_ + 100));
  // The row of that name over the backup folder and the right folder.
  ClearRows(&rows_);
  AppendRow(&rows_, RowFromDisk(View(backups), View(right_), "a.txt", EmptyDesc()), "a.txt");
  ASSERT_EQ(rows_.rows[0].marker, kMarkerLeftNewer);
  const LineAction restore =
      CopyLineFile(View(backups), View(right_), &rows_, 0, CopyWay::kLeftToRight);
  EXPECT_EQ(restore.status(), kOk);
  EXPECT_EQ(ReadFile(backups + "/a.txt"), "current");
  EXPECT_EQ(ReadFile(backups + "/a (2).txt"), "damaged");
  EXPECT_EQ(ReadFile(to), "current");
  ASSERT_TRUE(WriteFile(to, "damaged"));

  // A link inside the backup tree would send the backup elsewhere.
  TempDir elsewhere;
  fs::remove_all(backups);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), backups.c_str()), 0);
  Fill();
  EXPECT_EQ(CopyRight(0).status(), kErrBadInputData);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(ReadFile(to), "damaged");
  ASSERT_EQ(unlink(backups.c_str()), 0);

  // A link that names nothing holds nothing to lose: it is replaced.
  ASSERT_EQ(unlink(to.c_str()), 0);
  ASSERT_EQ(symlink("nowhere", to.c_str()), 0);
  Fill();
  EXPECT_EQ(CopyRight(0).status(), kOk);
  EXPECT_EQ(ReadFile(to), "new");
}

// Killed at any platform call of a copy over an existing file, the file
// holds its old or its new bytes; once it holds the new ones, its backup is
// complete; and never a mix.
TEST_F(LineActionTest, KilledAtAnyCallNothingIsLost) {
  const std::string left = left_ + "/a.txt", right = right_ + "/a.txt";
  Put(left, std::string(100000, 'N'), t_ + 100);
  int n = 1;
  // Without a backup of the day yet, and with an earlier one, which stays
  // as it is at every kill while the new one takes the next name.
  for (bool earlier : {false, true}) {
    int leftovers = 0;
    const std::string backup = Backup(right_, earlier ? "a (2).txt" : "a.txt");
    for (n = 1; n < 400; ++n) {
      Put(right, std::string(70000, 'o'), t_);
      fs::remove_all(start_ / "Backups");
      if (earlier) {
        ASSERT_TRUE(EnsureBackupFolder(View(right)).ok());
        ASSERT_TRUE(WriteFile(Backup(right_, "a.txt"), "earlier backup"));
      }
      Fill();
      const bool killed = KilledAtCall(n, [this] { OnWorker([this] { (void)CopyRight(0); }); });
      const std::string now = ReadFile(right);
      const bool old = now == std::string(70000, 'o');
      EXPECT_TRUE(old || now == std::string(100000, 'N')) << "killed at call " << n;
      if (!old) {
        EXPECT_EQ(ReadFile(backup), std::string(70000, 'o')) << "killed at call " << n;
      }
      if (fs::exists(backup)) {
        EXPECT_EQ(ReadFile(backup), std::string(70000, 'o')) << "killed at call " << n;
      }
      if (earlier) {
        EXPECT_EQ(ReadFile(Backup(right_, "a.txt")), "earlier backup") << "killed at call " << n;
      }
      // Nothing else is left in either folder but a copy's temporary file of
      // the one moment it is named before its rename, which a sweep removes.
      for (const std::string& folder : {right_, fs::path(backup).parent_path().string()}) {
        if (!fs::exists(folder)) continue;
        for (const auto& e : fs::directory_iterator(folder)) {
          const std::string name = e.path().filename();
          if (name == "a.txt" || name == "a (2).txt") continue;
          EXPECT_TRUE(IsCopyTempName(name) && folder == right_) << name << " at call " << n;
          ++leftovers;
        }
        (void)RemoveLeftoverCopies(folder.c_str(), nullptr);
      }
      if (!killed) break;
    }
    EXPECT_GT(n, 10);
    EXPECT_LT(n, 400);
    EXPECT_LE(leftovers, 1);
  }
  // A delete: the file is there, or it is gone and its backup is whole.
  for (n = 1; n < 400; ++n) {
    Put(right, std::string(70000, 'o'), t_);
    fs::remove_all(start_ / "Backups");
    Fill();
    const bool killed = KilledAtCall(n, [this] { OnWorker([this] { (void)Delete(false, 0); }); });
    if (fs::exists(right)) {
      EXPECT_EQ(ReadFile(right), std::string(70000, 'o')) << "killed at call " << n;
    } else {
      EXPECT_EQ(ReadFile(Backup(right_, "a.txt")), std::string(70000, 'o'))
          << "killed at call " << n;
    }
    if (!killed) break;
  }
  EXPECT_GT(n, 10);
  EXPECT_FALSE(fs::exists(right));
}

}  // namespace
