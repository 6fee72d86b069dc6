// The window's whole tree: listed on the worker, both sides over one model
// (a folder opened on one side is open on the other), the choice
// remembered, a folder row's copy asked with its counts and undone as one,
// and a file row acting as the one-level row does.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QSettings>
#include <filesystem>

#include "app/row_model.h"
#include "app/tree_model.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

class WholeTreeTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    for (const std::string& side : {left(), right()}) fs::create_directories(side + "/photos/2017");
    Put(left() + "/photos/2017/a.jpg", t_ + 100, "new a");
    Put(right() + "/photos/2017/a.jpg", t_, "old a");
    Put(left() + "/photos/2017/b.jpg", t_, "b");
    Put(right() + "/photos/2017/b.jpg", t_, "b");
    fs::create_directories(left() + "/photos/2018");
    Put(left() + "/photos/2018/c.jpg", t_, "only c");
    Put(left() + "/top.txt", t_, "t");
    Put(right() + "/top.txt", t_, "t");
  }
  QTreeView* Left() { return dialog_.LeftList(); }
  QTreeView* Right() { return dialog_.RightList(); }
  QAbstractItemModel* Model() { return Left()->model(); }
  // The index of the row named name below parent (column of the left name).
  QModelIndex Named(const QString& name, const QModelIndex& parent = QModelIndex()) {
    for (int r = 0; r < Model()->rowCount(parent); ++r) {
      const QModelIndex index = Model()->index(r, RowModel::Column(true, kFieldName), parent);
      if (Model()->data(index).toString() == name) return index;
    }
    return QModelIndex();
  }
  void ShowTree() {
    Run(kIdWholeTree, Notify::kCommand);
    ASSERT_NE(dynamic_cast<TreeModel*>(Model()), nullptr);
  }
};

TEST_F(WholeTreeTest, TheTreeIsListedOnTheWorkerAndOpensOnBothSides) {
  Open();
  Fill();
  ShowTree();
  EXPECT_EQ(Model(), Right()->model());
  const QModelIndex photos = Named("photos");
  ASSERT_TRUE(photos.isValid());
  EXPECT_EQ(Model()->data(photos.siblingAtColumn(RowModel::Column(false, kFieldMarker))).toString(),
            QStringLiteral(" <> "));
  EXPECT_NE(Model()->data(photos, Qt::ToolTipRole).toString().indexOf("1 newer on the left"), -1);
  EXPECT_NE(dialog_.CountsText().indexOf(">> 1"), -1) << dialog_.CountsText().toStdString();
  Left()->expand(photos);
  EXPECT_TRUE(Right()->isExpanded(photos));
  // The folders' marker is in the legend.
  Run(kIdLegend, Notify::kCommand);
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_NE(prompts_.boxes().back().text.find(u"\" <> \" a folder"), std::u16string::npos);
  // Remembered for the next window.
  EXPECT_TRUE(QSettings(QString::fromStdString(start_.path() + "/view.ini"), QSettings::IniFormat)
                  .value("whole_tree")
                  .toBool());
  // Differences only hides what is equal inside, and the equal files.
  Run(kIdDifferencesOnly, Notify::kCommand);
  EXPECT_FALSE(Named("top.txt").isValid());
  const QModelIndex year = Named("2017", Named("photos"));
  ASSERT_TRUE(year.isValid());
  EXPECT_TRUE(Named("a.jpg", year).isValid());
  EXPECT_FALSE(Named("b.jpg", year).isValid());
}

TEST_F(WholeTreeTest, AFolderRowsCopyAsksWithItsCountsAndUndoesAsOne) {
  Open();
  Fill();
  ShowTree();
  const QModelIndex photos = Named("photos");
  Left()->setCurrentIndex(photos);
  prompts_.Answer(PromptButton::kYes);
  Run(kIdCopyRight, Notify::kClicked);
  ASSERT_FALSE(prompts_.boxes().empty());
  const std::u16string asked = prompts_.boxes().front().text;
  EXPECT_NE(asked.find(u"New files: 1 (6 bytes). Files replacing older ones: 1 (5 bytes;"),
            std::u16string::npos);
  EXPECT_NE(asked.find(u"Folders made: 1."), std::u16string::npos);
  EXPECT_EQ(ReadFile(right() + "/photos/2017/a.jpg"), "new a");
  EXPECT_EQ(ReadFile(right() + "/photos/2018/c.jpg"), "only c");
  EXPECT_EQ(ReadFile(Backup(right() + "/photos/2017", "a.jpg")), "old a");
  // The tree shows what the copy left: nothing differs any more.
  EXPECT_EQ(Model()->data(Named("photos").siblingAtColumn(RowModel::Column(true, kFieldMarker)))
                .toString(),
            QStringLiteral(" == "));
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/photos/2017/a.jpg"), "old a");
  EXPECT_FALSE(fs::exists(right() + "/photos/2018/c.jpg"));
}

TEST_F(WholeTreeTest, AFileRowActsAsTheOneLevelRowDoes) {
  Open();
  Fill();
  ShowTree();
  const QModelIndex year = Named("2017", Named("photos"));
  const QModelIndex a = Named("a.jpg", year);
  ASSERT_TRUE(a.isValid());
  Left()->setCurrentIndex(a);
  EXPECT_NE(dialog_.DetailsText().indexOf("a.jpg"), -1);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(ReadFile(right() + "/photos/2017/a.jpg"), "new a");
  EXPECT_EQ(ReadFile(Backup(right() + "/photos/2017", "a.jpg")), "old a");
  // A file of a folder on the left only: its folder is made on the right.
  const QModelIndex c = Named("c.jpg", Named("2018", Named("photos")));
  ASSERT_TRUE(c.isValid());
  Left()->setCurrentIndex(c);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(ReadFile(right() + "/photos/2018/c.jpg"), "only c");
}

}  // namespace
