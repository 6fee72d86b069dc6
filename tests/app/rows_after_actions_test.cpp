// What the window shows after an action is what a fresh listing of the
// disk would show: a Delete rebuilds its row and the counts at once, and a
// pair whose sides are one folder (or one inside the other) says so and
// lets nothing be copied or deleted between them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QBrush>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/row_text.h"
#include "app/vantoro_dlg.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

class RowsAfterActionsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
  }
  int RowOf(const std::string& name) const {
    const RowSet& rows = dialog_.Rows();
    for (std::uint32_t i = 0; i < rows.Count(); ++i) {
      if (rows.Name(i) == name) return static_cast<int>(i);
    }
    return -1;
  }
  // The marker a column's line of a row ends with, "" where it shows none.
  std::string LineMarker(int row, bool left) const {
    const std::string line = (left ? dialog_.LeftLines() : dialog_.RightLines())[row];
    return line.size() >= 4 ? line.substr(line.size() - 4) : line;
  }
  QColor Colour(int row, bool left) const {
    const QVariant brush =
        dialog_.LeftList()->model()->index(row, left ? 0 : 1).data(Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
  }
  // Every file below a folder with its bytes and time, to show that nothing changed.
  static std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      struct stat st {};
      EXPECT_EQ(stat(e.path().c_str(), &st), 0);
      files[e.path()] = ReadFile(e.path()) + "@" + std::to_string(st.st_mtim.tv_sec);
    }
    return files;
  }
};

