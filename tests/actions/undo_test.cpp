#include "actions/undo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "actions/bulk_passes.h"
#include "actions/line_actions.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

// What a folder holds: each file's name and bytes.
using Contents = std::map<std::string, std::string>;

class UndoTest : public FolderPairTest {
 protected:
  Contents Holds(const std::string& folder) const {
    Contents c;
    if (!fs::exists(folder)) return c;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.is_regular_file()) c[e.path().filename()] = ReadFile(e.path());
    }
    return c;
  }
  Contents Both() const {
    Contents c;
    for (const auto& [name, bytes] : Holds(left_)) c["L/" + name] = bytes;
    for (const auto& [name, bytes] : Holds(right_)) c["R/" + name] = bytes;
    for (const auto& [name, bytes] : Holds(target_)) c["T/" + name] = bytes;
    return c;
  }
  // Runs act as one journaled action in the start folder's journal.
  void Journaled(ActionKind kind, const std::string& what, const std::function<void()>& act) {
    std::string problem;
    RunJournaled(start_.path(), kind, what, act, &problem);
    EXPECT_EQ(problem, "");
  }
  UndoOutcome Undo(bool redo = false) {
    Journal journal;  // a fresh connection each time, as after a restart
    EXPECT_TRUE(journal.Open(start_.path())) << journal.error();
    const UndoOutcome outcome = UndoLast(&journal, redo);
    EXPECT_EQ(outcome.journal_problem, "");
    EXPECT_EQ(MarkArea(), 0);
    return outcome;
  }
  int Row(const std::string& name) {
    for (std::uint32_t i = 0; i < rows_.Count(); ++i) {
      if (rows_.Name(i) == name) return static_cast<int>(i);
    }
    return -1;
  }
  const std::string target_ = dir_ / "target";
};

