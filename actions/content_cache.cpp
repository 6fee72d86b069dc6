#include "actions/content_cache.h"

#include <sqlite3.h>

#include "platform/os/errors.h"
#include "platform/os/os_calls.h"

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS hashes ("
    " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,"
    " low INTEGER NOT NULL, high INTEGER NOT NULL, PRIMARY KEY (dev, ino));";

bool Damaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

std::string ContentCachePath(const std::string& folder) {
  return (folder.empty() ? std::string(".") : folder) + "/contents.sqlite";
}

ContentCache::~ContentCache() {
  if (db_ != nullptr) sqlite3_close(db_);
}

bool ContentCache::Prepare(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  // A lost hash only means a file is read again: the cache needs no flush
  // of its own at every write.
  return sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
                      nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ContentCache::Open(const std::string& folder) {
  if (db_ != nullptr) return true;
  const std::string path = ContentCachePath(folder);
  if (Prepare(path)) return true;
  const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  if (!Damaged(code)) return false;
  // Unreadable: kept aside for whoever wants to look at it, and a new one begun.
  set_aside_ = path + ".damaged-" + std::to_string(static_cast<long long>(Os().time(nullptr)));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    (void)Os().rename((path + suffix).c_str(), (set_aside_ + suffix).c_str());
  }
  if (Prepare(path)) return true;
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

bool ContentCache::Find(const FileKey& key, FileHash* hash) {
  if (db_ == nullptr) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "SELECT low, high FROM hashes WHERE dev = ?1 AND ino = ?2 AND size = ?3"
                         " AND mtime_ns = ?4 AND ctime_ns = ?5",
                         -1, &st, nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(key.dev));
  sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(key.ino));
  sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(key.size));
  sqlite3_bind_int64(st, 4, key.mtime_ns);
  sqlite3_bind_int64(st, 5, key.ctime_ns);
  const bool found = sqlite3_step(st) == SQLITE_ROW;
  if (found) {
    hash->low = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
    hash->high = static_cast<std::uint64_t>(sqlite3_column_int64(st, 1));
  }
  sqlite3_finalize(st);
  return found;
}

void ContentCache::Keep(const FileKey& key, const FileHash& hash) {
  if (db_ == nullptr) return;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT OR REPLACE INTO hashes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1,
                         &st, nullptr) != SQLITE_OK) {
    return;
  }
  sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(key.dev));
  sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(key.ino));
  sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(key.size));
  sqlite3_bind_int64(st, 4, key.mtime_ns);
  sqlite3_bind_int64(st, 5, key.ctime_ns);
  sqlite3_bind_int64(st, 6, static_cast<sqlite3_int64>(hash.low));
  sqlite3_bind_int64(st, 7, static_cast<sqlite3_int64>(hash.high));
  (void)sqlite3_step(st);
  sqlite3_finalize(st);
}

HashStore ContentCache::Store() {
  HashStore store;
  store.context = this;
  store.find = [](void* self, const FileKey& key, FileHash* hash) {
    return static_cast<ContentCache*>(self)->Find(key, hash);
  };
  store.keep = [](void* self, const FileKey& key, const FileHash& hash) {
    static_cast<ContentCache*>(self)->Keep(key, hash);
  };
  return store;
}

void CompareContentsWithCache(const std::string& start, const std::string& left,
                              const std::string& right, RowSet* rows, ContentsOutcome* outcome) {
  ContentCache cache;
  const HashStore store = cache.Store();
  CompareRowContents(ViewOf(left), ViewOf(right), rows, outcome,
                     cache.Open(start) ? &store : nullptr);
}

void CompareTreeContentsWithCache(const std::string& start, const std::string& left,
                                  const std::string& right, TreeScan* tree,
                                  ContentsOutcome* outcome) {
  ContentCache cache;
  const HashStore store = cache.Store();
  const HashStore* use = cache.Open(start) ? &store : nullptr;
  for (TreeFolder& folder : tree->folders) {
    if (!folder.Walked(0) || !folder.Walked(1)) continue;
    const std::string l = TreeSidePath(left, folder), r = TreeSidePath(right, folder);
    CompareRowContents(ViewOf(l), ViewOf(r), &folder.files, outcome, use);
    if (outcome->cancelled) break;
  }
  RecountTree(tree);
}

bool ForgetContentChecks(const std::string& folder, std::string* problem) {
  const std::string path = ContentCachePath(folder);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (Os().unlink((path + suffix).c_str()) == 0) continue;
    const OsError error = LastOsError();
    if (error.missing()) continue;
    *problem = path + suffix + ": " + error.reason();
    return false;
  }
  return true;
}
