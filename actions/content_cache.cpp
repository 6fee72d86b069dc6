#include "actions/content_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/os/errors.h"
#include "platform/os/os_calls.h"
#include "platform/os/work_meter.h"

namespace {

// A row holds the entries of 2^kBlockShift neighbouring inode numbers.
constexpr int kBlockShift = 8;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS hash_blocks ("
    " dev INTEGER NOT NULL, block INTEGER NOT NULL, entries BLOB NOT NULL,"
    " PRIMARY KEY (dev, block)) WITHOUT ROWID;"
    // The earlier forms of the cache (a row for each file) are dropped;
    // their files are read again once.
    "DROP TABLE IF EXISTS file_hashes; DROP TABLE IF EXISTS hashes;";

// One file's entry in its block's row (the row gives the device), the
// entries of a row sorted by inode, in this machine's byte order.
struct Entry {
  std::uint64_t ino, size;
  std::int64_t mtime_ns, ctime_ns;
  std::uint64_t low, high;
};
static_assert(sizeof(Entry) == 48);

bool Damaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::uint64_t BlockOf(std::uint64_t ino) { return ino >> kBlockShift; }

bool InRange(const InodeRange& range, std::uint64_t dev, std::uint64_t ino) {
  return dev == range.dev && ino >= range.first && ino <= range.last;
}

bool ByInode(const FileKey& a, const FileKey& b) {
  return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino);
}

// The entries of the row the statement stands on (its second column).
std::vector<Entry> EntriesOf(sqlite3_stmt* st) {
  const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
  std::vector<Entry> entries(bytes / sizeof(Entry));
  if (!entries.empty())
    std::memcpy(entries.data(), sqlite3_column_blob(st, 1), entries.size() * sizeof(Entry));
  return entries;
}

}  // namespace

std::string ContentCachePath(const std::string& folder) {
  return (folder.empty() ? std::string(".") : folder) + "/contents.sqlite";
}

ContentCache::~ContentCache() { Close(); }

void ContentCache::Close() {
  Settle();
  Release();
}

