// Compare Contents: every row whose two files have one size is compared by
// its bytes (rows of different sizes are never read): equal bytes read
// " == " whatever the times; different bytes of one time read " != "; a
// newer copy of different bytes keeps its marker. Each row compared says
// what its bytes were (Row::contents).
#pragma once

#include <cstdint>
#include <string>

#include "compare/row_set.h"
#include "platform/os/same_bytes.h"
#include "runtime/memory/str_desc.h"

// The inodes first..last of a device, of some number of files.
struct InodeRange {
  std::uint64_t dev = 0, first = 0, last = 0;
  std::uint64_t files = 0;
};

// What a cache of files' hashes answers and keeps (see ContentCache). find
// may be called from two threads at once; keep, settle and ready from the
// comparison's own thread only.
struct HashStore {
  void* context = nullptr;
  bool (*find)(void* context, const FileKey& key, FileHash* hash) = nullptr;
  void (*keep)(void* context, const FileKey& key, const FileHash& hash) = nullptr;
  // May be null; called before a long read, so that what was kept so far
  // is not held back (from other programs using the store) while it runs.
  void (*settle)(void* context) = nullptr;
  // May be null; called before a folder pair's lookups with the inodes its
  // left and right files had when listed, so that the store can have their
  // hashes at hand: false when it holds none in one of the two ranges (no
  // pair can then be decided by it, and none is asked for).
  bool (*ready)(void* context, const InodeRange ranges[2]) = nullptr;
};

struct ContentsOutcome {
  std::uint64_t compared = 0;    // rows whose bytes were compared
  std::uint64_t from_cache = 0;  // of them, rows decided by the cache's hashes (nothing read)
  std::uint64_t bytes = 0;       // bytes read (both files)
  std::uint64_t failed = 0;   // rows whose files could not be read whole (they keep their marker)
  bool cancelled = false;     // the work was cancelled: the rows after stay as they were
  std::string first_failure;  // "path: reason" of the first file that could not be read
};

// The bytes the comparison of the rows will read at most (both files of
// every row of one size), for the progress.
[[nodiscard]] std::uint64_t ContentsBytes(const RowSet& rows);

// Compares the rows' files (left and right are their folders) and sets
// their markers and checks; the work's cancel stops it between rows and
// inside a file. With a store, a pair whose two files both have a hash
// for their current state is decided by the hashes and not read, and the
// files of a pair read whole and found equal have their hash kept.
// Pairs of small files are compared two at a time; the rows are changed in
// their order on the calling thread. The work's meter counts the bytes of
// every pair decided (both files, read or not), up to ContentsBytes.
void CompareRowContents(StrDesc left, StrDesc right, RowSet* rows, ContentsOutcome* outcome,
                        const HashStore* store = nullptr);
