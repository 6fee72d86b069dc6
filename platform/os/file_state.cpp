/*
 * Reads what stands under a name, through the OsCalls table's statx, into two snapshots: FileState
 * keeps only a regular file's identity, size and modification instant, and PathState also tells a
 * dangling link from nothing and keeps the change time. The path forms pass AT_FDCWD to the ...At
 * forms. FileStateOf narrows a PathState to the FileState it implies, so that both can be compared
 * with one another.
 */
#include "platform/os/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/os/os_calls.h"

namespace {

constexpr unsigned int kMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;

FileState FromStatx(const struct statx& stx) {
  FileState state;
  // Anything but a regular file, including a folder a link names, gives the default absent state.
  if (!S_ISREG(stx.stx_mode)) return state;
  state.present = true;
  state.size = stx.stx_size;
  state.mtime_sec = stx.stx_mtime.tv_sec;
  state.mtime_nsec = stx.stx_mtime.tv_nsec;
  state.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  state.ino = stx.stx_ino;
  return state;
}

}  // namespace

OsError ReadFileState(const char* path, FileState* state) {
  return ReadFileStateAt(AT_FDCWD, path, state);
}

OsError ReadFileStateAt(int dir, const char* name, FileState* state) {
  *state = FileState{};
  struct statx stx {};
  if (Os().statx(dir, name, 0, kMask, &stx) != 0) {
    // Nothing there, or a link that names nothing: no file.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return OsError{};
    return LastOsError();
  }
  *state = FromStatx(stx);
  return OsError{};
}

OsError ReadOpenFileState(int fd, FileState* state) {
  *state = FileState{};
  struct statx stx {};
  // AT_EMPTY_PATH with "" reads the descriptor itself, so the file read is the one opened even if
  // its name has moved; unlike the name forms, ENOENT here is an error, not absent.
  if (Os().statx(fd, "", AT_EMPTY_PATH, kMask, &stx) != 0) return LastOsError();
  *state = FromStatx(stx);
  return OsError{};
}

OsError StateOf(const char* path, PathState* state) { return StateOfAt(AT_FDCWD, path, state); }

OsError StateOfAt(int dir, const char* path, PathState* state) {
  constexpr unsigned int kPathMask =
      STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME;
  *state = PathState{};
  struct statx link {};
  // First without following, to learn whether any entry stands; ENOENT leaves every field of
  // *state false or zero.
  if (Os().statx(dir, path, AT_SYMLINK_NOFOLLOW, kPathMask, &link) != 0) {
    return errno == ENOENT ? OsError{} : LastOsError();
  }
  state->entry = true;
  struct statx target {};
  // Then following, so the identity kept is the target's when the link names something.
  if (Os().statx(dir, path, 0, kPathMask, &target) != 0) {
    if (errno != ENOENT) return LastOsError();
    target = link;  // a link that names nothing: the link itself
  } else {
    state->file = true;
  }
  // For a dangling link these are the link's own inode and times with file false, so comparing two
  // states also compares the link itself.
  state->ino = target.stx_ino;
  state->size = target.stx_size;
  state->dev_major = target.stx_dev_major;
  state->dev_minor = target.stx_dev_minor;
  state->mtime_sec = target.stx_mtime.tv_sec;
  state->mtime_nsec = target.stx_mtime.tv_nsec;
  state->ctime_sec = target.stx_ctime.tv_sec;
  state->ctime_nsec = target.stx_ctime.tv_nsec;
  return OsError{};
}

FileState FileStateOf(const PathState& state) {
  FileState file;
  if (!state.file) return file;
  file.present = true;
  file.size = state.size;
  file.mtime_sec = state.mtime_sec;
  file.mtime_nsec = state.mtime_nsec;
  file.dev = makedev(state.dev_major, state.dev_minor);
  file.ino = state.ino;
  return file;
}
