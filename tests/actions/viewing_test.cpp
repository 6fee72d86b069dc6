/*
 * Tests the viewing actions: how a path becomes one command word, how the comparer and the viewer
 * are started, and how failures are named in the detail log. Each test puts fake diff and xdg-open
 * programs first, points TEMP at a folder of its own, and afterwards checks that no descriptor,
 * started program or child outlived it. Most calls are bracketed by MarkArea so the string area
 * must end where it began. The fake diff prints its argument count, so a report reading "REPORT 4"
 * shows diff got exactly four arguments.
 */
#include "actions/viewing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/process_runner.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "support/fake_programs.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// Names a file may have on this platform, each to reach a program unchanged.
const std::vector<std::string> kAwkwardNames = {
    "plain.txt",          "two  blanks and more.txt",
    "it's.txt",           "say \"hi\".txt",
    "Canci\xc3\xb3n.txt", "-leading dash.txt",
    "$(touch x).txt",     "line\nbreak.txt",
    "100%TEMP%.txt",      " edges .txt ",
    "star*and?.txt",      "it's \"quoted\".txt",
};

// No pair of quotes can enclose a name holding both kinds.
bool HoldsBothQuotes(const std::string& name) {
  // Such names are refused by FileArgument (see the last check of the first test), so the word
  // round trip skips them.
  return name.find('\'') != std::string::npos && name.find('"') != std::string::npos;
}

// Fake comparer and viewer first on PATH, reports in a folder of the test's.
class ViewingTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // Counted before the fakes exist, so TearDown drops the fakes before it compares.
    descriptors_ = OpenDescriptorCount();
    // Takes only_fakes_ at construction; a derived fixture's constructor runs before SetUp, so
    // OnlyFakesTest's setting is already in place.
    fakes_ = std::make_unique<FakePrograms>(only_fakes_);
    fakes_->Add("xdg-open");
    // "$#" is the argument count, so the report shows how many arguments diff received.
    fakes_->Add("diff", "printf 'REPORT %s\\n' \"$#\"");
  }
  void TearDown() override {
    fakes_.reset();
    EXPECT_EQ(OpenDescriptorCount(), descriptors_) << "a descriptor was left open";
    EXPECT_TRUE(AllStartedProgramsEnded());
    EXPECT_TRUE(NoChildLeft()) << "a child was left behind";
    RuntimeTest::TearDown();
  }
  // Tests delete this variable between cases so each check sees only the newest message.
  std::string Detail() const { return Text(GetVariable(kGroupMessages, kItemDetailLog)); }
  // Puts a file in both folders under the name.
  void PutBoth(const std::string& name) {
    ASSERT_TRUE(WriteFile(left_ / name, "left\n"));
    ASSERT_TRUE(WriteFile(right_ / name, "right\n"));
  }

  bool only_fakes_ = false;
  std::unique_ptr<FakePrograms> fakes_;
  TempDir left_, right_, temp_;
  // Members initialize in declaration order, so temp_ already has its path here; reports then land
  // under temp_ for the fixture's lifetime.
  ScopedEnv temp_env_{"TEMP", temp_.path().c_str()};
  int descriptors_ = 0;
};

TEST_F(ViewingTest, AFileArgumentIsOneWordThatGivesThePathBack) {
  // Blanks and single quotes get double quotes, a double quote gets single quotes, and a relative
  // name starting with "-" gets "./" in front.
  struct Case {
    std::string path;
    std::string word;
  } cases[] = {
      {"/a/b c.txt", "\"/a/b c.txt\""},
      {"/a/it's", "\"/a/it's\""},
      {"/a/say \"hi\"", "'/a/say \"hi\"'"},
      {"-x.txt", "\"./-x.txt\""},  // never taken for an option
      {"/a/-x.txt", "\"/a/-x.txt\""},
  };
  for (const Case& c : cases) {
    const AreaMark mark = MarkArea();
    const StrDesc word = FileArgument(View(c.path));
    // The word must be the only string added since the mark; the release below then frees it.
    EXPECT_TRUE(OneNewString(mark, word));
    EXPECT_EQ(Text(word), c.word) << c.path;
    ReleaseArea(mark);
  }
  for (const std::string& name : kAwkwardNames) {
    if (HoldsBothQuotes(name)) continue;  // handed over as an exact word instead
    const std::string path = left_ / name;
    const AreaMark mark = MarkArea();
    const StrDesc word = FileArgument(View(path));
    EXPECT_TRUE(OneNewString(mark, word));
    const std::string command = "program " + Text(word) + " next";
    // Embedding the word between two others and splitting the line again proves it stays one word
    // that gives back the exact path, newline and "$(...)" included.
    WordCursor cursor{View(command)};
    StrDesc w;
    Args words;
    while (NextCommandWord(&cursor, &w)) words.push_back(Text(w));
    EXPECT_EQ(words, (Args{"program", path, "next"})) << name;
    ReleaseArea(mark);
  }
  const AreaMark mark = MarkArea();
  // A path holding both quote kinds fails with bad input data instead of producing a word.
  EXPECT_TRUE(FailedWith(mark, FileArgument(Lit("/a/both ' and \"")), kErrBadInputData));
}

