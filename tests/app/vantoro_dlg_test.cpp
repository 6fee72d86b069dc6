#include "app/vantoro_dlg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

#include "actions/process_runner.h"
#include "app/vantoro_app.h"
#include "platform/ui/scripted_prompts.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "support/fake_programs.h"
#include "support/os_faults.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"
#include "support_qt/list_views.h"
#include "support_qt/when_modal.h"
#include "support_qt/window_fixture.h"
#include "vantoro_version.h"

namespace {

std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

// No character in the text that would break a line or turn the text round,
// but for the CR LF that parts the box's own lines.
::testing::AssertionResult ShowsNoHidingCharacter(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, u"\r\n") == 0) {
      ++i;
      continue;
    }
    const char16_t c = text[i];
    if (c < 0x20 || c == 0x7F || c == 0x202E) {
      return ::testing::AssertionFailure() << "U+" << std::hex << int(c) << " at " << std::dec << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// True when this process has no child, running or ended; unlike waitpid it
// reaps nothing, so it can be asked again and again.
bool NoChildAtAll() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// The window over two folders, opened.
class WindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
  }
  void Fill(const std::string& l, const std::string& r) {
    WindowFixture::Fill(l, r);
    ASSERT_EQ(Count(dialog_.LeftList()), Count(dialog_.RightList()));
    ASSERT_EQ(dialog_.LeftLines().size(), static_cast<std::size_t>(Count(dialog_.LeftList())));
  }
  static std::string Marker(const std::string& line) {
    return line.size() >= 4 ? line.substr(line.size() - 4) : line;
  }
};

TEST_F(WindowTest, ThreeRowsForTwoFoldersWithOneCommonFile) {
  Put(left() + "/a.txt", t_);
  Put(left() + "/b.txt", t_, "left copy, longer");
  Put(right() + "/b.txt", t_ + 1, "right");
  Put(right() + "/c.txt", t_);
  Fill(left(), right());
  ASSERT_EQ(dialog_.LeftLines().size(), 3u);
  EXPECT_EQ(dialog_.Rows().rows[0].marker, kMarkerLeftOnly);
  EXPECT_EQ(dialog_.RightLines()[0], "");
  // One time, two sizes: not equal, neither newer.
  EXPECT_EQ(dialog_.Rows().rows[1].marker, kMarkerSameTimeDiffers);
  // Each column shows its own copy: the left one's 17 bytes, the right one's 5.
  EXPECT_NE(dialog_.LeftLines()[1].find("     17"), std::string::npos);
  EXPECT_NE(dialog_.RightLines()[1].find("      5"), std::string::npos);
  EXPECT_EQ(Marker(dialog_.RightLines()[1]), " != ");
  EXPECT_EQ(dialog_.LeftLines()[2], "");
  EXPECT_EQ(dialog_.Rows().rows[2].marker, kMarkerRightOnly);
  EXPECT_EQ(dialog_.LeftNames(), (std::vector<std::string>{"a.txt", "b.txt", ""}));
  EXPECT_EQ(dialog_.RightNames(), (std::vector<std::string>{"", "b.txt", "c.txt"}));
  EXPECT_EQ(RowText(dialog_.LeftList(), 1).toStdString(), dialog_.LeftLines()[1]);
  EXPECT_EQ(CurrentRow(dialog_.LeftList()), -1);  // no row selected after filling
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog_.Control(kIdLeftPath))->text().toStdString(), left());
}

TEST_F(WindowTest, EmptyFolderTextsGiveOneSidedColumns) {
  Put(left() + "/a", t_);
  Put(right() + "/b", t_);
  Put(right() + "/c", t_);
  Fill("", right());
  ASSERT_EQ(dialog_.RightLines().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(dialog_.LeftLines()[i], "");
    EXPECT_EQ(Marker(dialog_.RightLines()[i]), " XX ");
  }
  Fill(left(), "");
  ASSERT_EQ(dialog_.LeftLines().size(), 1u);
  EXPECT_EQ(Marker(dialog_.LeftLines()[0]), " ++ ");
  EXPECT_EQ(dialog_.RightLines()[0], "");
  Fill("", "");
  EXPECT_EQ(Count(dialog_.LeftList()), 0);
}

