#include "actions/journal.h"

#include <cstdio>
#include <string>

#include "platform/os/checked_calls.h"
#include "platform/os/os_calls.h"

namespace {

constexpr const char* kFileName = "journal.sqlite";
constexpr int kBusyMs = 10000;  // another program writing: wait this long at most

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

thread_local JournalScope* t_scope = nullptr;

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Int(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Blob(int i, const std::string& v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void State(int first, const FileState& s) {
    Int(first, s.present ? 1 : 0);
    Int(first + 1, static_cast<std::int64_t>(s.size));
    Int(first + 2, s.mtime_sec);
    Int(first + 3, s.mtime_nsec);
    Int(first + 4, static_cast<std::int64_t>(s.dev));
    Int(first + 5, static_cast<std::int64_t>(s.ino));
  }
  std::int64_t ColumnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  std::string ColumnBlob(int i) const {
    const void* bytes = sqlite3_column_blob(stmt_, i);
    const int n = sqlite3_column_bytes(stmt_, i);
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), n) : std::string();
  }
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

bool Damaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

Journal::~Journal() {
  if (db_ != nullptr) sqlite3_close(db_);
}

std::string Journal::PathIn(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder + kFileName;
  return folder + "/" + kFileName;
}

bool Journal::Fail(const char* what) {
  error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no journal");
  return false;
}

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

bool Journal::Prepare(const std::string& folder) {
  const std::string path = PathIn(folder);
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return Fail("the journal cannot be opened");
  sqlite3_busy_timeout(db_, kBusyMs);
  sqlite3_extended_result_codes(db_, 1);
  // Each record is on the disk before the action goes on.
  return Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") && Exec(kSchema);
}

bool Journal::Open(const std::string& folder) {
  if (db_ != nullptr) return true;
  error_.clear();
  if (Prepare(folder)) return true;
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
  if (Prepare(folder)) return true;
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

std::int64_t Journal::Begin(ActionKind kind, const std::string& what, std::int64_t undoes) {
  if (db_ == nullptr) return 0;
  Statement insert(db_, "INSERT INTO actions(time, kind, what, undoes) VALUES(?, ?, ?, ?)");
  if (!insert) return Fail("the journal cannot be written"), 0;
  insert.Int(1, static_cast<std::int64_t>(Os().time(nullptr)));
  insert.Int(2, static_cast<int>(kind));
  insert.Blob(3, what);
  insert.Int(4, undoes);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) return Fail("the journal cannot be written"), 0;
  return sqlite3_last_insert_rowid(db_);
}

bool Journal::Record(std::int64_t action, const JournalFile& file) {
  if (db_ == nullptr || action == 0) return false;
  Statement insert(db_,
                   "INSERT INTO files(action, path, backup, change, after_present, after_size,"
                   " after_sec, after_nsec, after_dev, after_ino, backup_present, backup_size,"
                   " backup_sec, backup_nsec, backup_dev, backup_ino)"
                   " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return Fail("the journal cannot be written");
  insert.Int(1, action);
  insert.Blob(2, file.path);
  insert.Blob(3, file.backup);
  insert.Int(4, static_cast<int>(file.change));
  insert.State(5, file.after);
  insert.State(11, file.backup_state);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) return Fail("the journal cannot be written");
  return true;
}

bool Journal::Finish(std::int64_t action) {
  if (db_ == nullptr || action == 0) return false;
  Statement update(db_, "UPDATE actions SET finished = 1 WHERE id = ?");
  if (!update) return Fail("the journal cannot be written");
  update.Int(1, action);
  return sqlite3_step(update.get()) == SQLITE_DONE || Fail("the journal cannot be written");
}

bool Journal::MarkUndone(std::int64_t action, std::int64_t by) {
  if (db_ == nullptr) return false;
  Statement update(db_, "UPDATE actions SET undone_by = ? WHERE id = ?");
  if (!update) return Fail("the journal cannot be written");
  update.Int(1, by);
  update.Int(2, action);
  return sqlite3_step(update.get()) == SQLITE_DONE || Fail("the journal cannot be written");
}

std::int64_t Journal::NextToUndo() {
  if (db_ == nullptr) return 0;
  // The newest action not put back that changed a file, undos aside.
  Statement query(
      db_,
      "SELECT id FROM actions WHERE undone_by = 0 AND kind != ? AND EXISTS"
      " (SELECT 1 FROM files WHERE files.action = actions.id) ORDER BY id DESC LIMIT 1");
  if (!query) return 0;
  query.Int(1, static_cast<int>(ActionKind::kUndo));
  return sqlite3_step(query.get()) == SQLITE_ROW ? query.ColumnInt(0) : 0;
}

std::int64_t Journal::NextToRedo() {
  if (db_ == nullptr) return 0;
  // The newest action not put back that changed a file, redos aside: an
  // undo can be redone; anything else done since ends the redos.
  Statement query(
      db_,
      "SELECT id, kind FROM actions WHERE undone_by = 0 AND kind != ? AND EXISTS"
      " (SELECT 1 FROM files WHERE files.action = actions.id) ORDER BY id DESC LIMIT 1");
  if (!query) return 0;
  query.Int(1, static_cast<int>(ActionKind::kRedo));
  if (sqlite3_step(query.get()) != SQLITE_ROW) return 0;
  return query.ColumnInt(1) == static_cast<int>(ActionKind::kUndo) ? query.ColumnInt(0) : 0;
}

bool Journal::Read(std::int64_t id, JournalAction* action) {
  if (db_ == nullptr) return false;
  Statement head(db_,
                 "SELECT id, time, kind, what, undoes, finished, undone_by FROM actions"
                 " WHERE id = ?");
  if (!head) return false;
  head.Int(1, id);
  if (sqlite3_step(head.get()) != SQLITE_ROW) return false;
  *action = JournalAction{};
  action->id = head.ColumnInt(0);
  action->time = head.ColumnInt(1);
  action->kind = static_cast<ActionKind>(head.ColumnInt(2));
  action->what = head.ColumnBlob(3);
  action->undoes = head.ColumnInt(4);
  action->finished = head.ColumnInt(5) != 0;
  action->undone_by = head.ColumnInt(6);
  Statement files(db_,
                  "SELECT path, backup, change, after_present, after_size, after_sec, after_nsec,"
                  " after_dev, after_ino, backup_present, backup_size, backup_sec, backup_nsec,"
                  " backup_dev, backup_ino FROM files WHERE action = ? ORDER BY seq");
  if (!files) return false;
  files.Int(1, id);
  while (sqlite3_step(files.get()) == SQLITE_ROW) {
    JournalFile f;
    f.path = files.ColumnBlob(0);
    f.backup = files.ColumnBlob(1);
    f.change = static_cast<FileChange>(files.ColumnInt(2));
    f.after = files.ColumnState(3);
    f.backup_state = files.ColumnState(9);
    action->files.push_back(std::move(f));
  }
  return true;
}

std::vector<Journal::BackupOrigin> Journal::Backups() {
  std::vector<BackupOrigin> found;
  if (db_ == nullptr) return found;
  Statement query(db_,
                  "SELECT files.backup, files.path, actions.time, actions.what FROM files"
                  " JOIN actions ON files.action = actions.id WHERE files.backup != ''");
  if (!query) return found;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    found.push_back(BackupOrigin{query.ColumnBlob(0), query.ColumnBlob(1), query.ColumnInt(2),
                                 query.ColumnBlob(3)});
  }
  return found;
}

