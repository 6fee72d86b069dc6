#include "platform/os/new_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "platform/os/dir_entries.h"
#include "platform/os/os_calls.h"
#include "platform/os/own_leftovers.h"

namespace {

constexpr int kTempAttempts = 16;
constexpr std::size_t kNameMax = 255;
// A temporary name: ".", the destination's name, ".vantoro-", a tag of
// twelve base-36 digits, ".tmp".
constexpr std::string_view kTempMark = ".vantoro-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTagLength = 12;
constexpr std::size_t kTempDecoration = 1 + kTempMark.size() + kTagLength + kTempEnd.size();

// The folder and the last component of a path ("." for a bare name).
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// The last component of a path (the path itself when it has no "/").
std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new name for a temporary file beside the destination: hidden, of this
// program's pattern, within the length a name may have.
std::string TempName(const std::string& name) {
  static std::mutex lock;
  static std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint64_t r;
  {
    const std::lock_guard<std::mutex> guard(lock);
    r = engine();
  }
  std::string tag;
  for (std::size_t i = 0; i < kTagLength; ++i, r /= 36) tag += kDigits[r % 36];
  const std::string base = name.substr(0, kNameMax - kTempDecoration);
  return "." + base + std::string(kTempMark) + tag + std::string(kTempEnd);
}

// Whether unnamed files can be given a name through /proc/self/fd (checked
// once, by the first thread that asks: a function's static is made once
// whatever thread gets there first, and never changes; without /proc an
// unnamed file could never be named).
bool UnnamedFilesCanBeNamed() {
  static const bool yes = [] {
    struct statx stx {};
    return Os().statx(AT_FDCWD, "/proc/self/fd", 0, STATX_TYPE, &stx) == 0 && S_ISDIR(stx.stx_mode);
  }();
  return yes;
}

// Takes the lock that tells a sweep the file is being written. A lock
// another holds (a sweep got there first) means the file must not be used;
// a file system that keeps no locks leaves the file unlocked (a sweep then
// cannot lock it either, and leaves it alone).
bool LockTemp(int fd) {
  if (Os().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK && errno != EINTR;
}

// Gives the unnamed file the name inside its folder (EEXIST when it is
// taken: nothing is ever replaced this way).
OsError NameUnnamed(const NewFile& file, const char* name) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file.fd);
  return Os().linkat(AT_FDCWD, proc, file.dir, name, AT_SYMLINK_FOLLOW) == 0 ? OsError{}
                                                                             : LastOsError();
}

// Gives the unnamed file a temporary name of the pattern.
OsError NameTemp(NewFile* file) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string temp = TempName(file->name);
    const OsError error = NameUnnamed(*file, temp.c_str());
    if (error.exists()) continue;
    if (error.ok()) file->path = temp;
    return error;
  }
  return OsError{EEXIST};
}

Placed Failed(OsError error) {
  Placed p;
  p.error = error;
  return p;
}

Placed Taken() {
  Placed p;
  p.taken = true;
  return p;
}

Placed Done() {
  Placed p;
  p.placed = true;
  return p;
}

// A named new file put in place where nothing stood, unless something came
// there meanwhile. File systems without renameat2's no-replace (NFS, some
// FUSE ones) get the same guarantee from link, which fails on an existing
// name; where links are not made either, the name is looked at just before
// the rename.
Placed PlaceNamedNew(NewFile* file, const char* name) {
  const char* temp = file->path.c_str();
  if (Os().renameat2(file->dir, temp, file->dir, name, RENAME_NOREPLACE) == 0) {
    file->path.clear();
    return Done();
  }
  if (errno == EEXIST) return Taken();
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Failed(LastOsError());
  if (Os().linkat(file->dir, temp, file->dir, name, 0) == 0) {
    // In place under both names; the temporary one goes.
    if (Os().unlinkat(file->dir, temp, 0) == 0) {
      file->path.clear();
      return Done();
    }
    Placed left = Failed(LastOsError());
    left.placed = true;
    left.temp_left = true;
    return left;
  }
  if (errno == EEXIST) return Taken();
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Failed(LastOsError());
  struct statx there {};
  if (Os().statx(file->dir, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) == 0) return Taken();
  if (errno != ENOENT) return Failed(LastOsError());
  if (Os().renameat2(file->dir, temp, file->dir, name, 0) != 0) return Failed(LastOsError());
  file->path.clear();
  return Done();
}

// Closes the folder the file opened for itself.
void CloseOwnFolder(NewFile* file) {
  if (file->owns_dir && file->dir >= 0) (void)Os().close(file->dir);
  if (file->owns_dir) file->dir = -1;
  file->owns_dir = false;
}

}  // namespace

