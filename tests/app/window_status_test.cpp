// What the window tells and lets the user do beyond the rows: the status
// area, the tooltips and colours, F5, differences only, resizing, folders
// from the command line and by drag and drop, sub-folders, and programs
// that fail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <string>

#include "app/row_text.h"
#include "app/vantoro_dlg.h"
#include "support/fake_programs.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from an opened window. Rows are found by name through the window's RowSet, so
// the checks do not depend on where a row sits.
class WindowStatusTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
  }
  // The row of a name in the left column's records.
  int RowOf(const std::string& name) const {
    const RowSet& rows = dialog_.Rows();
    for (std::uint32_t i = 0; i < rows.Count(); ++i) {
      if (rows.Name(i) == name) return static_cast<int>(i);
    }
    // -1 when no row has the name.
    return -1;
  }
  QVariant Data(int row, int column, int role) const {
    // Both column 0 (the left side) and column 1 (the right side) are read through the left list's
    // model.
    const QAbstractItemModel* model = dialog_.LeftList()->model();
    return model->index(row, column).data(role);
  }
  std::string Status() const { return dialog_.StatusText().toStdString(); }
};

TEST_F(WindowStatusTest, TheStatusAreaTellsTheRowThePairAndEachAction) {
  // a.txt is 1,234 bytes and 3 s newer on the left and 30 bytes on the right, so ">>" with 1,234 -
  // 30 = 1,204 bytes more. both.txt differs by 1 s at the same size, which counts as equal, and
  // new.txt is on the left only. This gives == 1, >> 1 and ++ 1.
  Put(left() + "/a.txt", t_ + 3, std::string(1234, 'a'));
  Put(right() + "/a.txt", t_, std::string(30, 'b'));
  Put(left() + "/both.txt", t_, "same");
  Put(right() + "/both.txt", t_ + 1, "same");
  Put(left() + "/new.txt", t_, "new");
  Fill();
  EXPECT_EQ(dialog_.CountsText().toStdString(), "== 1   >> 1   << 0   ## 0   ++ 1   XX 0");
  EXPECT_EQ(Status(), "Compared: 3 rows");
  SelectRow(dialog_.LeftList(), RowOf("a.txt"));
  EXPECT_EQ(dialog_.DetailsText().toStdString(),
            "Left:  a.txt: 1,234 bytes, modified 2017-03-15 10:22:36 UTC+00:00\n"
            "Right: a.txt: 30 bytes, modified 2017-03-15 10:22:33 UTC+00:00\n"
            "left is 3 s newer and 1,204 bytes larger");
  // Selecting in the right list fills the same details text.
  SelectRow(dialog_.RightList(), RowOf("both.txt"));
  EXPECT_TRUE(dialog_.DetailsText().endsWith("same time (within 2 s) and size"));
  SelectRow(dialog_.LeftList(), RowOf("new.txt"));
  EXPECT_TRUE(dialog_.DetailsText().contains("Right: no file\non the left only"));

  // After each action, what was done and where the replaced file went.
  SelectRow(dialog_.LeftList(), RowOf("a.txt"));
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(Status(), "Copied a.txt to " + right() + "; the file it replaced is saved as " +
                          Backup(right(), "a.txt") + ".");
  // The copy turned a.txt's ">>" into "==": == 2, >> 0.
  EXPECT_EQ(dialog_.CountsText().toStdString(), "== 2   >> 0   << 0   ## 0   ++ 1   XX 0");
  SelectRow(dialog_.LeftList(), RowOf("new.txt"));
  Run(kIdDeleteLeft, Notify::kClicked);
  EXPECT_EQ(Status(),
            "Deleted " + left() + "/new.txt; it is saved as " + Backup(left(), "new.txt") + ".");
  Put(left() + "/both.txt", t_ + 100, "newer");
  // Choosing an empty pair first makes the next Fill list again, since choosing the same pair
  // twice lists nothing.
  Fill("", "");
  Fill();
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  // The row the pass left (the right-only one) is counted as its question said.
  EXPECT_EQ(Status(), "All Files >>: 1 copied, 0 not copied, 1 left as they were; the files it "
                      "replaced are saved in " +
                          fs::path(Backup(right(), "x")).parent_path().string() + ".");
  // A copy refused says why.
  ASSERT_EQ(chmod((right() + "/both.txt").c_str(), 0444), 0);
  // With the right copy made read-only just above, a newer left copy makes the copy be tried and
  // then refused.
  Put(left() + "/both.txt", t_ + 200, "newest");
  Fill("", "");
  Fill();
  SelectRow(dialog_.LeftList(), RowOf("both.txt"));
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(Status(), "Not copied: " + right() + "/both.txt: is read-only");
}

