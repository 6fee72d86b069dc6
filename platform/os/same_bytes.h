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

// A file's state as a cache of its bytes' hash keys it: any change of the
// file (its bytes written, its times set, another file put in its place)
// changes one of these.
struct FileKey {
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileKey&) const = default;
};

// The XXH3 128-bit hash of a file's bytes.
struct FileHash {
  std::uint64_t low = 0, high = 0;
  bool operator==(const FileHash&) const = default;
};

// The key of the file at path now (links followed): false when it cannot
// be looked at or is no regular file.
[[nodiscard]] bool FileKeyOf(const char* path, FileKey* key);
// The same for name inside the open folder dir (AT_FDCWD: name is a path).
[[nodiscard]] bool FileKeyAt(int dir, const char* name, FileKey* key);

struct BytesComparison {
  BytesVerdict verdict = BytesVerdict::kSame;
  int failed = 0;          // with kFailed: 1 for the first file, 2 for the second
  OsError error;           // with kFailed: why (EAGAIN for a file that changed while it was read)
  std::uint64_t read = 0;  // bytes read of both files together
  // With kSame: the files' keys as they were read, and the hash of their
  // bytes (when asked for).
  FileKey keys[2];
  FileHash hash;
};

// The block each file is read by (1 MiB).
inline constexpr std::size_t kCompareBlock = std::size_t{1} << 20;

// Compares the files at the two paths (links followed, as a listing sees
// them); only regular files compare.
// With hash, the bytes are hashed as they are compared (result.hash).
[[nodiscard]] BytesComparison CompareFileBytes(const char* first, const char* second,
                                               bool hash = false);
// The same for names inside open folders (a folder AT_FDCWD: its name is a
// path), so that no path is looked up again for each pair.
[[nodiscard]] BytesComparison CompareFileBytesAt(int first_dir, const char* first, int second_dir,
                                                 const char* second, bool hash = false);

// The same for two files of one block or less whose keys a listing read
// (listed[0] and listed[1], of one size): each is opened, read whole and
// looked at once, after its read; when both are still their listed keys
// (nothing about them changed from the listing to the end of the read) the
// bytes decide, with result.keys the listed keys. On anything else (a file
// that changed, a failure, larger files) the comparison is made again as
// CompareFileBytesAt makes it, so that the outcome is the same.
[[nodiscard]] BytesComparison CompareListedFilesAt(int first_dir, const char* first, int second_dir,
                                                   const char* second, const FileKey (&listed)[2],
                                                   bool hash = false);
