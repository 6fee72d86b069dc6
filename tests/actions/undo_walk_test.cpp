// Walks back and forth through the journal over one file: passes that each
// copy a newer version over R/x, undone and redone step by step (a fresh
// journal connection each step, as after a restart), a user's edit in
// between, and two programs undoing at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "actions/bulk_passes.h"
#include "actions/journal.h"
#include "actions/undo.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"

namespace {

class UndoWalkTest : public FolderPairTest {
 protected:
  // "All Files >>" of L/x holding bytes (newer than R/x), journaled.
  void Pass(const std::string& bytes) {
    Put(left_ + "/x", bytes, t_ + 100 * ++passes_);
    Fill();
    ASSERT_EQ(Mark(0), " >> ");
    std::string problem;
    RunJournaled(start_.path(), ActionKind::kPass, "pass to " + bytes,
                 [&] {
                   PassOutcome outcome;
                   (void)BulkCopy(kAllFilesRightCopy, PassRows{View(left_), View(right_), &rows_},
                                  nullptr, &outcome);
                   EXPECT_EQ(outcome.copied, 1u);
                 },
                 &problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(ReadFile(x_), bytes);
  }
  UndoOutcome Undo(bool redo) {
    Journal journal;  // a fresh connection each step, as after a restart
    EXPECT_TRUE(journal.Open(start_.path())) << journal.error();
    const UndoOutcome outcome = UndoLast(&journal, redo);
    EXPECT_EQ(outcome.journal_problem, "");
    EXPECT_EQ(MarkArea(), 0);
    return outcome;
  }
  const std::string x_ = right_ + "/x";
  int passes_ = 0;
};

enum class Op { kPass, kEdit, kUndo, kRedo, kNothing, kNothingToRedo };

struct Step {
  Op op;
  // kPass: L/x's new bytes; kEdit: the user's bytes; else R/x's bytes after.
  const char* bytes;
  bool left_alone = false;  // the undo or redo leaves R/x alone and names it
};

struct Walk {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(UndoWalkTest, UndoAndRedoWalkThroughTheVersionsOfAFile) {
  const Walk walks[] = {
      {"two passes",
       {{Op::kPass, "v2"},
        {Op::kPass, "v3"},
        {Op::kUndo, "v2"},
        {Op::kUndo, "v1"},
        {Op::kNothing, "v1"},
        {Op::kRedo, "v2"},
        {Op::kRedo, "v3"},
        {Op::kNothingToRedo, "v3"},
        {Op::kUndo, "v2"}}},
      {"three passes",
       {{Op::kPass, "v2"},
        {Op::kPass, "v3"},
        {Op::kPass, "v4"},
        {Op::kUndo, "v3"},
        {Op::kUndo, "v2"},
        {Op::kUndo, "v1"},
        {Op::kRedo, "v2"},
        {Op::kRedo, "v3"},
        {Op::kRedo, "v4"},
        {Op::kNothingToRedo, "v4"}}},
      {"undo and redo in turn",
       {{Op::kPass, "v2"},
        {Op::kPass, "v3"},
        {Op::kUndo, "v2"},
        {Op::kRedo, "v3"},
        {Op::kUndo, "v2"},
        {Op::kUndo, "v1"},
        {Op::kRedo, "v2"}}},
      {"an edit after the passes",
       {{Op::kPass, "v2"},
        {Op::kPass, "v3"},
        {Op::kEdit, "mine"},
        {Op::kUndo, "mine", true}}},
      {"an edit between two undos",
       {{Op::kPass, "v2"},
        {Op::kPass, "v3"},
        {Op::kUndo, "v2"},
        {Op::kEdit, "mine"},
        {Op::kUndo, "mine", true}}},
      {"an edit before a redo",
       {{Op::kPass, "v2"},
        {Op::kUndo, "v1"},
        {Op::kEdit, "mine"},
        {Op::kRedo, "mine", true}}},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    for (const char* end : {"", "-wal", "-shm"}) {
      std::remove((Journal::PathIn(start_.path()) + end).c_str());
    }
    passes_ = 0;
    Put(x_, "v1", t_);
    int at = 0;
    for (const Step& step : walk.steps) {
      SCOPED_TRACE("step " + std::to_string(++at));
      switch (step.op) {
        case Op::kPass:
          Pass(step.bytes);
          break;
        case Op::kEdit:
          Put(x_, step.bytes, t_ + 5000 + at);
          break;
        case Op::kNothing:
        case Op::kNothingToRedo: {
          const UndoOutcome none = Undo(step.op == Op::kNothingToRedo);
          EXPECT_EQ(none.action, 0);
          EXPECT_EQ(none.put_back, 0u);
          break;
        }
        case Op::kUndo:
        case Op::kRedo: {
          const UndoOutcome undo = Undo(step.op == Op::kRedo);
          EXPECT_NE(undo.action, 0);
          if (step.left_alone) {
            EXPECT_EQ(undo.put_back, 0u);
            ASSERT_EQ(undo.left_alone.size(), 1u);
            EXPECT_EQ(undo.left_alone[0].rfind(x_ + ": ", 0), 0u) << undo.left_alone[0];
          } else {
            EXPECT_EQ(undo.put_back, 1u);
            EXPECT_TRUE(undo.left_alone.empty()) << undo.left_alone.front();
          }
          break;
        }
      }
      EXPECT_EQ(ReadFile(x_), step.bytes);
    }
  }
}

// Two programs undo at once: each takes an action of its own, and together
// they put both back.
TEST_F(UndoWalkTest, TwoProgramsUndoingAtOncePutBackEachActionOnce) {
  Put(x_, "v1", t_);
  Pass("v2");
  Pass("v3");
  std::fflush(nullptr);
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Journal journal;
      if (!journal.Open(start_.path())) _exit(100);
      const UndoOutcome undo = UndoLast(&journal, false);
      // Its files put back, and how many were left alone, as its exit status.
      _exit(static_cast<int>(undo.put_back * 10 + undo.left_alone.size()));
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10) << "each program puts back one file, leaving none alone";
  }
  EXPECT_EQ(ReadFile(x_), "v1");
  Journal journal;
  ASSERT_TRUE(journal.Open(start_.path())) << journal.error();
  for (const std::int64_t pass : {1, 2}) {
    JournalAction action;
    ASSERT_TRUE(journal.Read(pass, &action));
    EXPECT_EQ(action.kind, ActionKind::kPass);
    EXPECT_NE(action.undone_by, 0) << action.what;
  }
  EXPECT_EQ(journal.NextToUndo(), 0);
}

}  // namespace