TEST_F(WindowStatusTest, NamesShowInFullAndEachMarkerHasItsColour) {
  // The two 60-character names differ only in their last character.
  const std::string long_name(60, 'n');
  Put(left() + "/Caf\xc3\xa9.txt", t_ + 100, "accent");
  Put(right() + "/Cafe.txt", t_, "plain");
  Put(left() + "/" + long_name + "1", t_);
  Put(left() + "/" + long_name + "2", t_);
  Put(left() + "/eq", t_);
  Put(right() + "/eq", t_);
  Put(left() + "/older", t_);
  Put(right() + "/older", t_ + 100);
  Fill();
  // The lines fold the accent and cut the long names; the tooltips do not.
  const int cafe = RowOf("Caf\xc3\xa9.txt");
  const QString tip = Data(cafe, 0, Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith(QString::fromUtf8("Left:  Caf\xc3\xa9.txt: 6 bytes, modified")))
      << tip.toStdString();
  EXPECT_TRUE(tip.contains("Right: no file")) << tip.toStdString();
  EXPECT_TRUE(tip.endsWith("\" ++ \" on the left only")) << tip.toStdString();
  EXPECT_TRUE(Data(RowOf("Cafe.txt"), 1, Qt::ToolTipRole).toString().contains("Right: Cafe.txt"));
  for (const char* end : {"1", "2"}) {
    const int row = RowOf(long_name + end);
    EXPECT_TRUE(Data(row, 0, Qt::ToolTipRole)
                    .toString()
                    .contains(QString::fromStdString(long_name + end + ": 1 byte")));
  }
  // The shown lines of the two long names are cut to the same text, so only the tooltips tell them
  // apart.
  EXPECT_EQ(RowText(dialog_.LeftList(), RowOf(long_name + "1")),
            RowText(dialog_.LeftList(), RowOf(long_name + "2")));
  // Each marker's colour, on each side; equal rows and empty sides have none.
  struct Case {
    std::string name;
    StatusMarker marker;
  };
  // One case per marker: equal, right newer (the right copy is 100 s newer), left only for the
  // accented name and right only for the plain one, because the accent keeps the two names apart.
  const Case cases[] = {{"eq", kMarkerEqual},
                        {"older", kMarkerRightNewer},
                        {"Caf\xc3\xa9.txt", kMarkerLeftOnly},
                        {"Cafe.txt", kMarkerRightOnly}};
  for (const Case& c : cases) {
    const int row = RowOf(c.name);
    ASSERT_EQ(dialog_.Rows().rows[row].marker, c.marker) << c.name;
    for (int column : {0, 1}) {
      const QVariant brush = Data(row, column, Qt::BackgroundRole);
      // A side that Shown reports as empty expects no colour, written as an invalid QColor, and a
      // missing brush is mapped to the same value.
      const QColor expected = Shown(dialog_.Rows().rows[row], column == 0)
                                  ? MarkerColour(c.marker, column == 0)
                                  : QColor();
      EXPECT_EQ(brush.isValid() ? brush.value<QBrush>().color() : QColor(), expected)
          << c.name << " column " << column;
    }
  }
  EXPECT_NE(MarkerColour(kMarkerRightNewer, true), MarkerColour(kMarkerRightNewer, false));
  // The legend is one command away.
  Run(kIdLegend, Notify::kCommand);
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_NE(prompts_.boxes().back().text.find(u"\" ## \" different, with an adapted copy present"),
            std::u16string::npos);
}

TEST_F(WindowStatusTest, AMissingFolderShowsNothingFalse) {
  Put(left() + "/a", t_);
  // dir_/unplugged does not exist yet.
  Fill(left(), dir_ / "unplugged");
  EXPECT_EQ(Count(dialog_.LeftList()), 0);
  EXPECT_EQ(Status(), "The right folder " + (dir_ / "unplugged") +
                          " does not exist (a drive not plugged in, a folder renamed?). Nothing "
                          "is compared.");
  EXPECT_EQ(dialog_.CountsText(), "");
  // Once it is there, choosing the pair again compares it.
  ASSERT_EQ(mkdir((dir_ / "unplugged").c_str(), 0755), 0);
  // Although the pair is the same as before, this choice lists it, now that its folder exists,
  // giving the one row of a.
  Fill(left(), dir_ / "unplugged");
  EXPECT_EQ(Count(dialog_.LeftList()), 1);
}

