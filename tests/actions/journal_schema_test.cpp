// Journals written by other versions of the program: one of the first
// format is brought to this one's with its records kept; one of a newer
// format is refused and left as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "actions/journal.h"
#include "support/temp_dir.h"

namespace {

// The first format, as earlier versions made it (user_version 0).
constexpr const char* kFirstSchema =
    "CREATE TABLE IF NOT EXISTS actions("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " what BLOB NOT NULL, undoes INTEGER NOT NULL DEFAULT 0,"
    " finished INTEGER NOT NULL DEFAULT 0, undone_by INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS files("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, action INTEGER NOT NULL,"
    " path BLOB NOT NULL, backup BLOB NOT NULL, change INTEGER NOT NULL,"
    " after_present INTEGER, after_size INTEGER, after_sec INTEGER, after_nsec INTEGER,"
    " after_dev INTEGER, after_ino INTEGER,"
    " backup_present INTEGER, backup_size INTEGER, backup_sec INTEGER, backup_nsec INTEGER,"
    " backup_dev INTEGER, backup_ino INTEGER);"
    "CREATE INDEX IF NOT EXISTS files_by_action ON files(action);";

// Writes a journal with sqlite3 directly: the first format, the statements
// after it (records, a version), closed.
void MakeJournal(const std::string& folder, const std::string& sql, bool wal) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Journal::PathIn(folder).c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  char* message = nullptr;
  const std::string all =
      std::string(wal ? "PRAGMA journal_mode=WAL;" : "") + kFirstSchema + sql;
  EXPECT_EQ(sqlite3_exec(db, all.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  sqlite3_free(message);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

std::int64_t UserVersion(const std::string& folder) {
  sqlite3* db = nullptr;
  std::int64_t version = -1;
  if (sqlite3_open_v2(Journal::PathIn(folder).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      version = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return version;
}

int FilesNamed(const std::string& folder, const std::string& prefix) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

TEST(JournalSchemaTest, AJournalOfTheFirstFormatIsUpgradedWithItsRecords) {
  TempDir start;
  MakeJournal(start.path(),
              "INSERT INTO actions(time, kind, what, finished) VALUES (1489573353, 1, 'old copy', 1);"
              "INSERT INTO files(action, path, backup, change, after_present, after_size,"
              " after_sec, after_nsec, after_dev, after_ino, backup_present, backup_size,"
              " backup_sec, backup_nsec, backup_dev, backup_ino)"
              " VALUES (1, '/r/a', '/s/Backups/r/Backup(03-15-17)/a', 1,"
              " 1, 3, 1489573353, 0, 1, 2, 1, 5, 1489570000, 0, 3, 4);",
              /*wal=*/true);
  ASSERT_EQ(UserVersion(start.path()), 0);
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(start.path())) << journal.error();
    EXPECT_TRUE(journal.set_aside().empty());
    EXPECT_TRUE(journal.recovered().empty());
    JournalAction action;
    ASSERT_TRUE(journal.Read(1, &action));
    EXPECT_EQ(action.id, 1);
    EXPECT_EQ(action.time, 1489573353);
    EXPECT_EQ(action.kind, ActionKind::kCopy);
    EXPECT_EQ(action.what, "old copy");
    EXPECT_TRUE(action.finished);
    EXPECT_FALSE(action.interrupted);
    EXPECT_EQ(action.undone_by, 0);
    ASSERT_EQ(action.files.size(), 1u);
    const JournalFile& file = action.files[0];
    EXPECT_EQ(file.path, "/r/a");
    EXPECT_EQ(file.backup, "/s/Backups/r/Backup(03-15-17)/a");
    EXPECT_EQ(file.change, FileChange::kReplaced);
    EXPECT_EQ(file.state, ChangeState::kDone);  // a change of the first format was made
    EXPECT_TRUE(file.after.present);
    EXPECT_EQ(file.after.size, 3u);
    EXPECT_EQ(file.backup_state.size, 5u);
    EXPECT_EQ(journal.NextToUndo(), 1);
    // The upgraded journal records as a new one does, after the old records.
    const std::int64_t next = journal.Begin(ActionKind::kPass, "a pass");
    EXPECT_EQ(next, 2) << journal.error();
    JournalFile made;
    made.path = "/r/b";
    made.change = FileChange::kCreated;
    EXPECT_TRUE(journal.Record(next, made)) << journal.error();
    EXPECT_TRUE(journal.Finish(next));
    EXPECT_EQ(journal.NextToUndo(), 2);
  }
  EXPECT_EQ(UserVersion(start.path()), Journal::kSchemaVersion);
  EXPECT_EQ(UserVersion(start.path()), 2);
  EXPECT_EQ(FilesNamed(start.path(), "journal.sqlite.damaged"), 0);
  // Opened again, it is not upgraded twice.
  Journal again;
  ASSERT_TRUE(again.Open(start.path())) << again.error();
  JournalAction action;
  ASSERT_TRUE(again.Read(1, &action));
  EXPECT_EQ(action.files.size(), 1u);
}

// A newer version's journal is refused, named as such, and neither set
// aside nor changed: that version can still read it.
TEST(JournalSchemaTest, AJournalOfANewerVersionIsRefusedAndLeftAlone) {
  // In write-ahead-log mode, as every version writes it, and in the older
  // rollback mode: neither is switched, neither gains a table.
  for (const bool wal : {true, false}) {
  SCOPED_TRACE(wal ? "write-ahead log" : "rollback");
  TempDir start;
  MakeJournal(start.path(),
              "INSERT INTO actions(time, kind, what, finished) VALUES (1489573353, 1, 'later', 1);"
              "PRAGMA user_version = 99;",
              wal);
  const std::string before = ReadFile(Journal::PathIn(start.path()));
  {
    Journal journal;
    EXPECT_FALSE(journal.Open(start.path()));
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_NE(journal.error().find("newer version"), std::string::npos) << journal.error();
    EXPECT_NE(journal.error().find("99"), std::string::npos) << journal.error();
    EXPECT_TRUE(journal.set_aside().empty());
  }
  EXPECT_EQ(FilesNamed(start.path(), "journal.sqlite.damaged"), 0);
  EXPECT_TRUE(ReadFile(Journal::PathIn(start.path())) == before);  // not a byte changed
  EXPECT_EQ(UserVersion(start.path()), 99);
  }
}

}  // namespace