OsError BeginNewFile(const std::string& destination, mode_t mode, NewFile* file) {
  std::string folder, name;
  SplitPath(destination, &folder, &name);
  const int dir = OpenRetried(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return LastOsError();
  const OsError error = BeginNewFileAt(dir, folder, name, mode, file);
  if (!error.ok()) {
    (void)Os().close(dir);
    return error;
  }
  file->owns_dir = true;
  return error;
}

OsError BeginNewFileAt(int dir, const std::string& folder, std::string_view name, mode_t mode,
                       NewFile* file) {
  *file = NewFile{};
  file->dir = dir;
  file->folder = folder;
  file->name = std::string(name);
  if (UnnamedFilesCanBeNamed()) {
    file->fd = OpenAtRetried(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (file->fd >= 0) {
      file->unnamed = true;
      (void)LockTemp(file->fd);  // no one else can reach it yet
      (void)MarkOwnLeftover(file->fd);
      return OsError{};
    }
    // A file system (or kernel) without unnamed files: a named one instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastOsError();
  }
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string temp = TempName(file->name);
    const int fd = OpenAtRetried(dir, temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LastOsError();
    }
    if (!LockTemp(fd)) {
      // Another holds the fresh file's lock: it is not this copy's to write.
      Os().close(fd);
      continue;
    }
    (void)MarkOwnLeftover(fd);  // marked once locked: a sweep never takes it unlocked
    file->fd = fd;
    file->path = temp;
    return OsError{};
  }
  return OsError{EEXIST};
}

OsError WriteNewFile(NewFile* file, const char* bytes, std::size_t n) {
  while (n != 0) {
    const ssize_t done = Os().write(file->fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return LastOsError();
    }
    if (done == 0) return OsError{EIO};  // a write that takes nothing would never end
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return OsError{};
}

OsError FinishNewFile(NewFile* file, bool flush) {
  if (flush && Os().fsync(file->fd) != 0) return LastOsError();
  if (file->unnamed) return OsError{};
  const int fd = file->fd;
  file->fd = -1;
  if (Os().close(fd) != 0) return LastOsError();
  return OsError{};
}

Placed PlaceNewFile(NewFile* file, const std::string& destination) {
  const std::string name = LastComponent(destination);
  if (!file->unnamed) {
    const Placed placed = PlaceNamedNew(file, name.c_str());
    if (placed.placed) ClearOwnLeftoverMark(file->fd, file->dir, name.c_str());
    return placed;
  }
  // The unnamed file takes the name itself, only while it is free: nothing
  // named is ever left behind.
  const OsError error = NameUnnamed(*file, name.c_str());
  if (error.ok()) {
    ClearOwnLeftoverMark(file->fd, file->dir, name.c_str());
    return Done();
  }
  if (error.exists()) return Taken();
  return Failed(error);
}

Placed PlaceNewFileOver(NewFile* file, const std::string& destination, const PathState* expected) {
  const std::string name = LastComponent(destination);
  PathState now{};
  if (expected != nullptr &&
      (!StateOfAt(file->dir, name.c_str(), &now).ok() || !(now == *expected))) {
    return Taken();
  }
  if (file->unnamed) {
    // No call replaces a name by an unnamed file: it takes a temporary name
    // just before the rename, the one moment a kill would leave it behind.
    if (const OsError error = NameTemp(file); !error.ok()) return Failed(error);
  }
  if (Os().renameat2(file->dir, file->path.c_str(), file->dir, name.c_str(), 0) != 0) {
    return Failed(LastOsError());
  }
  file->path.clear();
  ClearOwnLeftoverMark(file->fd, file->dir, name.c_str());
  return Done();
}

bool DiscardNewFile(NewFile* file) {
  bool left = false;
  if (!file->path.empty()) {
    left = Os().unlinkat(file->dir, file->path.c_str(), 0) != 0 && errno != ENOENT;
  }
  file->path.clear();
  if (file->fd >= 0) Os().close(file->fd);
  file->fd = -1;
  CloseOwnFolder(file);
  return left;
}

OsError SettleNewFile(NewFile* file, bool flush_folder) {
  if (file->fd >= 0) Os().close(file->fd);
  file->fd = -1;
  OsError error;
  if (flush_folder && Os().fsync(file->dir) != 0) error = LastOsError();
  CloseOwnFolder(file);
  return error;
}

OsError FlushFileSystemOf(int fd) { return Os().syncfs(fd) == 0 ? OsError{} : LastOsError(); }

OsError SyncFolderEntries(const char* folder) {
  const int fd = OpenRetried(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return LastOsError();
  const OsError error = Os().fsync(fd) == 0 ? OsError{} : LastOsError();
  Os().close(fd);
  return error;
}

bool IsCopyTempName(std::string_view name) {
  if (name.size() < kTempDecoration + 1 || name[0] != '.') return false;
  if (name.substr(name.size() - kTempEnd.size()) != kTempEnd) return false;
  const std::string_view tag = name.substr(name.size() - kTempEnd.size() - kTagLength, kTagLength);
  for (const char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  const std::size_t mark_at = name.size() - kTempEnd.size() - kTagLength - kTempMark.size();
  return name.substr(mark_at, kTempMark.size()) == kTempMark;
}