TEST_F(WindowTest, ChoosingTheFolderShownAgainChangesNothing) {
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  prompts_.Choose(U16(left()));
  Run(kIdBrowseLeft, Notify::kClicked);
  Fill(left(), right());
  ASSERT_EQ(dialog_.LeftLines().size(), 1u);
  ASSERT_EQ(prompts_.choosers().size(), 1u);
  EXPECT_FALSE(prompts_.choosers()[0].initial.empty());  // no folder yet: the current one
  Put(left() + "/new", t_);
  prompts_.Choose(U16(left()));
  Run(kIdBrowseLeft, Notify::kClicked);
  EXPECT_EQ(prompts_.choosers()[1].initial, U16(left()));  // opens on the side's folder
  EXPECT_EQ(dialog_.LeftLines().size(), 1u);               // not listed again
  prompts_.Choose(std::nullopt);                           // cancelled: nothing changes
  Run(kIdBrowseRight, Notify::kClicked);
  EXPECT_EQ(dialog_.RightFolder(), right());
}

TEST_F(WindowTest, SelectionsMoveInStepAndForgetTheGotoEntry) {
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) Put(left() + "/" + n, t_);
  Fill(left(), right());
  (void)SetSetting(kSettingCurrentGotoEntry, 3);
  SelectRow(dialog_.LeftList(), 4);
  EXPECT_EQ(CurrentRow(dialog_.RightList()), 4);
  EXPECT_EQ(GetSetting(kSettingCurrentGotoEntry), 0);
  (void)SetSetting(kSettingCurrentGotoEntry, 2);
  SelectRow(dialog_.RightList(), 1);
  EXPECT_EQ(CurrentRow(dialog_.LeftList()), 1);
  EXPECT_EQ(GetSetting(kSettingCurrentGotoEntry), 0);
}

TEST_F(WindowTest, EnterEndsTheWindowWhereverTheFocusIs) {
  dialog_.open();
  dialog_.LeftList()->setFocus();
  QTest::keyClick(dialog_.LeftList(), Qt::Key_Return);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  for (int id : {kIdCompare, kIdCopyRight, kIdBrowseLeft}) {
    auto* button = qobject_cast<QPushButton*>(dialog_.Control(id));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->autoDefault());
    EXPECT_FALSE(button->isDefault());
  }
  dialog_.open();
  QTest::keyClick(dialog_.Control(kIdCopyRight), Qt::Key_Escape);
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
}

// The menu bar and every menu of it, the ones added later too, use one font:
// the desktop's menu font, not the window's typewriter font.
TEST_F(WindowTest, TheMenusUseOneFont) {
  Open();
  const std::string menus = QApplication::font("QMenu").toString().toStdString();
  ASSERT_NE(dialog_.MenuBar(), nullptr);
  EXPECT_EQ(dialog_.MenuBar()->font().toString().toStdString(), menus);
  int seen = 0;
  for (const QAction* item : dialog_.MenuBar()->actions()) {
    if (item->menu() == nullptr) continue;
    ++seen;
    EXPECT_EQ(item->menu()->font().toString().toStdString(), menus) << item->text().toStdString();
  }
  EXPECT_GE(seen, 3);
}

TEST_F(WindowTest, InsertCurrentWithAnEmptyFolderDoesNothing) {
  Fill(left(), "");
  dialog_.Dispatch(kIdInsertCurrent, Notify::kCommand);
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_EQ(access("historic.txt", F_OK), -1);  // nothing written in the start folder
  EXPECT_EQ(dialog_.History().text, "");
}

