// The window's listings run on its worker: the window paints and answers
// while a folder is being listed, no way to a pair lists (or looks at the
// compared folders) on the window's thread, a cancelled listing keeps the
// rows and folders shown before, a pair shown while a listing runs takes
// its place, and F5 finds the selected name and the view's place again
// once the pair is listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/vantoro_dlg.h"
#include "app/work_progress.h"
#include "support/call_gate.h"
#include "support/os_faults.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class ListingOffThreadTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    WorkProgress::SetShowDelay(0);
    Open();
  }
  void TearDown() override {
    WorkProgress::SetShowDelay(500);
    WindowFixture::TearDown();
  }
  // The folder a side's edit box shows.
  std::string PathShown(int id) const {
    return qobject_cast<QLineEdit*>(dialog_.Control(id))->text().toStdString();
  }
  int RowOf(const std::string& name) const {
    for (std::uint32_t i = 0; i < dialog_.Rows().Count(); ++i) {
      if (dialog_.Rows().Name(i) == name) return static_cast<int>(i);
    }
    return -1;
  }
  // Waits until the listing is held at the gate and the progress window shows it.
  ::testing::AssertionResult HeldWithProgress(const CallGate& gate) {
    if (!QTest::qWaitFor(
            [&] {
              return gate.Held() && dialog_.Progress() != nullptr &&
                     dialog_.Progress()->isVisible();
            },
            30000)) {
      return ::testing::AssertionFailure() << "the listing never came to the gate";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ListingOffThreadTest, TheWindowAnswersWhileAFolderIsListed) {
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  Put(right() + "/b", t_);
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  PaintCounter painted(dialog_.LeftList()->viewport());
  // The right folder's listing waits at the gate (a slow disk) until the
  // test lets it on; a listing on the window's thread would pass the gate.
  CallGate gate("opendir", 0, right());
  dialog_.FillViews(View(left()), View(right()));
  ASSERT_TRUE(dialog_.Busy());
  ASSERT_TRUE(HeldWithProgress(gate));
  // The pair is taken at once; its rows are not there yet.
  EXPECT_EQ(dialog_.RightFolder(), right());
  EXPECT_EQ(PathShown(kIdRightPath), right());
  EXPECT_EQ(dialog_.Rows().Count(), 0u);
  EXPECT_TRUE(dialog_.Progress()->Text().startsWith("Listing..."))
      << dialog_.Progress()->Text().toStdString();
  // Choosing folders and F5 are off, as for any work.
  EXPECT_FALSE(dialog_.Control(kIdBrowseLeft)->isEnabled());
  EXPECT_FALSE(dialog_.CommandAction(kIdRefresh)->isEnabled());
  // A timer fires and the list repaints while the listing is held.
  bool fired = false;
  QTimer::singleShot(0, [&fired] { fired = true; });
  const int paints = painted.paints;
  dialog_.LeftList()->viewport()->update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired && painted.paints > paints; }, 30000));
  EXPECT_TRUE(gate.Held());
  gate.Open();
  WaitForWork();
  EXPECT_GE(gate.Passed(), 1);
  EXPECT_EQ(Count(dialog_.LeftList()), 2);
  EXPECT_EQ(dialog_.RightNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Compared: 2 rows");
  EXPECT_TRUE(dialog_.Control(kIdBrowseLeft)->isEnabled());
}

