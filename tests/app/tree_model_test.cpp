// The whole tree as a model: Qt's own checker over its shape, the rows it
// shows in the tree's order, each field as the one-level columns show it,
// and differences only hiding what is equal.
#include "app/tree_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <filesystem>

#include "app/row_model.h"
#include "support/folder_pair_fixture.h"

namespace {

namespace fs = std::filesystem;

class TreeModelTest : public FolderPairTest {
 protected:
  void SetUp() override {
    FolderPairTest::SetUp();
    for (const std::string& side : {left_, right_}) {
      fs::create_directories(side + "/same");
      fs::create_directories(side + "/diff/deeper");
      Put(side + "/same/s", "s", t_);
      Put(side + "/top", "t", t_);
    }
    Put(left_ + "/diff/deeper/n", "new", t_ + 100);
    Put(right_ + "/diff/deeper/n", "old", t_);
    fs::create_directories(left_ + "/lonely");
    Put(left_ + "/lonely/l", "l", t_);
    tree_ = ScanTrees(View(left_), View(right_), 1);
  }
  // The left names of a parent's rows, in order.
  std::vector<std::string> Names(const TreeModel& model, const QModelIndex& parent) {
    std::vector<std::string> names;
    for (int r = 0; r < model.rowCount(parent); ++r) {
      names.push_back(model.data(model.index(r, RowModel::Column(true, kFieldName), parent))
                          .toString()
                          .toStdString());
    }
    return names;
  }
  TreeScan tree_;
};

TEST_F(TreeModelTest, ShapeOrderFieldsAndDifferencesOnly) {
  TreeModel model(&tree_, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The compared folder's own files, then its sub-folders by name.
  EXPECT_EQ(Names(model, QModelIndex()), (std::vector<std::string>{"top", "diff", "lonely", "same"}));
  const QModelIndex diff = model.index(1, 0);
  ASSERT_TRUE(model.ItemOf(diff).IsFolder());
  EXPECT_EQ(model.data(model.index(1, RowModel::Column(false, kFieldMarker))).toString(),
            QStringLiteral(" <> "));
  EXPECT_NE(model.data(diff, Qt::ToolTipRole).toString().indexOf(QStringLiteral("1 newer on the left")),
            -1);
  const QModelIndex deeper = model.index(0, 0, diff);
  const QModelIndex n = model.index(0, 0, deeper);
  const TreeModel::Item item = model.ItemOf(n);
  ASSERT_FALSE(item.IsFolder());
  EXPECT_EQ(model.parent(n), deeper.siblingAtColumn(0));
  EXPECT_EQ(model.IndexOf(item), n);
  // A file's fields are those of its line in the one-level view.
  const Row& row = tree_.folders[item.folder].files.rows[item.file];
  LineFields fields;
  ASSERT_EQ(RowLineFields(row, kSideRight, &cache_, &fields), kOk);
  EXPECT_EQ(model.data(model.index(0, RowModel::Column(false, kFieldSize), deeper)).toString(),
            QString::fromStdString(fields.size));
  EXPECT_EQ(model.data(model.index(0, RowModel::Column(false, kFieldDate), deeper)).toString(),
            QString::fromStdString(fields.date));
  EXPECT_EQ(model.data(model.index(0, RowModel::Column(true, kFieldMarker), deeper)).toString(),
            QStringLiteral(" >> "));
  // A folder on the left only shows nothing on the right.
  EXPECT_EQ(model.data(model.index(2, RowModel::Column(false, kFieldName))).toString(), "");
  EXPECT_EQ(model.data(model.index(2, RowModel::Column(true, kFieldMarker))).toString(),
            QStringLiteral(" ++ "));

  model.SetDifferencesOnly(true);
  EXPECT_EQ(Names(model, QModelIndex()), (std::vector<std::string>{"diff", "lonely"}));
  std::uint32_t same = 0;
  while (same < tree_.folders.size() && tree_.folders[same].path != "same") ++same;
  ASSERT_LT(same, tree_.folders.size());
  EXPECT_FALSE(model.IndexOf(TreeModel::Item{same, TreeModel::kFolderRow}).isValid());
  EXPECT_TRUE(model.IndexOf(item).isValid());
}

}  // namespace
