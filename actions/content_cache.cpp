#include "actions/content_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <tuple>

#include "platform/os/errors.h"
#include "platform/os/os_calls.h"
#include "platform/os/work_meter.h"

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS file_hashes ("
    " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,"
    " low INTEGER NOT NULL, high INTEGER NOT NULL, PRIMARY KEY (dev, ino)) WITHOUT ROWID;"
    // The first form of the table (a row number beside the key: two trees
    // to write and look through for each hash) is dropped; its files are
    // read again once.
    "DROP TABLE IF EXISTS hashes;";

bool Damaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

std::string ContentCachePath(const std::string& folder) {
  return (folder.empty() ? std::string(".") : folder) + "/contents.sqlite";
}

ContentCache::~ContentCache() { Close(); }

void ContentCache::Close() {
  Settle();
  for (sqlite3_stmt** st : {&find_, &keep_, &range_}) {
    if (*st != nullptr) sqlite3_finalize(*st);
    *st = nullptr;
  }
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

void ContentCache::Settle() {
  const std::lock_guard<std::mutex> hold(lock_);
  SettleHeld();
}

void ContentCache::SettleHeld() {
  if (db_ == nullptr || !in_transaction_) return;
  (void)sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  in_transaction_ = false;
  pending_ = 0;
}

bool ContentCache::InTransaction() {
  if (!in_transaction_) {
    in_transaction_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  return in_transaction_;
}

bool ContentCache::Prepare(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  // A lost hash only means a file is read again: the cache needs no flush
  // of its own at every write, nor its log folded into it (two flushes)
  // each time it is closed; SQLite folds it as it grows.
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                      nullptr) == SQLITE_OK &&
         sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_,
                            "SELECT low, high FROM file_hashes WHERE dev = ?1 AND ino = ?2"
                            " AND size = ?3 AND mtime_ns = ?4 AND ctime_ns = ?5",
                            -1, SQLITE_PREPARE_PERSISTENT, &find_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(
             db_, "INSERT OR REPLACE INTO file_hashes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1,
             SQLITE_PREPARE_PERSISTENT, &keep_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_,
                            "SELECT ino, size, mtime_ns, ctime_ns, low, high FROM file_hashes"
                            " WHERE dev = ?1 AND ino BETWEEN ?2 AND ?3 ORDER BY ino",
                            -1, SQLITE_PREPARE_PERSISTENT, &range_, nullptr) == SQLITE_OK;
}

bool ContentCache::Open(const std::string& folder) {
  if (db_ != nullptr) return true;
  const std::string path = ContentCachePath(folder);
  if (Prepare(path)) return true;
  const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
  Close();
  if (!Damaged(code)) return false;
  // Unreadable: kept aside for whoever wants to look at it, and a new one begun.
  set_aside_ = path + ".damaged-" + std::to_string(static_cast<long long>(Os().time(nullptr)));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    (void)Os().rename((path + suffix).c_str(), (set_aside_ + suffix).c_str());
  }
  if (Prepare(path)) return true;
  Close();
  return false;
}

namespace {

void BindKey(sqlite3_stmt* st, const FileKey& key) {
  sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(key.dev));
  sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(key.ino));
  sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(key.size));
  sqlite3_bind_int64(st, 4, key.mtime_ns);
  sqlite3_bind_int64(st, 5, key.ctime_ns);
}

}  // namespace

namespace {

bool InRange(const InodeRange& range, const FileKey& key) {
  return key.dev == range.dev && key.ino >= range.first && key.ino <= range.last;
}

}  // namespace