TEST_F(WindowTest, TheAboutTextEndsWithTheStartAndDataFolders) {
  ASSERT_EQ(SetVariable(kGroupSettings, kItemCommandLine, Lit("/usr/bin/vantoro")), kOk);
  dialog_.Dispatch(kIdAbout, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  const QString text = QString::fromStdU16String(prompts_.boxes()[0].text);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const std::string data = here.substr(0, here.rfind('/')) + "/data";
  EXPECT_TRUE(
      text.endsWith(QString::fromStdString("Start folder: " + here + "\r\nData folder: " + data)))
      << text.toStdString();
  EXPECT_TRUE(text.startsWith("Vantoro 2017")) << text.toStdString();
  EXPECT_TRUE(text.contains("Version " VANTORO_VERSION "  Language EN")) << text.toStdString();
  EXPECT_TRUE(text.contains("Program: /usr/bin/vantoro"));
  EXPECT_EQ(prompts_.boxes()[0].caption, u"About Box");
  EXPECT_EQ(prompts_.boxes()[0].kind, kBoxInfo);
}

// A folder whose names pass the 65,535 bytes of one runtime string is
// compared like any other: every file a row, nothing refused.
TEST_F(WindowTest, AFolderPastTheOldLimitIsCompared) {
  Put(left() + "/kept", t_);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(WriteFile(right() + "/a-rather-long-file-name-" + std::to_string(i), ""));
  }
  Fill(left(), right());
  EXPECT_EQ(Count(dialog_.LeftList()), 5001);
  EXPECT_TRUE(prompts_.boxes().empty());
  EXPECT_EQ(dialog_.Rows().rows[0].marker, kMarkerLeftOnly);
  EXPECT_EQ(dialog_.Rows().rows[5000].marker, kMarkerRightOnly);
}

TEST_F(WindowTest, RowsKeepTheExactBytesOfTheirNames) {
  const std::string name = "Canci\xc3\xb3n \xff.txt";  // folds for display, holds an invalid byte
  Put(left() + "/" + name, t_);
  Fill(left(), right());
  ASSERT_EQ(dialog_.LeftNames().size(), 1u);
  EXPECT_EQ(dialog_.LeftNames()[0], name);
  EXPECT_TRUE(RowText(dialog_.LeftList(), 0).startsWith(" Cancion \u00ff.txt"));
}

// A line break, a TAB or an ESC in a name shows as one visible character:
// the row keeps its size, date and marker in their columns, and its exact bytes.
TEST_F(WindowTest, ControlBytesShowAsOneVisibleCharacter) {
  const std::string name = "a\nb\tc\x1b\x7f";
  // A direction override would turn the rest of the row round (its " >> "
  // read as "<<"); a line separator would cut it like a line break.
  const std::string override_name = "x\xe2\x80\xaey.txt", separator_name = "p\xe2\x80\xa8q";
  for (const std::string& n : {name, override_name, separator_name, std::string("plain")}) {
    Put(left() + "/" + n, t_);
  }
  Fill(left(), right());
  ASSERT_EQ(dialog_.LeftNames().size(), 4u);
  EXPECT_EQ(dialog_.LeftNames()[0], name);
  const QString shown = RowText(dialog_.LeftList(), 0);
  EXPECT_TRUE(shown.startsWith(QString::fromUtf16(u" a\u240Ab\u2409c\u241B\u2421 ")))
      << shown.toStdString();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const QString line = RowText(dialog_.LeftList(), row);
    for (const QChar c : line) {
      EXPECT_GE(c.unicode(), 0x20);
      EXPECT_NE(c.category(), QChar::Other_Format);
      EXPECT_NE(c.category(), QChar::Separator_Line);
    }
    EXPECT_EQ(line.size(), RowText(dialog_.LeftList(), 3).size());  // the columns line up
    EXPECT_TRUE(line.endsWith(" ++ "));
  }
}

// A name in a box shows its line breaks, TABs and direction overrides as
// visible stand-ins, as in the rows: the error box of a copy, the summary of
// a pass and the box of an export onto the left folder itself.
TEST_F(WindowTest, NamesInBoxesShowTheirControlCharactersAsStandIns) {
  const std::string name = "b\nc\t\xe2\x80\xaetxt";
  const std::u16string shown_name = u"b\u240Ac\u2409\uFFFDtxt";
  Put(left() + "/" + name, t_ + 100, "new");
  Put(right() + "/" + name, t_, "old");
  ASSERT_EQ(chmod((right() + "/" + name).c_str(), 0444), 0);
  Fill(left(), right());
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 3u);  // the error box, the question, the summary
  for (std::size_t i : {0u, 2u}) {
    SCOPED_TRACE(i);
    const std::u16string& text = prompts_.boxes()[i].text;
    EXPECT_NE(text.find(U16(right()) + u"/" + shown_name + u": is read-only"),
              std::u16string::npos);
    EXPECT_TRUE(ShowsNoHidingCharacter(text));
  }
  // Export the equal rows of a folder named with a line break into itself.
  const std::string odd = dir_ / "le\nft\xe2\x80\xae";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  Put(odd + "/same", t_, "same");
  Put(right() + "/same", t_, "same");
  Fill(odd, right());
  prompts_.Answer(PromptButton::kYes);
  prompts_.ChooseBytes(odd);
  Run(kIdExportEquals, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 5u);
  const std::u16string& text = prompts_.boxes()[4].text;
  EXPECT_EQ(text, u"The folder " + U16(dir_.path()) +
                      u"/le\u240Aft\uFFFD is the left folder itself; nothing was exported.");
}

