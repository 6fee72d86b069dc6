// The cache of content checks: each file's XXH3-128 hash as it was when it
// was read whole, keyed by its device, inode, size and modification and
// change times to the nanosecond, in the start folder's contents.sqlite.
// A pair of files whose current keys both have a hash is compared by the
// hashes, reading nothing; a file whose key changed is read again. A
// damaged cache is set aside and a new one begun; a cache that cannot be
// opened only means every file is read.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "compare/content_pass.h"
#include "compare/tree_scan.h"

struct sqlite3;
struct sqlite3_stmt;

class ContentCache {
 public:
  ContentCache() = default;
  ~ContentCache();
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  // Opens (or makes) the cache in folder; false when it cannot (the
  // comparison then reads every file). A damaged one is set aside first.
  bool Open(const std::string& folder);
  // The hash kept for the key, if any (from any thread).
  [[nodiscard]] bool Find(const FileKey& key, FileHash* hash);
  // Has every hash of the inodes of the two ranges at hand, for the lookups
  // of one folder pair (replacing those of the pair before); false when
  // either range has none.
  [[nodiscard]] bool Ready(const InodeRange ranges[2]);
  // Keeps a file's hash under its key (replacing what its inode had). The
  // hashes kept are written in batches: at the latest by Settle or when the
  // cache goes.
  void Keep(const FileKey& key, const FileHash& hash);
  // Writes the hashes kept so far.
  void Settle();
  // The store the comparison asks (Find, Keep, Settle and Ready of this cache).
  [[nodiscard]] HashStore Store();
  // The path a damaged cache was set aside to ("" when none was).
  [[nodiscard]] const std::string& set_aside() const { return set_aside_; }

 private:
  static constexpr int kKeptPerTransaction = 4096;

  bool Prepare(const std::string& path);
  void Close();
  void SettleHeld();
  [[nodiscard]] bool InTransaction();  // begins one when none is open

  struct Kept {
    FileKey key;
    FileHash hash;
  };
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;  // prepared once for every lookup
  sqlite3_stmt* keep_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  std::mutex lock_;  // the connection: lookups may come from two threads
  // The hashes of the ranges Ready was given, sorted by device and inode.
  std::vector<Kept> at_hand_;
  InodeRange ranges_[2];
  bool ranged_ = false;
  bool in_transaction_ = false;  // lookups and keeps run in one transaction until Settle
  int pending_ = 0;              // hashes kept in the open transaction
  std::string set_aside_;
};

// Forgets every content check: the cache of the folder is removed. 0
// removed or none there; else false with the reason in *problem.
[[nodiscard]] bool ForgetContentChecks(const std::string& folder, std::string* problem);

// Compare Contents over rows (left and right their folders' exact bytes),
// with the cache of the start folder when it can be opened. The bytes to
// compare (ContentsBytes) are counted to the work's meter as more work
// when it begins; the bytes of each pair as it is decided.
void CompareContentsWithCache(const std::string& start, const std::string& left,
                              const std::string& right, RowSet* rows, ContentsOutcome* outcome);

// The same over every folder of a tree whose folder stands on both sides
// (the whole tree's bytes counted as more work at once); the tree's counts
// and markers recounted after.
void CompareTreeContentsWithCache(const std::string& start, const std::string& left,
                                  const std::string& right, TreeScan* tree,
                                  ContentsOutcome* outcome);

// The cache's file in a folder.
[[nodiscard]] std::string ContentCachePath(const std::string& folder);