// A Delete of either side of each kind of row: the side whose file went
// shows no line, the other side's line its own marker and colour, a row
// with no file left is empty; the counts follow at once, and F5 changes
// neither. A side with no file deletes nothing.
TEST_F(RowsAfterActionsTest, ADeleteRebuildsBothLinesOfItsRowAndTheCounts) {
  struct Case {
    const char* name;
    bool left;                // the left Delete, else the right one
    const char* left_marker;  // each line's marker afterwards ("" where none)
    const char* right_marker;
  } cases[] = {
      {"eq", true, "", " XX "}, {"eq", false, " ++ ", ""},  //
      {"ln", true, "", " XX "}, {"ln", false, " ++ ", ""},  //
      {"rn", true, "", " XX "}, {"rn", false, " ++ ", ""},  //
      {"lo", true, "", ""},     {"lo", false, " ++ ", ""},  // no right file: nothing deleted
      {"ro", true, "", " XX "}, {"ro", false, "", ""},      // no left file: nothing deleted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.left ? " left" : " right"));
    Fill("", "");
    for (const std::string& folder : {left(), right()}) {
      fs::remove_all(folder);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    Put(left() + "/eq", t_, "same");
    Put(right() + "/eq", t_, "same");
    Put(left() + "/ln", t_ + 100, "newer left");
    Put(right() + "/ln", t_, "older right");
    Put(left() + "/rn", t_, "older left");
    Put(right() + "/rn", t_ + 100, "newer right");
    Put(left() + "/lo", t_, "left only");
    Put(right() + "/ro", t_, "right only");
    Fill();
    ASSERT_EQ(dialog_.CountsText().toStdString(), "== 1   >> 1   << 1   ## 0   ++ 1   XX 1");
    const int row = RowOf(c.name);
    ASSERT_GE(row, 0);
    SelectRow(c.left ? dialog_.LeftList() : dialog_.RightList(), row);
    Run(c.left ? kIdDeleteLeft : kIdDeleteRight, Notify::kClicked);
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_EQ(LineMarker(row, true), c.left_marker);
    EXPECT_EQ(LineMarker(row, false), c.right_marker);
    // The disk agrees with the lines.
    EXPECT_EQ(fs::exists(left() + "/" + c.name), *c.left_marker != '\0');
    EXPECT_EQ(fs::exists(right() + "/" + c.name), *c.right_marker != '\0');
    const Row& now = dialog_.Rows().rows[row];
    for (const bool left : {true, false}) {
      EXPECT_EQ(Colour(row, left), Shown(now, left) ? MarkerColour(now.marker, left) : QColor())
          << (left ? "left" : "right");
    }
    // F5 lists the disk anew: the counts and the row's lines stay as they are.
    const std::string counts = dialog_.CountsText().toStdString();
    const std::string lines[2] = {dialog_.LeftLines()[row], dialog_.RightLines()[row]};
    Run(kIdRefresh, Notify::kCommand);
    EXPECT_EQ(dialog_.CountsText().toStdString(), counts);
    const int listed = RowOf(c.name);
    if (lines[0].empty() && lines[1].empty()) {
      EXPECT_EQ(listed, -1);  // no file left: the listing has no row for it
    } else {
      ASSERT_GE(listed, 0);
      EXPECT_EQ(dialog_.LeftLines()[listed], lines[0]);
      EXPECT_EQ(dialog_.RightLines()[listed], lines[1]);
    }
  }
}

// One folder on both sides (chosen with "...", named twice, or through a
// link), or one inside the other (also through a link): the status area
// says so at once, the copies, deletes and passes are disabled and ignored
// when given all the same, and no file is touched; another pair turns them
// on again.
TEST_F(RowsAfterActionsTest, APairThatIsOneFolderLetsNothingBeCopiedOrDeleted) {
  Put(left() + "/a", t_ + 100, "newer");
  Put(left() + "/b", t_, "b");
  const std::string sub = left() + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  Put(sub + "/a", t_, "older");
  Put(sub + "/c", t_, "c");
  const std::string alias = dir_ / "alias", sub_alias = dir_ / "sub alias";
  ASSERT_EQ(symlink(left().c_str(), alias.c_str()), 0);
  ASSERT_EQ(symlink(sub.c_str(), sub_alias.c_str()), 0);
  const std::string nothing = ": nothing can be copied or deleted between them.";
  struct Case {
    const char* what;
    std::string l, r;
    std::string warning;
  } cases[] = {
      {"chosen twice", left(), left(), "Both sides show the same folder " + left() + nothing},
      {"through a link", left(), alias,
       "Both sides show the same folder (" + left() + " and " + alias + " are one folder)" +
           nothing},
      {"right inside left", left(), sub,
       "The right folder " + sub + " is inside the left folder " + left() + nothing},
      {"left inside right", sub, left(),
       "The left folder " + sub + " is inside the right folder " + left() + nothing},
      {"inside through a link", left(), sub_alias,
       "The right folder " + sub_alias + " is inside the left folder " + left() + nothing},
  };
  const auto enabled = [this] {
    std::vector<bool> on;
    for (const int id : {kIdCopyRight, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight}) {
      on.push_back(dialog_.Control(id)->isEnabled());
    }
    for (const int id : {kIdAllFilesRight, kIdAllFilesLeft, kIdRestoreEquals}) {
      on.push_back(dialog_.CommandAction(id)->isEnabled());
    }
    return on;
  };
  const std::vector<bool> all_off(7, false), all_on(7, true);
  const auto before = Snapshot(left());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(left(), right());
    ASSERT_EQ(enabled(), all_on);
    if (c.l == c.r) {
      // Chosen with the "..." of the right side.
      prompts_.ChooseBytes(c.r);
      Run(kIdBrowseRight, Notify::kClicked);
    } else {
      Fill(c.l, c.r);
    }
    ASSERT_EQ(dialog_.RightFolder(), c.r);
    EXPECT_EQ(dialog_.StatusText().toStdString(), c.warning);
    EXPECT_EQ(enabled(), all_off);
    // Given all the same, on a selected row with files on both sides: ignored.
    const std::size_t boxes = prompts_.boxes().size();
    for (const auto& [id, code] :
         std::vector<std::pair<int, Notify>>{{kIdCopyRight, Notify::kClicked},
                                             {kIdCopyLeft, Notify::kClicked},
                                             {kIdDeleteRight, Notify::kClicked},
                                             {kIdDeleteLeft, Notify::kClicked},
                                             {kIdAllFilesRight, Notify::kCommand},
                                             {kIdAllFilesLeft, Notify::kCommand},
                                             {kIdRestoreEquals, Notify::kCommand}}) {
      SelectRow(dialog_.LeftList(), RowOf("a"));
      Run(id, code);
      EXPECT_EQ(dialog_.StatusText().toStdString(), c.warning) << id;
    }
    EXPECT_EQ(prompts_.boxes().size(), boxes);  // no pass even asked
    EXPECT_EQ(Snapshot(left()), before);
    EXPECT_FALSE(fs::exists(start_ / "Backups"));
    // Other work ending (a count that is answered No) leaves them off; F5 keeps the warning.
    prompts_.Answer(PromptButton::kNo);
    Run(kIdExportEquals, Notify::kCommand);
    EXPECT_EQ(enabled(), all_off);
    Run(kIdRefresh, Notify::kCommand);
    EXPECT_EQ(dialog_.StatusText().toStdString(), c.warning);
    EXPECT_EQ(enabled(), all_off);
  }
  Fill(left(), right());
  EXPECT_EQ(enabled(), all_on);
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Compared: 2 rows");
}

// An export into the right folder changes what the rows showed: they and
// the counts show the disk afterwards.
TEST_F(RowsAfterActionsTest, AnExportIntoTheRightFolderShowsInTheRows) {
  Put(left() + "/a", t_ + 100, "newer");
  Put(right() + "/a", t_, "older");
  Put(left() + "/b", t_, "b");
  Put(right() + "/b", t_, "b");
  Fill();
  ASSERT_EQ(dialog_.CountsText().toStdString(), "== 1   >> 1   << 0   ## 0   ++ 0   XX 0");
  prompts_.Answer(PromptButton::kYes);
  prompts_.ChooseBytes(right());
  Run(kIdExportNotEquals, Notify::kCommand);
  ASSERT_EQ(ReadFile(right() + "/a"), "newer");
  EXPECT_EQ(Mark(RowOf("a")), " == ");
  EXPECT_EQ(dialog_.RightLines()[RowOf("a")], dialog_.LeftLines()[RowOf("a")]);
  EXPECT_EQ(dialog_.CountsText().toStdString(), "== 2   >> 0   << 0   ## 0   ++ 0   XX 0");
}

}  // namespace
