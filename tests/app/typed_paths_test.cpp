// The folder fields take a typed path: Enter opens the folder typed on that
// side and the window stays; a folder that is not there is said under its
// field, and the rows stay as they were.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <sys/stat.h>

#include "support_qt/window_fixture.h"

namespace {

using TypedPathsTest = WindowFixture;

TEST_F(TypedPathsTest, EnterOpensTheFolderTypedAndAMissingOneIsSaidUnderTheField) {
  Put(left() + "/a", t_);
  const std::string other = dir_ / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  Put(other + "/b", t_);
  Put(other + "/c", t_);
  Open();
  Fill();
  dialog_.show();
  ASSERT_EQ(dialog_.Rows().Count(), 1u);
  auto* field = dialog_.findChild<QLineEdit*>("leftPath");
  auto* problem = dialog_.findChild<QLabel*>("leftPathProblem");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(problem, nullptr);
  EXPECT_FALSE(field->isReadOnly());
  // A folder that is not there: said under the field, the rows kept.
  field->setText(QString::fromStdString(dir_ / "nowhere"));
  QTest::keyClick(field, Qt::Key_Return);
  WaitForWork();
  EXPECT_TRUE(problem->isVisible());
  EXPECT_EQ(problem->text().toStdString(), "No folder " + (dir_ / "nowhere"));
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(dialog_.Rows().Count(), 1u);
  // Typing hides it; an existing folder with Enter is listed on that side.
  QTest::keyClicks(field, "/");
  EXPECT_FALSE(problem->isVisible());
  field->setText(QString::fromStdString(other + "/"));
  QTest::keyClick(field, Qt::Key_Return);
  WaitForWork();
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(dialog_.Rows().Count(), 2u);
  EXPECT_EQ(dialog_.Rows().Name(0u), "b");
  EXPECT_EQ(Mark(0), " ++ ");
}

}  // namespace