bool ContentCache::Ready(const InodeRange ranges[2]) {
  const std::lock_guard<std::mutex> hold(lock_);
  at_hand_.clear();
  ranged_ = false;
  if (db_ == nullptr) return false;
  // The lookups of a comparison share one transaction: the cache's file is
  // locked and its log looked at once for them all, not for each.
  (void)InTransaction();
  bool both = true;
  std::size_t first_side = 0;  // the left range's hashes, before the right's
  for (int side = 0; side < 2; ++side) {
    if (side == 1) first_side = at_hand_.size();
    const InodeRange& r = ranges[side];
    sqlite3_bind_int64(range_, 1, static_cast<sqlite3_int64>(r.dev));
    // Inodes are kept as SQLite's signed integers: a range past 2^63 is cut there.
    sqlite3_bind_int64(range_, 2,
                       static_cast<sqlite3_int64>(std::min<std::uint64_t>(r.first, INT64_MAX)));
    sqlite3_bind_int64(range_, 3,
                       static_cast<sqlite3_int64>(std::min<std::uint64_t>(r.last, INT64_MAX)));
    std::size_t found = 0;
    while (sqlite3_step(range_) == SQLITE_ROW) {
      Kept kept;
      kept.key.dev = r.dev;
      kept.key.ino = static_cast<std::uint64_t>(sqlite3_column_int64(range_, 0));
      kept.key.size = static_cast<std::uint64_t>(sqlite3_column_int64(range_, 1));
      kept.key.mtime_ns = sqlite3_column_int64(range_, 2);
      kept.key.ctime_ns = sqlite3_column_int64(range_, 3);
      kept.hash.low = static_cast<std::uint64_t>(sqlite3_column_int64(range_, 4));
      kept.hash.high = static_cast<std::uint64_t>(sqlite3_column_int64(range_, 5));
      at_hand_.push_back(kept);
      ++found;
    }
    sqlite3_reset(range_);
    both = both && found != 0;
  }
  // Each range comes in the order of the cache's key: the two are merged.
  std::inplace_merge(at_hand_.begin(), at_hand_.begin() + static_cast<std::ptrdiff_t>(first_side),
                     at_hand_.end(), [](const Kept& a, const Kept& b) {
                       return std::tie(a.key.dev, a.key.ino) < std::tie(b.key.dev, b.key.ino);
                     });
  ranges_[0] = ranges[0];
  ranges_[1] = ranges[1];
  ranged_ = true;
  return both;
}

bool ContentCache::Find(const FileKey& key, FileHash* hash) {
  if (ranged_ && (InRange(ranges_[0], key) || InRange(ranges_[1], key))) {
    // At hand (read only while the comparison's lanes look things up).
    const auto at = std::lower_bound(
        at_hand_.begin(), at_hand_.end(), key, [](const Kept& kept, const FileKey& k) {
          return std::tie(kept.key.dev, kept.key.ino) < std::tie(k.dev, k.ino);
        });
    if (at == at_hand_.end() || !(at->key == key)) return false;
    *hash = at->hash;
    return true;
  }
  const std::lock_guard<std::mutex> hold(lock_);
  if (db_ == nullptr) return false;
  (void)InTransaction();
  BindKey(find_, key);
  const bool found = sqlite3_step(find_) == SQLITE_ROW;
  if (found) {
    hash->low = static_cast<std::uint64_t>(sqlite3_column_int64(find_, 0));
    hash->high = static_cast<std::uint64_t>(sqlite3_column_int64(find_, 1));
  }
  sqlite3_reset(find_);
  return found;
}

void ContentCache::Keep(const FileKey& key, const FileHash& hash) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (db_ == nullptr) return;
  // The hashes are kept in transactions of many: one write of the cache's
  // log for them all, not one each. A transaction that only read cannot
  // write once another program wrote since it began: a new one is begun.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!InTransaction()) return;
    BindKey(keep_, key);
    sqlite3_bind_int64(keep_, 6, static_cast<sqlite3_int64>(hash.low));
    sqlite3_bind_int64(keep_, 7, static_cast<sqlite3_int64>(hash.high));
    const int code = sqlite3_step(keep_);
    sqlite3_reset(keep_);
    if (code == SQLITE_DONE) break;
    if ((code & 0xFF) != SQLITE_BUSY) return;
    SettleHeld();
  }
  if (++pending_ >= kKeptPerTransaction) SettleHeld();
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
  store.settle = [](void* self) { static_cast<ContentCache*>(self)->Settle(); };
  store.ready = [](void* self, const InodeRange ranges[2]) {
    return static_cast<ContentCache*>(self)->Ready(ranges);
  };
  return store;
}

void CompareContentsWithCache(const std::string& start, const std::string& left,
                              const std::string& right, RowSet* rows, ContentsOutcome* outcome) {
  // The work's progress: the listing planned no bytes; these it found it
  // must compare.
  CountMoreWork(ContentsBytes(*rows));
  ContentCache cache;
  const HashStore store = cache.Store();
  CompareRowContents(ViewOf(left), ViewOf(right), rows, outcome,
                     cache.Open(start) ? &store : nullptr);
}

void CompareTreeContentsWithCache(const std::string& start, const std::string& left,
                                  const std::string& right, TreeScan* tree,
                                  ContentsOutcome* outcome) {
  std::uint64_t bytes = 0;
  for (const TreeFolder& folder : tree->folders) {
    if (folder.Walked(0) && folder.Walked(1)) bytes += ContentsBytes(folder.files);
  }
  CountMoreWork(bytes);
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
