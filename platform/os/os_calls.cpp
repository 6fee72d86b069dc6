/*
 * Holds the process's table of system calls: a fixed table of the real calls, and a changeable
 * copy that every lookup through Os() reads. SetOsCalls overwrites that copy whole and hands back
 * the one it replaced, so the caller can put it back later. RealOsCalls lets a test start from the
 * real table and change single entries. The retried opens read the current table at every attempt.
 */
#include "platform/os/os_calls.h"

// The C library of Debian 12 declares pidfd_open without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The C library declares open, openat, fcntl and ioctl with variable arguments, so they cannot be
// stored in the table's fixed-signature pointers directly. These wrappers give them the table's
// types.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealMkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int RealFstat(int fd, struct stat* out) { return ::fstat(fd, out); }
int RealFiclone(int dest, int src) { return ::ioctl(dest, FICLONE, src); }
int RealOpenat(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags, mode);
}
int RealMkdirat(int dir, const char* name, mode_t mode) { return ::mkdirat(dir, name, mode); }
int RealOfdLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

// Named fields: a table that forgets a call does not compile silently wrong.
const OsCalls kReal = {
    .statx = &::statx,
    .opendir = &::opendir,
    .readdir = &::readdir,
    .closedir = &::closedir,
    .getdents64 = &::getdents64,
    .open = &RealOpen,
    .openat = &RealOpenat,
    .unlinkat = &::unlinkat,
    .mkdirat = &RealMkdirat,
    .read = &::read,
    .fadvise = &::posix_fadvise,
    .write = &::write,
    .lseek = &::lseek,
    .ftruncate = &::ftruncate,
    .fsync = &::fsync,
    .close = &::close,
    .rename = &::rename,
    .renameat2 = &::renameat2,
    .unlink = &::unlink,
    .link = &::link,
    .linkat = &::linkat,
    .flock = &::flock,
    .mkdir = &RealMkdir,
    .rmdir = &::rmdir,
    .copy_file_range = &::copy_file_range,
    .sync_file_range = &::sync_file_range,
    .syncfs = &::syncfs,
    .ficlone = &RealFiclone,
    .fchmod = &::fchmod,
    .futimens = &::futimens,
    .getcwd = &::getcwd,
    .time = &::time,
    .fstat = &RealFstat,
    .realpath = &::realpath,
    .fsetxattr = &::fsetxattr,
    .fgetxattr = &::fgetxattr,
    .fremovexattr = &::fremovexattr,
    .ofd_lock = &RealOfdLock,
    .pipe2 = &::pipe2,
    .posix_spawnp = &::posix_spawnp,
    .waitpid = &::waitpid,
    .poll = &::poll,
    .kill = &::kill,
    .pidfd_open = &::pidfd_open,
    .clock_gettime = &::clock_gettime,
};

// It starts as a copy of the real table. A swap changes this copy, never kReal.
OsCalls g_calls = kReal;

}  // namespace

// This returns a reference, so a caller that holds it sees a later swap.
const OsCalls& Os() { return g_calls; }

const OsCalls& RealOsCalls() { return kReal; }

// errno is looked at only after a failed open. Each attempt goes through the table in force, so a
// swapped open is retried too.
int OpenRetried(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = g_calls.open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenAtRetried(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = g_calls.openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The old table is copied out before it is overwritten, which is what lets ScopedOsCalls restore
// it.
OsCalls SetOsCalls(const OsCalls& calls) {
  OsCalls previous = g_calls;
  g_calls = calls;
  return previous;
}
