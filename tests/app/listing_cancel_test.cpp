// A one-level listing hears a cancel while it reads a large folder: the
// reading stops before the folder is read whole, and the rows and folders
// shown before stay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/vantoro_dlg.h"
#include "app/work_progress.h"
#include "platform/os/os_calls.h"
#include "support/os_faults.h"
#include "support_qt/window_fixture.h"

namespace {

// A slow disk under one folder: the second getdents64 of that folder waits
// until the test lets it on; every read of it is counted.
struct ReadGate {
  std::mutex lock;
  std::condition_variable changed;
  std::string folder;
  OsCalls previous{};
  int reads = 0;
  bool waiting = false;
  bool open = false;
};

ReadGate& Gate() {
  static ReadGate gate;
  return gate;
}

ssize_t GatedGetdents(int fd, void* buffer, size_t n) {
  ReadGate& g = Gate();
  if (PathOfFd(fd) == g.folder) {
    std::unique_lock<std::mutex> hold(g.lock);
    if (++g.reads == 2 && !g.open) {
      g.waiting = true;
      g.changed.notify_all();
      g.changed.wait(hold, [&g] { return g.open; });
      g.waiting = false;
    }
  }
  return g.previous.getdents64(fd, buffer, n);
}

class ListingCancelTest : public WindowFixture {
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
};

TEST_F(ListingCancelTest, ACancelStopsALargeFolderMidReadAndTheRowsShownStay) {
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  Fill();
  // Some 1,170 entries of 200-byte names fill one read of 256 KiB: 3,000
  // take three reads and a last, empty one.
  const std::string big = dir_ / "big";
  ASSERT_EQ(mkdir(big.c_str(), 0755), 0);
  for (int i = 0; i < 3000; ++i) {
    const std::string number = std::to_string(i);
    ASSERT_TRUE(WriteFile(big + "/" + std::string(200 - number.size(), 'n') + number, ""));
  }
  ReadGate& g = Gate();
  g.folder = big;
  g.reads = 0;
  g.open = false;
  g.previous = Os();
  OsCalls gated = g.previous;
  gated.getdents64 = &GatedGetdents;
  const ScopedOsCalls in_force(gated);
  dialog_.FillViews(View(big), View(right()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::lock_guard<std::mutex> hold(g.lock);
        return g.waiting && dialog_.Progress() != nullptr && dialog_.Progress()->isVisible();
      },
      60000));
  QTest::mouseClick(dialog_.Progress()->CancelButton(), Qt::LeftButton);
  {
    const std::lock_guard<std::mutex> hold(g.lock);
    g.open = true;
    g.changed.notify_all();
  }
  WaitForWork();
  {
    const std::lock_guard<std::mutex> hold(g.lock);
    EXPECT_EQ(g.reads, 2);  // the folder was not read on after the cancel
  }
  EXPECT_EQ(dialog_.LeftFolder(), left());
  EXPECT_EQ(dialog_.LeftNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(dialog_.StatusText().toStdString(),
            "Listing cancelled: the rows shown are as they were.");
  EXPECT_TRUE(prompts_.boxes().empty());
  // Listed without a cancel, the folder takes more reads, and every name is a row.
  {
    const std::lock_guard<std::mutex> hold(g.lock);
    g.reads = 0;
  }
  Fill(big, right());
  {
    const std::lock_guard<std::mutex> hold(g.lock);
    EXPECT_GT(g.reads, 2);
  }
  EXPECT_EQ(dialog_.Rows().Count(), 3001u);
}

}  // namespace