// A program started without waiting (the opener of a double click) is reaped
// soon after it ends, with no further start to reap it: no zombie stays.
TEST_F(WindowTest, AStartedProgramIsReapedOnceItEnds) {
  FakePrograms fakes;
  fakes.Add("xdg-open");
  Put(left() + "/a.txt", t_);
  Fill(left(), right());
  ASSERT_TRUE(NoChildAtAll());
  SelectRow(dialog_.LeftList(), 0);
  dialog_.Dispatch(kIdLeftList, Notify::kDoubleClick);
  EXPECT_EQ(fakes.Args("xdg-open"), (std::vector<std::string>{left() + "/a.txt"}));
  EXPECT_TRUE(QTest::qWaitFor(NoChildAtAll, 5000));
  EXPECT_EQ(ReapStartedPrograms(), 0);
  EXPECT_TRUE(prompts_.boxes().empty());
}

// Row k of the left column stays beside row k of the right one, whichever
// column is scrolled and however.
TEST_F(WindowTest, TheColumnsScrollTogether) {
  for (int i = 0; i < 200; ++i) Put(left() + "/f" + std::to_string(1000 + i), t_);
  Fill(left(), right());
  dialog_.show();
  QApplication::processEvents();
  QScrollBar* l = dialog_.LeftList()->verticalScrollBar();
  QScrollBar* r = dialog_.RightList()->verticalScrollBar();
  ASSERT_GT(l->maximum(), 30);
  l->setValue(30);
  EXPECT_EQ(r->value(), 30);
  QWheelEvent wheel(QPointF(5, 5), dialog_.RightList()->mapToGlobal(QPointF(5, 5)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(dialog_.RightList()->viewport(), &wheel);
  EXPECT_GT(r->value(), 30);
  EXPECT_EQ(l->value(), r->value());
  dialog_.LeftList()->setFocus();
  QTest::keyClick(dialog_.LeftList(), Qt::Key_End);
  EXPECT_EQ(l->value(), l->maximum());
  EXPECT_EQ(r->value(), l->value());
  dialog_.hide();
}

// A window of 100,000 rows: both columns hold them all, the last row is
// reached by the keyboard with the other column in step and scrolled with
// it, and ">>" acts on it.
TEST_F(WindowTest, AHundredThousandRows) {
  constexpr int kRows = 100000;
  for (int i = 0; i < kRows; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d", i);
    const int fd = open((left() + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  Put(left() + "/099999", t_ + 100, "new");
  Put(right() + "/099999", t_, "old");
  Fill(left(), right());
  ASSERT_EQ(Count(dialog_.LeftList()), kRows);
  ASSERT_EQ(Count(dialog_.RightList()), kRows);
  dialog_.show();
  QApplication::processEvents();
  dialog_.LeftList()->setFocus();
  SelectRow(dialog_.LeftList(), 0);
  QTest::keyClick(dialog_.LeftList(), Qt::Key_End);
  EXPECT_EQ(CurrentRow(dialog_.LeftList()), kRows - 1);
  EXPECT_EQ(CurrentRow(dialog_.RightList()), kRows - 1);
  QScrollBar* l = dialog_.LeftList()->verticalScrollBar();
  QScrollBar* r = dialog_.RightList()->verticalScrollBar();
  EXPECT_EQ(l->value(), l->maximum());
  EXPECT_EQ(r->value(), l->value());
  EXPECT_EQ(dialog_.Rows().rows[kRows - 1].marker, kMarkerLeftNewer);
  QTest::mouseClick(qobject_cast<QPushButton*>(dialog_.Control(kIdCopyRight)), Qt::LeftButton);
  WaitForWork();
  EXPECT_EQ(ReadFile(right() + "/099999"), "new");
  EXPECT_EQ(dialog_.Rows().rows[kRows - 1].marker, kMarkerEqual);
  EXPECT_TRUE(RowText(dialog_.RightList(), kRows - 1).endsWith(" == "));
  EXPECT_TRUE(prompts_.boxes().empty());
  dialog_.hide();
}

// ">>" and "<<" copy the selected row's file across after a backup: the
// row is rebuilt at its place in both columns and no row stays selected; a
// copy that is refused shows the error box and keeps the rows. "Delete"
// removes its own side's file only, after the backup, and rebuilds the row:
// that side shows no line, the other side's line tells its file is alone
// there; a second press deletes nothing else. The two sides are mirror
// images: one table.
TEST_F(WindowTest, TheButtonsOfEachSideCopyAndDeleteTheSelectedRow) {
  struct Side {
    const char* what;
    bool to_right;  // ">>" copies from the left, and its partner "Delete" is the right one
    int copy, delete_there, delete_here;
  } sides[] = {{"right-hand", true, kIdCopyRight, kIdDeleteRight, kIdDeleteLeft},
               {"left-hand", false, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.what);
    const std::string from = side.to_right ? left() : right();
    const std::string to = side.to_right ? right() : left();
    for (const std::string& folder : {left(), right()}) {
      std::filesystem::remove_all(folder);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    std::filesystem::remove_all(start_ / "Backups");
    Put(from + "/a.txt", t_, "a");
    Put(from + "/b.txt", t_ + 100, "new b");
    Put(to + "/b.txt", t_, "old b");
    Put(from + "/c.txt", t_ + 100, "new c");
    Put(to + "/c.txt", t_, "read-only c");
    ASSERT_EQ(chmod((to + "/c.txt").c_str(), 0444), 0);
    Fill("", "");
    Fill(left(), right());
    const auto row_of = [this](const std::string& name) {
      for (std::uint32_t i = 0; i < dialog_.Rows().Count(); ++i) {
        if (dialog_.Rows().Name(i) == name) return static_cast<int>(i);
      }
      return -1;
    };
    const int a = row_of("a.txt"), b = row_of("b.txt"), c = row_of("c.txt");
    const std::size_t before_boxes = prompts_.boxes().size();
    QTreeView* source_list = side.to_right ? dialog_.LeftList() : dialog_.RightList();
    QTreeView* other_list = side.to_right ? dialog_.RightList() : dialog_.LeftList();
    const auto lines_there = [&] {
      return side.to_right ? dialog_.RightLines() : dialog_.LeftLines();
    };
    const auto lines_here = [&] {
      return side.to_right ? dialog_.LeftLines() : dialog_.RightLines();
    };
    const auto press = [this](int id) {
      QTest::mouseClick(qobject_cast<QPushButton*>(dialog_.Control(id)), Qt::LeftButton);
      WaitForWork();
    };
    ASSERT_EQ(Mark(b), side.to_right ? " >> " : " << ");
    SelectRow(source_list, b);
    ASSERT_EQ(CurrentRow(other_list), b);
    press(side.copy);
    EXPECT_EQ(ReadFile(to + "/b.txt"), "new b");
    EXPECT_EQ(ReadFile(Backup(to, "b.txt")), "old b");
    EXPECT_EQ(Mark(b), " == ");
    EXPECT_EQ(dialog_.RightLines()[b], dialog_.LeftLines()[b]);
    EXPECT_EQ(RowText(dialog_.RightList(), b).toStdString(), dialog_.RightLines()[b]);
    EXPECT_EQ(Count(dialog_.LeftList()), 3);
    EXPECT_TRUE(NoneSelected(dialog_.LeftList()));
    EXPECT_TRUE(NoneSelected(dialog_.RightList()));
    EXPECT_EQ(prompts_.boxes().size(), before_boxes);
    // The read-only copy is refused with a box that names it; nothing changes.
    const std::vector<std::string> before = lines_there();
    SelectRow(source_list, c);
    press(side.copy);
    ASSERT_EQ(prompts_.boxes().size(), before_boxes + 1);
    EXPECT_NE(prompts_.boxes().back().text.find(U16(to + "/c.txt: is read-only")),
              std::u16string::npos);
    EXPECT_EQ(lines_there(), before);
    // "Delete" on the destination's side empties that side's line; the
    // source's line now says its file is on that side only. The copy saved
    // "old b" under the day's name; this second backup of the day takes the
    // next one, and both are kept.
    SelectRow(other_list, b);
    press(side.delete_there);
    EXPECT_FALSE(std::filesystem::exists(to + "/b.txt"));
    EXPECT_EQ(ReadFile(Backup(to, "b (2).txt")), "new b");
    EXPECT_EQ(lines_there()[b], "");
    EXPECT_NE(lines_here()[b], "");
    EXPECT_EQ(Marker(lines_here()[b]), side.to_right ? " ++ " : " XX ");
    EXPECT_EQ(Count(dialog_.LeftList()), Count(dialog_.RightList()));
    // No row stays selected: a second press deletes nothing else.
    EXPECT_TRUE(NoneSelected(dialog_.LeftList()));
    EXPECT_TRUE(NoneSelected(dialog_.RightList()));
    press(side.delete_there);
    EXPECT_EQ(ReadFile(to + "/c.txt"), "read-only c");
    EXPECT_EQ(RowText(other_list, b), QString());
    // The source side's own "Delete" acts on its side only.
    SelectRow(source_list, a);
    press(side.delete_here);
    EXPECT_FALSE(std::filesystem::exists(from + "/a.txt"));
    EXPECT_EQ(ReadFile(Backup(from, "a.txt")), "a");
    EXPECT_EQ(MarkArea(), 0);
  }
}

// The exports: a file that cannot be compared stops the count with the
// kErrFileNotFound box; a count of 0 still asks and still opens the chooser;
// the left folder itself, also through a link, is refused with a box; a refused
// copy is summed up, the others exported.
TEST_F(WindowTest, TheExportsAskChooseRefuseAndSumUp) {
  TempDir target;
  Put(left() + "/eq", t_, "eq");
  Put(right() + "/eq", t_, "eq");
  Put(left() + "/ro", t_, "ro");
  Put(right() + "/ro", t_, "ro");
  Fill(left(), right());
  // Nothing unequal: the question says 0 and the chooser still opens.
  prompts_.Answer(PromptButton::kYes);
  prompts_.Choose(std::nullopt);
  Run(kIdExportNotEquals, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, u"0 Files. Continue?");
  EXPECT_EQ(prompts_.choosers().size(), 1u);
  // Into the left folder through a link: refused before anything is copied.
  const std::string alias = target / "alias";
  ASSERT_EQ(symlink(left().c_str(), alias.c_str()), 0);
  prompts_.Answer(PromptButton::kYes);
  prompts_.ChooseBytes(alias);
  Run(kIdExportEquals, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 3u);
  EXPECT_NE(prompts_.boxes()[2].text.find(u"is the left folder itself"), std::u16string::npos);
  // A read-only file of the same name in the target is not replaced.
  const std::string into = target / "into";
  ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
  Put(into + "/ro", t_, "theirs");
  ASSERT_EQ(chmod((into + "/ro").c_str(), 0444), 0);
  prompts_.Answer(PromptButton::kYes);
  prompts_.ChooseBytes(into);
  Run(kIdExportEquals, Notify::kCommand);
  EXPECT_EQ(ReadFile(into + "/eq"), "eq");
  EXPECT_EQ(ReadFile(into + "/ro"), "theirs");
  ASSERT_EQ(prompts_.boxes().size(), 5u);
  EXPECT_NE(prompts_.boxes()[4].text.find(u"1 file copied, 1 not copied."), std::u16string::npos);
  EXPECT_NE(prompts_.boxes()[4].text.find(U16(into + "/ro: is read-only")), std::u16string::npos);
  // A right copy gone since the rows were filled: the count stops with the box.
  Put(left() + "/eq", t_ + 100, "eq");
  Fill(left(), left());  // shown anew, with eq now " >> "
  Fill(left(), right());
  ASSERT_EQ(unlink((right() + "/eq").c_str()), 0);
  Run(kIdExportNotEquals, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 6u);
  EXPECT_NE(prompts_.boxes()[5].text.find(u"File Not Found"), std::u16string::npos);
  EXPECT_NE(prompts_.boxes()[5].text.find(U16(right() + "/eq")), std::u16string::npos);
  EXPECT_EQ(prompts_.choosers().size(), 3u);
}

// A folder that cannot be read whole is said in a box, never passed off as
// an empty folder in silence.
TEST_F(WindowTest, AFolderThatCannotBeReadIsSaid) {
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  const std::string r = right();
  {
    ScopedFaults faults([r](const InjectedCall& c) {
      return std::strcmp(c.call, "opendir") == 0 && c.path != nullptr && r == c.path ? EACCES : 0;
    });
    Fill(left(), right());
  }
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_NE(prompts_.boxes()[0].text.find(U16("The folder " + right() + " cannot be read whole")),
            std::u16string::npos);
  // No row claims the left file is on the left only; the status bar says why.
  EXPECT_TRUE(dialog_.LeftLines().empty());
  EXPECT_EQ(dialog_.StatusText().toStdString(),
            "The right folder " + right() + " cannot be read. Nothing is compared.");
  // An adapted-copy folder that gives no answer: its rows show " ## ", and
  // the box names it.
  Put(left() + "/a", t_ + 100);
  ASSERT_EQ(mkdir((right() + "/Adap").c_str(), 0755), 0);
  Fill(left(), left());
  {
    // The lookups inside the adapted-copy folder, not the listing of the
    // folder that holds it (whose entries are looked at inside it).
    ScopedFaults faults([](const InjectedCall& c) {
      if (c.path == nullptr) return 0;
      const std::string path = c.path;
      const bool inside = path.find("/Adap/") != std::string::npos;
      const bool folder = path.size() >= 5 && path.compare(path.size() - 5, 5, "/Adap") == 0;
      return (std::strcmp(c.call, "opendir") == 0 && (folder || inside)) ||
                     (std::strcmp(c.call, "statx") == 0 && inside)
                 ? EACCES
                 : 0;
    });
    Fill(left(), right());
  }
  EXPECT_EQ(Marker(dialog_.LeftLines()[0]), " ## ");
  ASSERT_EQ(prompts_.boxes().size(), 2u);
  EXPECT_NE(prompts_.boxes()[1].text.find(U16(right() + "/Adap cannot be searched")),
            std::u16string::npos);
}

// "All Files >>": the count in the question, the copies after Yes, and one
// box that counts and names what could not be copied.
TEST_F(WindowTest, AllFilesRightAsksCopiesAndSumsUpWhatFailed) {
  for (const char* name : {"a", "b", "c"}) {
    Put(left() + "/" + name, t_ + 100, "new");
    Put(right() + "/" + name, t_, "old");
  }
  ASSERT_EQ(chmod((right() + "/b").c_str(), 0444), 0);
  Put(left() + "/d", t_ + 100, "new");
  Put(right() + "/d", t_, "old");
  ASSERT_EQ(chmod((right() + "/d").c_str(), 0444), 0);
  Fill(left(), right());
  prompts_.Answer(PromptButton::kNo);
  Run(kIdAllFilesRight, Notify::kCommand);
  ASSERT_EQ(prompts_.boxes().size(), 1u);
  EXPECT_EQ(prompts_.boxes()[0].text, u"4 Files. Continue?");
  EXPECT_EQ(ReadFile(right() + "/a"), "old");  // No: nothing copied
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/a"), "new");
  EXPECT_EQ(ReadFile(right() + "/c"), "new");
  ASSERT_EQ(prompts_.boxes().size(), 3u);
  // The summary names every file not copied, with its reason, in the box's
  // details (where it can be scrolled and copied), not just the first.
  const std::u16string& summary = prompts_.boxes()[2].text;
  EXPECT_NE(summary.find(u"2 files copied, 2 not copied."), std::u16string::npos);
  EXPECT_EQ(prompts_.boxes()[2].details,
            U16(right() + "/b: is read-only") + u"\n" + U16(right() + "/d: is read-only"));
  EXPECT_EQ(dialog_.Rows().rows[0].marker, kMarkerEqual);
  EXPECT_EQ(dialog_.Rows().rows[1].marker, kMarkerLeftNewer);
}

// A file changed after its row was shown is never copied over or deleted:
// the box names it and says it changed, and its row shows the disk as it is.
TEST_F(WindowTest, AFileChangedSinceItsRowWasShownIsLeftAlone) {
  Put(left() + "/a", t_ + 100, "new");
  Put(right() + "/a", t_, "old");
  Fill(left(), right());
  ASSERT_EQ(dialog_.Rows().rows[0].marker, kMarkerLeftNewer);
  std::string edited = "edited since";
  Put(right() + "/a", t_ + 200, edited);  // the right copy is now the newer one
  for (const int button : {kIdCopyRight, kIdDeleteRight}) {
    SCOPED_TRACE(button);
    SelectRow(dialog_.LeftList(), 0);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog_.Control(button)), Qt::LeftButton);
    WaitForWork();
    EXPECT_EQ(ReadFile(right() + "/a"), edited);
    ASSERT_FALSE(prompts_.boxes().empty());
    EXPECT_NE(prompts_.boxes().back().text.find(U16(right() + "/a: changed since it was compared")),
              std::u16string::npos);
    EXPECT_EQ(dialog_.Rows().rows[0].marker, kMarkerRightNewer);
    EXPECT_NE(dialog_.RightLines()[0].find("     12"), std::string::npos);
    EXPECT_EQ(RowText(dialog_.RightList(), 0).toStdString(), dialog_.RightLines()[0]);
    EXPECT_FALSE(std::filesystem::exists(start_ / ("Backups" + right())));
    edited = "edited again";
    Put(right() + "/a", t_ + 300, edited);
  }
}

// With a language module whose letters are its own, the question obeys the
// answer: No copies nothing, Yes copies.
TEST_F(WindowTest, TheQuestionObeysTheLanguagesLetters) {
  ASSERT_TRUE(WriteFile(start_ / "QV_LANG_EN.MSJ", "0011 Ss,Nn\r\n"));
  ResetLanguageModule();
  Put(left() + "/a", t_ + 100, "new");
  Put(right() + "/a", t_, "old");
  Fill(left(), right());
  prompts_.Answer(PromptButton::kNo);
  Run(kIdAllFilesRight, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/a"), "old");
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/a"), "new");
}

// The application's start-up and shutdown around a window closed by a timer.
TEST(Application, StartsInOrderAndShutsDown) {
  ScriptedPrompts prompts;
  static bool checked = false;
  checked = false;
  WhenModal([](QWidget* window) {
    EXPECT_EQ(g_runtime_memory.area.level_count, 512);
    EXPECT_EQ(std::string(GetVariable(kGroupSettings, kItemLanguage).ptr, 2), "EN");
    EXPECT_NE(GetVariable(kGroupSettings, kItemStartFolder).len, 0);
    EXPECT_EQ(SetSetting(kSettingCurrentGotoEntry, 5), 5);  // the typed lists exist
    checked = true;
    qobject_cast<QDialog*>(window)->reject();
  });
  CVantoroApp app;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(checked);
  EXPECT_EQ(g_runtime_memory.block_count, 0);  // everything given back
  ConfigureRuntimeMemory(kDefaultAreaSizeKiB, kDefaultBlockCapacity);
}

// The shown main window as the desktop sees it: a window of its own (no
// dialog of another window), with the icon, named after its desktop entry.
TEST(Application, TheMainWindowIsATopLevelWindowOfTheDesktopEntry) {
  ScriptedPrompts prompts;
  static bool checked = false;
  checked = false;
  WhenModal([](QWidget* window) {
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_EQ(window->parentWidget(), nullptr);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->windowTitle(), "Vantoro");
    EXPECT_EQ(QGuiApplication::desktopFileName(), VANTORO_DESKTOP_ID);
    EXPECT_EQ(QCoreApplication::applicationName(), VANTORO_APPLICATION_NAME);
    EXPECT_EQ(QCoreApplication::applicationVersion(), VANTORO_VERSION);
    checked = true;
    qobject_cast<QDialog*>(window)->reject();
  });
  CVantoroApp app;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(checked);
  ConfigureRuntimeMemory(kDefaultAreaSizeKiB, kDefaultBlockCapacity);
}

TEST(Application, AFailedStartUpShowsNoWindow) {
  ScriptedPrompts prompts;
  CVantoroApp app;
  app.startup_callback = []() -> StatusWord { return kErrOutOfMemory; };
  // A window would block here: the test ends only because none opens.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(prompts.boxes().empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ConfigureRuntimeMemory(kDefaultAreaSizeKiB, kDefaultBlockCapacity);
}

}  // namespace
