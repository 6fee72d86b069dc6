/*
 * Puts a wrapping table over the platform calls in force so that a test's rule can fail, or act
 * at, a single chosen call. The ScopedFaults constructor saves the table in force as g_base,
 * stores the rule and installs Wrapped(). Every wrapper asks Fails, which hands the rule the
 * call's name, path and descriptor, then either returns the call's failure value with errno set or
 * forwards to the saved table. FailNth, NoUnnamedFiles and KilledAtCall build rules on top of
 * this; KilledAtCall runs its body in a forked child that dies at a chosen call.
 */
#include "support/os_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The rule in force; when it is empty, Fails lets every call through uncounted.
FaultRule g_rule;
OsCalls g_base;  // the table the rule was put over: the calls that go on
// Calls may come from the window's thread and a worker at once: the rule
// (and the counts it keeps) sees one call at a time.
std::mutex g_rule_lock;

// Asks the rule; sets errno and returns true when the call must fail.
bool Fails(const char* call, const char* path, int fd, int flags = 0) {
  if (!g_rule) return false;
  int error = 0;
  {
    const std::lock_guard<std::mutex> hold(g_rule_lock);
    // The lock is held only while the rule answers, so counters kept inside rules, such as
    // FailNth's, see calls one at a time; the forwarded call itself runs unlocked.
    error = g_rule(InjectedCall{call, path, fd, flags});
  }
  if (error == 0) return false;
  // errno is set after the lock is released, just before the wrapper returns its failure value, so
  // the caller reads the rule's error.
  errno = error;
  return true;
}

// Wrappers forward through the saved table rather than the system directly, so a table put in
// force earlier, such as a fixed clock, still applies underneath.
const OsCalls& Real() { return g_base; }

// The path a call relative to a folder's descriptor names, as a rule sees
// it: the folder's path and the name (the name alone for AT_FDCWD, an
// absolute name or an empty one, which names the descriptor itself).
std::string AtPath(int dir, const char* name) {
  if (name == nullptr) return "";
  if (dir == AT_FDCWD || name[0] == '/' || name[0] == '\0') return name;
  // "." stands for the folder itself, so the rule sees the folder's path without "/."; for a dir
  // on /tmp/x, the name "a" becomes "/tmp/x/a".
  if (name[0] == '.' && name[1] == '\0') return PathOfFd(dir);
  return PathOfFd(dir) + "/" + name;
}

