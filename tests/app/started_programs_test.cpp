// What the window tells of the programs it starts and what it leaves of
// them: a failing opener, viewer or file manager in one plain line with the
// program's own output in the box's details; the comparison's reports
// removed once their viewer has ended (at the window's exit at the latest);
// Compare over several rows as one report; the About box's data folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/process_runner.h"
#include "app/backups_window.h"
#include "app/row_model.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/error_state.h"
#include "support/fake_programs.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

// Converts a box's UTF-16 text through QString to UTF-8, so it can be compared with the
// std::string expectations below.
std::string Utf8(const std::u16string& text) {
  return QString::fromStdU16String(text).toStdString();
}

// The names in a folder.
std::vector<std::string> NamesIn(const std::string& folder) {
  // Sorted before returning because directory_iterator gives no fixed order; two listings of the
  // same folder then compare equal.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class StartedProgramsTest : public WindowFixture {
 protected:
  // The fake opener is added with no body, and the fake diff prints its third and fourth
  // arguments; this lets the tests read back which two files a report compared.
  void SetUp() override {
    WindowFixture::SetUp();
    fakes_ = std::make_unique<FakePrograms>();
    fakes_->Add("xdg-open");
    fakes_->Add("diff", "printf 'report of %s and %s\\n' \"$3\" \"$4\"");
    Open();
    // Clears the error state and the detail-log variable before each test, so nothing left from an
    // earlier one shows in the boxes checked.
    ResetErrorState();
    (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  }
  void TearDown() override {
    // Waits for the window to stop watching its started programs before the fakes are reset, so no
    // watched program outlives the fake folder.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
    fakes_.reset();
    WindowFixture::TearDown();
  }
  // Selects the rows (left view, both sides show them).
  void Choose(const std::vector<int>& rows) {
    QTreeView* view = dialog_.LeftList();
    // The old selection is cleared first, so the chosen rows are exactly the ones given; each is
    // added with the Rows flag, as Ctrl+click does.
    view->clearSelection();
    for (const int r : rows) {
      view->selectionModel()->select(view->model()->index(r, RowModel::Column(true, kFieldName)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Waits until the watched programs have been seen to end; the last box.
  const ScriptedPrompts::Box* LastBoxOnceWatched() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
    // Returns null when no box has been recorded; otherwise it returns the most recent one.
    return prompts_.boxes().empty() ? nullptr : &prompts_.boxes().back();
  }
  std::string Status() const { return dialog_.StatusText().toStdString(); }
  // A fake viewer that shows its file until the test ends it (a write to
  // its pipe), recording its arguments first.
  std::string HeldViewer() {
    // The FIFO lives in the fakes' folder; the replacement opener blocks reading a line from it,
    // so the viewer stays running until EndHeldViewer writes.
    const std::string pipe = fakes_->folder() + "/viewer.fifo";
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fakes_->Add("xdg-open", "read line < \"$d/viewer.fifo\"");
    return pipe;
  }
  static void EndHeldViewer(const std::string& pipe) {
    const int fd = open(pipe.c_str(), O_WRONLY);  // waits for the viewer to read
    ASSERT_GE(fd, 0);
    // Writes exactly four bytes, "end\n", which gives the blocked read its whole line so the fake
    // viewer can exit.
    ASSERT_EQ(write(fd, "end\n", 4), 4);
    close(fd);
  }

  // temp_ and temp_env_ point TEMP at a fresh folder that NamesIn can list. Members are destroyed
  // in reverse order: fakes_ first, then TEMP is restored, then the folder goes.
  TempDir temp_;
  ScopedEnv temp_env_{"TEMP", temp_.path().c_str()};
  std::unique_ptr<FakePrograms> fakes_;
};

TEST_F(StartedProgramsTest, AFailingOpenerIsOnePlainLineWithItsOutputInTheDetails) {
  struct Case {
    const char* file;
    const char* body;  // the opener's
    std::string line;
    std::string details;
  };
  Put(left() + "/a.odd", t_);
  Put(left() + "/b.txt", t_);
  Put(left() + "/c.txt", t_);
  Fill();
  const std::string tab = "\xe2\x90\x89";  // the control picture of a tab
  // The same c.txt appears in two cases to tell a plain exit status apart from a process killed by
  // a signal.
  const std::vector<Case> cases = {
      // Colours taken out, a tab made visible, CR LF one break.
      {"a.odd",
       "printf '\\033[1;31mxdg-open:\\033[0m no method\\tfor %s\\r\\n\\033]0;title\\007second\\n' "
       "\"${1##*/}\" >&2; exit 3",
       "No program is set to open .odd files.", "xdg-open: no method" + tab + "for a.odd\nsecond"},
      {"b.txt", "echo 'gio: Operation not supported'; exit 4",
       "Could not open b.txt: the program ended with status 4.", "gio: Operation not supported"},
      {"c.txt", "exit 2", "Could not open c.txt: the file is not there any more.", ""},
      {"c.txt", "kill -9 $$", "Could not open c.txt: the program was stopped.", ""},
  };
  // Counts the boxes expected so far; each case must add exactly one.
  std::size_t boxes = 0;
  for (const Case& c : cases) {
    fakes_->Add("xdg-open", c.body);
    // Maps the first letter to a row index ('a' to 0, 'c' to 2), which holds only while the rows
    // are listed by name.
    SelectRow(dialog_.LeftList(), c.file[0] - 'a');
    Run(kIdLeftList, Notify::kDoubleClick);
    const ScriptedPrompts::Box* box = LastBoxOnceWatched();
    ASSERT_EQ(prompts_.boxes().size(), ++boxes) << c.file;
    EXPECT_EQ(Utf8(box->text), c.line);
    EXPECT_EQ(Utf8(box->details), c.details) << c.line;
    EXPECT_EQ(box->kind, kBoxWarning);
    EXPECT_EQ(Status(), c.line);
  }
}

TEST_F(StartedProgramsTest, OpenFolderThatFailsSaysSoInBothWindows) {
  Put(left() + "/a.txt", t_);
  Fill();
  fakes_->Add("xdg-open", "echo \"cannot show $1\" >&2; exit 4");
  SelectRow(dialog_.LeftList(), 0);
  // Queued before the context menu is requested, so it runs once events are processed while the
  // menu is up. It finds the popup, triggers Open Containing Folder and closes the menu.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() == "Open Containing &Folder") action->trigger();
    }
    menu->close();
  });
  QTreeView* view = dialog_.LeftList();
  emit view->customContextMenuRequested(
      view->visualRect(view->model()->index(0, RowModel::Column(true, kFieldName))).center());
  const ScriptedPrompts::Box* box = LastBoxOnceWatched();
  ASSERT_NE(box, nullptr);
  const std::string line =
      "Could not open the folder " + left() + ": the program ended with status 4.";
  EXPECT_EQ(Utf8(box->text), line);
  EXPECT_EQ(Utf8(box->details), "cannot show " + left());
  EXPECT_EQ(Status(), line);

  // The backups window's Open Folder: no program for folders.
  const std::string backups = start_.path() + "/Backups/docs/Backup(12-08-17)";
  std::filesystem::create_directories(backups);
  ASSERT_TRUE(WriteFile(backups + "/report.txt", "x"));
  fakes_->Add("xdg-open", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
  BackupsWindow window(nullptr, start_.path());
  // The backups window lists on its own; this waits until it is idle and shows at least one backup
  // before selecting.
  ASSERT_TRUE(
      QTest::qWaitFor([&window] { return !window.Busy() && !window.Shown().empty(); }, 60000));
  window.SelectBackups({window.Shown().front()});
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() == "&Open Folder") button->click();
  }
  // Two boxes are expected: the main window's failure from above, then the backups window's.
  ASSERT_TRUE(QTest::qWaitFor([this] { return prompts_.boxes().size() == 2; }, 15000));
  const std::string folder_line =
      "Could not open the folder " + backups + ": no program is set to open folders.";
  EXPECT_EQ(Utf8(prompts_.boxes().back().text), folder_line);
  EXPECT_EQ(Utf8(prompts_.boxes().back().details),
            "xdg-open: no method available for opening '" + backups + "'");
  EXPECT_EQ(window.StatusText().toStdString(), folder_line);
}

