// ">>" on a row whose right file is newer asks first, saying by how much;
// "Don't ask again" is remembered, and View > Comparison Rules... turns the
// question on again.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>

#include "support_qt/list_views.h"
#include "support_qt/when_modal.h"
#include "support_qt/window_fixture.h"

namespace {

using OlderOverNewerTest = WindowFixture;

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

TEST_F(OlderOverNewerTest, AsksUntilToldNotToAndTheRulesTurnItOnAgain) {
  Put(left() + "/f", t_, "older");
  Put(right() + "/f", t_ + 3 * 86400, "newer");
  Open();
  Fill();
  ASSERT_EQ(Mark(0), " << ");
  // No: asked, nothing copied.
  SelectRow(dialog_.LeftList(), 0);
  prompts_.Answer(PromptButton::kNo);
  Run(kIdCopyRight, Notify::kClicked);
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_EQ(Utf8(prompts_.boxes().back().text),
            "The right file is newer (3 days). Replace it with the older one?");
  EXPECT_EQ(Utf8(prompts_.boxes().back().caption), "Don't ask again");
  EXPECT_EQ(ReadFile(right() + "/f"), "newer");
  // Yes with "Don't ask again": copied, and the next such copy asks nothing.
  SelectRow(dialog_.LeftList(), 0);
  prompts_.Tick(true);
  prompts_.Answer(PromptButton::kYes);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(ReadFile(right() + "/f"), "older");
  Put(right() + "/f", t_ + 3 * 86400, "newer again");
  Run(kIdRefresh, Notify::kCommand);
  const std::size_t boxes = prompts_.boxes().size();
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(prompts_.boxes().size(), boxes);
  EXPECT_EQ(ReadFile(right() + "/f"), "older");
  // The rules dialog shows the choice and turns the question on again.
  WhenModal([](QWidget* modal) {
    auto* ask = modal->findChild<QCheckBox*>("askOlder");
    EXPECT_FALSE(ask->isChecked());
    ask->setChecked(true);
    modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  Run(kIdComparisonRules, Notify::kCommand);
  Put(right() + "/f", t_ + 3 * 86400, "newest");
  Run(kIdRefresh, Notify::kCommand);
  SelectRow(dialog_.LeftList(), 0);
  prompts_.Answer(PromptButton::kNo);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(prompts_.boxes().size(), boxes + 1);
  EXPECT_EQ(ReadFile(right() + "/f"), "newest");
}

}  // namespace