TEST_F(ViewingTest, TheComparerGetsBothExactPathsAndTheViewerItsReport) {
  for (const std::string& name : kAwkwardNames) {
    PutBoth(name);
    // Clears what xdg-open received before, so each name sees exactly one viewer run.
    fakes_->Forget("xdg-open");
    const AreaMark mark = MarkArea();
    EXPECT_EQ(CompareSelectedLine(View(left_.path()), View(right_.path()), View(name)), kOk)
        << name << ": " << Detail();
    EXPECT_EQ(MarkArea(), mark);
    EXPECT_EQ(fakes_->Args("diff"), (Args{"-s", "-u", left_ / name, right_ / name})) << name;
    const Args viewed = fakes_->Args("xdg-open");
    ASSERT_EQ(viewed.size(), 1u) << name;
    // rfind(prefix, 0) == 0 is a starts-with test: the report was written under TEMP.
    EXPECT_EQ(viewed[0].rfind(temp_.path() + "/", 0), 0u);
    EXPECT_EQ(ReadFile(viewed[0]), "REPORT 4\n");
  }
  // Paths that start with "-" are no options, whether quoted in the command
  // text or handed over as exact words; the files keep their order.
  EXPECT_EQ(CompareFiles(Lit("-a"), Lit("-b")), kOk);
  // Only names starting with "-" get "./"; "a b" below reaches diff unchanged.
  EXPECT_EQ(fakes_->Args("diff"), (Args{"-s", "-u", "./-a", "./-b"}));
  EXPECT_EQ(CompareFiles(Lit("-it's \"a\""), Lit("-b")), kOk);
  EXPECT_EQ(fakes_->Args("diff"), (Args{"-s", "-u", "./-it's \"a\"", "./-b"}));
  EXPECT_EQ(CompareFiles(Lit("a b"), Lit("-it's \"b\"")), kOk);
  EXPECT_EQ(fakes_->Args("diff"), (Args{"-s", "-u", "a b", "./-it's \"b\""}));
}

TEST_F(ViewingTest, EveryFileUnderAFolderWithBothQuotesReachesItsProgram) {
  // The reports land in such a folder too, so the viewer gets one as well.
  const std::string folder = temp_ / "it's \"both\"";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Moves TEMP into the quoted folder for this test only, so the report path also holds both
  // quotes.
  ScopedEnv report_folder("TEMP", folder.c_str());
  ASSERT_TRUE(WriteFile(folder + "/x.txt", "x"));
  ASSERT_TRUE(WriteFile(right_ / "x.txt", "y"));
  const AreaMark mark = MarkArea();
  EXPECT_EQ(CompareSelectedLine(View(folder), View(right_.path()), Lit("x.txt")), kOk) << Detail();
  EXPECT_EQ(fakes_->Args("diff"), (Args{"-s", "-u", folder + "/x.txt", right_ / "x.txt"}));
  const Args viewed = fakes_->Args("xdg-open");
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_EQ(viewed[0].rfind(folder + "/", 0), 0u);
  EXPECT_EQ(ReadFile(viewed[0]), "REPORT 4\n");
  fakes_->Forget("xdg-open");
  EXPECT_EQ(OpenWithAssociated(View(folder + "/x.txt"), kStartNoWait), kOk);
  EXPECT_EQ(fakes_->Args("xdg-open"), (Args{folder + "/x.txt"}));
  EXPECT_EQ(MarkArea(), mark);
  // A success leaves the detail log empty.
  EXPECT_EQ(Detail(), "");
}

TEST_F(ViewingTest, AFileThatNoProgramCanBeGivenIsNamedAndNothingRuns) {
  // The explicit length 10 keeps the NUL and the "y.txt" after it inside the string.
  const std::string with_nul("/a/x\0y.txt", 10);
  const AreaMark mark = MarkArea();
  EXPECT_EQ(CompareFiles(View(with_nul), Lit("/a/b.txt")), kErrBadInputData);
  // Whichever argument holds the NUL, that path is what the detail names.
  EXPECT_EQ(Detail(), with_nul);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  EXPECT_EQ(CompareFiles(Lit("/a/it's \"b\".txt"), View(with_nul)), kErrBadInputData);
  EXPECT_EQ(Detail(), with_nul);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  EXPECT_EQ(OpenWithAssociated(View(with_nul), kStartNoWait), kErrBadInputData);
  EXPECT_EQ(Detail(), with_nul);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  EXPECT_EQ(ViewFile(kViewerText, View(with_nul)), kErrBadInputData);
  EXPECT_EQ(Detail(), with_nul);
  EXPECT_EQ(MarkArea(), mark);
  // The bad path is refused before any program is started.
  EXPECT_EQ(fakes_->Runs("diff"), 0);
  EXPECT_EQ(fakes_->Runs("xdg-open"), 0);
}

