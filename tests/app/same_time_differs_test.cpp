// Copies of one time with different sizes: " != ", their own colour and
// count, and ">>" / "<<" on such a row ask which copy is right first.
#include <gtest/gtest.h>

#include <QSettings>

#include "app/row_text.h"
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

}  // namespace
