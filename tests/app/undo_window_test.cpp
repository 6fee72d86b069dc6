// Undo and Redo in the window, and the backups window.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <string>

#include "actions/journal.h"
#include "app/backups_window.h"
#include "app/vantoro_dlg.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

class UndoWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
  }
  std::string Status() const { return dialog_.StatusText().toStdString(); }
  std::int64_t Modified(const std::string& path) const {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
  }
};

TEST_F(UndoWindowTest, UndoPutsBackAWrongCopyAndAWholePassAndRedoAgain) {
  EXPECT_EQ(dialog_.CommandAction(kIdUndo)->shortcut(), QKeySequence(QKeySequence::Undo));
  Put(left() + "/a", t_ + 100, "new a");
  Put(right() + "/a", t_, "old a");
  Put(left() + "/b", t_ + 100, "new b");
  Put(right() + "/b", t_, "old b");
  Fill();
  // A wrong ">>": both files as they were after Ctrl+Z.
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  ASSERT_EQ(ReadFile(right() + "/a"), "new a");
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/a"), "old a");
  EXPECT_EQ(Modified(right() + "/a"), t_);
  EXPECT_EQ(ReadFile(left() + "/a"), "new a");
  EXPECT_EQ(Mark(0), " >> ");  // the pair listed again
  EXPECT_EQ(Status(), "Undone: Copy a from " + left() + " to " + right() + " (1 put back)");
  // A whole "All Files >>".
  prompts_.Answer(PromptButton::kYes);
  Run(kIdAllFilesRight, Notify::kCommand);
  ASSERT_EQ(ReadFile(right() + "/b"), "new b");
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/a"), "old a");
  EXPECT_EQ(ReadFile(right() + "/b"), "old b");
  EXPECT_EQ(Mark(1), " >> ");
  // Redo puts the pass back; the next Undo takes it away again.
  Run(kIdRedo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/b"), "new b");
  EXPECT_EQ(Status().rfind("Redone: All Files >> ", 0), 0u) << Status();
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(ReadFile(right() + "/b"), "old b");
  // Once everything is put back, there is nothing more to undo.
  Run(kIdUndo, Notify::kCommand);
  EXPECT_EQ(Status(), "Nothing to undo.");
}

// A journal another program holds: the window asks before an action Undo
// would not know, and does it only on Yes.
TEST_F(UndoWindowTest, AnActionTheJournalCannotRecordIsAskedFirst) {
  Put(left() + "/a", t_ + 100, "new a");
  Put(right() + "/a", t_, "old a");
  Fill();
  {
    Journal made;  // the journal exists, as after any earlier action
    ASSERT_TRUE(made.Open(start_.path())) << made.error();
  }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(Journal::PathIn(start_.path()).c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    const std::size_t boxes = prompts_.boxes().size();
    prompts_.Answer(yes ? PromptButton::kYes : PromptButton::kNo);
    SelectRow(dialog_.LeftList(), 0);
    Run(kIdCopyRight, Notify::kClicked);
    ASSERT_EQ(prompts_.boxes().size(), boxes + 1);
    EXPECT_EQ(prompts_.boxes().back().text.rfind(u"Undo will not know this action. Go on?", 0), 0u);
    EXPECT_EQ(ReadFile(right() + "/a"), yes ? "new a" : "old a");
  }
  EXPECT_NE(Status().find("Not in the journal, so Undo will not know it"), std::string::npos)
      << Status();
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

TEST_F(UndoWindowTest, TheBackupsWindowListsRestoresAndRemovesOldOnes) {
  Put(left() + "/a", t_ + 100, "new a");
  Put(right() + "/a", t_, "old a");
  Fill();
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  // A backup from long ago that the journal does not know.
  const std::string old_folder = start_ / ("Backups" + right() + "/Backup(01-02-17)");
  fs::create_directories(old_folder);
  ASSERT_TRUE(WriteFile(old_folder + "/a", "very old a"));

  BackupsWindow window(nullptr, start_.path());
  const auto wait = [&window] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Busy(); }, 30000));
  };
  wait();  // the tree is listed on the worker
  ASSERT_EQ(window.Backups().size(), 2u);
  EXPECT_EQ(window.Shown().size(), 2u);
  EXPECT_TRUE(window.SpaceText().startsWith("2 backups, "));
  int today = -1, old = -1;
  for (int i = 0; i < 2; ++i) {
    const BackupEntry& b = window.Backups()[i];
    EXPECT_EQ(b.original, right() + "/a");
    (b.backup == Backup(right(), "a") ? today : old) = i;
  }
  ASSERT_GE(today, 0);
  ASSERT_GE(old, 0);
  EXPECT_EQ(window.Backups()[today].action, "Copy a from " + left() + " to " + right());
  EXPECT_EQ(window.Cell(old, BackupsWindow::kActionColumn).toStdString(), "(not in the journal)");

  // Restore the day's backup to its place: the copy there is saved first.
  window.SelectBackups({static_cast<std::size_t>(today)});
  window.Restore({});
  wait();
  EXPECT_EQ(ReadFile(right() + "/a"), "old a");
  EXPECT_EQ(ReadFile(Backup(right(), "a (2)")), "new a");
  EXPECT_EQ(window.StatusText().toStdString(), "Restored 1 of 1.");
  EXPECT_TRUE(window.Restored());
  // And into another folder.
  const std::string elsewhere = dir_ / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  for (std::size_t i = 0; i < window.Backups().size(); ++i) {
    if (window.Backups()[i].backup == old_folder + "/a") window.SelectBackups({i});
  }
  window.Restore(elsewhere);
  wait();
  EXPECT_EQ(ReadFile(elsewhere + "/a"), "very old a");
  // The restore is an action Undo puts back.
  Journal journal;
  ASSERT_TRUE(journal.Open(start_.path()));
  JournalAction last;
  ASSERT_TRUE(journal.Read(journal.NextToUndo(), &last));
  EXPECT_EQ(last.kind, ActionKind::kRestore);

  // Removing old backups asks first; No keeps them, Yes removes them.
  window.Days()->setValue(30);
  prompts_.Answer(PromptButton::kNo);
  window.RemoveOld();
  EXPECT_TRUE(fs::exists(old_folder + "/a"));
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_NE(prompts_.boxes().back().text.find(u"Remove 1 backups"), std::u16string::npos);
  prompts_.Answer(PromptButton::kYes);
  window.RemoveOld();
  wait();
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_TRUE(fs::exists(Backup(right(), "a")));
  EXPECT_EQ(window.StatusText().toStdString(), "Removed 1 backups, 10 bytes.");
  window.RemoveOld();
  EXPECT_EQ(window.StatusText().toStdString(), "No backup is older than 30 days.");
}

}  // namespace
