// The window while work runs off its thread: it paints and answers, takes
// no command and no key that would act afterwards, shows the work's
// progress, and Cancel stops the work inside a file with the file as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "actions/process_runner.h"
#include "app/vantoro_dlg.h"
#include "app/work_progress.h"
#include "support/call_gate.h"
#include "support/fake_programs.h"
#include "support/os_faults.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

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

class WindowWorkTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    WorkProgress::SetShowDelay(0);
    Open();
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  }
  void TearDown() override {
    WorkProgress::SetShowDelay(500);
    WindowFixture::TearDown();
  }
  // A big newer file on the left and its older copy on the right, selected.
  void BigPair() {
    Put(left() + "/big", t_ + 100, big_);
    Put(right() + "/big", t_, "old big");
    Fill();
    SelectRow(dialog_.LeftList(), 0);
  }
  bool Enabled(int id) const { return dialog_.Control(id)->isEnabled(); }
  std::set<std::string> NamesIn(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }
  const std::string big_ = std::string(48u << 20, 'B');  // twelve steps of a copy
};

TEST_F(WindowWorkTest, TheWindowAnswersWhileACopyRunsAndTakesNoCommandOrKey) {
  BigPair();
  // The copy's third step waits until the test lets it on: everything below
  // happens while the copy runs.
  CallGate step("copy_file_range", 2, right() + "/");
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  PaintCounter painted(dialog_.LeftList()->viewport());

  dialog_.Dispatch(kIdCopyRight, Notify::kClicked);
  // The click has returned while the copy runs on another thread (a copy on
  // this one would pass the gate and be whole by now).
  ASSERT_TRUE(dialog_.Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return step.Held(); }, 30000));
  EXPECT_EQ(ReadFile(right() + "/big"), "old big");
  // Every command that would act on rows or folders is off, About and Exit are not.
  for (int id : {kIdCopyRight, kIdCopyLeft, kIdCompare, kIdDeleteLeft, kIdDeleteRight,
                 kIdBrowseLeft, kIdBrowseRight}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_FALSE(dialog_.CommandAction(kIdAllFilesRight)->isEnabled());
  EXPECT_FALSE(dialog_.CommandAction(kIdInsertCurrent)->isEnabled());
  EXPECT_TRUE(dialog_.CommandAction(kIdAbout)->isEnabled());
  // Keys and commands given now do nothing, now or afterwards.
  QTest::keyClick(&dialog_, Qt::Key_Escape);
  QTest::keyClick(&dialog_, Qt::Key_Return);
  QTest::keyClick(dialog_.LeftList(), Qt::Key_Delete);
  dialog_.Dispatch(kIdDeleteLeft, Notify::kClicked);
  dialog_.Dispatch(kIdAllFilesLeft, Notify::kCommand);
  // It repaints and its timers fire while the copy runs.
  const int paints_before = painted.paints;
  dialog_.LeftList()->viewport()->update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return painted.paints > paints_before; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 3; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dialog_.Progress() != nullptr && dialog_.Progress()->isVisible(); }, 30000));
  // The progress names the file and counts its bytes, with their rate once
  // it has run a second: the copy goes on a step each time the window has
  // shown the bytes of the one before, and never to its last steps.
  QString shown = dialog_.Progress()->Text();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString text = dialog_.Progress()->Text();
        if (text.contains("/s, about")) return true;
        if (text != shown && step.Passed() < 10) {
          shown = text;
          step.Let();
        }
        return false;
      },
      30000))
      << dialog_.Progress()->Text().toStdString();
  ASSERT_TRUE(dialog_.Busy());
  const QString text = dialog_.Progress()->Text();
  EXPECT_TRUE(text.startsWith("Copying big\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(" of 48.00 MiB (its backup included)")) << text.toStdString();
  step.Open();
  WaitForWork();
  EXPECT_TRUE(dialog_.isVisible());  // neither Esc nor Enter ended it
  EXPECT_EQ(dialog_.result(), 0);
  EXPECT_EQ(dialog_.Progress(), nullptr);
  EXPECT_EQ(ReadFile(right() + "/big"), big_);
  EXPECT_EQ(ReadFile(left() + "/big"), big_);  // no delete, no copy back
  EXPECT_EQ(Mark(0), " == ");
  EXPECT_TRUE(prompts_.boxes().empty());
  for (int id : {kIdCopyRight, kIdCompare, kIdDeleteLeft, kIdBrowseLeft}) EXPECT_TRUE(Enabled(id));
  EXPECT_TRUE(dialog_.CommandAction(kIdAllFilesRight)->isEnabled());
}

TEST_F(WindowWorkTest, CancelInsideABigFileLeavesItAsItWas) {
  BigPair();
  {
    // The copy's third step waits until the user has cancelled.
    CallGate step("copy_file_range", 2, right() + "/");
    dialog_.Dispatch(kIdCopyRight, Notify::kClicked);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return step.Held() && dialog_.Progress() != nullptr &&
                 dialog_.Progress()->Text().contains("MiB of");
        },
        30000));
    QTest::mouseClick(dialog_.Progress()->CancelButton(), Qt::LeftButton);
    step.Open();
    WaitForWork();
    // The copy stopped at the step after the cancel, not at its end.
    EXPECT_EQ(step.Passed(), 3);
  }
  // The file is as it was, nothing half-made beside it.
  EXPECT_EQ(ReadFile(right() + "/big"), "old big");
  EXPECT_FALSE(fs::exists(Backup(right(), "big")));  // a link to it, taken away again
  EXPECT_EQ(NamesIn(right()), std::set<std::string>{"big"});
  EXPECT_EQ(Mark(0), " >> ");
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_NE(prompts_.boxes()[0].text.find(
                u"/right/big: is as it was: the copy was cancelled before it was whole"),
            std::u16string::npos)
      << QString::fromStdU16String(prompts_.boxes()[0].text).toStdString();
}

