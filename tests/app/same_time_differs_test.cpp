// Copies of one time with different sizes: " != ", their own colour and
// count, and ">>" / "<<" on such a row ask which copy is right first.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "app/row_text.h"
#include "compare/content_pass.h"
#include "platform/os/work_meter.h"
#include "support/call_gate.h"
#include "support/os_faults.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

using SameTimeDiffersTest = WindowFixture;

TEST_F(SameTimeDiffersTest, MarkedCountedColouredAndAskedBeforeACopy) {
  Put(left() + "/f", t_, "six b.");
  Put(right() + "/f", t_ + 1, std::string(5000, 'r'));
  Open();
  Fill();
  ASSERT_EQ(dialog_.Rows().Count(), 1u);
  EXPECT_EQ(Mark(0), " != ");
  EXPECT_NE(dialog_.CountsText().indexOf("!= 1"), -1) << dialog_.CountsText().toStdString();
  EXPECT_TRUE(MarkerColour(kMarkerSameTimeDiffers, true).isValid());
  EXPECT_NE(LegendText().indexOf("\" != \""), -1);
  // No pass copies it.
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/f"), std::string(5000, 'r'));
  // ">>" asks first; No leaves both files, Yes copies (the right one saved).
  SelectRow(dialog_.LeftList(), 0);
  const std::size_t asked = prompts_.boxes().size();
  prompts_.Answer(PromptButton::kNo);
  Run(kIdCopyRight, Notify::kClicked);
  ASSERT_EQ(prompts_.boxes().size(), asked + 1);
  EXPECT_NE(prompts_.boxes().back().text.find(u"neither is newer"), std::u16string::npos);
  EXPECT_EQ(ReadFile(right() + "/f"), std::string(5000, 'r'));
  SelectRow(dialog_.LeftList(), 0);
  prompts_.Answer(PromptButton::kYes);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(ReadFile(right() + "/f"), "six b.");
  EXPECT_EQ(ReadFile(Backup(right(), "f")), std::string(5000, 'r'));
}

// View > Compare Contents: pairs of one size compared by their bytes on
// the worker when the pair is listed (a touched file with the same bytes is
// " == ", the same time with other bytes " != "), remembered.
TEST_F(SameTimeDiffersTest, CompareContentsDecidesByTheBytesAndIsRemembered) {
  Put(left() + "/touched", t_ + 3600, "same bytes");
  Put(right() + "/touched", t_, "same bytes");
  Put(left() + "/edited", t_, "AAAA");
  Put(right() + "/edited", t_, "BBBB");
  Open();
  Fill();
  ASSERT_EQ(dialog_.Rows().Count(), 2u);
  EXPECT_EQ(Mark(0), " == ");  // edited: one time, one size
  EXPECT_EQ(Mark(1), " >> ");  // touched: newer on the left
  Run(kIdCompareContents, Notify::kCommand);
  EXPECT_EQ(Mark(0), " != ");
  EXPECT_EQ(Mark(1), " == ");
  EXPECT_EQ(dialog_.Rows().rows[1].contents, kContentsSame);
  EXPECT_NE(dialog_.StatusText().indexOf("Compared by their bytes: 2 pairs"), -1)
      << dialog_.StatusText().toStdString();
  EXPECT_TRUE(QSettings(QString::fromStdString(start_.path() + "/view.ini"), QSettings::IniFormat)
                  .value("compare_contents")
                  .toBool());
  // Listed again: the equal pair is known from the check before.
  Run(kIdRefresh, Notify::kCommand);
  EXPECT_NE(dialog_.StatusText().indexOf("(1 known from earlier checks"), -1)
      << dialog_.StatusText().toStdString();
  // Forgotten: the next listing reads both pairs again.
  Run(kIdForgetChecks, Notify::kCommand);
  Run(kIdRefresh, Notify::kCommand);
  EXPECT_NE(dialog_.StatusText().indexOf("(0 known from earlier checks"), -1)
      << dialog_.StatusText().toStdString();
}

// While Compare Contents reads a large pair on the worker, the meter of the
// window's work (what its progress window shows) counts the bytes compared
// of both files against the bytes of every pair of one size, advancing
// inside the file; a cancel there stops the listing, and the rows shown
// stay as they were.
TEST_F(SameTimeDiffersTest, CompareContentsCountsItsBytesInsideAFileAndStopsThereOnCancel) {
  const std::string large(4 * kCompareBlock, 'L');
  Put(left() + "/large", t_ + 3600, large);
  Put(right() + "/large", t_, large);
  Put(left() + "/small", t_, "small");
  Put(right() + "/small", t_, "small");
  Open();
  Fill();
  Run(kIdCompareContents, Notify::kCommand);
  ASSERT_EQ(dialog_.Rows().Count(), 2u);
  EXPECT_EQ(Mark(0), " == ");  // the large pair, newer on the left, read whole
  const std::uint64_t total = ContentsBytes(dialog_.Rows());
  ASSERT_EQ(total, 2 * (large.size() + 5));
  Run(kIdForgetChecks, Notify::kCommand);

  // At each read of the large left file (on the worker), the meter as it
  // stands: bytes compared and bytes to compare. The third cancels the
  // work, as the progress window's Cancel does.
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  const std::string watched = left() + "/large";
  {
    ScopedFaults faults([&](const InjectedCall& c) {
      if (std::strcmp(c.call, "read") != 0 || PathOfFd(c.fd) != watched) return 0;
      WorkMeter* meter = CurrentThreadMeter();
      if (meter == nullptr) return 0;
      const std::lock_guard<std::mutex> hold(lock);
      seen.emplace_back(meter->bytes.load(), meter->more.load());
      if (seen.size() == 3) meter->cancelled.store(true);
      return 0;
    });
    Run(kIdRefresh, Notify::kCommand);
  }
  const std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, 2 * i * kCompareBlock) << i;  // one block of both files a read
    EXPECT_EQ(seen[i].second, total) << i;
  }
  EXPECT_NE(dialog_.StatusText().indexOf("Listing cancelled: the rows shown are as they were."), -1)
      << dialog_.StatusText().toStdString();
  EXPECT_EQ(Mark(0), " == ");
  EXPECT_EQ(dialog_.Rows().rows[0].contents, kContentsSame);

  // The progress window shows those bytes: held at the large file's third
  // read, it counts the bytes compared against the bytes of every pair.
  Run(kIdForgetChecks, Notify::kCommand);
  CallGate gate("read", 2, watched);
  dialog_.Dispatch(kIdRefresh, Notify::kCommand);
  ASSERT_TRUE(gate.WaitHeld());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return dialog_.Progress() != nullptr &&
               dialog_.Progress()->Text().contains(" of 8.00 MiB");
      },
      60000))
      << (dialog_.Progress() != nullptr ? dialog_.Progress()->Text().toStdString() : "no progress");
  gate.Open();
  WaitForWork();
  EXPECT_EQ(Mark(0), " == ");
}

}  // namespace