OsCalls Wrapped() {
  // Starts from the saved table, so any call not replaced below, such as time, keeps what the
  // saved table held.
  OsCalls c = g_base;
  c.statx = [](int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) {
    const std::string full = AtPath(dirfd, path);
    return Fails("statx", full.c_str(), dirfd) ? -1 : Real().statx(dirfd, path, flags, mask, out);
  };
  c.opendir = [](const char* path) -> DIR* {
    return Fails("opendir", path, -1) ? nullptr : Real().opendir(path);
  };
  // These two go straight through without asking the rule, so no rule sees them and they add
  // nothing to the counts of FailNth or KilledAtCall.
  c.readdir = [](DIR* dir) { return Real().readdir(dir); };
  c.closedir = [](DIR* dir) { return Real().closedir(dir); };
  c.open = [](const char* path, int flags, mode_t mode) {
    return Fails("open", path, -1, flags) ? -1 : Real().open(path, flags, mode);
  };
  c.openat = [](int dir, const char* name, int flags, mode_t mode) {
    // openat is reported as "open" with its full path, so one rule on "open" covers both forms;
    // the descriptor goes as -1 because the path already names the file.
    const std::string path = AtPath(dir, name);
    return Fails("open", path.c_str(), -1, flags) ? -1 : Real().openat(dir, name, flags, mode);
  };
  c.unlinkat = [](int dir, const char* name, int flags) {
    const std::string path = AtPath(dir, name);
    // One unlinkat is reported as "rmdir" or "unlink" by its AT_REMOVEDIR flag, the same names the
    // plain rmdir and unlink wrappers use.
    return Fails((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", path.c_str(), -1)
               ? -1
               : Real().unlinkat(dir, name, flags);
  };
  c.mkdirat = [](int dir, const char* name, mode_t mode) {
    const std::string path = AtPath(dir, name);
    return Fails("mkdir", path.c_str(), -1) ? -1 : Real().mkdirat(dir, name, mode);
  };
  c.realpath = [](const char* path, char* resolved) -> char* {
    return Fails("realpath", path, -1) ? nullptr : Real().realpath(path, resolved);
  };
  c.fsetxattr = [](int fd, const char* name, const void* value, size_t size, int flags) {
    return Fails("fsetxattr", nullptr, fd) ? -1 : Real().fsetxattr(fd, name, value, size, flags);
  };
  c.fgetxattr = [](int fd, const char* name, void* value, size_t size) -> ssize_t {
    return Fails("fgetxattr", nullptr, fd) ? -1 : Real().fgetxattr(fd, name, value, size);
  };
  c.fremovexattr = [](int fd, const char* name) {
    return Fails("fremovexattr", nullptr, fd) ? -1 : Real().fremovexattr(fd, name);
  };
  c.ofd_lock = [](int fd, int command, struct flock* lock) {
    return Fails("ofd_lock", nullptr, fd) ? -1 : Real().ofd_lock(fd, command, lock);
  };
  c.read = [](int fd, void* b, size_t n) -> ssize_t {
    return Fails("read", nullptr, fd) ? -1 : Real().read(fd, b, n);
  };
  c.write = [](int fd, const void* b, size_t n) -> ssize_t {
    return Fails("write", nullptr, fd) ? -1 : Real().write(fd, b, n);
  };
  c.lseek = [](int fd, off_t o, int w) -> off_t {
    return Fails("lseek", nullptr, fd) ? -1 : Real().lseek(fd, o, w);
  };
  c.ftruncate = [](int fd, off_t l) {
    return Fails("ftruncate", nullptr, fd) ? -1 : Real().ftruncate(fd, l);
  };
  c.fsync = [](int fd) { return Fails("fsync", nullptr, fd) ? -1 : Real().fsync(fd); };
  c.close = [](int fd) {
    // A descriptor is closed whatever the answer, as close does.
    const bool fail = Fails("close", nullptr, fd);
    const int result = Real().close(fd);
    return fail ? -1 : result;
  };
  c.rename = [](const char* from, const char* to) {
    // The rule sees a rename's destination path, not its source; renameat2, link and linkat do the
    // same.
    return Fails("rename", to, -1) ? -1 : Real().rename(from, to);
  };
  c.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    const std::string path = AtPath(to_dir, to);
    return Fails("rename", path.c_str(), -1) ? -1
                                             : Real().renameat2(from_dir, from, to_dir, to, flags);
  };
  c.unlink = [](const char* path) { return Fails("unlink", path, -1) ? -1 : Real().unlink(path); };
  c.link = [](const char* from, const char* to) {
    return Fails("link", to, -1) ? -1 : Real().link(from, to);
  };
  c.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
    const std::string path = AtPath(to_dir, to);
    return Fails("linkat", path.c_str(), -1) ? -1
                                             : Real().linkat(from_dir, from, to_dir, to, flags);
  };
  c.flock = [](int fd, int operation) {
    return Fails("flock", nullptr, fd) ? -1 : Real().flock(fd, operation);
  };
  c.mkdir = [](const char* path, mode_t mode) {
    return Fails("mkdir", path, -1) ? -1 : Real().mkdir(path, mode);
  };
  c.rmdir = [](const char* path) { return Fails("rmdir", path, -1) ? -1 : Real().rmdir(path); };
  c.copy_file_range = [](int in, off_t* in_off, int out, off_t* out_off, size_t n,
                         unsigned int flags) -> ssize_t {
    return Fails("copy_file_range", nullptr, out)
               ? -1
               : Real().copy_file_range(in, in_off, out, out_off, n, flags);
  };
  c.fadvise = [](int fd, off_t offset, off_t n, int advice) {
    // Unlike the others, this failure path returns the error number itself rather than -1, the
    // convention of posix_fadvise.
    return Fails("fadvise", nullptr, fd) ? errno : Real().fadvise(fd, offset, n, advice);
  };
  c.sync_file_range = [](int fd, off_t offset, off_t n, unsigned int flags) {
    return Fails("sync_file_range", nullptr, fd) ? -1
                                                 : Real().sync_file_range(fd, offset, n, flags);
  };
  c.syncfs = [](int fd) { return Fails("syncfs", nullptr, fd) ? -1 : Real().syncfs(fd); };
  c.ficlone = [](int dest, int src) {
    return Fails("ficlone", nullptr, dest) ? -1 : Real().ficlone(dest, src);
  };
  c.fchmod = [](int fd, mode_t mode) {
    return Fails("fchmod", nullptr, fd) ? -1 : Real().fchmod(fd, mode);
  };
  c.futimens = [](int fd, const struct timespec t[2]) {
    return Fails("futimens", nullptr, fd) ? -1 : Real().futimens(fd, t);
  };
  c.fstat = [](int fd, struct stat* out) {
    return Fails("fstat", nullptr, fd) ? -1 : Real().fstat(fd, out);
  };
  return c;
}

}  // namespace