TEST_F(WindowStatusTest, RefreshListsAgainAndKeepsTheSelectedName) {
  for (const char* name : {"b", "c", "d"}) {
    Put(left() + "/" + name, t_);
    Put(right() + "/" + name, t_);
  }
  Fill();
  SelectRow(dialog_.LeftList(), RowOf("c"));
  // Outside the program: c changes, a new file comes before it.
  Put(left() + "/c", t_ + 100, "changed");
  Put(left() + "/a", t_);
  Fill();  // choosing the same pair again: at once, nothing listed
  // Still 3 rows: the new a and the changed c are not seen until the refresh.
  EXPECT_EQ(dialog_.Rows().Count(), 3u);
  Run(kIdRefresh, Notify::kCommand);
  ASSERT_EQ(dialog_.Rows().Count(), 4u);
  // c sits at row 1 of b, c, d. Once a comes before it, c is at row 2, and the selection in both
  // lists must follow it there rather than stay at row 1.
  EXPECT_EQ(CurrentRow(dialog_.LeftList()), RowOf("c"));
  EXPECT_EQ(CurrentRow(dialog_.RightList()), RowOf("c"));
  // c's left copy is now 100 s newer, hence ">>".
  EXPECT_EQ(Mark(RowOf("c")), " >> ");
  EXPECT_EQ(Status(), "Listed again: 4 rows");
  EXPECT_TRUE(dialog_.DetailsText().contains("left is 100 s newer"));
}

TEST_F(WindowStatusTest, DifferencesOnlyHidesEqualRowsAndActsOnTheRowShown) {
  for (const char* name : {"a", "c", "e"}) {
    Put(left() + "/" + name, t_);
    Put(right() + "/" + name, t_);
  }
  Put(left() + "/b", t_ + 100, "newer b");
  Put(right() + "/b", t_, "older b");
  Put(right() + "/d", t_);
  Fill();
  // Kept to show that hiding rows leaves the counts of all rows unchanged.
  const QString counts = dialog_.CountsText();
  Run(kIdDifferencesOnly, Notify::kCommand);
  // a, c and e are equal and hidden. b (newer on the left) and d (right only) remain, in that
  // order.
  ASSERT_EQ(Count(dialog_.LeftList()), 2);
  EXPECT_TRUE(RowText(dialog_.LeftList(), 0).startsWith(" b"));
  // Row 1 is d, read from the right list since its left side is empty.
  EXPECT_TRUE(RowText(dialog_.RightList(), 1).startsWith(" d"));
  EXPECT_EQ(dialog_.CountsText(), counts);
  // The shown row 0 is the record of b: ">>" copies b.
  SelectRow(dialog_.LeftList(), 0);
  EXPECT_TRUE(dialog_.DetailsText().startsWith("Left:  b: "));
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(ReadFile(right() + "/b"), "newer b");
  // Only b was copied, so a keeps its content.
  EXPECT_EQ(ReadFile(right() + "/a"), "x");
  Run(kIdDifferencesOnly, Notify::kCommand);
  // Shown again: all five rows.
  EXPECT_EQ(Count(dialog_.LeftList()), 5);
}

TEST_F(WindowStatusTest, TheWindowResizesAndFitsASmallScreen) {
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  QWidget* left = dialog_.LeftList();
  QWidget* right = dialog_.RightList();
  QWidget* copy = dialog_.Control(kIdCopyRight);
  QWidget* delete_right = dialog_.Control(kIdDeleteRight);
  // Each size must be kept exactly, the smallest being 800 by 480, and the layout checks hold at
  // all three.
  for (const QSize& size : {QSize(1600, 1000), QSize(1008, 552), QSize(800, 480)}) {
    dialog_.resize(size);
    QApplication::processEvents();
    SCOPED_TRACE(size.width());
    ASSERT_EQ(dialog_.size(), size);
    // Side by side, equal in width (a pixel apart at most), inside the window.
    EXPECT_LE(std::abs(left->width() - right->width()), 1);
    EXPECT_LT(left->geometry().right(), right->geometry().left());
    EXPECT_LE(right->geometry().right(), size.width());
    // The buttons under the lists, the last one at the right edge, all inside.
    EXPECT_GT(copy->geometry().top(), left->geometry().bottom());
    EXPECT_LE(delete_right->geometry().right(), size.width());
    // The last button keeps the template's gap between its right edge and the right list's right
    // edge, so the buttons move with the list.
    EXPECT_EQ(
        delete_right->geometry().right() - right->geometry().right(),
        dialog_.TemplateRect(kIdDeleteRight).right() - dialog_.TemplateRect(kIdRightList).right());
    // At least 50 pixels stay under the buttons.
    EXPECT_LT(copy->geometry().bottom(), size.height() - 50);  // the status area below
  }
  // At the template's size (plus the status area), the template's layout.
  dialog_.resize(
      dialog_.TemplateSize() +
      QSize(0, dialog_.height() - left->geometry().bottom() -
                   (dialog_.TemplateSize().height() - dialog_.TemplateRect(kIdLeftList).bottom())));
  QApplication::processEvents();
  // The resize above adds the status area's height to the template size. That height is the window
  // height minus the left list's bottom, less the template's space under its list. For example, a
  // 600-high window with the list ending at 450, and a 500-high template with its list ending at
  // 420, gives 600 - 450 - 80 = 70.
  for (int id : {kIdLeftList, kIdRightList, kIdCopyRight, kIdBrowseRight}) {
    EXPECT_EQ(dialog_.Control(id)->geometry(), dialog_.TemplateRect(id)) << id;
  }
}

