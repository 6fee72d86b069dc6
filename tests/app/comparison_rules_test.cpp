// The comparison rules in the window: the table of real media's pairs as
// the rows' model shows them under each set of rules, and View > Comparison
// Rules... choosing, refusing a wrong value and remembering.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <algorithm>

#include "app/row_model.h"
#include "app/rules_dialog.h"
#include "support/rules_cases.h"
#include "support_qt/list_views.h"
#include "support_qt/when_modal.h"
#include "support_qt/window_fixture.h"

namespace {

class ComparisonRulesTest : public WindowFixture {
 protected:
  void TearDown() override {
    SetActiveRules(ComparisonRules{});
    WindowFixture::TearDown();
  }
  // Every row as the model shows it: the name of each side that shows one,
  // the marker and the record's rule bits, sorted as the table is.
  std::vector<RulesRow> ShownRows() const {
    const QAbstractItemModel* model = dialog_.LeftList()->model();
    std::vector<RulesRow> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
      RulesRow row;
      // The name column shows the name as the lines do (accents folded);
      // where it shows one, the record gives that side's exact bytes.
      for (const bool left : {true, false}) {
        const QModelIndex at = model->index(r, RowModel::Column(left, kFieldName));
        if (model->data(at).toString().isEmpty()) continue;
        (left ? row.left : row.right) = std::string(dialog_.Rows().SideName(r, left));
      }
      row.marker = Mark(static_cast<std::uint32_t>(r));
      row.rule = dialog_.Rows().rows[r].rule;
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  QString ViewIni() const { return QString::fromStdString(start_.path() + "/view.ini"); }
};

TEST_F(ComparisonRulesTest, EachSetOfRulesGivesTheTablesRowsInTheModel) {
  ASSERT_TRUE(MakeRulesFixture(left(), right()));
  Open();
  Fill();
  for (const RulesCase& c : RulesCases()) {
    SetActiveRules(c.rules);
    Run(kIdRefresh, Notify::kCommand);
    const std::vector<RulesRow> rows = ShownRows();
    std::string got, want;
    for (const RulesRow& r : rows) got += RowText(r) + "\n";
    for (const RulesRow& r : c.rows) want += RowText(r) + "\n";
    EXPECT_EQ(got, want) << c.label;
    EXPECT_TRUE(FalseEquals(left(), right(), rows).empty()) << c.label;
  }
}

// A pair matched by a rule: its tooltip says which rule; ">>" writes the
// left file's bytes under the right file's own name (the right one backed
// up), and the row stays one pair.
TEST_F(ComparisonRulesTest, APairMatchedByARuleIsCopiedUnderTheRightFilesOwnName) {
  Put(left() + "/Photo.JPG", t_ + 60, "new bytes");
  Put(right() + "/photo.jpg", t_, "old");
  ComparisonRules rules;
  rules.ignore_case = true;
  SaveComparisonRules(ViewIni(), rules);
  Open();
  Fill();
  ASSERT_EQ(dialog_.Rows().Count(), 1u);
  EXPECT_EQ(Mark(0), " >> ");
  const QAbstractItemModel* model = dialog_.LeftList()->model();
  EXPECT_NE(model->data(model->index(0, RowModel::Column(true, kFieldName)), Qt::ToolTipRole)
                .toString()
                .indexOf("matched by a rule: names differ only in case"),
            -1);
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(ReadFile(right() + "/photo.jpg"), "new bytes");
  EXPECT_EQ(ReadFile(right() + "/Photo.JPG"), "<missing>");
  EXPECT_EQ(ReadFile(Backup(right(), "photo.jpg")), "old");
  ASSERT_EQ(dialog_.Rows().Count(), 1u);
  EXPECT_EQ(Mark(0), " == ");
  EXPECT_EQ(dialog_.Rows().SideName(0, false), "photo.jpg");
}

// The dialog: with the forms rule off the status line says how many names
// it would match; ticking it in the dialog lists the pair again as one row
// and is remembered; a wrong list of hours is said and the dialog stays.
TEST_F(ComparisonRulesTest, TheDialogChoosesRefusesAWrongValueAndRemembers) {
  Put(left() + "/caf\xc3\xa9", t_, "same");
  Put(right() + "/cafe\xcc\x81", t_, "same");
  Open();
  Fill();
  EXPECT_EQ(dialog_.Rows().Count(), 2u);
  EXPECT_NE(dialog_.StatusText().indexOf("Compared: 2 rows; 1 name differs from a name on the "
                                         "other side only in Unicode form"),
            -1)
      << dialog_.StatusText().toStdString();
  bool refused = false;
  WhenModal([&refused](QWidget* modal) {
    modal->findChild<QCheckBox*>("hourShifts")->setChecked(true);
    modal->findChild<QLineEdit*>("hours")->setText("0");
    auto* buttons = modal->findChild<QDialogButtonBox*>();
    buttons->button(QDialogButtonBox::Ok)->click();
    refused = modal->isVisible() && modal->findChild<QLabel*>("hoursProblem")->isVisibleTo(modal);
    modal->findChild<QLineEdit*>("hours")->setText("1,2");
    modal->findChild<QCheckBox*>("unicodeForms")->setChecked(true);
    buttons->button(QDialogButtonBox::Ok)->click();
  });
  Run(kIdComparisonRules, Notify::kCommand);
  EXPECT_TRUE(refused);
  ASSERT_EQ(dialog_.Rows().Count(), 1u);
  EXPECT_EQ(Mark(0), " == ");
  EXPECT_EQ(dialog_.Rows().rows[0].rule, kRuleUnicodeForm);
  const ComparisonRules kept = LoadComparisonRules(ViewIni());
  EXPECT_TRUE(kept.unicode_forms);
  EXPECT_EQ(kept.hour_shifts, 3u);
  EXPECT_EQ(kept.tolerance_ms, 2000);
  EXPECT_EQ(ActiveRules(), kept);
}

}  // namespace
