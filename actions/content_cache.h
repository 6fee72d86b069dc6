// The cache of content checks: each file's XXH3-128 hash as it was when it
// was read whole, keyed by its device, inode, size and modification and
// change times to the nanosecond, in the start folder's contents.sqlite.
// A pair of files whose current keys both have a hash is compared by the
// hashes, reading nothing; a file whose key changed is read again. A
// damaged cache is set aside and a new one begun; a cache that cannot be
// opened only means every file is read.
//
// The hashes are kept by runs of inode numbers: one row holds the entries
// of up to 256 neighbouring inodes of a device (files listed together are
// mostly neighbours), so that a folder's hashes are a few rows to read and
// to write, not one each.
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

  // Opens the cache in folder (one not there yet is made by the first
  // hashes kept); false when it cannot (the comparison then reads every
  // file). A damaged one is set aside first.
  bool Open(const std::string& folder);
  // The hash kept for the key, if any (from any thread; the hashes kept and
  // not written yet are written first).
  [[nodiscard]] bool Find(const FileKey& key, FileHash* hash);
  // Has every hash of the inodes of the two ranges at hand, for the lookups
  // of one folder pair (replacing those of the pair before; the hashes kept
  // before are written first); false when either range has none.
  [[nodiscard]] bool Ready(const InodeRange ranges[2]);
  // Keeps a file's hash under its key (replacing what its inode had). The
  // hashes kept are written together, in one transaction, by Settle, the
  // next Ready or Find, or when the cache goes.
  void Keep(const FileKey& key, const FileHash& hash);
  // Writes the hashes kept so far.
  void Settle();
  // The store the comparison asks (Find, Keep, Settle and Ready of this cache).
  [[nodiscard]] HashStore Store();
  // The path a damaged cache was set aside to ("" when none was).
  [[nodiscard]] const std::string& set_aside() const { return set_aside_; }

 private:
  struct Kept {
    FileKey key;
    FileHash hash;
  };
  // Hashes kept before they are written without waiting for Settle.
  static constexpr std::size_t kMostPending = std::size_t{1} << 16;

  bool Prepare(const std::string& path, bool create);
  void Close();    // writes what was kept, then lets the connection go
  void Release();  // lets the connection go
  // Writes the hashes kept so far (the lock held): the cache's file is made
  // first when there was none.
  void SettleHeld();
  // Reads the entries of the device's blocks first..last whose inodes are
  // in range into at_hand_; false on a failure.
  bool ReadBlocks(std::uint64_t dev, std::uint64_t first, std::uint64_t last,
                  const InodeRange& range);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* blocks_ = nullptr;  // a device's blocks in a range, prepared once
  sqlite3_stmt* put_ = nullptr;
  std::string path_;  // the cache's file, made by the first hashes kept when not there
  std::mutex lock_;   // the connection: lookups may come from two threads
  // Indexes at_hand_ by inode into slots_.
  void Index();
  [[nodiscard]] std::size_t SlotOf(std::uint64_t ino) const;

  // The hashes of the ranges Ready was given, one of each device and
  // inode, and where each is: slots_ holds 1 + its place in at_hand_, in
  // the first free slot from SlotOf(its inode) on.
  std::vector<Kept> at_hand_;
  std::vector<std::uint32_t> slots_;
  InodeRange ranges_[2];
  bool ranged_ = false;
  std::vector<Kept> pending_;  // kept, not written yet (in the order kept)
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
