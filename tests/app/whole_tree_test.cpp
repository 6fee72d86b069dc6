// The window's whole tree: listed on the worker, both sides over one model
// (a folder opened on one side is open on the other), the choice
// remembered, a folder row's copy asked with its counts and undone as one,
// and a file row acting as the one-level row does; the tree's first part
// shown while the rest is listed, and left as it was, never acted on, by a
// cancel.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <filesystem>

#include "app/row_model.h"
#include "app/tree_model.h"
#include "app/work_progress.h"
#include "support/call_gate.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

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
  // A side's field of a row, as its column shows it (or its tooltip).
  QString Field(const QModelIndex& index, bool left, RowField field, int role = Qt::DisplayRole) {
    return Model()->data(index.siblingAtColumn(RowModel::Column(left, field)), role).toString();
  }
  // The tree shown, the pair chosen, and its listing held below photos/ on
  // the left (a slow disk) once the tree's first rows are in the views.
  ::testing::AssertionResult ChooseThePairHeld(const CallGate& gate) {
    dialog_.FillViews(View(left()), View(right()));
    if (!QTest::qWaitFor([&] { return gate.Held() && Named("photos").isValid(); }, 60000)) {
      return ::testing::AssertionFailure() << "the tree's first rows never came";
    }
    return ::testing::AssertionSuccess();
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
  // Differences only hides what is equal inside, and the equal files; the
  // open folder stays open and the chosen row chosen, also when all rows
  // are shown again.
  const QModelIndex chosen = Named("2017", Named("photos"));
  ASSERT_TRUE(chosen.isValid());
  Left()->expand(chosen);
  Left()->setCurrentIndex(Named("a.jpg", chosen));
  Run(kIdDifferencesOnly, Notify::kCommand);
  EXPECT_FALSE(Named("top.txt").isValid());
  const QModelIndex year = Named("2017", Named("photos"));
  ASSERT_TRUE(year.isValid());
  EXPECT_TRUE(Named("a.jpg", year).isValid());
  EXPECT_FALSE(Named("b.jpg", year).isValid());
  EXPECT_TRUE(Left()->isExpanded(Named("photos")));
  EXPECT_TRUE(Left()->isExpanded(year));
  EXPECT_EQ(Left()->currentIndex().siblingAtColumn(0), Named("a.jpg", year).siblingAtColumn(0));
  Run(kIdDifferencesOnly, Notify::kCommand);
  EXPECT_TRUE(Named("top.txt").isValid());
  EXPECT_TRUE(Left()->isExpanded(Named("2017", Named("photos"))));
  EXPECT_EQ(Left()->currentIndex().siblingAtColumn(0),
            Named("a.jpg", Named("2017", Named("photos"))).siblingAtColumn(0));
}

// The tree's rows have the context menu of the flat list (one row at a
// time: the one under the pointer), and the Delete key deletes after a
// question, backed up and undoable.
TEST_F(WholeTreeTest, ATreeRowsContextMenuAndTheDeleteKey) {
  Open();
  Fill();
  ShowTree();
  const QModelIndex year = Named("2017", Named("photos"));
  ASSERT_TRUE(year.isValid());
  Left()->expand(Named("photos"));
  Left()->expand(year);
  const QModelIndex a = Named("a.jpg", year);
  ASSERT_TRUE(a.isValid());
  const QStringList items = ContextMenuItems(Left(), a, "Copy &Path");
  EXPECT_EQ(items, QStringList({"&Open", "Open Containing &Folder", "Copy &>>", "Copy &<<",
                                "&Delete", "Copy &Path"}));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), left() + "/photos/2017/a.jpg");
  EXPECT_EQ(Left()->currentIndex().siblingAtColumn(0), a.siblingAtColumn(0));
  // The Delete key: refused at the question, then said yes to.
  prompts_.Answer(PromptButton::kNo);
  QTest::keyClick(Left(), Qt::Key_Delete);
  WaitForWork();
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_EQ(QString::fromStdU16String(prompts_.boxes().back().text).toStdString(),
            "Delete a.jpg on the left?");
  EXPECT_EQ(ReadFile(left() + "/photos/2017/a.jpg"), "new a");
  prompts_.Answer(PromptButton::kYes);
  QTest::keyClick(Left(), Qt::Key_Delete);
  WaitForWork();
  EXPECT_FALSE(fs::exists(left() + "/photos/2017/a.jpg"));
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(left() + "/photos/2017/a.jpg"), "new a");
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