// Every way to a pair, each followed to its rows: the window's thread makes
// no call on a path of the compared folders (no listing, no look at whether
// a folder is there or how the two lie); the worker does.
TEST_F(ListingOffThreadTest, NoWayToAPairListsOnTheWindowsThread) {
  ASSERT_EQ(mkdir((left() + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((right() + "/sub").c_str(), 0755), 0);
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  Put(left() + "/sub/x", t_ + 100, "newer");
  Put(right() + "/sub/x", t_, "older");
  const std::string root = dir_.path() + "/";
  const std::thread::id window_thread = std::this_thread::get_id();
  std::atomic<int> on_window{0}, off_window{0};
  ScopedFaults count([&](const InjectedCall& c) {
    if (c.path != nullptr && std::string(c.path).rfind(root, 0) == 0) {
      ++(std::this_thread::get_id() == window_thread ? on_window : off_window);
    }
    return 0;
  });
  const std::string sub_l = left() + "/sub", sub_r = right() + "/sub";
  struct Step {
    const char* what;
    std::function<void()> give;
    std::string l, r;
    const char* first_mark;  // the marker of the first row once listed
  };
  const Step steps[] = {
      {"a pair chosen", [&] { dialog_.FillViews(View(left()), View(right())); }, left(), right(),
       " == "},
      {"a side's folder chosen",
       [&] {
         prompts_.ChooseBytes(sub_l);
         dialog_.Dispatch(kIdBrowseLeft, Notify::kClicked);
       },
       sub_l, right(), " ++ "},
      {"Up", [&] { dialog_.Dispatch(kIdUpFolder, Notify::kCommand); }, left(), dir_.path(), " ++ "},
      {"the pair chosen again", [&] { dialog_.FillViews(View(left()), View(right())); }, left(),
       right(), " == "},
      {"Insert Current (entry 1 opened again)",
       [&] { dialog_.Dispatch(kIdInsertCurrent, Notify::kCommand); }, left(), right(), " == "},
      {"F5", [&] { dialog_.Dispatch(kIdRefresh, Notify::kCommand); }, left(), right(), " == "},
      {"Sub-folders",
       [&] {
         prompts_.ChooseItem(0);
         dialog_.Dispatch(kIdSubFolders, Notify::kCommand);
       },
       sub_l, sub_r, " >> "},
      {"a Goto entry", [&] { dialog_.Dispatch(kGotoBase + 1, Notify::kCommand); }, left(), right(),
       " == "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = off_window;
    step.give();
    WaitForWork();
    EXPECT_EQ(on_window, 0);
    EXPECT_GT(off_window, before);  // listed, on the worker
    EXPECT_EQ(dialog_.LeftFolder(), step.l);
    EXPECT_EQ(dialog_.RightFolder(), step.r);
    EXPECT_EQ(Mark(0), step.first_mark);
  }
  // The pair of the command line, at the start of another window.
  CVantoroDlg window;
  window.SetStartPair(sub_l, sub_r);
  window.Create();
  WaitForWork(window);
  EXPECT_EQ(on_window, 0);
  ASSERT_EQ(window.Rows().Count(), 1u);
  EXPECT_EQ(window.Rows().rows[0].marker, kMarkerLeftNewer);
}

TEST_F(ListingOffThreadTest, CancelKeepsTheRowsAndFoldersShownBefore) {
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  Fill();
  const std::string other = dir_ / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  Put(other + "/b", t_);
  SelectRow(dialog_.LeftList(), 0);
  {
    CallGate gate("opendir", 0, other);
    dialog_.FillViews(View(other), View(right()));
    ASSERT_TRUE(HeldWithProgress(gate));
    // The new pair is shown at once, over the rows shown until it is listed.
    EXPECT_EQ(PathShown(kIdLeftPath), other);
    EXPECT_EQ(dialog_.LeftNames(), (std::vector<std::string>{"a"}));
    QTest::mouseClick(dialog_.Progress()->CancelButton(), Qt::LeftButton);
    gate.Open();
    WaitForWork();
  }
  EXPECT_EQ(dialog_.LeftFolder(), left());
  EXPECT_EQ(PathShown(kIdLeftPath), left());
  EXPECT_EQ(dialog_.LeftNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(CurrentRow(dialog_.LeftList()), 0);
  EXPECT_EQ(dialog_.StatusText().toStdString(),
            "Listing cancelled: the rows shown are as they were.");
  EXPECT_TRUE(prompts_.boxes().empty());
  // The pair shown counts as shown: choosing it lists nothing; the other
  // pair is listed when chosen again.
  dialog_.FillViews(View(left()), View(right()));
  EXPECT_FALSE(dialog_.Busy());
  Fill(other, right());
  EXPECT_EQ(dialog_.LeftNames(), (std::vector<std::string>{"b", ""}));
}

// A pair shown while a listing runs (by code: the commands that choose one
// are off meanwhile) is the one wanted: the listing is cancelled and the
// new pair listed once it has ended.
TEST_F(ListingOffThreadTest, APairShownWhileAListingRunsTakesItsPlace) {
  Put(left() + "/a", t_);
  Put(right() + "/b", t_);
  const std::string other = dir_ / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  {
    CallGate gate("opendir", 0, other);
    dialog_.FillViews(View(other), View(right()));
    ASSERT_TRUE(HeldWithProgress(gate));
    dialog_.FillViews(View(left()), View(right()));
    gate.Open();
    WaitForWork();
  }
  EXPECT_EQ(dialog_.LeftFolder(), left());
  EXPECT_EQ(dialog_.LeftNames(), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Compared: 2 rows");
}

TEST_F(ListingOffThreadTest, RefreshKeepsTheSelectedNameAndThePlaceOnceListed) {
  for (int i = 1000; i < 1200; ++i) {
    Put(left() + "/f" + std::to_string(i), t_);
    Put(right() + "/f" + std::to_string(i), t_);
  }
  Fill();
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  SelectRow(dialog_.LeftList(), RowOf("f1150"));
  QScrollBar* bar = dialog_.LeftList()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 40);
  bar->setValue(40);
  // Outside the program: f1150 changes, a new file comes before it.
  Put(left() + "/f1150", t_ + 100, "changed");
  Put(left() + "/a", t_);
  {
    CallGate gate("opendir", 0, right());
    dialog_.Dispatch(kIdRefresh, Notify::kCommand);
    ASSERT_TRUE(HeldWithProgress(gate));
    // While it is listed, the rows, the selection and the place stay.
    EXPECT_EQ(dialog_.Rows().Count(), 200u);
    EXPECT_EQ(CurrentRow(dialog_.LeftList()), RowOf("f1150"));
    EXPECT_EQ(bar->value(), 40);
    gate.Open();
    WaitForWork();
  }
  ASSERT_EQ(dialog_.Rows().Count(), 201u);
  EXPECT_EQ(RowOf("f1150"), 151);
  EXPECT_EQ(CurrentRow(dialog_.LeftList()), 151);
  EXPECT_EQ(CurrentRow(dialog_.RightList()), 151);
  EXPECT_EQ(Mark(151), " >> ");
  EXPECT_EQ(bar->value(), 40);
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Listed again: 201 rows");
  EXPECT_TRUE(dialog_.DetailsText().contains("left is 100 s newer"));
}

}  // namespace