TEST_F(UndoTest, EachActionIsPutBackAndTheUndoInTurn) {
  ASSERT_EQ(mkdir(target_.c_str(), 0755), 0);
  Put(left_ + "/a", "new a", t_ + 100);
  Put(right_ + "/a", "old a", t_);
  Put(left_ + "/fresh", "fresh", t_);
  Put(right_ + "/gone", "to delete", t_);
  Put(left_ + "/b", "new b", t_ + 100);
  Put(right_ + "/b", "old b", t_);
  Put(left_ + "/eq", "same", t_);
  Put(right_ + "/eq", "same", t_);
  Put(target_ + "/eq", "was in the target", t_);
  Fill();
  struct Step {
    const char* name;
    ActionKind kind;
    std::function<void()> act;
  };
  const PassRows pass{View(left_), View(right_), &rows_};
  const Step steps[] = {
      {"copy over a file", ActionKind::kCopy,
       [&] {
         (void)CopyLineFile(View(left_), View(right_), &rows_, Row("a"), CopyWay::kLeftToRight);
       }},
      {"copy making a file", ActionKind::kCopy,
       [&] {
         (void)CopyLineFile(View(left_), View(right_), &rows_, Row("fresh"), CopyWay::kLeftToRight);
       }},
      {"delete", ActionKind::kDelete,
       [&] { (void)DeleteLineFile(View(left_), View(right_), &rows_, Row("gone"), false); }},
      {"pass", ActionKind::kPass,
       [&] { (void)BulkCopy(kAllFilesRightCopy, pass, nullptr, nullptr); }},
      {"export", ActionKind::kExport,
       [&] { (void)ExportFiles(kExportEqualsCopy, View(target_), pass, nullptr, nullptr); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Fill();
    const Contents before = Both();
    Journaled(step.kind, step.name, step.act);
    const Contents after = Both();
    ASSERT_NE(after, before);
    const UndoOutcome undo = Undo();
    EXPECT_EQ(undo.what, step.name);
    EXPECT_TRUE(undo.left_alone.empty()) << undo.left_alone.front();
    EXPECT_GT(undo.put_back, 0u);
    EXPECT_EQ(Both(), before);
    // The undo is put back in turn, and then undone again.
    const UndoOutcome redo = Undo(true);
    EXPECT_EQ(redo.what, step.name);
    EXPECT_EQ(Both(), after);
    EXPECT_EQ(Undo().what, std::string("Redo of ") + step.name);
    EXPECT_EQ(Both(), before);
  }
  // Back in time: nothing is left to undo once every action is put back,
  // and nothing to redo after an action of its own.
  EXPECT_EQ(Undo().action, 0);
  // Every file the undos replaced or removed was saved too.
  EXPECT_TRUE(fs::exists(Backup(right_, "a (2)")));
}

TEST_F(UndoTest, AFileChangedSinceTheActionIsLeftAloneAndNamed) {
  Put(left_ + "/a", "new a", t_ + 100);
  Put(right_ + "/a", "old a", t_);
  Put(left_ + "/b", "new b", t_ + 100);
  Put(right_ + "/b", "old b", t_);
  Fill();
  Journaled(ActionKind::kPass, "All Files >>", [&] {
    (void)BulkCopy(kAllFilesRightCopy, PassRows{View(left_), View(right_), &rows_}, nullptr,
                   nullptr);
  });
  Put(right_ + "/b", "edited after the pass", t_ + 500);
  const UndoOutcome undo = Undo();
  EXPECT_EQ(undo.put_back, 1u);
  ASSERT_EQ(undo.left_alone.size(), 1u);
  EXPECT_EQ(undo.left_alone[0], right_ + "/b: changed since the action; it was left as it is");
  EXPECT_EQ(ReadFile(right_ + "/a"), "old a");
  EXPECT_EQ(ReadFile(right_ + "/b"), "edited after the pass");
  // A backup that is gone leaves its file alone too.
  Fill();
  Journaled(ActionKind::kCopy, "copy a", [&] {
    (void)CopyLineFile(View(left_), View(right_), &rows_, 0, CopyWay::kLeftToRight);
  });
  Journal journal;
  ASSERT_TRUE(journal.Open(start_.path()));
  JournalAction action;
  ASSERT_TRUE(journal.Read(journal.NextToUndo(), &action));
  ASSERT_EQ(action.files.size(), 1u);
  ASSERT_EQ(unlink(action.files[0].backup.c_str()), 0);
  const UndoOutcome lost = Undo();
  ASSERT_EQ(lost.left_alone.size(), 1u);
  EXPECT_NE(lost.left_alone[0].find("its backup " + action.files[0].backup + " is gone"),
            std::string::npos);
  EXPECT_EQ(ReadFile(right_ + "/a"), "new a");
  // A program that kept the old file open writes on into it after the
  // copy, so into its backup (a second link to it): undo names the backup.
  Put(left_ + "/c", "new c", t_ + 100);
  Put(right_ + "/c", "old c", t_);
  Fill();
  const int kept = open((right_ + "/c").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  Journaled(ActionKind::kCopy, "copy c", [&] {
    (void)CopyLineFile(View(left_), View(right_), &rows_, static_cast<std::uint32_t>(Row("c")),
                       CopyWay::kLeftToRight);
  });
  ASSERT_EQ(write(kept, " and more", 9), 9);
  close(kept);
  const UndoOutcome written = Undo();
  ASSERT_EQ(written.left_alone.size(), 1u);
  EXPECT_NE(written.left_alone[0].find(right_ + "/c: its backup "), std::string::npos)
      << written.left_alone[0];
  EXPECT_NE(written.left_alone[0].find(" changed; it was left as it is"), std::string::npos)
      << written.left_alone[0];
  EXPECT_EQ(ReadFile(right_ + "/c"), "new c");
}

TEST_F(UndoTest, APassOfAThousandFilesIsPutBackWhole) {
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "f" + std::to_string(i);
    Put(left_ + "/" + name, "new " + name, t_ + 100);
    Put(right_ + "/" + name, "old " + name, t_);
  }
  Fill();
  const Contents before = Both();
  Journaled(ActionKind::kPass, "All Files >>", [&] {
    PassOutcome outcome;
    (void)BulkCopy(kAllFilesRightCopy, PassRows{View(left_), View(right_), &rows_}, nullptr,
                   &outcome);
    EXPECT_EQ(outcome.copied, 1000u);
  });
  const UndoOutcome undo = Undo();
  EXPECT_EQ(undo.put_back, 1000u);
  EXPECT_EQ(Both(), before);
}

TEST_F(UndoTest, KilledAtAnyCallOfAnUndoEveryFileIsBeforeOrAfter) {
  Put(left_ + "/a", "new a", t_ + 100);
  Put(right_ + "/a", "old a", t_);
  Put(left_ + "/c", "created", t_);
  int n = 1;
  for (n = 1; n < 600; ++n) {
    fs::remove_all(start_.path() + "/Backups");
    fs::remove(Journal::PathIn(start_.path()));
    Put(right_ + "/a", "old a", t_);
    fs::remove(right_ + "/c");
    Fill();
    Journaled(ActionKind::kPass, "copies", [&] {
      (void)CopyLineFile(View(left_), View(right_), &rows_, 0, CopyWay::kLeftToRight);
      (void)CopyLineFile(View(left_), View(right_), &rows_, 1, CopyWay::kLeftToRight);
    });
    const bool killed = KilledAtCall(n, [this] {
      Journal journal;
      if (journal.Open(start_.path())) (void)UndoLast(&journal, false);
    });
    // Each file holds what the pass left or what was there before it.
    const std::string a = ReadFile(right_ + "/a");
    EXPECT_TRUE(a == "old a" || a == "new a") << "killed at call " << n << ": " << a;
    if (fs::exists(right_ + "/c")) {
      EXPECT_EQ(ReadFile(right_ + "/c"), "created") << n;
    }
    // The journal reads back, and a second undo finishes the job.
    Journal journal;
    ASSERT_TRUE(journal.Open(start_.path())) << journal.error();
    JournalAction first;
    EXPECT_TRUE(journal.Read(1, &first)) << n;
    if (!killed) break;
  }
  EXPECT_GT(n, 10);
  EXPECT_LT(n, 600);
  EXPECT_EQ(ReadFile(right_ + "/a"), "old a");
  EXPECT_FALSE(fs::exists(right_ + "/c"));
}

// A pass killed at any call: at the next start each file is old or new, no
// backup is still a second name of a live file, and undo puts back exactly
// the files the killed pass changed (not the action before it), saying it
// was cut short.
TEST_F(UndoTest, APassKilledAtAnyCallIsSettledAtTheNextStartAndUndoneExactly) {
  const char* const kNames[] = {"a", "b", "c"};
  int n = 1;
  for (; n < 2000; ++n) {
    fs::remove_all(start_.path() + "/Backups");
    for (const char* suffix : {"", "-wal", "-shm", ".owners"}) {
      fs::remove(Journal::PathIn(start_.path()) + suffix);
    }
    for (const char* name : kNames) {
      Put(left_ + "/" + name, std::string("new ") + name, t_ + 100);
      Put(right_ + "/" + name, std::string("old ") + name, t_);
    }
    Put(left_ + "/z", "new z", t_ + 100);
    Put(right_ + "/z", "old z", t_);
    Fill();
    // The action before: z copied on its own.
    Journaled(ActionKind::kCopy, "copy z", [&] {
      (void)CopyLineFile(View(left_), View(right_), &rows_, static_cast<std::uint32_t>(Row("z")),
                         CopyWay::kLeftToRight);
    });
    Fill();
    const bool killed = KilledAtCall(n, [this] {
      std::string problem;
      RunJournaled(start_.path(), ActionKind::kPass, "pass", [this] {
        PassOutcome outcome;
        (void)BulkCopy(kAllFilesRightCopy, PassRows{View(left_), View(right_), &rows_}, nullptr,
                       &outcome);
      }, &problem);
    });
    if (!killed) break;
    SCOPED_TRACE("killed at call " + std::to_string(n));
    Journal journal;  // the next start
    ASSERT_TRUE(journal.Open(start_.path())) << journal.error();
    EXPECT_EQ(journal.recovery_problem(), "");
    std::uint32_t changed = 0;
    std::set<ino_t> live;
    for (const char* name : kNames) {
      const std::string bytes = ReadFile(right_ + "/" + name);
      EXPECT_TRUE(bytes == std::string("old ") + name || bytes == std::string("new ") + name)
          << bytes;
      if (bytes[0] == 'n') ++changed;
      struct stat st {};
      ASSERT_EQ(stat((right_ + "/" + name).c_str(), &st), 0);
      live.insert(st.st_ino);
    }
    if (fs::exists(start_.path() + "/Backups")) {
      for (const auto& e : fs::recursive_directory_iterator(start_.path() + "/Backups")) {
        struct stat st {};
        if (!e.is_regular_file() || stat(e.path().c_str(), &st) != 0) continue;
        EXPECT_EQ(live.count(st.st_ino), 0u) << e.path() << " is still a name of a live file";
      }
    }
    const UndoOutcome undo = UndoLast(&journal, false);
    if (changed == 0) {
      EXPECT_EQ(undo.what, "copy z");  // the pass changed nothing: the action before goes
      continue;
    }
    EXPECT_EQ(undo.what, "pass");
    EXPECT_TRUE(undo.interrupted || changed == 3);  // killed once it had finished
    EXPECT_EQ(undo.put_back, changed);
    EXPECT_TRUE(undo.left_alone.empty());
    for (const char* name : kNames) {
      EXPECT_EQ(ReadFile(right_ + "/" + name), std::string("old ") + name);
    }
    EXPECT_EQ(ReadFile(right_ + "/z"), "new z");
  }
  EXPECT_GT(n, 20);
}

TEST_F(UndoTest, AJournalWithATornOrGarbledTailReadsBackWhatIsWhole) {
  const std::string path = Journal::PathIn(start_.path());
  // A program writes ten actions and is killed: its log is not yet folded in.
  const pid_t child = fork();
  if (child == 0) {
    Journal journal;
    if (!journal.Open(start_.path())) _exit(1);
    for (int i = 0; i < 10; ++i) {
      const std::int64_t id = journal.Begin(ActionKind::kCopy, "action " + std::to_string(i));
      JournalFile file;
      file.path = "/x/" + std::to_string(i);
      file.backup = "/b/x";
      file.change = FileChange::kReplaced;
      (void)journal.Record(id, file);
      (void)journal.Finish(id);
    }
    _exit(0);  // no close: the log stays as it is
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string wal = path + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  const auto wal_size = fs::file_size(wal);
  ASSERT_GT(wal_size, 4096u);
  // Torn: the last 100 bytes gone. Garbled: the last 100 bytes overwritten.
  for (const bool garble : {false, true}) {
    SCOPED_TRACE(garble ? "garbled" : "torn");
    const std::string saved_db = ReadFile(path), saved_wal = ReadFile(wal);
    if (garble) {
      std::string bytes = saved_wal;
      for (std::size_t i = bytes.size() - 100; i < bytes.size(); ++i) bytes[i] = '\x5a';
      ASSERT_TRUE(WriteFile(wal, bytes));
    } else {
      ASSERT_EQ(truncate(wal.c_str(), static_cast<off_t>(wal_size - 100)), 0);
    }
    {
      Journal journal;
      ASSERT_TRUE(journal.Open(start_.path())) << journal.error();
      EXPECT_EQ(journal.set_aside(), "");
      JournalAction first;
      ASSERT_TRUE(journal.Read(1, &first));
      EXPECT_EQ(first.what, "action 0");
      ASSERT_EQ(first.files.size(), 1u);
      EXPECT_EQ(first.files[0].path, "/x/0");
      // What is whole reads back; the last record (the tenth action's end),
      // in the damaged frame, does not.
      JournalAction ninth, tenth;
      ASSERT_TRUE(journal.Read(9, &ninth));
      EXPECT_TRUE(ninth.finished);
      ASSERT_TRUE(journal.Read(10, &tenth));
      EXPECT_FALSE(tenth.finished);
      EXPECT_EQ(journal.NextToUndo(), 10);
      // And the journal takes new records.
      EXPECT_NE(journal.Begin(ActionKind::kCopy, "after"), 0);
    }
    ASSERT_TRUE(WriteFile(path, saved_db));
    ASSERT_TRUE(WriteFile(wal, saved_wal));
    fs::remove(path + "-shm");
  }
  // A journal that is no database at all is set aside and a new one begun.
  fs::remove(wal);
  fs::remove(path + "-shm");
  ASSERT_TRUE(WriteFile(path, std::string(8192, 'x')));
  Journal journal;
  ASSERT_TRUE(journal.Open(start_.path())) << journal.error();
  EXPECT_NE(journal.set_aside(), "");
  EXPECT_TRUE(fs::exists(journal.set_aside()));
  EXPECT_EQ(journal.NextToUndo(), 0);
  EXPECT_NE(journal.Begin(ActionKind::kCopy, "new"), 0);
}

}  // namespace
