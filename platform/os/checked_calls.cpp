/*
 * Wraps each platform call the upper layers need so that the result and the failing errno come
 * back together as an OsError. Every call goes through the Os() table except WriteAllTo, which
 * uses the C library's write. The loops repeat a call only while it fails with EINTR; PollFds
 * makes one attempt and returns EINTR to its caller. Output parameters are set on every return
 * path, except that IdentityOf leaves them unset when it fails.
 */
#include "platform/os/checked_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os_calls.h"

OsError LookAt(const char* path, bool follow, EntryKind* kind) {
  *kind = EntryKind{};
  struct statx stx {};
  // With AT_SYMLINK_NOFOLLOW a link answers for itself, so kind->link can be true only when follow
  // is false.
  if (Os().statx(AT_FDCWD, path, follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &stx) !=
      0) {
    // Only ENOENT (an absent path, or a dangling link when following) becomes success with exists
    // false; other errors return with the kind still cleared.
    return errno == ENOENT ? OsError{} : LastOsError();
  }
  kind->exists = true;
  kind->link = S_ISLNK(stx.stx_mode);
  kind->folder = S_ISDIR(stx.stx_mode);
  kind->regular = S_ISREG(stx.stx_mode);
  kind->owner_writable = (stx.stx_mode & S_IWUSR) != 0;
  return OsError{};
}

bool IsFolder(const char* path) {
  EntryKind kind;
  return LookAt(path, true, &kind).ok() && kind.folder;
}

OsError IdentityOf(const char* path, std::uint64_t* dev, std::uint64_t* ino) {
  struct statx stx {};
  // Unlike LookAt, a missing path here is an error, and *dev and *ino are written only after the
  // query succeeds.
  if (Os().statx(AT_FDCWD, path, 0, STATX_INO, &stx) != 0) return LastOsError();
  *dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  *ino = stx.stx_ino;
  return OsError{};
}

OsError MakeOneFolder(const char* path, mode_t mode) {
  return Os().mkdir(path, mode) == 0 ? OsError{} : LastOsError();
}

OsError RemoveOneFile(const char* path) {
  return Os().unlink(path) == 0 ? OsError{} : LastOsError();
}

OsError RemoveEmptyFolder(const char* path) {
  return Os().rmdir(path) == 0 ? OsError{} : LastOsError();
}

OsError OpenPath(const char* path, int flags, mode_t mode, int* fd) {
  for (;;) {
    *fd = OpenRetried(path, flags, mode);
    if (*fd >= 0) return OsError{};
    // OpenRetried may retry on its own; this loop goes round again only while errno is EINTR.
    if (errno != EINTR) return LastOsError();
  }
}

OsError ReadSome(int fd, void* buffer, std::size_t n, std::size_t* got) {
  for (;;) {
    const ssize_t r = Os().read(fd, buffer, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return OsError{};
    }
    if (errno != EINTR) {
      *got = 0;
      return LastOsError();
    }
  }
}

OsError WriteSome(int fd, const void* buffer, std::size_t n, std::size_t* put) {
  for (;;) {
    const ssize_t w = Os().write(fd, buffer, n);
    if (w >= 0) {
      *put = static_cast<std::size_t>(w);
      return OsError{};
    }
    if (errno != EINTR) {
      *put = 0;
      return LastOsError();
    }
  }
}

OsError WriteAllTo(int fd, const char* bytes, std::size_t n) {
  while (n != 0) {
    const ssize_t done = ::write(fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return LastOsError();
    }
    // Partial writes advance the pointer: if 10 bytes are asked for and write returns 4, the next
    // pass sends the remaining 6.
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return OsError{};
}

OsError WaitChild(pid_t pid, int* status, int options, pid_t* ended) {
  for (;;) {
    const pid_t r = Os().waitpid(pid, status, options);
    if (r >= 0) {
      *ended = r;
      return OsError{};
    }
    if (errno != EINTR) {
      *ended = -1;
      return LastOsError();
    }
  }
}

OsError PollFds(struct pollfd* fds, nfds_t n, int timeout_ms, int* ready) {
  // With no EINTR loop, an interrupted wait comes back as interrupted() with *ready at 0.
  const int r = Os().poll(fds, n, timeout_ms);
  if (r >= 0) {
    *ready = r;
    return OsError{};
  }
  *ready = 0;
  return LastOsError();
}
