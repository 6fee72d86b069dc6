#include "actions/worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "actions/bulk_passes.h"
#include "actions/process_runner.h"
#include "runtime/memory/string_area.h"
#include "support/call_gate.h"
#include "support/fake_programs.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

// Work on the rows of two folders, run by a worker while this thread shows
// the rows: replaced rows come back through the hand-back hook.
class WorkerTest : public FolderPairTest {
 protected:
  void SetUp() override {
    FolderPairTest::SetUp();
    rows_.hand_back = [](void* self, std::uint32_t index, const Row& row) {
      auto* t = static_cast<WorkerTest*>(self);
      const std::lock_guard<std::mutex> hold(t->lock_);
      t->handed_.emplace_back(index, row);
    };
    rows_.hand_back_context = this;
  }
  // Runs body on the worker and waits for it; the finished callback's status and log.
  void RunAndWait(std::function<void()> body) {
    ASSERT_TRUE(worker_.Start(std::move(body), [this](StatusWord status, const std::string& log) {
      runtime_status_ = status;
      log_ = log;
    }));
    worker_.Join();
  }
  std::vector<std::string> NamesIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  Worker worker_;
  std::mutex lock_;
  std::vector<std::pair<std::uint32_t, Row>> handed_;
  StatusWord runtime_status_ = kFailure;
  std::string log_;
};

TEST_F(WorkerTest, APassStopsInsideAFileAtACancelAndHandsBackWhatItDid) {
  const std::string big(13u << 20, 'B');
  Put(left_ + "/a", "new a", t_ + 100);
  Put(right_ + "/a", "old a", t_);
  Put(left_ + "/big", big, t_ + 100);
  Put(right_ + "/big", "old big", t_);
  Put(left_ + "/c", "new c", t_ + 100);
  Put(right_ + "/c", "old c", t_);
  Fill();
  ASSERT_EQ(rows_.Count(), 3u);
  PassOutcome counted{};
  EXPECT_EQ(
      BulkCopy(kAllFilesRightCount, PassRows{View(left_), View(right_), &rows_}, nullptr, &counted),
      3u);
  // The copies' bytes: their backups, second links, move none.
  EXPECT_EQ(counted.bytes, 5u + big.size() + 5);
  PassOutcome outcome{};
  {
    // The user cancels once the big file's copy is some steps in (its
    // second step is being written behind).
    ScopedFaults faults([this](const InjectedCall& c) {
      if (std::strcmp(c.call, "sync_file_range") == 0) worker_.Cancel();
      return 0;
    });
    RunAndWait([&] {
      (void)BulkCopy(kAllFilesRightCopy, PassRows{View(left_), View(right_), &rows_}, nullptr,
                     &outcome);
      // The work's edge writes the worker's log, as the window's work does.
      if (!outcome.failures.empty()) (void)ReportProblem(outcome.failures.back());
      EXPECT_EQ(MarkArea(), 0);  // the worker's own area
    });
  }
  EXPECT_EQ(runtime_status_, kOk);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.copied, 1u);
  EXPECT_EQ(outcome.failed, 1u);
  EXPECT_EQ(outcome.not_reached, 1u);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].status, kErrUserCanceled);
  EXPECT_EQ(ProblemLine(outcome.failures[0]),
            right_ + "/big: is as it was: the copy was cancelled before it was whole");
  EXPECT_EQ(log_, ProblemLine(outcome.failures[0]));  // the worker's log, handed back
  EXPECT_EQ(Detail(), "");                      // this thread's is its own
  // The big file is as it was, its backup whole, nothing half-made is left.
  EXPECT_EQ(ReadFile(right_ + "/a"), "new a");
  EXPECT_EQ(ReadFile(right_ + "/big"), "old big");
  // Its backup was a second link to it: with the file left as it was, that
  // name is gone again.
  EXPECT_FALSE(fs::exists(Backup(right_, "big")));
  EXPECT_EQ(ReadFile(right_ + "/c"), "old c");
  EXPECT_EQ(NamesIn(right_), (std::vector<std::string>{"a", "big", "c"}));
  EXPECT_GT(worker_.Bytes(), 4u << 20);
  EXPECT_LT(worker_.Bytes(), big.size());
  // Only the copied row came back, rebuilt; this thread's rows are untouched.
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].first, 0u);
  EXPECT_EQ(handed_[0].second.marker, kMarkerEqual);
  EXPECT_EQ(Mark(0), " >> ");
}

TEST_F(WorkerTest, TheComparerStopsAtACancel) {
  FakePrograms fakes;
  fakes.Add("sleeper", "exec sleep 30");
  StatusWord status = kOk;
  // The runner's first look at the running program waits until the user
  // has cancelled: the cancel lands while the work runs, after its start.
  CallGate look("poll");
  ASSERT_TRUE(worker_.Start([&] { status = RunCaptured(Lit("sleeper"), nullptr, nullptr); },
                            [this](StatusWord runtime, const std::string& log) {
                              runtime_status_ = runtime;
                              log_ = log;
                            }));
  ASSERT_TRUE(look.WaitHeld());
  worker_.Cancel();
  look.Open();
  worker_.Join();
  EXPECT_EQ(runtime_status_, kOk);
  EXPECT_EQ(status, kErrUserCanceled);
  // The cancel was heard at the look after it: the program was stopped,
  // not waited for.
  EXPECT_EQ(look.Passed(), 1);
  EXPECT_EQ(log_, "sleeper was stopped: the work was cancelled");
  EXPECT_EQ(ReapStartedPrograms(), 0);
}

TEST_F(WorkerTest, OnePieceOfWorkAtATime) {
  std::mutex gate;
  gate.lock();
  ASSERT_TRUE(worker_.Start([&] { const std::lock_guard<std::mutex> wait(gate); }, {}));
  EXPECT_TRUE(worker_.NotYetJoined());
  EXPECT_FALSE(worker_.Start([] {}, {}));
  gate.unlock();
  worker_.Join();
  EXPECT_FALSE(worker_.NotYetJoined());
  bool ran = false;
  ASSERT_TRUE(worker_.Start([&] { ran = true; }, {}));
  worker_.Join();
  EXPECT_TRUE(ran);
}

}  // namespace
