// A first start with no bookmark: the empty lists say how to choose a pair,
// and the hint goes once a pair is shown.
#include <gtest/gtest.h>

#include <QLabel>

#include "support_qt/window_fixture.h"

namespace {

using EmptyHintTest = WindowFixture;

TEST_F(EmptyHintTest, TheEmptyListsSayHowToChooseAPairUntilOneIsShown) {
  Put(left() + "/a", t_);
  Open();
  dialog_.resize(1024, 600);
  dialog_.show();
  for (const char* name : {"leftEmptyHint", "rightEmptyHint"}) {
    auto* hint = dialog_.findChild<QLabel*>(name);
    ASSERT_NE(hint, nullptr) << name;
    EXPECT_TRUE(hint->isVisible()) << name;
    EXPECT_TRUE(hint->text().startsWith("Choose two folders")) << hint->text().toStdString();
  }
  Fill();
  for (const char* name : {"leftEmptyHint", "rightEmptyHint"}) {
    EXPECT_FALSE(dialog_.findChild<QLabel*>(name)->isVisible()) << name;
  }
}

}  // namespace