TEST_F(WindowWorkTest, APassCancelledInsideAFileSaysWhatWasDoneAndNotReached) {
  for (const char* name : {"a", "b", "c"}) {
    Put(left() + "/" + name, t_ + 100, "new");
    Put(right() + "/" + name, t_, "old");
  }
  Fill();
  // The pass (one batch of three copies) is held in the middle of writing
  // b's copy, a's written already, until the user has cancelled.
  std::atomic<bool> held{false};
  bool cancelled = false;
  std::mutex lock;
  std::condition_variable told;
  std::string first_copy;  // the path of a's copy (the rule sees one call at a time)
  ScopedFaults gate([&](const InjectedCall& c) {
    if (std::strcmp(c.call, "copy_file_range") != 0) return 0;
    const std::string copy = PathOfFd(c.fd);
    if (copy.rfind(right() + "/", 0) != 0) return 0;
    if (first_copy.empty()) first_copy = copy;
    if (copy != first_copy) {
      held = true;
      std::unique_lock<std::mutex> wait(lock);
      told.wait(wait, [&] { return cancelled; });
    }
    return 0;
  });
  prompts_.Answer(PromptButton::kYes);
  dialog_.Dispatch(kIdAllFilesRight, Notify::kCommand);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.load() && dialog_.Progress() != nullptr; }, 30000));
  dialog_.Progress()->Update();
  EXPECT_TRUE(dialog_.Progress()->Text().contains(" of 3 files"))
      << dialog_.Progress()->Text().toStdString();
  QTest::keyClick(dialog_.Progress(), Qt::Key_Escape);  // Esc in the progress window cancels
  {
    const std::lock_guard<std::mutex> hold(lock);
    cancelled = true;
  }
  told.notify_all();
  WaitForWork();
  EXPECT_EQ(ReadFile(right() + "/a"), "new");
  EXPECT_EQ(ReadFile(right() + "/b"), "old");
  EXPECT_EQ(ReadFile(right() + "/c"), "old");
  EXPECT_EQ(Mark(0), " == ");  // the copied row came back rebuilt
  EXPECT_EQ(Mark(1), " >> ");
  ASSERT_EQ(prompts_.boxes().size(), 2u);  // the question, the summary
  const std::u16string& summary = prompts_.boxes()[1].text;
  EXPECT_NE(summary.find(u"1 file copied, 1 not copied. The pass was cancelled: 1 file after it "
                         u"was not reached."),
            std::u16string::npos)
      << QString::fromStdU16String(summary).toStdString();
  EXPECT_NE(summary.find(u"/right/b: is as it was: the copy was cancelled before it was whole"),
            std::u16string::npos)
      << QString::fromStdU16String(summary).toStdString();
}

TEST_F(WindowWorkTest, TheComparerRunsOffTheWindowAndCancelStopsIt) {
  FakePrograms fakes(true);
  fakes.Add("diff", "exec /bin/sleep 30");
  fakes.Add("xdg-open");
  Put(left() + "/a", t_ + 100, "new");
  Put(right() + "/a", t_, "old");
  Fill();
  SelectRow(dialog_.LeftList(), 0);
  // The runner's first look at the running comparer waits until the user
  // has cancelled.
  CallGate look("poll");
  dialog_.Dispatch(kIdCompare, Notify::kClicked);
  ASSERT_TRUE(dialog_.Busy());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return look.Held() && dialog_.Progress()->isVisible() &&
               dialog_.Progress()->Text().startsWith("Comparing a\n");
      },
      30000));
  QTest::mouseClick(dialog_.Progress()->CancelButton(), Qt::LeftButton);
  look.Open();
  WaitForWork();
  // The cancel was heard at the look after it: the comparer was stopped,
  // not waited for.
  EXPECT_EQ(look.Passed(), 1);
  EXPECT_EQ(fakes.Runs("xdg-open"), 0);   // no viewer for a cancelled comparison
  EXPECT_TRUE(prompts_.boxes().empty());  // the user asked for it: no box
  EXPECT_EQ(ReapStartedPrograms(), 0);
}

TEST_F(WindowWorkTest, ClosingTheWindowCancelsTheWorkAndClosesOnceItStopped) {
  BigPair();
  // The copy's second step waits until the window has been closed.
  CallGate step("copy_file_range", 1, right() + "/");
  dialog_.Dispatch(kIdCopyRight, Notify::kClicked);
  ASSERT_TRUE(dialog_.Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return step.Held(); }, 30000));
  dialog_.close();
  EXPECT_TRUE(dialog_.isVisible());  // not before the work has stopped
  step.Open();
  WaitForWork();
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(ReadFile(right() + "/big"), "old big");
  EXPECT_EQ(NamesIn(right()), std::set<std::string>{"big"});
}

}  // namespace
