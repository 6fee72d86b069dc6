// The window's double click and "Compare" commands, with fake programs in
// place of the comparer and the desktop's opener.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "actions/process_runner.h"
#include "app/vantoro_dlg.h"
#include "platform/ui/scripted_prompts.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/error_state.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "support/fake_programs.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

using Args = std::vector<std::string>;

// Every test gets fake xdg-open and diff programs, a private TEMP folder and an opened window. The
// diff fake prints its third and fourth arguments, which in the call "-s -u L R" are the two
// paths, so a report's text shows which pair was compared.
class ViewingCommandsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // only_fakes_ is read here, so a derived fixture must set it in its constructor, which gtest
    // runs before SetUp.
    fakes_ = std::make_unique<FakePrograms>(only_fakes_);
    fakes_->Add("xdg-open");
    fakes_->Add("diff", "printf 'report of %s and %s\\n' \"$3\" \"$4\"");
    Open();
    // The window's start reads a history file that is not there; that is no
    // part of the boxes here.
    ResetErrorState();
    (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  }
  void TearDown() override {
    // Waits up to 15 s for the window to stop watching the programs it started, so the checks
    // after it see finished runs and no leftover children.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
    EXPECT_TRUE(AllStartedProgramsEnded());
    EXPECT_TRUE(NoChildLeft());
    fakes_.reset();
    WindowFixture::TearDown();
  }
  // Selects the row of the name (left or right) in both lists.
  int Select(const std::string& name) {
    // The left and right name lists are indexed in step, one entry per row. A name may match
    // either column, so a one-sided row is found by the name it has, and the row is selected
    // through the left list.
    for (std::size_t i = 0; i < dialog_.LeftNames().size(); ++i) {
      if (dialog_.LeftNames()[i] == name || dialog_.RightNames()[i] == name) {
        SelectRow(dialog_.LeftList(), static_cast<int>(i));
        return static_cast<int>(i);
      }
    }
    // A missing name fails the test but still returns -1, so the caller goes on.
    ADD_FAILURE() << "no row for " << name;
    return -1;
  }
  std::string LastBox() const {
    // "<no box>" stands for no box shown, so a test can compare it like any box text.
    return prompts_.boxes().empty()
               ? "<no box>"
               : QString::fromStdU16String(prompts_.boxes().back().text).toStdString();
  }

  bool only_fakes_ = false;
  TempDir temp_;
  // Declared after temp_, so the folder exists before TEMP points at it.
  ScopedEnv temp_env_{"TEMP", temp_.path().c_str()};
  std::unique_ptr<FakePrograms> fakes_;
};

TEST_F(ViewingCommandsTest, CompareReportsOnTheRowsExactCopiesInTheViewer) {
  // The names have double spaces, both kinds of quote, a non-ASCII UTF-8 letter, a leading dash
  // and a shell substitution, and each must still reach diff as one exact argument.
  const std::vector<std::string> names = {"a b  c.txt",         "it's.txt",  "say \"hi\".txt",
                                          "Canci\xc3\xb3n.txt", "-dash.txt", "$(x).txt",
                                          "it's \"both\".txt"};
  for (const std::string& name : names) {
    ASSERT_TRUE(WriteFile(left() + "/" + name, "left\n"));
    ASSERT_TRUE(WriteFile(right() + "/" + name, "right\n"));
  }
  Fill();
  for (const std::string& name : names) {
    // Cleared before each compare, so Args holds only this compare's opening of its report.
    fakes_->Forget("xdg-open");
    Select(name);
    Run(kIdCompare, Notify::kClicked);
    EXPECT_EQ(LastBox(), "<no box>") << name;
    EXPECT_EQ(fakes_->Args("diff"), (Args{"-s", "-u", left() + "/" + name, right() + "/" + name}));
    const Args viewed = fakes_->Args("xdg-open");
    ASSERT_EQ(viewed.size(), 1u) << name;
    // The viewed file holds the fake diff's output, so its text shows that this pair's report is
    // what was opened.
    EXPECT_EQ(ReadFile(viewed[0]),
              "report of " + left() + "/" + name + " and " + right() + "/" + name + "\n");
    EXPECT_EQ(MarkArea(), 0);
  }
}

TEST_F(ViewingCommandsTest, CompareWithoutARowOrWithACopyMissingShowsTheErrorBox) {
  ASSERT_TRUE(WriteFile(left() + "/left.txt", "x"));
  ASSERT_TRUE(WriteFile(right() + "/right.txt", "x"));
  Fill();
  Run(kIdCompare, Notify::kClicked);  // nothing selected: no name
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(LastBox(), "Error BADINPUTDATA");
  EXPECT_EQ(prompts_.boxes().back().kind, kBoxStop);
  Select("left.txt");  // " ++ "
  Run(kIdCompare, Notify::kClicked);
  // left.txt exists only on the left, so the copy named as missing is the right one: the right
  // folder joined to the left name.
  EXPECT_EQ(LastBox(), "Error File Not Found: " + right() + "/left.txt");
  Select("right.txt");  // " XX ": its name comes from the right column
  Run(kIdCompare, Notify::kClicked);
  EXPECT_EQ(LastBox(), "Error File Not Found: " + left() + "/right.txt");
  // Three failed compares gave three boxes, and diff was never started for any of them.
  EXPECT_EQ(prompts_.boxes().size(), 3u);
  EXPECT_EQ(fakes_->Runs("diff"), 0);
  EXPECT_EQ(MarkArea(), 0);
}