TEST_F(StartedProgramsTest, TheAboutBoxNamesThePerUserDataFolder) {
  TempDir data;
  ASSERT_EQ(mkdir((data / "made").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((data / "made/vantoro").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((data / "home").c_str(), 0700), 0);
  struct Case {
    // The cases cover an existing folder under XDG_DATA_HOME, an absolute XDG_DATA_HOME with the
    // folder not yet made, a relative XDG_DATA_HOME that falls back to HOME, and both relative,
    // which gives none.
    std::string xdg_data_home;  // "": unset
    std::string home;
    std::string line;
  };
  const std::vector<Case> cases = {
      {data / "made", "/nowhere", "Per-user data folder: " + (data / "made/vantoro")},
      {data / "none", "/nowhere",
       "Per-user data folder: not made yet; vantoro makes " + (data / "none/vantoro") +
           " when it next starts"},
      {"relative", data / "home",
       "Per-user data folder: not made yet; vantoro makes " + (data / "home/.local/share/vantoro") +
           " when it next starts"},
      {"", "relative",
       "Per-user data folder: none (neither XDG_DATA_HOME nor HOME is an absolute path)"},
  };
  for (const Case& c : cases) {
    // A null value unsets the variable. Both ScopedEnv objects restore their variable at the end
    // of each pass of the loop.
    const ScopedEnv xdg("XDG_DATA_HOME",
                        c.xdg_data_home.empty() ? nullptr : c.xdg_data_home.c_str());
    const ScopedEnv home("HOME", c.home.c_str());
    dialog_.Dispatch(kIdAbout, Notify::kCommand);
    ASSERT_FALSE(prompts_.boxes().empty());
    EXPECT_EQ(Utf8(prompts_.boxes().back().informative), c.line);
    // The About text keeps its lines.
    EXPECT_TRUE(Utf8(prompts_.boxes().back().text).find("\r\nStart folder: ") != std::string::npos);
  }
}

TEST_F(StartedProgramsTest, AReportGoesWhenItsViewerEndsAndAtTheWindowsExitAtTheLatest) {
  Put(left() + "/a.txt", t_, "left\n");
  Put(right() + "/a.txt", t_, "right\n");
  Fill();
  // A viewer that still shows the report after the watch: the report goes
  // once it has ended.
  dialog_.SetWatchForMs(0);
  const std::string pipe = HeldViewer();
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCompare, Notify::kClicked);
  const std::vector<std::string> viewed = fakes_->Args("xdg-open");
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_EQ(ReadFile(viewed[0]), "report of " + left() + "/a.txt and " + right() + "/a.txt\n");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
  // The watch is over but the viewer is still running, so the report is still there.
  EXPECT_EQ(access(viewed[0].c_str(), F_OK), 0);  // still shown
  EndHeldViewer(pipe);
  EXPECT_TRUE(QTest::qWaitFor([&] { return access(viewed[0].c_str(), F_OK) != 0; }, 15000));
  // Removing the report after the viewer ends raises no box.
  EXPECT_TRUE(prompts_.boxes().empty());

  // A viewer that ended at once may have handed the report on: it stays
  // until the window's exit; a file put in its place is not the window's.
  fakes_->Add("xdg-open");
  std::vector<std::string> reports;
  {
    // A second window inside this scope; leaving the scope destroys it, which stands for the
    // window's exit checked at the end.
    CVantoroDlg window;
    window.Create();
    WaitForWork(window);
    window.FillViews(View(left()), View(right()));
    WaitForWork(window);
    for (int i = 0; i < 2; ++i) {
      // Forgetting the recorded arguments makes each compare's single argument the path of its own
      // report.
      fakes_->Forget("xdg-open");
      SelectRow(window.LeftList(), 0);
      window.Dispatch(kIdCompare, Notify::kClicked);
      WaitForWork(window);
      ASSERT_EQ(fakes_->Args("xdg-open").size(), 1u);
      reports.push_back(fakes_->Args("xdg-open")[0]);
    }
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.Watching(); }, 15000));
    // Report 1 is swapped for a new file with other content; after the window exits, report 0 is
    // gone while this replacement stays.
    ASSERT_EQ(unlink(reports[1].c_str()), 0);
    ASSERT_TRUE(WriteFile(reports[1], "someone else's"));
    EXPECT_EQ(access(reports[0].c_str(), F_OK), 0);
  }
  EXPECT_NE(access(reports[0].c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(reports[1]), "someone else's");
}

