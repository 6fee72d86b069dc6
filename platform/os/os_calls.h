// The table of Linux calls that the platform layer makes. Every call goes
// through the current table, so tests can swap one entry to inject a failure
// (ENOSPC, EIO, EACCES) without touching the file system.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct OsCalls {
  int (*statx)(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  // A folder's entries read straight into a buffer of the caller's (as
  // many as fit in one call): the listing reads large folders in few calls.
  ssize_t (*getdents64)(int fd, void* buffer, size_t n);
  int (*open)(const char* path, int flags, mode_t mode);
  // The calls relative to an open folder: an action opens each folder it
  // works in once and names files only inside it, so that a folder renamed
  // or swapped for a link meanwhile cannot send a step elsewhere.
  int (*openat)(int dir, const char* name, int flags, mode_t mode);
  int (*unlinkat)(int dir, const char* name, int flags);
  int (*mkdirat)(int dir, const char* name, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t n);
  // Tells the kernel how a file will be read (posix_fadvise: 0, or the
  // error number): a comparison reads whole files front to back.
  int (*fadvise)(int fd, off_t offset, off_t n, int advice);
  ssize_t (*write)(int fd, const void* buffer, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags);
  int (*unlink)(const char* path);
  int (*link)(const char* from, const char* to);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  // Advisory locks: a copy holds one on its temporary file while it writes
  // it, so that a sweep of leftovers never takes a file still being made.
  int (*flock)(int fd, int operation);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  ssize_t (*copy_file_range)(int in, off_t* in_off, int out, off_t* out_off, size_t n,
                             unsigned int flags);
  // Starts or waits for the write-back of a range of a file being written.
  int (*sync_file_range)(int fd, off_t offset, off_t n, unsigned int flags);
  // Flushes a whole file system (one flush for a batch of files).
  int (*syncfs)(int fd);
  // Makes dest share src's bytes without copying them (ioctl FICLONE, where
  // the file system can: btrfs, XFS).
  int (*ficlone)(int dest, int src);
  int (*fchmod)(int fd, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  char* (*getcwd)(char* buffer, size_t size);
  time_t (*time)(time_t* out);
  int (*fstat)(int fd, struct stat* out);
  // The path with every link and "." or ".." resolved (malloc'd when
  // resolved is null).
  char* (*realpath)(const char* path, char* resolved);
  // Extended attributes of an open file: a temporary file this program
  // makes carries a mark of its own, which no user's file has.
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fremovexattr)(int fd, const char* name);
  // Locks of an open file description (F_OFD_SETLK, F_OFD_GETLK): a running
  // action's program holds one, so that another program can tell an action
  // cut short by a kill from one still running.
  int (*ofd_lock)(int fd, int command, struct flock* lock);
  // Other programs: pipes, the start of a program by PATH lookup, waiting
  // for it, and stopping it.
  int (*pipe2)(int fds[2], int flags);
  int (*posix_spawnp)(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                      const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*poll)(struct pollfd* fds, nfds_t n, int timeout_ms);
  int (*kill)(pid_t pid, int signal);
  // A descriptor that becomes readable when the program ends, so that one
  // poll waits for its output and its end together, and the monotonic clock
  // that bounds that wait.
  int (*pidfd_open)(pid_t pid, unsigned int flags);
  int (*clock_gettime)(clockid_t clock, struct timespec* out);
};

// The table in force.
[[nodiscard]] const OsCalls& Os();

// open and openat through the table, made again while a signal cuts them
// short (EINTR): an open of a slow device or a network file may be.
[[nodiscard]] int OpenRetried(const char* path, int flags, mode_t mode);
[[nodiscard]] int OpenAtRetried(int dir, const char* name, int flags, mode_t mode);

// The table of the real calls.
[[nodiscard]] const OsCalls& RealOsCalls();

// Puts a table in force and returns the one it replaces. The table is one
// for the process and is read by every thread without a lock (as a
// database's table of system calls is): it is swapped whole, so put a
// table in force before the threads that use it start, never while a
// worker or a copy lane may call through it (tests put faults in force
// before the work they test begins).
OsCalls SetOsCalls(const OsCalls& calls);

// Puts a table in force for the lifetime of the object (tests).
class ScopedOsCalls {
 public:
  explicit ScopedOsCalls(const OsCalls& calls) : previous_(SetOsCalls(calls)) {}
  ~ScopedOsCalls() { SetOsCalls(previous_); }
  ScopedOsCalls(const ScopedOsCalls&) = delete;
  ScopedOsCalls& operator=(const ScopedOsCalls&) = delete;

 private:
  OsCalls previous_;
};