TEST_F(ViewingCommandsTest, ACompareThatNeverEndsIsStoppedWithABox) {
  ASSERT_TRUE(WriteFile(left() + "/x.txt", "l"));
  ASSERT_TRUE(WriteFile(right() + "/x.txt", "r"));
  // Adding diff again gives it a script that sleeps 30 s, far past the limit set below.
  fakes_->Add("diff", "exec sleep 30");
  Fill();
  Select("x.txt");
  // A limit of 1000 is reported in the box as "1 s". The old limit is restored right after the one
  // Run.
  const std::uint32_t limit = SetCaptureLimit(1000);
  Run(kIdCompare, Notify::kClicked);
  SetCaptureLimit(limit);
  EXPECT_EQ(LastBox(), "Error DEVICETIMEOUT: diff did not end within 1 s and was stopped");
  // With no report made, nothing is handed to the opener.
  EXPECT_EQ(fakes_->Runs("xdg-open"), 0);
}

TEST_F(ViewingCommandsTest, ADoubleClickOpensThatSidesExactFile) {
  const std::string name = "Canci\xc3\xb3n de -x.txt";  // shown folded as "Cancion"
  ASSERT_TRUE(WriteFile(left() + "/" + name, "l"));
  ASSERT_TRUE(WriteFile(right() + "/" + name, "r"));
  ASSERT_TRUE(WriteFile(right() + "/only right.txt", "r"));
  ASSERT_TRUE(WriteFile(left() + "/it's \"both\".txt", "l"));
  Fill();
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  QTreeView* list = dialog_.LeftList();
  const QRect rect = list->visualRect(list->model()->index(Select(name), 0));
  // A double click arrives after the press of its first click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  // The left list's double click opens the left copy's full path, not the folded name the row
  // shows.
  EXPECT_EQ(fakes_->Args("xdg-open"), (Args{left() + "/" + name}));
  ASSERT_TRUE(AllStartedProgramsEnded());
  EXPECT_EQ(fakes_->Runs("xdg-open"), 1);  // one double click, one start
  fakes_->Forget("xdg-open");
  Select(name);
  // Dispatch sends the double click straight to the right list, with no mouse, and the right copy
  // is opened.
  dialog_.Dispatch(kIdRightList, Notify::kDoubleClick);
  EXPECT_EQ(fakes_->Args("xdg-open"), (Args{right() + "/" + name}));
  fakes_->Forget("xdg-open");
  Select("only right.txt");  // the left line is empty: nothing to open
  dialog_.Dispatch(kIdLeftList, Notify::kDoubleClick);
  dialog_.Dispatch(kIdRightList, Notify::kDoubleClick);
  EXPECT_EQ(fakes_->Args("xdg-open"), (Args{right() + "/only right.txt"}));
  // Of the two double clicks, only the right one started the opener.
  EXPECT_EQ(fakes_->Runs("xdg-open"), 1);
  fakes_->Forget("xdg-open");
  Select("it's \"both\".txt");  // no pair of quotes encloses it
  dialog_.Dispatch(kIdLeftList, Notify::kDoubleClick);
  EXPECT_EQ(fakes_->Args("xdg-open"), (Args{left() + "/it's \"both\".txt"}));
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_EQ(MarkArea(), 0);
}

class WithoutOpenerTest : public ViewingCommandsTest {
 protected:
  WithoutOpenerTest() { only_fakes_ = true; }
};

TEST_F(WithoutOpenerTest, AnOpenerThatCannotStartIsReportedAndSoIsAFileWithoutType) {
  // Removing the fake xdg-open leaves no opener to start.
  ASSERT_EQ(unlink((fakes_->folder() + "/xdg-open").c_str()), 0);
  ASSERT_TRUE(WriteFile(left() + "/notes.txt", "x"));
  ASSERT_TRUE(WriteFile(left() + "/README", "x"));
  Fill();
  Select("README");
  dialog_.Dispatch(kIdLeftList, Notify::kDoubleClick);
  // The file with no extension gets a box about its type, not about the missing opener.
  EXPECT_EQ(LastBox(),
            "No program is set to open README: it has no extension that tells its type.");
  Select("notes.txt");
  dialog_.Dispatch(kIdLeftList, Notify::kDoubleClick);
  // A typed file does get as far as starting xdg-open, and the failed start is reported as a
  // missing file.
  EXPECT_EQ(LastBox(), "Error File Not Found: xdg-open");
  EXPECT_EQ(MarkArea(), 0);
}

}  // namespace
