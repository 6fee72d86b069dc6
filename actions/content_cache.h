// The cache of content checks: each file's XXH3-128 hash as it was when it
// was read whole, keyed by its device, inode, size and modification and
// change times to the nanosecond, in the start folder's contents.sqlite.
// A pair of files whose current keys both have a hash is compared by the
// hashes, reading nothing; a file whose key changed is read again. A
// damaged cache is set aside and a new one begun; a cache that cannot be
// opened only means every file is read.
#pragma once

#include <string>

#include "compare/content_pass.h"
#include "compare/tree_scan.h"

struct sqlite3;

class ContentCache {
 public:
  ContentCache() = default;
  ~ContentCache();
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  // Opens (or makes) the cache in folder; false when it cannot (the
  // comparison then reads every file). A damaged one is set aside first.
  bool Open(const std::string& folder);
  // The hash kept for the key, if any.
  [[nodiscard]] bool Find(const FileKey& key, FileHash* hash);
  // Keeps a file's hash under its key (replacing what its inode had).
  void Keep(const FileKey& key, const FileHash& hash);
  // The store the comparison asks (Find and Keep of this cache).
  [[nodiscard]] HashStore Store();
  // The path a damaged cache was set aside to ("" when none was).
  [[nodiscard]] const std::string& set_aside() const { return set_aside_; }

 private:
  bool Prepare(const std::string& path);
  sqlite3* db_ = nullptr;
  std::string set_aside_;
};

// Forgets every content check: the cache of the folder is removed. 0
// removed or none there; else false with the reason in *problem.
[[nodiscard]] bool ForgetContentChecks(const std::string& folder, std::string* problem);

// Compare Contents over rows (left and right their folders' exact bytes),
// with the cache of the start folder when it can be opened.
void CompareContentsWithCache(const std::string& start, const std::string& left,
                              const std::string& right, RowSet* rows, ContentsOutcome* outcome);

// The same over every folder of a tree whose folder stands on both sides;
// the tree's counts and markers recounted after.
void CompareTreeContentsWithCache(const std::string& start, const std::string& left,
                                  const std::string& right, TreeScan* tree,
                                  ContentsOutcome* outcome);

// The cache's file in a folder.
[[nodiscard]] std::string ContentCachePath(const std::string& folder);
