/*
 * Keeps a lasting record of file actions in an SQLite database in a given folder, so that they can
 * be undone, redone and, after a kill, recovered. Open creates or upgrades the database, holds a
 * lock byte for this program in a companion owners file, and then runs recovery; a database SQLite
 * finds damaged is renamed aside and a new one begun. An action is written by Begin, and its file
 * changes are written by Record or by Plan followed by Settle; Finish then closes the action. Undo
 * and redo pick their target through TakeForUndo, and TakeUndoTurn makes programs that share the
 * journal take turns. A thread-local JournalScope lets code that changes files note planned and
 * settled changes without being handed the journal.
 */
#include "actions/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "actions/journal_recovery.h"
#include "platform/os/checked_calls.h"
#include "platform/os/os_calls.h"

namespace {

// The database's name; its "-wal" and "-shm" companions and the ".owners" lock file take this name
// as their stem.
constexpr const char* kFileName = "journal.sqlite";
constexpr int kBusyMs = 10000;  // another program writing: wait this long at most
constexpr int kProbeBusyMs = 300;  // the window asking whether it can record at all

// The first schema (journals of earlier versions have it, at user_version 0).
constexpr const char* kSchema =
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

// Version 2: the program that ran each action (to tell one cut short by a
// kill from one still running) and whether it was; each file change's
// state (planned ahead, done, given up), what stood there before, what the
// copy carries and where its backup goes. Rows of version 1 are done.
constexpr const char* kUpgradeTo2 =
    "ALTER TABLE actions ADD COLUMN owner INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE actions ADD COLUMN interrupted INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN state INTEGER NOT NULL DEFAULT 1;"
    "ALTER TABLE files ADD COLUMN before_present INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN before_size INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN before_sec INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN before_nsec INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN before_dev INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN before_ino INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN source_present INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN source_size INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN source_sec INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN source_nsec INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN source_dev INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN source_ino INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN backup_folder BLOB NOT NULL DEFAULT x'';"
    "ALTER TABLE files ADD COLUMN backup_folder_dev INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN backup_folder_ino INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN backup_name BLOB NOT NULL DEFAULT x'';"
    "ALTER TABLE files ADD COLUMN folder_dev INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE files ADD COLUMN folder_ino INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX IF NOT EXISTS files_by_path ON files(path);"
    "PRAGMA user_version = 2;";

// The columns of a file change, in the order ColumnFile reads them.
constexpr const char* kFileColumns =
    "files.seq, files.path, files.backup, files.change, files.after_present, files.after_size,"
    " files.after_sec, files.after_nsec, files.after_dev, files.after_ino, files.backup_present,"
    " files.backup_size, files.backup_sec, files.backup_nsec, files.backup_dev, files.backup_ino,"
    " files.state, files.before_present, files.before_size, files.before_sec, files.before_nsec,"
    " files.before_dev, files.before_ino, files.source_present, files.source_size,"
    " files.source_sec, files.source_nsec, files.source_dev, files.source_ino,"
    " files.backup_folder, files.backup_folder_dev, files.backup_folder_ino, files.backup_name,"
    " files.folder_dev, files.folder_ino";
// The number of names in kFileColumns, from seq at column 0 to folder_ino at 34; LatestChangeAfter
// appends files.action after them and reads it at this index.
constexpr int kFileColumnCount = 35;

// The innermost JournalScope on this thread, or null; the note functions record through it, and
// each scope puts back the one it hid when it goes.
thread_local JournalScope* t_scope = nullptr;

// A prepared statement, finalized when it goes.
class Statement {
 public:
  // On a failed prepare the handle is null, which operator bool reports; finalizing a null handle
  // does nothing, so a failed statement needs no special cleanup.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Int(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the string may be gone before
  // the step; the bytes are stored as a blob, exactly as they are.
  void Blob(int i, const std::string& v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // Binds a file state to six consecutive parameters in the order present, size, seconds,
  // nanoseconds, device, inode, which is the order of each column group in kInsertFile and
  // ColumnState; State(5, after) fills parameters 5 to 10.
  void State(int first, const FileState& s) {
    Int(first, s.present ? 1 : 0);
    Int(first + 1, static_cast<std::int64_t>(s.size));
    Int(first + 2, s.mtime_sec);
    Int(first + 3, s.mtime_nsec);
    Int(first + 4, static_cast<std::int64_t>(s.dev));
    Int(first + 5, static_cast<std::int64_t>(s.ino));
  }
  std::int64_t ColumnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  // The blob is fetched before its length, the order SQLite asks for; a NULL column gives an empty
  // string.
  std::string ColumnBlob(int i) const {
    const void* bytes = sqlite3_column_blob(stmt_, i);
    const int n = sqlite3_column_bytes(stmt_, i);
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), n) : std::string();
  }
  // One step; true for a row, false at the end; *failed on anything else
  // (a busy database, an I/O error): a read never takes an error for its end.
  bool Row(bool* failed) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) *failed = true;
    return false;
  }
  // A statement that returns no rows: true when it ran to its end.
  bool Done() { return sqlite3_step(stmt_) == SQLITE_DONE; }
  // Reads the 35 columns of kFileColumns starting at first; each state takes six columns, so after
  // sits at first + 4 to first + 9 and backup_state begins at first + 10. These offsets must stay
  // in step with kFileColumns, kInsertFile and BindFile.
  JournalFile ColumnFile(int first) const {
    JournalFile f;
    f.seq = ColumnInt(first);
    f.path = ColumnBlob(first + 1);
    f.backup = ColumnBlob(first + 2);
    f.change = static_cast<FileChange>(ColumnInt(first + 3));
    f.after = ColumnState(first + 4);
    f.backup_state = ColumnState(first + 10);
    f.state = static_cast<ChangeState>(ColumnInt(first + 16));
    f.before = ColumnState(first + 17);
    f.source = ColumnState(first + 23);
    f.backup_folder = ColumnBlob(first + 29);
    f.backup_folder_id.dev = static_cast<std::uint64_t>(ColumnInt(first + 30));
    f.backup_folder_id.ino = static_cast<std::uint64_t>(ColumnInt(first + 31));
    f.backup_name = ColumnBlob(first + 32);
    f.folder_id.dev = static_cast<std::uint64_t>(ColumnInt(first + 33));
    f.folder_id.ino = static_cast<std::uint64_t>(ColumnInt(first + 34));
    return f;
  }
  // A NULL column reads as 0, so a present flag the first schema left NULL reads as absent, and
  // its size and times read as 0.
  FileState ColumnState(int first) const {
    FileState s;
    s.present = ColumnInt(first) != 0;
    s.size = static_cast<std::uint64_t>(ColumnInt(first + 1));
    s.mtime_sec = ColumnInt(first + 2);
    s.mtime_nsec = static_cast<std::uint32_t>(ColumnInt(first + 3));
    s.dev = static_cast<std::uint64_t>(ColumnInt(first + 4));
    s.ino = static_cast<std::uint64_t>(ColumnInt(first + 5));
    return s;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// With extended result codes on (Prepare turns them on), the low byte is the primary code. Only a
// corrupt database or a file that is not a database counts as damaged, so a busy or locked journal
// is never set aside.
bool Damaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

// The locks taken through the owners file's descriptor go when its open file description is last
// closed.
Journal::~Journal() {
  if (db_ != nullptr) sqlite3_close(db_);
  if (owner_lock_ >= 0) (void)Os().close(owner_lock_);
}

// "/work" gives "/work/journal.sqlite", and "/work/" gives the same; an empty folder gives the
// bare name, which is then taken against the working folder.
std::string Journal::PathIn(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder + kFileName;
  return folder + "/" + kFileName;
}

// A failure to look and an empty path both read as no journal.
bool Journal::ExistsIn(const std::string& folder) {
  EntryKind kind;
  return LookAt(PathIn(folder).c_str(), false, &kind).ok() && kind.exists;
}

// Always returns false, so a bool method can end with return Fail(...) and an int one with return
// Fail(...), 0; SQLite's message is added only while a handle is open.
bool Journal::Fail(const char* what) {
  error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no journal");
  return false;
}

// sqlite3_exec runs every statement of sql in turn, which kSchema and kUpgradeTo2 rely on.
// SQLite's own message is kept when it gives one, else the generic text of the code, and the
// message is freed either way.
bool Journal::Exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    error_ = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return false;
  }
  return true;
}

