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

bool ReadFileState(const char* path, FileState* state) {
  *state = FileState{};
  struct statx stx {};
  if (Os().statx(AT_FDCWD, path, 0, kMask, &stx) != 0) {
    // Nothing there, or a link that names nothing: no file.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
  }
  *state = FromStatx(stx);
  return true;
}

bool ReadOpenFileState(int fd, FileState* state) {
  *state = FileState{};
  struct statx stx {};
  if (Os().statx(fd, "", AT_EMPTY_PATH, kMask, &stx) != 0) return false;
  *state = FromStatx(stx);
  return true;
}