ScopedFaults::ScopedFaults(FaultRule rule) : previous_(Os()) {
  // Wrapped() forwards through g_base, so g_base must hold the previous table before the wrapped
  // table is installed.
  g_base = previous_;
  g_rule = std::move(rule);
  SetOsCalls(Wrapped());
}

ScopedFaults::~ScopedFaults() {
  // A second ScopedFaults alive at the same time would overwrite g_base and g_rule, so rules
  // cannot nest.
  SetOsCalls(previous_);
  g_rule = nullptr;
}

std::string PathOfFd(int fd) {
  if (fd < 0) return "";
  // readlink writes no terminating NUL, so the string is built from the returned length n; a
  // failed readlink, for example on a closed descriptor, gives "".
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n < 0 ? "" : std::string(target, static_cast<std::size_t>(n));
}

FaultRule FailNth(const char* call, int n, int error, const char* path_part) {
  // The count lives in a shared_ptr because std::function copies the lambda; every copy of the
  // rule then advances one shared counter.
  auto seen = std::make_shared<int>(0);
  return [=](const InjectedCall& c) {
    if (std::strcmp(c.call, call) != 0) return 0;
    if (path_part != nullptr) {
      const std::string path = c.path != nullptr ? c.path : PathOfFd(c.fd);
      if (path.find(path_part) == std::string::npos) return 0;
    }
    // Only calls matching the name and path part are counted. With n = 2, the second matching call
    // fails; the third and later ones go on, since the count has moved past n.
    return ++*seen == n ? error : 0;
  };
}

FaultRule NoUnnamedFiles(FaultRule rule) {
  return [rule = std::move(rule)](const InjectedCall& c) {
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole value is masked; a plain O_DIRECTORY
    // open is not refused.
    if (std::strcmp(c.call, "open") == 0 && (c.flags & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    return rule ? rule(c) : 0;
  };
}

bool KilledAtCall(int n, const std::function<void()>& body, FaultRule rule) {
  // Flushing stdio before fork keeps buffered output from being written twice, once by each
  // process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int calls = 0;
    ScopedFaults faults([&calls, n, &rule](const InjectedCall& c) {
      // Every call that reaches Fails counts, whether or not it would fail, and the child is
      // killed at the n-th call before the rule is asked about it.
      if (++calls == n) raise(SIGKILL);
      return rule ? rule(c) : 0;
    });
    body();
    // _exit skips atexit handlers and static destructors, so the child leaves the test framework's
    // state alone; its status 0 reads as not killed.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // True only for death by SIGKILL; a normal exit or death by any other signal gives false.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
