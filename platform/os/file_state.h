// What one file was at a moment: whether a regular file stood under a path
// (links followed) and, when one did, its identity, size and modification
// instant. A row keeps this of both its files when it is built, and every
// file action acts only while the disk still matches it.
#pragma once

#include <cstdint>
#include <type_traits>

struct FileState {
  bool present = false;  // a regular file stands there (after following links)
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;  // the modification instant, seconds since 1970 UTC
  std::uint32_t mtime_nsec = 0;
  std::uint64_t dev = 0;  // the device (major and minor together) and the inode
  std::uint64_t ino = 0;
  // Two absent states are equal whatever else they hold; two present ones
  // only when every field is.
  bool operator==(const FileState& other) const {
    if (present != other.present) return false;
    return !present || (size == other.size && mtime_sec == other.mtime_sec &&
                        mtime_nsec == other.mtime_nsec && dev == other.dev && ino == other.ino);
  }
};
static_assert(std::is_trivially_copyable_v<FileState>);

// The state of the file under path now: true, with *state absent when no
// regular file stands there (nothing, a dangling link, a folder, a FIFO);
// false when it cannot be told (errno set: EACCES, EIO...).
[[nodiscard]] bool ReadFileState(const char* path, FileState* state);

// The state of an open file (through its descriptor): false with errno set
// when it cannot be read.
[[nodiscard]] bool ReadOpenFileState(int fd, FileState* state);
