// Whether two files hold the same bytes, read at the disk's speed: sizes
// first (files of different sizes are never read), then both files read at
// once front to back in large blocks (one on a second lane), compared
// block by block, stopping at the first difference. The work's cancel is
// looked at between blocks and the bytes read are counted to its meter.
#pragma once

#include <cstdint>

#include "platform/os/errors.h"

enum class BytesVerdict : std::uint8_t {
  kSame,       // every byte equal
  kDifferent,  // sizes or bytes differ
  kFailed,     // a file could not be opened or read, or changed while it was read
  kCancelled,  // the work was cancelled (the files are only ever read)
};

struct BytesComparison {
  BytesVerdict verdict = BytesVerdict::kSame;
  int failed = 0;        // with kFailed: 1 for the first file, 2 for the second
  OsError error;         // with kFailed: why (EAGAIN for a file that changed while it was read)
  std::uint64_t read = 0;  // bytes read of both files together
};

// The block each file is read by (1 MiB).
inline constexpr std::size_t kCompareBlock = std::size_t{1} << 20;

// Compares the files at the two paths (links followed, as a listing sees
// them); only regular files compare.
[[nodiscard]] BytesComparison CompareFileBytes(const char* first, const char* second);