void ContentCache::Release() {
  for (sqlite3_stmt** st : {&blocks_, &put_}) {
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

bool ContentCache::Prepare(const std::string& path, bool create) {
  if (sqlite3_open_v2(
          path.c_str(), &db_,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0),
          nullptr) != SQLITE_OK) {
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  // A lost hash only means a file is read again: the cache needs no flush
  // of its own at every write, nor its log folded into it (two flushes)
  // each time it is closed; SQLite folds it as it grows. A cache made now
  // holds nothing to lose: it is made and first written with no flush at
  // all (a crash leaves it empty, or unreadable and set aside), and no
  // folding of its log until then.
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return sqlite3_exec(db_,
                      create ? "PRAGMA synchronous=OFF; PRAGMA wal_autocheckpoint=0;"
                               " PRAGMA journal_mode=WAL;"
                             : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;",
                      nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_,
                            "SELECT block, entries FROM hash_blocks"
                            " WHERE dev = ?1 AND block BETWEEN ?2 AND ?3 ORDER BY block",
                            -1, SQLITE_PREPARE_PERSISTENT, &blocks_, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v3(db_, "INSERT OR REPLACE INTO hash_blocks VALUES (?1, ?2, ?3)", -1,
                            SQLITE_PREPARE_PERSISTENT, &put_, nullptr) == SQLITE_OK;
}

bool ContentCache::Open(const std::string& folder) {
  if (db_ != nullptr || !path_.empty()) return true;
  const std::string path = ContentCachePath(folder);
  if (Prepare(path, false)) {
    path_ = path;
    return true;
  }
  const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
  Release();
  if (Damaged(code)) {
    // Unreadable: kept aside for whoever wants to look at it, and a new one
    // begun (by the first hashes kept).
    set_aside_ = path + ".damaged-" + std::to_string(static_cast<long long>(Os().time(nullptr)));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      (void)Os().rename((path + suffix).c_str(), (set_aside_ + suffix).c_str());
    }
  } else if ((code & 0xFF) != SQLITE_CANTOPEN) {
    return false;
  }
  // Not there (or set aside): nothing to look up; made when hashes are kept.
  path_ = path;
  return true;
}

bool ContentCache::ReadBlocks(std::uint64_t dev, std::uint64_t first, std::uint64_t last,
                              const InodeRange& range) {
  sqlite3_bind_int64(blocks_, 1, static_cast<sqlite3_int64>(dev));
  sqlite3_bind_int64(blocks_, 2, static_cast<sqlite3_int64>(first));
  sqlite3_bind_int64(blocks_, 3, static_cast<sqlite3_int64>(last));
  int code;
  while ((code = sqlite3_step(blocks_)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(blocks_, 1));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(blocks_, 1)) / sizeof(Entry);
    for (std::size_t i = 0; i < n; ++i) {
      Entry e;
      std::memcpy(&e, bytes + i * sizeof(Entry), sizeof e);
      if (!InRange(range, dev, e.ino)) continue;
      at_hand_.push_back(
          Kept{FileKey{dev, e.ino, e.size, e.mtime_ns, e.ctime_ns}, FileHash{e.low, e.high}});
    }
  }
  sqlite3_reset(blocks_);
  return code == SQLITE_DONE;
}

bool ContentCache::Ready(const InodeRange ranges[2]) {
  const std::lock_guard<std::mutex> hold(lock_);
  SettleHeld();
  at_hand_.clear();
  ranged_ = false;
  if (db_ == nullptr) return false;
  ranges_[0] = ranges[0];
  ranges_[1] = ranges[1];
  // Both sides' rows in one read of the cache; one range of rows when the
  // two sides' inodes are neighbours on one device.
  (void)sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  const std::uint64_t first[2] = {BlockOf(ranges[0].first), BlockOf(ranges[1].first)};
  const std::uint64_t last[2] = {BlockOf(ranges[0].last), BlockOf(ranges[1].last)};
  at_hand_.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(ranges[0].files + ranges[1].files, std::uint64_t{1} << 22)));
  bool read = true;
  if (ranges[0].dev == ranges[1].dev && first[1] <= last[0] + 1 && first[0] <= last[1] + 1) {
    const InodeRange both{ranges[0].dev, std::min(ranges[0].first, ranges[1].first),
                          std::max(ranges[0].last, ranges[1].last)};
    read =
        ReadBlocks(ranges[0].dev, std::min(first[0], first[1]), std::max(last[0], last[1]), both);
  } else {
    // Rows of no block in common (or of two devices): no inode comes twice.
    read = ReadBlocks(ranges[0].dev, first[0], last[0], ranges[0]) &&
           ReadBlocks(ranges[1].dev, first[1], last[1], ranges[1]);
  }
  (void)sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (!read) {
    at_hand_.clear();
    return false;
  }
  Index();
  ranged_ = true;
  bool found[2] = {false, false};
  for (const Kept& kept : at_hand_) {
    for (int side = 0; side < 2; ++side) {
      found[side] = found[side] || InRange(ranges[side], kept.key.dev, kept.key.ino);
    }
    if (found[0] && found[1]) return true;
  }
  return false;
}

bool ContentCache::Find(const FileKey& key, FileHash* hash) {
  if (ranged_ && (InRange(ranges_[0], key.dev, key.ino) || InRange(ranges_[1], key.dev, key.ino))) {
    // At hand (read only while the comparison's lanes look things up).
    for (std::size_t slot = SlotOf(key.ino);; slot = (slot + 1) & (slots_.size() - 1)) {
      const std::uint32_t at = slots_[slot];
      if (at == 0) return false;
      const Kept& kept = at_hand_[at - 1];
      if (kept.key.ino == key.ino && kept.key.dev == key.dev) {
        if (!(kept.key == key)) return false;
        *hash = kept.hash;
        return true;
      }
    }
  }
  const std::lock_guard<std::mutex> hold(lock_);
  SettleHeld();
  if (db_ == nullptr) return false;
  const std::uint64_t block = BlockOf(key.ino);
  sqlite3_bind_int64(blocks_, 1, static_cast<sqlite3_int64>(key.dev));
  sqlite3_bind_int64(blocks_, 2, static_cast<sqlite3_int64>(block));
  sqlite3_bind_int64(blocks_, 3, static_cast<sqlite3_int64>(block));
  bool found = false;
  if (sqlite3_step(blocks_) == SQLITE_ROW) {
    for (const Entry& e : EntriesOf(blocks_)) {
      if (e.ino == key.ino && e.size == key.size && e.mtime_ns == key.mtime_ns &&
          e.ctime_ns == key.ctime_ns) {
        *hash = FileHash{e.low, e.high};
        found = true;
      }
    }
  }
  sqlite3_reset(blocks_);
  return found;
}

