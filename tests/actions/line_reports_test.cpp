// The line comparison over several rows as one report, the removal of a
// report file the window made (and of nothing else), and a program's output
// as lines for a box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/process_runner.h"
#include "actions/viewing.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "support/fake_programs.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The cases show that escape sequences are dropped whole: colour codes, a title ended by BEL, a
// link ended by ESC backslash, a charset choice, a two-byte ESC 7, and a sequence cut off at the
// end. CR LF and a lone CR both end a line, a final newline adds no empty line, an empty line
// between two others stays, and empty output gives no lines.
TEST(OutputLinesTest, EscapesGoLinesSplitOtherControlsStay) {
  struct Case {
    std::string output;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"50%\r100%\n", {"50%", "100%"}},
      {"\x1b[1;31merror:\x1b[0m bad\tname", {"error: bad\tname"}},  // a tab stays for the box
      {"\x1b]0;a title\x07shown\n", {"shown"}},                     // a window title, ended by BEL
      {"\x1b]8;;file:///x\x1b\\link\x1b]8;;\x1b\\\n", {"link"}},    // ended by ESC backslash
      {"\x1b(Bplain\x1b"
       "7",
       {"plain"}},               // charset; a lone ESC 7
      {"cut \x1b[3", {"cut "}},  // cut off at the end
      {"a\n\nb\n", {"a", "", "b"}},
  };
  // The output is streamed after a failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(OutputLines(c.output), c.lines) << c.output;
}

// RemoveReportFile removes only the file that TakeReportFile recorded. Another file later put
// under the same path, or a link to the recorded file, is left in place, and the call gives false.
TEST(ReportFileTest, OnlyTheVeryFileMadeIsRemoved) {
  TempDir dir;
  const std::string path = dir / "report.txt";
  ASSERT_TRUE(WriteFile(path, "ours"));
  const ReportFile ours = TakeReportFile(path);
  EXPECT_EQ(ours.path, path);
  // Put back by someone else: left alone.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(WriteFile(path, "theirs"));
  EXPECT_FALSE(RemoveReportFile(ours));
  EXPECT_EQ(ReadFile(path), "theirs");
  // A link put there, even to the very file: neither goes.
  const ReportFile second = TakeReportFile(path);
  // The file is moved away and a link to it is put under the old name, so the path now reaches the
  // very file that second recorded, but only through a link.
  ASSERT_EQ(rename(path.c_str(), (dir / "kept.txt").c_str()), 0);
  ASSERT_EQ(symlink((dir / "kept.txt").c_str(), path.c_str()), 0);
  EXPECT_FALSE(RemoveReportFile(second));
  EXPECT_EQ(ReadFile(path), "theirs");
  // Taking a link gives a record with an empty path.
  EXPECT_EQ(TakeReportFile(path).path, "");  // a link is no report
  // The file itself: removed.
  const ReportFile kept = TakeReportFile(dir / "kept.txt");
  EXPECT_TRUE(RemoveReportFile(kept));
  EXPECT_NE(access(kept.path.c_str(), F_OK), 0);
  // A default record names no file: nothing is removed and the answer is false.
  EXPECT_FALSE(RemoveReportFile(ReportFile{}));
}

// The fake diff prints "diff of" and its third argument cut after the last slash, so each section
// of the report shows which name was compared. Reports go to the folder that TEMP names.
class LineReportsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    fakes_ = std::make_unique<FakePrograms>();
    fakes_->Add("diff", "printf 'diff of %s\\n' \"${3##*/}\"");
    ASSERT_EQ(mkdir((dir_ / "l").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "r").c_str(), 0755), 0);
  }
  void TearDown() override {
    // This runs before the fake programs are removed.
    EXPECT_TRUE(NoChildLeft());
    fakes_.reset();
    RuntimeTest::TearDown();
  }
  std::string Left() const { return dir_ / "l"; }
  std::string Right() const { return dir_ / "r"; }

  // temp_ is declared before temp_env_ because members are built in declaration order and
  // temp_env_ reads temp_.path().
  TempDir dir_, temp_;
  ScopedEnv temp_env_{"TEMP", temp_.path().c_str()};
  std::unique_ptr<FakePrograms> fakes_;
};

// A pair with an empty right name compares the same name on both sides. A different right name, as
// in B against b, appears in the heading. A name missing on the right is not compared and is
// listed with its reason, followed by the left_out entries, so diff runs three times. The line
// break in a name is written in the heading as the multibyte character given, while the diff line
// keeps it.
TEST_F(LineReportsTest, EachPairUnderItsHeadingThenWhatWasNotCompared) {
  for (const char* name : {"a", "line\nbreak", "gone", "B"}) {
    ASSERT_TRUE(WriteFile(Left() + "/" + name, "l"));
  }
  for (const char* name : {"a", "line\nbreak", "b"})
    ASSERT_TRUE(WriteFile(Right() + "/" + name, "r"));
  const std::vector<LinePair> pairs = {{"a", ""}, {"line\nbreak", ""}, {"gone", ""}, {"B", "b"}};
  const std::vector<LineLeftOut> left_out = {{"only", "on the right only"}};
  std::string report;
  ASSERT_EQ(CompareLinesReport(View(Left()), View(Right()), pairs, left_out, nullptr, &report),
            kOk);
  EXPECT_EQ(ReadFile(report),
            "==== a ====\ndiff of a\n"
            "\n==== line\xe2\x90\x8a"
            "break ====\ndiff of line\nbreak\n"
            "\n==== B  (right: b) ====\ndiff of B\n"
            "\n==== Not compared ====\n"
            "gone: the right file is not there any more\n"
            "only: on the right only\n");
  EXPECT_EQ(fakes_->Runs("diff"), 3);
  EXPECT_EQ(Text(GetVariable(kGroupMessages, kItemDetailLog)), "");
  EXPECT_EQ(unlink(report.c_str()), 0);
  // MarkArea at 0 shows the comparison left no strings in the area.
  EXPECT_EQ(MarkArea(), 0);
}

// The message joins both streams in the order written, without a final newline. The loop polls at
// most 1000 times, 10 ms apart, so a hung program ends the test after about ten seconds.
TEST_F(LineReportsTest, AWatchedProgramsFailureHoldsWhatItWroteToBothStreams) {
  fakes_->Add("viewer", "echo 'to standard output'; echo 'to standard error' >&2; exit 4");
  WatchedProgram program;
  ASSERT_EQ(StartWatched(View("viewer"), kNoExactWords, &program), kOk);
  int exit_code = 0;
  std::string message;
  WatchState state = WatchState::kRunning;
  for (int i = 0; i < 1000 && state == WatchState::kRunning; ++i) {
    state = CheckWatched(&program, &exit_code, &message);
    if (state == WatchState::kRunning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state, WatchState::kFailed);
  EXPECT_EQ(exit_code, 4);
  EXPECT_EQ(message, "to standard output\nto standard error");
  EXPECT_EQ(MarkArea(), 0);
}

}  // namespace