// Returns true when the journal's user_version is at most this program's, so the caller may go on;
// it returns false with the reason when the version is newer or cannot be read. It only reads.
bool Journal::NewerVersionRefused() {
  Statement version(db_, "PRAGMA user_version");
  bool failed = false;
  if (!version || !version.Row(&failed)) return Fail("the journal cannot be read");
  const std::int64_t found = version.ColumnInt(0);
  if (found <= kSchemaVersion) return true;
  error_ = "the journal was written by a newer version of this program (its format " +
           std::to_string(found) + ", this program's " + std::to_string(kSchemaVersion) + ")";
  return false;
}

// A journal just made by kSchema is at user_version 0, like one of the earliest journals, so both
// go through the same upgrade; one already at this version is left alone.
bool Journal::Upgrade() {
  Statement version(db_, "PRAGMA user_version");
  bool failed = false;
  if (!version || !version.Row(&failed)) return Fail("the journal cannot be read");
  const std::int64_t found = version.ColumnInt(0);
  if (found > kSchemaVersion) {
    error_ = "the journal was written by a newer version of this program (its format " +
             std::to_string(found) + ", this program's " + std::to_string(kSchemaVersion) + ")";
    return false;
  }
  if (found == kSchemaVersion) return true;
  // Every step of the upgrade, or none.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (!Exec(kUpgradeTo2) || !Exec("COMMIT")) {
    // The reason for the failure is kept across the ROLLBACK, whose own failure would overwrite
    // error_; the journal stays at its old version.
    const std::string why = error_;
    (void)Exec("ROLLBACK");
    error_ = "the journal cannot be brought to this version's format: " + why;
    return false;
  }
  return true;
}