TEST_F(ViewingTest, AnEmptyNameOrAMissingCopyIsRefusedBeforeAnythingRuns) {
  PutBoth("both.txt");
  ASSERT_TRUE(WriteFile(left_ / "left only", "x"));
  ASSERT_TRUE(WriteFile(right_ / "right only", "x"));
  ASSERT_EQ(mkdir((right_ / "folder").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(left_ / "folder", "x"));
  // Were "a*" taken as a pattern it would match "ab"; the missing-file result shows it is taken
  // literally.
  ASSERT_TRUE(WriteFile(left_ / "a*", "x"));  // the right holds "ab": no wildcard matches it
  ASSERT_TRUE(WriteFile(right_ / "ab", "x"));
  struct Case {
    std::string name;
    StatusWord status;
    std::string detail;
  } cases[] = {
      {"", kErrBadInputData, ""},
      {"left only", kErrFileNotFound, right_ / "left only"},
      {"right only", kErrFileNotFound, left_ / "right only"},
      {"folder", kErrFileNotFound, right_ / "folder"},
      {"a*", kErrFileNotFound, right_ / "a*"},
      {" both.txt", kErrFileNotFound, left_ / " both.txt"},  // blanks belong to the name
  };
  for (const Case& c : cases) {
    (void)DeleteVariable(kGroupMessages, kItemDetailLog);
    const AreaMark mark = MarkArea();
    EXPECT_EQ(CompareSelectedLine(View(left_.path()), View(right_.path()), View(c.name)), c.status)
        << c.name;
    EXPECT_EQ(MarkArea(), mark);
    EXPECT_EQ(Detail(), c.detail) << c.name;
  }
  EXPECT_EQ(fakes_->Runs("diff"), 0);
  EXPECT_EQ(fakes_->Runs("xdg-open"), 0);
}

TEST_F(ViewingTest, AComparerThatNeverEndsIsStoppedAndSaysSo) {
  PutBoth("x.txt");
  fakes_->Add("diff", "exec sleep 30");
  // The 1000 reappears in the message as "1 s"; the old limit is restored before the checks.
  const std::uint32_t limit = SetCaptureLimit(1000);
  EXPECT_EQ(CompareSelectedLine(View(left_.path()), View(right_.path()), Lit("x.txt")),
            kRunTimedOut);
  SetCaptureLimit(limit);
  EXPECT_EQ(Detail(), "diff did not end within 1 s and was stopped");
  // A comparer that timed out starts no viewer.
  EXPECT_EQ(fakes_->Runs("xdg-open"), 0);
}

class OnlyFakesTest : public ViewingTest {
 protected:
  // Runs before ViewingTest::SetUp, so the fakes are made with only_fakes_ set.
  OnlyFakesTest() { only_fakes_ = true; }
};

TEST_F(OnlyFakesTest, AProgramThatCannotStartIsReportedWithItsName) {
  PutBoth("x.txt");
  // With the diff fake deleted, the start fails and the detail is just the program's name.
  ASSERT_EQ(unlink((fakes_->folder() + "/diff").c_str()), 0);
  EXPECT_EQ(CompareFiles(View(left_ / "x.txt"), View(right_ / "x.txt")), kRunStartFailed);
  EXPECT_EQ(Detail(), "diff");
  // diff works again, so the same comparison now fails at the viewer, naming xdg-open.
  fakes_->Add("diff", "printf same");
  ASSERT_EQ(unlink((fakes_->folder() + "/xdg-open").c_str()), 0);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  EXPECT_EQ(CompareFiles(View(left_ / "x.txt"), View(right_ / "x.txt")), kRunStartFailed);
  EXPECT_EQ(Detail(), "xdg-open");
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  EXPECT_EQ(OpenWithAssociated(View(left_ / "x.txt"), kStartNoWait), kRunStartFailed);
  EXPECT_EQ(Detail(), "xdg-open");
  // A file without a program for its type stays silent.
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  // A file without an extension gives kNoAssociatedProgram and leaves the detail empty.
  EXPECT_EQ(OpenWithAssociated(View(left_ / "README"), kStartNoWait), kNoAssociatedProgram);
  EXPECT_EQ(Detail(), "");
}

TEST_F(ViewingTest, OpeningHandsTheFileToTheOpenerAsOneWord) {
  struct Case {
    std::string path;
    std::string word;  // what the opener gets
  } cases[] = {
      {left_ / "a b  c.txt", left_ / "a b  c.txt"},
      {left_ / "it's \"x\".pdf", left_ / "it's \"x\".pdf"},
      {left_ / "$(x) -y.txt", left_ / "$(x) -y.txt"},
      {"-it's \"x\".pdf", "./-it's \"x\".pdf"},
  };
  for (const Case& c : cases) {
    fakes_->Forget("xdg-open");
    const AreaMark mark = MarkArea();
    EXPECT_EQ(OpenWithAssociated(View(c.path), kStartNoWait), kOk) << c.path << ": " << Detail();
    EXPECT_EQ(MarkArea(), mark);
    EXPECT_EQ(fakes_->Args("xdg-open"), (Args{c.word})) << c.path;
  }
  // Without an extension nothing is started.
  fakes_->Forget("xdg-open");
  EXPECT_EQ(OpenWithAssociated(View(left_ / "Makefile"), kStartNoWait), kNoAssociatedProgram);
  EXPECT_EQ(ViewFile(kViewerText, Lit("-notes.txt")), kOk);
  EXPECT_EQ(fakes_->Args("xdg-open"), (Args{"./-notes.txt"}));
  // One run only: the ViewFile call; the Makefile call above started nothing.
  EXPECT_EQ(fakes_->Runs("xdg-open"), 1);
}

TEST_F(ViewingTest, ViewersAreTheOpenerOrARegisteredProgram) {
  fakes_->Add("AcroRd32.exe");
  struct Case {
    std::uint16_t n;
    // Viewer 3 yields the fake's full path in double quotes; viewer 2 finds nothing and fails with
    // kFailure, and so does ViewFile with it.
    std::string program;  // empty: the lookup fails
  } cases[] = {
      {kViewerText, "xdg-open"},
      {2, ""},  // not on PATH
      {3, "\"" + fakes_->folder() + "/AcroRd32.exe\""},
  };
  for (const Case& c : cases) {
    const AreaMark mark = MarkArea();
    const StrDesc r = ViewerProgram(c.n);
    if (c.program.empty()) {
      EXPECT_TRUE(FailedWith(mark, r, kFailure)) << c.n;
      EXPECT_EQ(ViewFile(c.n, Lit("/f")), kFailure);
    } else {
      EXPECT_TRUE(OneNewString(mark, r)) << c.n;
      EXPECT_EQ(Text(r), c.program);
    }
    ReleaseArea(mark);
  }
  EXPECT_EQ(ViewFile(3, Lit("/a b")), kOk);
  // The path with a blank reaches the registered viewer as one argument.
  EXPECT_EQ(fakes_->Args("AcroRd32.exe"), (Args{"/a b"}));
}

// The real comparer, with only the viewer a fake.
class RealComparerTest : public ViewingTest {
 protected:
  void SetUp() override {
    ViewingTest::SetUp();
    // Without the fake, "diff" is looked up further along PATH and the real comparer runs.
    ASSERT_EQ(unlink((fakes_->folder() + "/diff").c_str()), 0);
  }
  std::string Report() {
    const Args viewed = fakes_->Args("xdg-open");
    fakes_->Forget("xdg-open");
    // Forgets after reading, so each call returns only the report of the comparison just made.
    return viewed.size() == 1 ? ReadFile(viewed[0]) : "<no report>";
  }
};

TEST_F(RealComparerTest, TheReportListsTheDifferingLinesOrSaysTheFilesAreIdentical) {
  ASSERT_TRUE(WriteFile(left_ / "a b.txt", "same\nold line\nend\n"));
  ASSERT_TRUE(WriteFile(right_ / "a b.txt", "same\nnew line\nend\n"));
  EXPECT_EQ(CompareSelectedLine(View(left_.path()), View(right_.path()), Lit("a b.txt")), kOk);
  const std::string report = Report();  // the comparer quotes names with blanks
  // The real diff quotes names with blanks in its header lines, a tab following the closing quote.
  EXPECT_NE(report.find("--- \"" + left_ / "a b.txt" + "\"\t"), std::string::npos) << report;
  EXPECT_NE(report.find("+++ \"" + right_ / "a b.txt" + "\"\t"), std::string::npos) << report;
  EXPECT_NE(report.find("\n-old line\n+new line\n"), std::string::npos) << report;
  ASSERT_TRUE(WriteFile(right_ / "a b.txt", "same\nold line\nend\n"));
  EXPECT_EQ(CompareSelectedLine(View(left_.path()), View(right_.path()), Lit("a b.txt")), kOk);
  // With "-s", identical files still give a report, naming both files.
  EXPECT_EQ(Report(),
            "Files " + left_ / "a b.txt" + " and " + right_ / "a b.txt" + " are identical\n");
}

}  // namespace