TEST_F(StartedProgramsTest, CompareOverSeveralRowsShowsOneReport) {
  for (const char* name : {"a.txt", "b.txt", "d.txt"}) {
    Put(left() + "/" + name, t_, "left\n");
    Put(right() + "/" + name, t_ + 100, "right\n");
  }
  Put(left() + "/c.txt", t_);  // " ++ "
  Fill();
  ASSERT_EQ(dialog_.Rows().Count(), 4u);
  // Rows sort as a, b, c, d, so this chooses a, c and d. c exists only on the left, so diff runs
  // twice and c is listed under Not compared.
  Choose({0, 2, 3});
  Run(kIdCompare, Notify::kClicked);
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_EQ(fakes_->Runs("diff"), 2);
  const std::vector<std::string> viewed = fakes_->Args("xdg-open");
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_EQ(fakes_->Runs("xdg-open"), 1);
  const auto report = [this](const char* name) {
    return "report of " + left() + "/" + name + " and " + right() + "/" + name + "\n";
  };
  EXPECT_EQ(ReadFile(viewed[0]), "==== a.txt ====\n" + report("a.txt") + "\n==== d.txt ====\n" +
                                     report("d.txt") +
                                     "\n==== Not compared ====\nc.txt: on the left only\n");

  // Cancel stops it: no viewer, no box, no report left.
  const std::string pipe = fakes_->folder() + "/diff.fifo";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The fake diff now blocks on its FIFO, so the comparison is still running when the progress
  // window appears and its Cancel can be clicked.
  fakes_->Add("diff", "read line < \"$d/diff.fifo\"");
  fakes_->Forget("xdg-open");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
  // Snapshot taken after the earlier viewer's watch has ended; comparing with it afterwards shows
  // that the cancelled compare left no new file in TEMP.
  const std::vector<std::string> before = NamesIn(temp_.path());
  // Chooses a, b and d, all pairs that diff would compare.
  Choose({0, 1, 3});
  dialog_.Dispatch(kIdCompare, Notify::kClicked);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return dialog_.Progress() != nullptr && dialog_.Progress()->isVisible(); }, 30000));
  QTest::mouseClick(dialog_.Progress()->CancelButton(), Qt::LeftButton);
  WaitForWork();
  EXPECT_EQ(fakes_->Runs("xdg-open"), 0);
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_EQ(NamesIn(temp_.path()), before);
}

}  // namespace