bool Journal::HoldOwnerLock(const std::string& folder) {
  // A read lock on the byte at this program's id in the owners file, held
  // while the journal is open and let go by the kernel when the program
  // ends however it ends: another program that can take a write lock there
  // knows this one no longer runs.
  const std::string path = PathIn(folder) + ".owners";
  // O_NOFOLLOW refuses a link standing at the owners file's path.
  owner_lock_ = OpenRetried(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (owner_lock_ < 0) return Fail("the journal's owners file cannot be opened");
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // The byte's offset is the process id, so program 4321 locks byte 4321 alone; F_OFD_SETLK fails
  // at once rather than waiting when another program holds a write lock there.
  lock.l_start = static_cast<off_t>(getpid());
  lock.l_len = 1;
  if (Os().ofd_lock(owner_lock_, F_OFD_SETLK, &lock) != 0) {
    error_ = std::string("the journal's owners file cannot be locked: ") + LastOsError().reason();
    return false;
  }
  return true;
}

bool Journal::OwnerRuns(std::int64_t pid) {
  // This program's own id always counts as running. An owner of 0 or less, the default that
  // version 1 rows got, counts as gone, and without the owners file any positive id is taken to
  // run.
  if (pid == static_cast<std::int64_t>(getpid())) return true;
  if (pid <= 0 || owner_lock_ < 0) return pid > 0;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(pid);
  lock.l_len = 1;
  // When it cannot be told, the program is taken to run: nothing of a
  // running action is ever taken back.
  if (Os().ofd_lock(owner_lock_, F_OFD_GETLK, &lock) != 0) return true;
  // F_OFD_GETLK leaves l_type as F_UNLCK only when no lock would conflict with the write lock
  // asked about, so a read lock still held on the byte means its program runs.
  return lock.l_type != F_UNLCK;
}

namespace {

// The byte of the owners file whose write lock is the turn to put an
// action back (programs' own bytes start at their ids, never 0).
constexpr off_t kUndoTurnByte = 0;

}  // namespace

// Waits until no other program holds the write lock on byte 0, and tries again when a signal cuts
// the wait short. Each turn taken is given back by ReleaseUndoTurn or when the owners file is
// closed.
bool Journal::TakeUndoTurn() {
  if (owner_lock_ < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kUndoTurnByte;
  lock.l_len = 1;
  while (Os().ofd_lock(owner_lock_, F_OFD_SETLKW, &lock) != 0) {
    if (LastOsError().interrupted()) continue;
    error_ = std::string("the journal's turn to undo cannot be taken: ") + LastOsError().reason();
    return false;
  }
  return true;
}

// A failed unlock is ignored; the lock still goes when the owners file is closed.
void Journal::ReleaseUndoTurn() {
  if (owner_lock_ < 0) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kUndoTurnByte;
  lock.l_len = 1;
  (void)Os().ofd_lock(owner_lock_, F_OFD_SETLK, &lock);
}

// SQLITE_OPEN_NOMUTEX drops SQLite's mutex for the connection, so two threads must not use this
// journal at once. The busy timeout lets a write wait up to ten seconds for another program, and
// extended codes let Open tell damage from other failures.
bool Journal::Prepare(const std::string& folder) {
  const std::string path = PathIn(folder);
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return Fail("the journal cannot be opened");
  sqlite3_busy_timeout(db_, kBusyMs);
  sqlite3_extended_result_codes(db_, 1);
  // A journal of a newer version is left exactly as it is: its version is
  // read before anything is written or its mode changed.
  if (!NewerVersionRefused()) return false;
  // Each record is on the disk before the action goes on.
  return Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") && Exec(kSchema) && Upgrade();
}

// Opening an open journal does nothing more, and a failure that is not damage leaves db_ null with
// error_ set. A damaged journal and its "-wal" and "-shm" files are renamed with ".damaged-" and
// the current time in seconds added, and failed renames, such as of an absent companion, are
// ignored. A fresh journal is then tried exactly once.
bool Journal::Open(const std::string& folder) {
  if (db_ != nullptr) return true;
  error_.clear();
  // Recover always returns true, so once the owner lock is held the journal opens whatever
  // recovery found; a lock that cannot be taken closes it again.
  if (Prepare(folder)) return HoldOwnerLock(folder) ? Recover() : Close();
  // The error code must be read before the handle is closed.
  const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  if (!Damaged(code)) return false;
  // Unreadable: kept aside for whoever wants to look at it, and a new one begun.
  const std::string path = PathIn(folder);
  set_aside_ = path + ".damaged-" + std::to_string(static_cast<long long>(Os().time(nullptr)));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    (void)Os().rename((path + suffix).c_str(), (set_aside_ + suffix).c_str());
  }
  if (Prepare(folder)) return HoldOwnerLock(folder) ? Recover() : Close();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

bool Journal::Recover() {
  // What a killed program left half done is finished or rolled back before
  // anything else reads or writes the journal; a failure here is said but
  // never keeps the journal from opening.
  recovered_.clear();
  // recovered_ is emptied first, so it speaks only of this opening; a failed recovery leaves its
  // reason in recovery_problem_.
  if (!RecoverInterrupted(this, &recovered_)) recovery_problem_ = error_;
  return true;
}

// Returns false so that Open can end with HoldOwnerLock(...) ? Recover() : Close(); the owners
// file is not touched here.
bool Journal::Close() {
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

// Takes and drops the write lock with a 300 ms wait, so the window learns quickly whether another
// program is writing; it then restores the normal wait, and nothing is written.
bool Journal::CanWrite() {
  if (db_ == nullptr) return false;
  sqlite3_busy_timeout(db_, kProbeBusyMs);
  const bool can = Exec("BEGIN IMMEDIATE") && Exec("ROLLBACK");
  sqlite3_busy_timeout(db_, kBusyMs);
  if (!can) error_ = "the journal cannot be written: " + error_;
  return can;
}

// Returns the new action's row id, or 0 when nothing was written; AUTOINCREMENT ids start at 1, so
// 0 never names an action. The owner column takes this program's id, so OwnerRuns can later tell
// an action cut short by a kill.
std::int64_t Journal::Begin(ActionKind kind, const std::string& what, std::int64_t undoes) {
  if (db_ == nullptr) return 0;
  Statement insert(db_,
                   "INSERT INTO actions(time, kind, what, undoes, owner) VALUES(?, ?, ?, ?, ?)");
  if (!insert) return Fail("the journal cannot be written"), 0;
  insert.Int(1, static_cast<std::int64_t>(Os().time(nullptr)));
  insert.Int(2, static_cast<int>(kind));
  insert.Blob(3, what);
  insert.Int(4, undoes);
  insert.Int(5, static_cast<std::int64_t>(getpid()));
  if (!insert.Done()) return Fail("the journal cannot be written"), 0;
  return sqlite3_last_insert_rowid(db_);
}

namespace {

// Takes 35 parameters: the action id, then every column of kFileColumns except seq, which
// AUTOINCREMENT assigns.
constexpr const char* kInsertFile =
    "INSERT INTO files(action, path, backup, change, after_present, after_size,"
    " after_sec, after_nsec, after_dev, after_ino, backup_present, backup_size,"
    " backup_sec, backup_nsec, backup_dev, backup_ino, state, before_present, before_size,"
    " before_sec, before_nsec, before_dev, before_ino, source_present, source_size, source_sec,"
    " source_nsec, source_dev, source_ino, backup_folder, backup_folder_dev, backup_folder_ino,"
    " backup_name, folder_dev, folder_ino)"
    " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    " ?, ?, ?, ?, ?, ?, ?)";

// Parameter k + 1 here binds the column that ColumnFile reads at index k, with action in seq's
// place: path is parameter 2 and column 1, and before is parameters 18 to 23 and columns 17 to 22.
void BindFile(Statement* insert, std::int64_t action, const JournalFile& file) {
  insert->Int(1, action);
  insert->Blob(2, file.path);
  insert->Blob(3, file.backup);
  insert->Int(4, static_cast<int>(file.change));
  insert->State(5, file.after);
  insert->State(11, file.backup_state);
  insert->Int(17, static_cast<int>(file.state));
  insert->State(18, file.before);
  insert->State(24, file.source);
  insert->Blob(30, file.backup_folder);
  insert->Int(31, static_cast<std::int64_t>(file.backup_folder_id.dev));
  insert->Int(32, static_cast<std::int64_t>(file.backup_folder_id.ino));
  insert->Blob(33, file.backup_name);
  insert->Int(34, static_cast<std::int64_t>(file.folder_id.dev));
  insert->Int(35, static_cast<std::int64_t>(file.folder_id.ino));
}

}  // namespace

// Writes one change at once in its own implicit transaction, with whatever state and backup the
// file carries; an action id of 0, from a failed Begin, writes nothing.
bool Journal::Record(std::int64_t action, const JournalFile& file) {
  if (db_ == nullptr || action == 0) return false;
  Statement insert(db_, kInsertFile);
  if (!insert) return Fail("the journal cannot be written");
  BindFile(&insert, action, file);
  return insert.Done() || Fail("the journal cannot be written");
}

bool Journal::Plan(std::int64_t action, const std::vector<PlannedChange>& planned,
                   std::vector<std::int64_t>* ids) {
  // Writes every planned change of the action in one transaction, with no backup or after state
  // yet, and ids[i] gets the row of planned[i]. On any failure nothing is kept and every id is 0,
  // which Settle then skips.
  ids->assign(planned.size(), 0);
  if (db_ == nullptr || action == 0) return false;
  if (planned.empty()) return true;
  if (!Exec("BEGIN IMMEDIATE")) return Fail("the journal cannot be written");
  Statement insert(db_, kInsertFile);
  bool ok = static_cast<bool>(insert);
  for (std::size_t i = 0; ok && i < planned.size(); ++i) {
    const PlannedChange& p = planned[i];
    JournalFile file;
    file.path = p.path;
    file.change = p.change;
    file.state = ChangeState::kPlanned;
    file.before = p.before;
    file.source = p.source;
    file.backup_folder = p.backup_folder;
    file.backup_folder_id = p.backup_folder_id;
    file.backup_name = p.backup_name;
    file.folder_id = p.folder_id;
    // The statement is reset before each row, and binding every parameter again replaces the last
    // row's values.
    sqlite3_reset(insert.get());
    BindFile(&insert, action, file);
    ok = insert.Done();
    if (ok) (*ids)[i] = sqlite3_last_insert_rowid(db_);
  }
  if (ok && Exec("COMMIT")) return true;
  (void)Fail("the journal cannot be written");
  const std::string why = error_;
  (void)Exec("ROLLBACK");
  error_ = why;
  ids->assign(planned.size(), 0);
  return false;
}

// Settles changes that Plan wrote, all in one transaction: each becomes done with its backup path,
// or given up with an empty one, and gets its after and backup states. An id of 0 is skipped, and
// the first failing update rolls back the whole batch.
bool Journal::Settle(const std::vector<ChangeDone>& outcomes) {
  if (db_ == nullptr) return false;
  if (outcomes.empty()) return true;
  if (!Exec("BEGIN IMMEDIATE")) return Fail("the journal cannot be written");
  Statement update(db_,
                   "UPDATE files SET state = ?, backup = ?, after_present = ?, after_size = ?,"
                   " after_sec = ?, after_nsec = ?, after_dev = ?, after_ino = ?,"
                   " backup_present = ?, backup_size = ?, backup_sec = ?, backup_nsec = ?,"
                   " backup_dev = ?, backup_ino = ? WHERE seq = ?");
  bool ok = static_cast<bool>(update);
  for (const ChangeDone& done : outcomes) {
    if (!ok) break;
    if (done.id == 0) continue;
    sqlite3_reset(update.get());
    // The parameters are state 1, backup 2, after 3 to 8, backup state 9 to 14, and the row's seq
    // 15.
    update.Int(1, static_cast<int>(done.done ? ChangeState::kDone : ChangeState::kGivenUp));
    update.Blob(2, done.done ? done.backup : std::string());
    update.State(3, done.after);
    update.State(9, done.backup_state);
    update.Int(15, done.id);
    ok = update.Done();
  }
  if (ok && Exec("COMMIT")) return true;
  (void)Fail("the journal cannot be written");
  const std::string why = error_;
  (void)Exec("ROLLBACK");
  error_ = why;
  return false;
}

bool Journal::Finish(std::int64_t action) {
  if (db_ == nullptr || action == 0) return false;
  // Unsettled looks only at actions not yet finished, so a finished one is never recovered.
  Statement update(db_, "UPDATE actions SET finished = 1 WHERE id = ?");
  if (!update) return Fail("the journal cannot be written");
  update.Int(1, action);
  return update.Done() || Fail("the journal cannot be written");
}

// Unsettled no longer returns a marked action, since its query leaves out interrupted ones, and
// TakeForUndo resumes an undo or redo marked this way.
bool Journal::MarkInterrupted(std::int64_t action) {
  if (db_ == nullptr) return false;
  Statement update(db_, "UPDATE actions SET interrupted = 1 WHERE id = ?");
  if (!update) return Fail("the journal cannot be written");
  update.Int(1, action);
  return update.Done() || Fail("the journal cannot be written");
}

bool Journal::Unsettled(std::vector<std::pair<std::int64_t, JournalFile>>* found) {
  found->clear();
  if (db_ == nullptr) return false;
  // The actions cut short: unfinished, not yet found so, their program gone.
  Statement actions(db_,
                    "SELECT id, owner FROM actions WHERE finished = 0 AND interrupted = 0");
  if (!actions) return Fail("the journal cannot be read");
  // All the ids are gathered before any of their changes are read, and each action gets a
  // statement prepared for it.
  std::vector<std::int64_t> cut_short;
  bool failed = false;
  while (actions.Row(&failed)) {
    if (!OwnerRuns(actions.ColumnInt(1))) cut_short.push_back(actions.ColumnInt(0));
  }
  if (failed) return Fail("the journal cannot be read");
  const std::string sql =
      std::string("SELECT ") + kFileColumns + " FROM files WHERE action = ? AND state = 0";
  for (const std::int64_t action : cut_short) {
    Statement files(db_, sql.c_str());
    if (!files) return Fail("the journal cannot be read");
    files.Int(1, action);
    bool planned = false;
    while (files.Row(&failed)) {
      found->emplace_back(action, files.ColumnFile(0));
      planned = true;
    }
    if (failed) return Fail("the journal cannot be read");
    // An action with nothing left planned is marked now; the others once
    // their changes are settled.
    if (!planned) found->emplace_back(action, JournalFile{});
  }
  return true;
}

// Finds the newest done change (state 1) of exactly this path made by an action with an id above
// after, with that action's kind and what it undoes. False with *error false means there is none,
// and *error true means the journal could not be read. Paths are matched byte for byte.
bool Journal::LatestChangeAfter(std::int64_t after, const std::string& path, JournalAction* by,
                                JournalFile* change, bool* error) {
  *error = false;
  if (db_ == nullptr) return false;
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          ", files.action FROM files WHERE files.path = ? AND files.state = 1"
                          " AND files.action > ? ORDER BY files.seq DESC LIMIT 1";
  Statement query(db_, sql.c_str());
  if (!query) return *error = true, Fail("the journal cannot be read");
  query.Blob(1, path);
  query.Int(2, after);
  bool failed = false;
  if (!query.Row(&failed)) {
    if (failed) *error = true, (void)Fail("the journal cannot be read");
    return false;
  }
  *change = query.ColumnFile(0);
  const std::int64_t action = query.ColumnInt(kFileColumnCount);
  Statement head(db_, "SELECT kind, undoes FROM actions WHERE id = ?");
  if (!head) return *error = true, Fail("the journal cannot be read");
  head.Int(1, action);
  // A change whose action row is missing counts as a read failure, not as no change.
  if (!head.Row(&failed)) return *error = true, Fail("the journal cannot be read");
  *by = JournalAction{};
  by->id = action;
  by->kind = static_cast<ActionKind>(head.ColumnInt(0));
  by->undoes = head.ColumnInt(1);
  return true;
}

namespace {

// The newest action not put back that changed a file, kinds `skip` aside.
constexpr const char* kNewestNotUndone =
    "SELECT id, kind FROM actions WHERE undone_by = 0 AND kind != ? AND EXISTS"
    " (SELECT 1 FROM files WHERE files.action = actions.id AND files.state = 1)"
    " ORDER BY id DESC LIMIT 1";

}  // namespace

// Returns 0 both when nothing is left and when the query fails. An action counts only while one of
// its changes is done, so one whose changes were all given up or left planned is passed over, and
// undos are never offered.
std::int64_t Journal::NextToUndo() {
  if (db_ == nullptr) return 0;
  Statement query(db_, kNewestNotUndone);
  if (!query) return 0;
  query.Int(1, static_cast<int>(ActionKind::kUndo));
  bool failed = false;
  return query.Row(&failed) ? query.ColumnInt(0) : 0;
}

std::int64_t Journal::NextToRedo() {
  if (db_ == nullptr) return 0;
  // An undo can be redone; anything else done since ends the redos.
  Statement query(db_, kNewestNotUndone);
  if (!query) return 0;
  query.Int(1, static_cast<int>(ActionKind::kRedo));
  bool failed = false;
  if (!query.Row(&failed)) return 0;
  // After copy 1 and then undo 2 of it, the newest action is 2, an undo, so 2 is redone. A copy 3
  // made after the undo is newest and is not an undo, so this returns 0.
  return query.ColumnInt(1) == static_cast<int>(ActionKind::kUndo) ? query.ColumnInt(0) : 0;
}

// Claims the target inside one BEGIN IMMEDIATE transaction, so two programs never take the same
// action. It returns the target's id with *undo_id set to the undo or redo that puts it back, or 0
// with error_ set on a failure.
std::int64_t Journal::TakeForUndo(bool redo, const std::string& what_prefix,
                                  std::int64_t* undo_id, bool* resumed) {
  *undo_id = 0;
  *resumed = false;
  if (db_ == nullptr) return 0;
  if (!Exec("BEGIN IMMEDIATE")) return Fail("the journal cannot be written"), 0;
  // Rolls back whatever was begun, keeping the failure's reason rather than any the ROLLBACK
  // gives; a failure with no reason gets the generic read failure.
  const auto give_up = [this](bool failed) -> std::int64_t {
    const std::string why = error_;
    (void)Exec("ROLLBACK");
    error_ = why;
    if (failed && error_.empty()) error_ = "the journal cannot be read";
    return 0;
  };
  const ActionKind kind = redo ? ActionKind::kRedo : ActionKind::kUndo;
  bool failed = false;
  // An undo (or redo) a kill cut short is finished first.
  {
    Statement cut(db_,
                  "SELECT id, undoes FROM actions WHERE kind = ? AND finished = 0 AND"
                  " interrupted = 1 ORDER BY id DESC LIMIT 1");
    if (!cut) return give_up(true);
    cut.Int(1, static_cast<int>(kind));
    // The interrupted one is taken over: its owner becomes this program and its interrupted mark
    // is cleared, so recovery leaves it alone while this program runs; its own target comes back
    // with *resumed set.
    if (cut.Row(&failed)) {
      *undo_id = cut.ColumnInt(0);
      const std::int64_t target = cut.ColumnInt(1);
      Statement mark(db_, "UPDATE actions SET interrupted = 0, owner = ? WHERE id = ?");
      if (!mark) return give_up(true);
      mark.Int(1, static_cast<std::int64_t>(getpid()));
      mark.Int(2, *undo_id);
      if (!mark.Done() || !Exec("COMMIT")) return give_up(true);
      *resumed = true;
      return target;
    }
    if (failed) return give_up(true);
  }
  const std::int64_t target = redo ? NextToRedo() : NextToUndo();
  if (target == 0) return give_up(false);
  JournalAction action;
  if (!Read(target, &action)) return give_up(true);
  // A redo is told by the action it brings back (the one the undo put
  // back), not as the undo's undo.
  std::string told = action.what;
  if (redo && action.kind == ActionKind::kUndo) {
    JournalAction brought_back;
    if (Read(action.undoes, &brought_back)) told = brought_back.what;
  }
  *undo_id = Begin(kind, what_prefix + told, target);
  if (*undo_id == 0) return give_up(true);
  Statement take(db_, "UPDATE actions SET undone_by = ? WHERE id = ? AND undone_by = 0");
  if (!take) return give_up(true);
  take.Int(1, *undo_id);
  take.Int(2, target);
  // The claim holds only when it changed exactly one row, since a target already claimed matches
  // nothing; otherwise the whole transaction, the new action included, is rolled back.
  if (!take.Done() || sqlite3_changes(db_) != 1 || !Exec("COMMIT")) {
    *undo_id = 0;
    return give_up(true);
  }
  return target;
}

// Reads the action and its done changes in the order they were recorded. An unknown id gives false
// and leaves error_ as it was; a read failure gives false with error_ set.
bool Journal::Read(std::int64_t id, JournalAction* action) {
  if (db_ == nullptr) return false;
  Statement head(db_,
                 "SELECT id, time, kind, what, undoes, finished, undone_by, interrupted"
                 " FROM actions WHERE id = ?");
  if (!head) return Fail("the journal cannot be read");
  head.Int(1, id);
  bool failed = false;
  if (!head.Row(&failed)) return failed ? Fail("the journal cannot be read") : false;
  *action = JournalAction{};
  action->id = head.ColumnInt(0);
  action->time = head.ColumnInt(1);
  action->kind = static_cast<ActionKind>(head.ColumnInt(2));
  action->what = head.ColumnBlob(3);
  action->undoes = head.ColumnInt(4);
  action->finished = head.ColumnInt(5) != 0;
  action->undone_by = head.ColumnInt(6);
  action->interrupted = head.ColumnInt(7) != 0;
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE action = ? AND state = 1 ORDER BY seq";
  Statement files(db_, sql.c_str());
  if (!files) return Fail("the journal cannot be read");
  files.Int(1, id);
  while (files.Row(&failed)) action->files.push_back(files.ColumnFile(0));
  // Part of an action is never taken for the whole of it.
  if (failed) return Fail("the journal cannot be read");
  return true;
}

// Returns every recorded change that names a backup, with the file it saved, the action's time and
// its text. A read failure sets error_ and returns the rows read before it.
std::vector<Journal::BackupOrigin> Journal::Backups() {
  std::vector<BackupOrigin> found;
  if (db_ == nullptr) return found;
  Statement query(db_,
                  "SELECT files.backup, files.path, actions.time, actions.what FROM files"
                  " JOIN actions ON files.action = actions.id WHERE files.backup != ''");
  if (!query) return found;
  bool failed = false;
  while (query.Row(&failed)) {
    found.push_back(BackupOrigin{query.ColumnBlob(0), query.ColumnBlob(1), query.ColumnInt(2),
                                 query.ColumnBlob(3)});
  }
  if (failed) (void)Fail("the journal cannot be read");
  return found;
}

// Makes this scope the thread's current one and remembers the one before. Scopes must end in the
// reverse order of their making, on the thread that made them, or t_scope would point at a scope
// already gone.
JournalScope::JournalScope(Journal* journal, std::int64_t action)
    : journal_(journal), action_(action), previous_(t_scope) {
  t_scope = this;
}

JournalScope::~JournalScope() { t_scope = previous_; }

// Without a scope, a journal or an action, the ids stay 0 and nothing is written, while the file
// changes still go ahead. A journal failure only sets the scope's failed_ flag and never stops the
// caller.
void NotePlannedChanges(const std::vector<PlannedChange>& planned,
                        std::vector<std::int64_t>* ids) {
  ids->assign(planned.size(), 0);
  JournalScope* scope = t_scope;
  if (scope == nullptr || scope->journal_ == nullptr || scope->action_ == 0) return;
  if (!scope->journal_->Plan(scope->action_, planned, ids)) scope->failed_ = true;
}

// Follows the same rules as NotePlannedChanges: with no scope nothing is written, and a failure
// only sets the scope's failed_ flag.
void NoteChangesDone(const std::vector<ChangeDone>& outcomes) {
  JournalScope* scope = t_scope;
  if (scope == nullptr || scope->journal_ == nullptr || scope->action_ == 0) return;
  if (!scope->journal_->Settle(outcomes)) scope->failed_ = true;
}

// Puts the working folder before a relative path: "a/b" in "/work" gives "/work/a/b", and in "/"
// gives "/a/b"; "." and ".." parts and links stay as they are. When the working folder cannot be
// read, as when it is longer than the 4096-byte buffer, the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (Os().getcwd(here, sizeof here) == nullptr) return path;
  std::string absolute = here;
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

// A value outside the listed kinds, such as one cast from a journal column, falls through the
// switch to "action".
const char* ActionKindName(ActionKind kind) {
  switch (kind) {
    case ActionKind::kCopy:
      return "copy";
    case ActionKind::kDelete:
      return "delete";
    case ActionKind::kPass:
      return "pass";
    case ActionKind::kExport:
      return "export";
    case ActionKind::kUndo:
      return "undo";
    case ActionKind::kRedo:
      return "redo";
    case ActionKind::kRestore:
      return "restore";
  }
  return "action";
}