// The tree's first rows are on screen while its folders below are still
// being listed: the top folder's files and its sub-folders, each marked as
// being listed (no marker, no count); the window answers meanwhile, and the
// whole tree takes their place once listed.
TEST_F(WholeTreeTest, TheFirstRowsAreShownWhileTheFoldersBelowAreListed) {
  Open();
  ShowTree();
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  PaintCounter painted(Left()->viewport());
  CallGate gate("opendir", 0, left() + "/photos/");
  ASSERT_TRUE(ChooseThePairHeld(gate));
  EXPECT_TRUE(dialog_.Busy());
  const QModelIndex photos = Named("photos");
  EXPECT_EQ(Field(photos, true, kFieldMarker), QString());
  EXPECT_EQ(Field(photos, false, kFieldMarker), QString());
  EXPECT_EQ(Field(photos, true, kFieldSize), QStringLiteral("listing…"));
  EXPECT_NE(Field(photos, true, kFieldName, Qt::ToolTipRole).indexOf("listing…"), -1);
  EXPECT_FALSE(Model()->hasChildren(photos));
  EXPECT_EQ(Field(Named("top.txt"), true, kFieldMarker), QStringLiteral(" == "));
  EXPECT_EQ(dialog_.CountsText(), QString());  // no count of a tree not listed whole
  EXPECT_FALSE(dialog_.Control(kIdCopyRight)->isEnabled());
  // A timer fires and the list repaints, again and again, while it is held.
  for (int round = 0; round < 3; ++round) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    const int paints = painted.paints;
    Left()->viewport()->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired && painted.paints > paints; }, 30000));
    EXPECT_TRUE(gate.Held());
  }
  gate.Open();
  WaitForWork();
  const QModelIndex listed = Named("photos");
  EXPECT_EQ(Field(listed, true, kFieldMarker), QStringLiteral(" <> "));
  EXPECT_EQ(Field(listed, true, kFieldSize), QString());
  EXPECT_TRUE(Named("a.jpg", Named("2017", listed)).isValid());
  EXPECT_NE(dialog_.CountsText().indexOf(">> 1"), -1) << dialog_.CountsText().toStdString();
  EXPECT_TRUE(dialog_.StatusText().startsWith("Whole tree: 4 files in 4 folders"))
      << dialog_.StatusText().toStdString();
  EXPECT_TRUE(dialog_.Control(kIdCopyRight)->isEnabled());
}

// A cancel while the folders below are listed leaves the first rows shown,
// saying they were not listed; nothing acts on that tree (its commands are
// off, and refuse when given anyway) until F5 lists it whole.
TEST_F(WholeTreeTest, ACancelLeavesTheFirstRowsShownAndNothingActsOnThem) {
  WorkProgress::SetShowDelay(0);
  struct DelayBack {
    ~DelayBack() { WorkProgress::SetShowDelay(500); }
  } delay_back;
  Open();
  ShowTree();
  {
    CallGate gate("opendir", 0, left() + "/photos/");
    ASSERT_TRUE(ChooseThePairHeld(gate));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog_.Progress() != nullptr && dialog_.Progress()->isVisible(); }, 30000));
    QTest::mouseClick(dialog_.Progress()->CancelButton(), Qt::LeftButton);
    gate.Open();
    WaitForWork();
  }
  const QModelIndex photos = Named("photos");
  ASSERT_TRUE(photos.isValid());
  EXPECT_EQ(Field(photos, true, kFieldMarker), QString());
  EXPECT_EQ(Field(photos, true, kFieldSize), QStringLiteral("not listed"));
  EXPECT_NE(Field(photos, true, kFieldName, Qt::ToolTipRole).indexOf("cancelled"), -1);
  EXPECT_TRUE(Named("top.txt").isValid());
  EXPECT_EQ(dialog_.StatusText().toStdString(),
            "Listing cancelled: the rows shown are as they were.");
  EXPECT_EQ(dialog_.CountsText(), QString());
  for (const int id : {kIdCopyRight, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight}) {
    EXPECT_FALSE(dialog_.Control(id)->isEnabled()) << id;
  }
  for (const int id : {kIdAllFilesRight, kIdAllFilesLeft, kIdRestoreEquals, kIdExportEquals}) {
    EXPECT_FALSE(dialog_.CommandAction(id)->isEnabled()) << id;
  }
  Left()->setCurrentIndex(photos);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_FALSE(fs::exists(right() + "/photos/2018"));
  EXPECT_NE(dialog_.StatusText().indexOf("not listed whole"), -1)
      << dialog_.StatusText().toStdString();
  Run(kIdRefresh, Notify::kCommand);
  EXPECT_EQ(Field(Named("photos"), true, kFieldMarker), QStringLiteral(" <> "));
  EXPECT_TRUE(dialog_.Control(kIdCopyRight)->isEnabled());
  EXPECT_TRUE(dialog_.CommandAction(kIdAllFilesRight)->isEnabled());
}

}  // namespace
