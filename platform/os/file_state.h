// What one file was at a moment: whether a regular file stood under a path
// (links followed) and, when one did, its identity, size and modification
// instant. A row keeps this of both its files when it is built, and every
// file action acts only while the disk still matches it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/os/errors.h"

struct FileState {
  bool present = false;  // a regular file stands there (after following links)
  // The change time below was read with the rest (a listing reads it; it
  // keys the cache of content checks and is no part of the comparison).
  bool ctime_known = false;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;  // the modification instant, seconds since 1970 UTC
  std::uint32_t mtime_nsec = 0;
  std::uint32_t ctime_nsec = 0;
  std::uint64_t dev = 0;  // the device (major and minor together) and the inode
  std::uint64_t ino = 0;
  std::int64_t ctime_sec = 0;  // the inode's change instant, when ctime_known
  // Two absent states are equal whatever else they hold; two present ones
  // only when every field but the change time is (a file whose mode alone
  // changed is still the file the row showed).
  bool operator==(const FileState& other) const {
    if (present != other.present) return false;
    return !present || (size == other.size && mtime_sec == other.mtime_sec &&
                        mtime_nsec == other.mtime_nsec && dev == other.dev && ino == other.ino);
  }
};
static_assert(std::is_trivially_copyable_v<FileState>);

// The state of the file under path now, with *state absent when no regular
// file stands there (nothing, a dangling link, a folder, a FIFO); an error
// when it cannot be told (EACCES, EIO...).
[[nodiscard]] OsError ReadFileState(const char* path, FileState* state);
// The same of the file name inside the open folder dir.
[[nodiscard]] OsError ReadFileStateAt(int dir, const char* name, FileState* state);

// The state of an open file (through its descriptor).
[[nodiscard]] OsError ReadOpenFileState(int fd, FileState* state);

// What stands under a path, to tell later whether it changed at all:
// nothing, a link that names nothing, or a file (links followed) with its
// identity, size and times (the change time too, so that even a rewrite
// that keeps the size and the modification time is seen).
struct PathState {
  bool entry;  // something stands there (a dangling link included)
  bool file;   // it is (or names) a file
  std::uint64_t ino, size;
  std::uint32_t dev_major, dev_minor;
  std::int64_t mtime_sec, ctime_sec;
  std::uint32_t mtime_nsec, ctime_nsec;
  bool operator==(const PathState&) const = default;
};
static_assert(std::is_trivially_copyable_v<PathState>);

// The state of the path now, or why it cannot be told.
[[nodiscard]] OsError StateOf(const char* path, PathState* state);
// The same of the name inside the open folder dir.
[[nodiscard]] OsError StateOfAt(int dir, const char* name, PathState* state);

// The file state a path state tells of (no file: absent).
[[nodiscard]] FileState FileStateOf(const PathState& state);