JournalBatch::JournalBatch() {
  JournalScope* scope = t_scope;
  if (scope == nullptr || scope->journal_ == nullptr || !scope->journal_->IsOpen() ||
      scope->action_ == 0) {
    return;
  }
  if (scope->journal_->Exec("BEGIN IMMEDIATE")) journal_ = scope->journal_;
}

JournalBatch::~JournalBatch() {
  if (journal_ != nullptr && !journal_->Exec("COMMIT")) {
    (void)journal_->Exec("ROLLBACK");
    if (t_scope != nullptr) t_scope->failed_ = true;
  }
}

JournalScope::JournalScope(Journal* journal, std::int64_t action)
    : journal_(journal), action_(action), previous_(t_scope) {
  t_scope = this;
}

JournalScope::~JournalScope() { t_scope = previous_; }

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (Os().getcwd(here, sizeof here) == nullptr) return path;
  std::string absolute = here;
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

void NoteFileChange(const std::string& path, const std::string& backup, FileChange change) {
  JournalScope* scope = t_scope;
  if (scope == nullptr || scope->journal_ == nullptr || scope->action_ == 0) return;
  JournalFile file{AbsolutePath(path), AbsolutePath(backup), change, {}, {}};
  if (change != FileChange::kRemoved) (void)ReadFileState(path.c_str(), &file.after);
  if (!backup.empty()) (void)ReadFileState(backup.c_str(), &file.backup_state);
  if (!scope->journal_->Record(scope->action_, file)) scope->failed_ = true;
}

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