TEST_F(WindowStatusTest, APairFromTheCommandLineOrADropIsOpened) {
  Put(left() + "/a", t_);
  Put(right() + "/b", t_);
  // A window of its own, given its pair before Create, lists it without any Fill.
  CVantoroDlg window;
  window.SetStartPair(left(), right());
  window.Create();
  WaitForWork(window);
  EXPECT_EQ(window.LeftFolder(), left());
  EXPECT_EQ(window.Rows().Count(), 2u);
  // A folder dropped onto the right column becomes the right folder; a file
  // or two folders are refused.
  const std::string other = dir_ / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  // Sends a drag-enter and then a drop to the right list's viewport at (5, 5), waits for any
  // listing, and returns whether the drop was accepted.
  const auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QWidget* target = window.RightList()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    WaitForWork(window);
    return dropped.isAccepted();
  };
  EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(left() + "/a"))}));
  EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(other)),
                     QUrl::fromLocalFile(QString::fromStdString(left()))}));
  // Neither refused drop changed the right folder.
  EXPECT_EQ(window.RightFolder(), right());
  EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(other))}));
  EXPECT_EQ(window.RightFolder(), other);
  // Only the side dropped on changes.
  EXPECT_EQ(window.LeftFolder(), left());
}

TEST_F(WindowStatusTest, SubFoldersOpenAsAPairAndUpReturns) {
  for (const char* sub :
       {"/left/photos", "/right/photos", "/left/only_left", "/right/only_right"}) {
    ASSERT_EQ(mkdir((dir_ / sub).c_str(), 0755), 0);
  }
  Put(left() + "/photos/p.jpg", t_ + 100);
  Put(right() + "/photos/p.jpg", t_);
  Put(left() + "/file", t_);
  Fill();
  // Index 2 counts from 0 in that order, so photos is chosen.
  prompts_.ChooseItem(2);  // the items in byte order: only_left, only_right, photos
  Run(kIdSubFolders, Notify::kCommand);
  ASSERT_EQ(prompts_.item_lists().size(), 1u);
  // A folder on one side only is offered with a suffix naming that side.
  const std::vector<std::u16string> expected = {u"only_left   (left only)",
                                                u"only_right   (right only)", u"photos"};
  EXPECT_EQ(prompts_.item_lists()[0].items, expected);
  EXPECT_EQ(dialog_.LeftFolder(), left() + "/photos");
  EXPECT_EQ(dialog_.RightFolder(), right() + "/photos");
  // Inside photos, p.jpg is 100 s newer on the left.
  EXPECT_EQ(Mark(0), " >> ");
  Run(kIdUpFolder, Notify::kCommand);
  EXPECT_EQ(dialog_.LeftFolder(), left());
  EXPECT_EQ(dialog_.RightFolder(), right());
  // Cancelled: nothing changes.
  Run(kIdSubFolders, Notify::kCommand);
  // No item was chosen for this second list, and both folders stay as they were.
  EXPECT_EQ(dialog_.LeftFolder(), left());
}

TEST_F(WindowStatusTest, AnOpenerThatFailsSaysSoInItsOwnWords) {
  FakePrograms fakes;
  // The fake writes the opener's message to stderr and exits with 3.
  fakes.Add("xdg-open", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
  Put(left() + "/a.odd", t_);
  Fill();
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdLeftList, Notify::kDoubleClick);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  // The box text is built from the extension, while the opener's own stderr, with $1 filled in as
  // the full path, goes to the details.
  EXPECT_EQ(QString::fromStdU16String(prompts_.boxes()[0].text).toStdString(),
            "No program is set to open .odd files.");
  EXPECT_EQ(QString::fromStdU16String(prompts_.boxes()[0].details).toStdString(),
            "xdg-open: no method available for opening '" + left() + "/a.odd'");
  // The status line repeats the box text.
  EXPECT_EQ(Status(), QString::fromStdU16String(prompts_.boxes()[0].text).toStdString());
  // One that opens the file says nothing.
  fakes.Add("xdg-open", "exit 0");
  Run(kIdLeftList, Notify::kDoubleClick);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog_.Watching(); }, 15000));
  // Still one box: the successful open added none.
  EXPECT_EQ(prompts_.boxes().size(), 1u);
}

}  // namespace