std::size_t ContentCache::SlotOf(std::uint64_t ino) const {
  return static_cast<std::size_t>((ino * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
}

void ContentCache::Index() {
  // At most half the slots taken, so that a lookup looks at few.
  std::size_t size = 16;
  while (size < 2 * at_hand_.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < at_hand_.size(); ++i) {
    std::size_t slot = SlotOf(at_hand_[i].key.ino);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

void ContentCache::Keep(const FileKey& key, const FileHash& hash) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (path_.empty()) return;
  pending_.push_back(Kept{key, hash});
  if (pending_.size() >= kMostPending) SettleHeld();
}

void ContentCache::SettleHeld() {
  if (pending_.empty()) return;
  std::vector<Kept> kept;
  kept.swap(pending_);
  bool fresh = false;
  if (db_ == nullptr) {
    if (path_.empty() || !Prepare(path_, true)) {
      Release();  // nothing to write into: the hashes are let go
      return;
    }
    fresh = true;
  }
  // Sorted by inode (the last kept of an inode wins), then written a block
  // at a time: the block's row read, its entries merged with the new ones.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return ByInode(a.key, b.key); });
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  bool written = true;
  std::vector<Entry> merged;
  for (std::size_t from = 0; from < kept.size() && written;) {
    const std::uint64_t dev = kept[from].key.dev, block = BlockOf(kept[from].key.ino);
    std::size_t to = from;
    while (to < kept.size() && kept[to].key.dev == dev && BlockOf(kept[to].key.ino) == block) ++to;
    std::vector<Entry> old;
    sqlite3_bind_int64(blocks_, 1, static_cast<sqlite3_int64>(dev));
    sqlite3_bind_int64(blocks_, 2, static_cast<sqlite3_int64>(block));
    sqlite3_bind_int64(blocks_, 3, static_cast<sqlite3_int64>(block));
    if (sqlite3_step(blocks_) == SQLITE_ROW) old = EntriesOf(blocks_);
    sqlite3_reset(blocks_);
    merged.clear();
    std::size_t o = 0;
    for (std::size_t k = from; k < to; ++k) {
      if (k + 1 < to && kept[k + 1].key.ino == kept[k].key.ino) continue;  // kept again later
      const Kept& n = kept[k];
      while (o < old.size() && old[o].ino < n.key.ino) merged.push_back(old[o++]);
      if (o < old.size() && old[o].ino == n.key.ino) ++o;  // replaced
      merged.push_back(
          Entry{n.key.ino, n.key.size, n.key.mtime_ns, n.key.ctime_ns, n.hash.low, n.hash.high});
    }
    merged.insert(merged.end(), old.begin() + static_cast<std::ptrdiff_t>(o), old.end());
    sqlite3_bind_int64(put_, 1, static_cast<sqlite3_int64>(dev));
    sqlite3_bind_int64(put_, 2, static_cast<sqlite3_int64>(block));
    sqlite3_bind_blob(put_, 3, merged.data(), static_cast<int>(merged.size() * sizeof(Entry)),
                      SQLITE_STATIC);
    written = sqlite3_step(put_) == SQLITE_DONE;
    sqlite3_reset(put_);
    from = to;
  }
  (void)sqlite3_exec(db_, written ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  // From now on the cache holds hashes: written with the usual care.
  if (fresh) {
    (void)sqlite3_exec(db_, "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=1000;", nullptr,
                       nullptr, nullptr);
  }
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
