// Several rows at once: chosen on one side, shown chosen on both; ">>" and
// the Delete key act on every chosen row that allows it as one action after
// one question, undone as one; the context menu copies the rows' paths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "app/row_model.h"
#include "app/row_view.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

class SeveralRowsTest : public WindowFixture {
 protected:
  // Adds row r to the left view's selection, as a Ctrl+click does.
  void AddRow(int r) {
    QTreeView* view = dialog_.LeftList();
    view->selectionModel()->select(view->model()->index(r, RowModel::Column(true, kFieldName)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::string Utf8(const std::u16string& text) const {
    return QString::fromStdU16String(text).toStdString();
  }
};

TEST_F(SeveralRowsTest, CopyAndDeleteActOnEveryChosenRowAsOneAction) {
  Put(left() + "/a", t_ + 60, "new a");
  Put(right() + "/a", t_, "old a");
  Put(left() + "/b", t_, "b only");  // " ++ "
  Put(left() + "/c", t_ + 60, "new c");
  Put(right() + "/c", t_, "old c");
  Put(right() + "/d", t_, "d only");  // " XX ": nothing to copy from the left
  Open();
  Fill();
  ASSERT_EQ(dialog_.Rows().Count(), 4u);
  SelectRow(dialog_.LeftList(), 0);
  for (const int r : {1, 2, 3}) AddRow(r);
  // The right side shows the same rows chosen, and the status area what each
  // side holds of them.
  EXPECT_EQ(dialog_.RightList()->selectionModel()->selectedRows(RowModel::Column(false, kFieldName)).size(), 4);
  EXPECT_EQ(dialog_.DetailsText().toStdString(),
            "4 rows chosen\nLeft:  3 files, 16 bytes\nRight: 3 files, 16 bytes");
  prompts_.Answer(PromptButton::kYes);
  Run(kIdCopyRight, Notify::kClicked);
  ASSERT_FALSE(prompts_.boxes().empty());
  const ScriptedPrompts::Box& asked = prompts_.boxes().back();
  EXPECT_EQ(Utf8(asked.text), "Copy 3 files to the right?");
  const std::string info = Utf8(asked.informative);
  EXPECT_NE(info.find("3 files (16 bytes), replacing 2 files there"), std::string::npos) << info;
  EXPECT_NE(info.find("1 of the rows selected has no file on the left"), std::string::npos) << info;
  EXPECT_EQ(ReadFile(right() + "/a"), "new a");
  EXPECT_EQ(ReadFile(right() + "/b"), "b only");
  EXPECT_EQ(ReadFile(right() + "/c"), "new c");
  EXPECT_EQ(ReadFile(Backup(right(), "a")), "old a");
  EXPECT_NE(dialog_.StatusText().indexOf("Copy >>: 3 copied, 0 not copied"), -1)
      << dialog_.StatusText().toStdString();
  // One Undo puts the three back.
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/a"), "old a");
  EXPECT_EQ(ReadFile(right() + "/b"), "<missing>");
  EXPECT_EQ(ReadFile(right() + "/c"), "old c");
  // The Delete key on the right side: a question, then each file backed up and gone.
  SelectRow(dialog_.RightList(), 0);
  AddRow(2);
  AddRow(3);
  dialog_.RightList()->setFocus();
  prompts_.Answer(PromptButton::kYes);
  QTest::keyClick(dialog_.RightList(), Qt::Key_Delete);
  WaitForWork();
  EXPECT_EQ(Utf8(prompts_.boxes().back().text), "Delete 3 files on the right?");
  EXPECT_EQ(ReadFile(right() + "/a"), "<missing>");
  EXPECT_EQ(ReadFile(right() + "/d"), "<missing>");
  EXPECT_EQ(ReadFile(Backup(right(), "d")), "d only");
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/d"), "d only");
  EXPECT_EQ(ReadFile(right() + "/c"), "old c");
}

TEST_F(SeveralRowsTest, TheContextMenuCopiesTheChosenRowsPaths) {
  Put(left() + "/a", t_);
  Put(left() + "/b", t_);
  Open();
  Fill();
  SelectRow(dialog_.LeftList(), 0);
  AddRow(1);
  QTreeView* view = dialog_.LeftList();
  const QStringList items = ContextMenuItems(
      view, view->model()->index(0, RowModel::Column(true, kFieldName)), "Copy &Paths");
  EXPECT_EQ(items, QStringList({"&Open", "Open Containing &Folder", "&Compare", "Copy &>>",
                                "Copy &<<", "&Delete", "Copy &Paths"}));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), left() + "/a\n" + left() + "/b");
}

TEST_F(SeveralRowsTest, DifferencesOnlyKeepsTheChosenRowsThatStayShown) {
  Put(left() + "/a", t_, "same");
  Put(right() + "/a", t_, "same");  // " == "
  Put(left() + "/b", t_ + 60, "new b");
  Put(right() + "/b", t_, "old b");  // " >> "
  Put(left() + "/c", t_, "same c");
  Put(right() + "/c", t_, "same c");  // " == "
  Put(left() + "/d", t_, "d only");  // " ++ "
  Open();
  Fill();
  ASSERT_EQ(dialog_.Rows().Count(), 4u);
  SelectRow(dialog_.LeftList(), 0);
  for (const int r : {1, 3}) AddRow(r);
  const auto chosen = [this](QTreeView* view) {
    std::vector<std::string> names;
    for (const QModelIndex& index : view->selectionModel()->selectedRows(SideColumn(view))) {
      names.emplace_back(dialog_.Rows().Name(static_cast<const RowModel*>(view->model())->RecordOf(index.row())));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  Run(kIdDifferencesOnly, Notify::kCommand);
  // " a " is hidden and leaves the selection; b and d stay chosen on both sides.
  EXPECT_EQ(chosen(dialog_.LeftList()), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(chosen(dialog_.RightList()), (std::vector<std::string>{"b", "d"}));
  Run(kIdDifferencesOnly, Notify::kCommand);
  EXPECT_EQ(chosen(dialog_.LeftList()), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(dialog_.Rows().Name(static_cast<const RowModel*>(dialog_.LeftList()->model())
                                   ->RecordOf(dialog_.LeftList()->currentIndex().row())),
            "b");
}

}  // namespace
