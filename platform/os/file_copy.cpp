#include "platform/os/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/os_calls.h"

namespace {

constexpr unsigned int kStatMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME;
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;   // one copy_file_range at most
constexpr std::size_t kBufferBytes = std::size_t{1} << 17;  // the read/write fallback's
constexpr int kTempAttempts = 16;
constexpr int kMaxCandidates = 100000;
constexpr std::size_t kNameMax = 255;
// A temporary name: ".", the destination's name, ".vantoro-", a tag of
// twelve base-36 digits, ".tmp".
constexpr std::string_view kTempMark = ".vantoro-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTagLength = 12;
constexpr std::size_t kTempDecoration = 1 + kTempMark.size() + kTagLength + kTempEnd.size();

CopyReport Ok() { return CopyReport{kOk, CopyProblem::kNone, 0, false, false, false}; }

CopyReport Problem(CopyProblem problem, StatusWord status, bool source) {
  return CopyReport{status, problem, 0, false, source, false};
}

CopyReport SystemFailure(int error, bool source) {
  return CopyReport{StatusFromErrno(error), CopyProblem::kSystem, error, false, source, false};
}

bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
         a.stx_dev_minor == b.stx_dev_minor;
}

bool SameTime(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The destination's side of the checks, given what the source is.
CopyReport CheckDestination(const struct statx& source, const char* destination) {
  struct statx entry {};
  if (Os().statx(AT_FDCWD, destination, AT_SYMLINK_NOFOLLOW, kStatMask, &entry) != 0) {
    if (errno == ENOENT) return Ok();  // nothing there yet
    return SystemFailure(errno, false);
  }
  struct statx target = entry;
  if (S_ISLNK(entry.stx_mode)) {
    // The link is replaced, never written through; what it names decides
    // whether that is allowed. A dangling link names nothing.
    if (Os().statx(AT_FDCWD, destination, 0, kStatMask, &target) != 0) return Ok();
  }
  if (S_ISDIR(target.stx_mode))
    return Problem(CopyProblem::kDestinationFolder, kErrBadInputData, false);
  if (!S_ISREG(target.stx_mode)) {
    return Problem(CopyProblem::kDestinationSpecial, kErrBadInputData, false);
  }
  if (SameFile(source, target)) return Problem(CopyProblem::kSameFile, kErrBadInputData, false);
  if ((target.stx_mode & S_IWUSR) == 0) {
    return Problem(CopyProblem::kDestinationReadOnly, kErrPermissionDenied, false);
  }
  return Ok();
}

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

// A new name for a temporary file beside the destination: hidden, of this
// program's pattern, within the length a name may have.
std::string TempPath(const std::string& folder, const std::string& name) {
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
  return (folder == "/" ? "" : folder) + "/." + base + std::string(kTempMark) + tag +
         std::string(kTempEnd);
}

// Whether unnamed files can be given a name through /proc/self/fd (checked
// once: without /proc an unnamed file could never be named).
bool UnnamedFilesCanBeNamed() {
  static const bool yes = [] {
    struct statx stx {};
    return Os().statx(AT_FDCWD, "/proc/self/fd", 0, STATX_TYPE, &stx) == 0 &&
           S_ISDIR(stx.stx_mode);
  }();
  return yes;
}

// The temporary file a copy writes: unnamed until it is whole where the
// file system allows it, else under a hidden name of the copies' pattern.
// The copy holds a lock on it while it works, so a sweep never takes it.
struct TempFile {
  int fd = -1;
  std::string folder, name;  // the destination's folder and name
  std::string path;          // its name now; empty while it has none
  bool unnamed = false;      // made with O_TMPFILE
};

// Takes the lock that tells a sweep the file is being made. A lock another
// holds (a sweep got there first) means the file must not be used; a file
// system that keeps no locks leaves the file unlocked (a sweep then cannot
// lock it either, and leaves it alone).
bool LockTemp(int fd) {
  if (Os().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK && errno != EINTR;
}

// Makes the temporary file: 0, or the errno.
int MakeTemp(TempFile* temp) {
  if (UnnamedFilesCanBeNamed()) {
    temp->fd = Os().open(temp->folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temp->fd >= 0) {
      temp->unnamed = true;
      (void)LockTemp(temp->fd);  // no one else can reach it yet
      return 0;
    }
    // A file system (or kernel) without unnamed files: a named one instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string path = TempPath(temp->folder, temp->name);
    const int fd = Os().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (!LockTemp(fd)) {
      // A sweep took the fresh name for a leftover: it removes it.
      Os().close(fd);
      continue;
    }
    temp->fd = fd;
    temp->path = path;
    return 0;
  }
  return EEXIST;
}

// Gives the unnamed file the name path: 0, or the errno (EEXIST when the
// name is taken: nothing is ever replaced this way).
int NameUnnamed(const TempFile& temp, const char* path) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", temp.fd);
  return Os().linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the unnamed file a temporary name of the copies' pattern: 0, or the errno.
int NameTemp(TempFile* temp) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string path = TempPath(temp->folder, temp->name);
    const int error = NameUnnamed(*temp, path.c_str());
    if (error == EEXIST) continue;
    if (error == 0) temp->path = path;
    return error;
  }
  return EEXIST;
}

// Writes all n bytes: 0, or the errno.
int WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n != 0) {
    const ssize_t done = Os().write(fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;  // a write that takes nothing would never end
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

// Why copying the bytes stopped: the errno, and whether reading the source
// (else writing the copy) failed.
struct BytesFailure {
  int error = 0;
  bool source = false;
};

// Errors of the kernel's copy that can only be the written file's.
bool WritingError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

// Copies every byte from in (at its offset) to out. The kernel copies them
// itself where it can; where it cannot (another file system, no support),
// and where it fails without saying which file failed, the bytes go through
// a buffer from where it stopped, whose reads and writes tell the two apart.
BytesFailure CopyBytes(int in, int out, std::uint64_t* copied) {
  for (;;) {
    const ssize_t done = Os().copy_file_range(in, nullptr, out, nullptr, kChunkBytes, 0);
    if (done > 0) {
      *copied += static_cast<std::uint64_t>(done);
      continue;
    }
    // None copied: at the end, or a file system that copies nothing this way
    // (some report 0 instead of an error); the buffer goes on from here and
    // finds the end at once if that is where we are.
    if (done == 0) break;
    if (errno == EINTR) continue;
    if (WritingError(errno)) return BytesFailure{errno, false};
    break;
  }
  std::vector<char> buffer(kBufferBytes);
  for (;;) {
    const ssize_t got = Os().read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return BytesFailure{errno, true};
    }
    if (got == 0) return BytesFailure{};
    if (const int error = WriteAll(out, buffer.data(), static_cast<std::size_t>(got)); error != 0) {
      return BytesFailure{error, false};
    }
    *copied += static_cast<std::uint64_t>(got);
  }
}

// The source's entry through its open descriptor.
bool StatOpen(int fd, struct statx* out) {
  return Os().statx(fd, "", AT_EMPTY_PATH, kStatMask, out) == 0;
}

// Opens the source for the copy: a regular file only (opening a device can
// act on it: a tape rewinds), checked again through its descriptor, still
// the very file the caller was shown, and one that may go to destination
// (unless destination is null). On success *in is open and *before holds
// what it is.
CopyReport OpenSource(const char* source, const char* destination, const FileState* shown,
                      int* in, struct statx* before) {
  *in = -1;
  struct statx named {};
  if (Os().statx(AT_FDCWD, source, 0, kStatMask, &named) != 0) return SystemFailure(errno, true);
  if (!S_ISREG(named.stx_mode)) {
    return Problem(CopyProblem::kSourceNotRegular, kErrBadInputData, true);
  }
  // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it
  // must not wait for a writer; for a regular file it changes nothing.
  const int fd = Os().open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return SystemFailure(errno, true);
  CopyReport report = Ok();
  FileState now{};
  if (!StatOpen(fd, before)) {
    report = SystemFailure(errno, true);
  } else if (!S_ISREG(before->stx_mode)) {
    report = Problem(CopyProblem::kSourceNotRegular, kErrBadInputData, true);
  } else if (shown != nullptr && (!ReadOpenFileState(fd, &now) || !(now == *shown))) {
    report = Problem(CopyProblem::kSourceNotAsShown, kErrFileIO, true);
  } else if (destination != nullptr) {
    report = CheckDestination(*before, destination);
  }
  if (report.status != kOk) {
    Os().close(fd);
    return report;
  }
  *in = fd;
  return report;
}

// Whether the copy's permission bits could not be kept only because the
// file system keeps none (FAT, exFAT): the copy goes on without them.
bool ModeNotKept(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// Fills the temporary file from the open source: every byte, the source
// unchanged meanwhile, its permission bits and times, flushed to disk.
CopyReport FillTemp(int in, const struct statx& before, int out) {
  std::uint64_t copied = 0;
  const BytesFailure bytes = CopyBytes(in, out, &copied);
  if (bytes.error != 0) return SystemFailure(bytes.error, bytes.source);
  struct statx after {};
  if (!StatOpen(in, &after)) return SystemFailure(errno, true);
  if (after.stx_size != before.stx_size || copied != before.stx_size ||
      !SameTime(after.stx_mtime, before.stx_mtime)) {
    return Problem(CopyProblem::kSourceChanged, kErrFileIO, true);
  }
  if (Os().fchmod(out, before.stx_mode & 07777) != 0 && !ModeNotKept(errno)) {
    return SystemFailure(errno, false);
  }
  const struct timespec times[2] = {
      {static_cast<time_t>(before.stx_atime.tv_sec), static_cast<long>(before.stx_atime.tv_nsec)},
      {static_cast<time_t>(before.stx_mtime.tv_sec), static_cast<long>(before.stx_mtime.tv_nsec)}};
  if (Os().futimens(out, times) != 0) return SystemFailure(errno, false);
  if (Os().fsync(out) != 0) return SystemFailure(errno, false);
  return Ok();
}

// Puts a named temporary file in place under a name where nothing stood,
// unless something came there meanwhile. File systems without renameat2's
// no-replace (NFS, some FUSE ones) get the same guarantee from link, which
// fails on an existing name; where links are not made either, the name is
// looked at just before the rename. kDestinationChanged when it is taken.
CopyReport PlaceNamedNew(TempFile* temp, const char* destination) {
  if (Os().renameat2(AT_FDCWD, temp->path.c_str(), AT_FDCWD, destination, RENAME_NOREPLACE) ==
      0) {
    temp->path.clear();
    return Ok();
  }
  if (errno == EEXIST) return Problem(CopyProblem::kDestinationChanged, kErrFileExist, false);
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return SystemFailure(errno, false);
  if (Os().link(temp->path.c_str(), destination) == 0) {
    // The copy is in place under both names; the temporary one goes.
    if (Os().unlink(temp->path.c_str()) == 0) {
      temp->path.clear();
      return Ok();
    }
    CopyReport left = SystemFailure(errno, false);
    left.replaced = true;
    left.temp_left = true;
    return left;
  }
  if (errno == EEXIST) return Problem(CopyProblem::kDestinationChanged, kErrFileExist, false);
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return SystemFailure(errno, false);
  struct statx there {};
  if (Os().statx(AT_FDCWD, destination, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) == 0) {
    return Problem(CopyProblem::kDestinationChanged, kErrFileExist, false);
  }
  if (errno != ENOENT) return SystemFailure(errno, false);
  if (Os().rename(temp->path.c_str(), destination) != 0) return SystemFailure(errno, false);
  temp->path.clear();
  return Ok();
}

// Puts the finished temporary file in place under a name where nothing
// stood: kDestinationChanged (nothing replaced) when something is there.
CopyReport PlaceNew(TempFile* temp, const char* destination) {
  if (!temp->unnamed) return PlaceNamedNew(temp, destination);
  // The unnamed file takes the name itself, only while it is free: nothing
  // named is ever left behind.
  const int error = NameUnnamed(*temp, destination);
  if (error == 0) return Ok();
  if (error == EEXIST) return Problem(CopyProblem::kDestinationChanged, kErrFileExist, false);
  return SystemFailure(error, false);
}

// Puts the finished temporary file over the destination, if expected is
// given only while the destination is still in that state.
CopyReport PlaceOver(TempFile* temp, const char* destination, const PathState* expected) {
  PathState now{};
  if (expected != nullptr && (!StateOf(destination, &now) || !(now == *expected))) {
    return Problem(CopyProblem::kDestinationChanged, kErrFileIO, false);
  }
  if (temp->unnamed) {
    // No call replaces a name by an unnamed file: it takes a temporary name
    // just before the rename, the one moment a kill would leave it behind.
    if (const int error = NameTemp(temp); error != 0) return SystemFailure(error, false);
  }
  if (Os().rename(temp->path.c_str(), destination) != 0) return SystemFailure(errno, false);
  temp->path.clear();
  return Ok();
}

// Removes what is left of the temporary file after a failure (its name, if
// it has one) and closes it; true when a name could not be removed.
bool DiscardTemp(TempFile* temp) {
  bool left = false;
  if (!temp->path.empty()) left = Os().unlink(temp->path.c_str()) != 0 && errno != ENOENT;
  temp->path.clear();
  if (temp->fd >= 0) Os().close(temp->fd);
  temp->fd = -1;
  return left;
}

// The copy is in place; the folder's entry must reach the disk too, or a
// crash could still bring the old state back.
CopyReport FlushPlaced(const std::string& folder, CopyReport report) {
  report.replaced = true;
  if (const int error = SyncFolderEntries(folder.c_str()); error != 0) {
    const bool temp_left = report.temp_left;
    report = SystemFailure(error, false);
    report.problem = CopyProblem::kFolderNotFlushed;
    report.replaced = true;
    report.temp_left = temp_left;
  }
  return report;
}

// A named temporary file is closed before it takes its name, so that a
// failure to write it back (a network file system reports it only here)
// stops the copy; an unnamed one stays open, since it is named through its
// descriptor, and was flushed already.
CopyReport CloseNamedTemp(TempFile* temp) {
  if (temp->unnamed) return Ok();
  const int fd = temp->fd;
  temp->fd = -1;
  if (Os().close(fd) != 0) return SystemFailure(errno, false);
  return Ok();
}

// After placing (or failing to): the temporary file is discarded unless it
// is in place, the descriptors closed, and a placed copy's folder flushed.
CopyReport FinishCopy(TempFile* temp, CopyReport report) {
  if (report.status != kOk && !report.replaced) {
    report.temp_left = DiscardTemp(temp) || report.temp_left;
    return report;
  }
  if (temp->fd >= 0) Os().close(temp->fd);  // flushed: a late close error loses nothing
  temp->fd = -1;
  return FlushPlaced(temp->folder, report);
}

// The copy up to the point where it takes its name: the source opened and
// checked, the temporary file made and filled. On success *in is closed
// again and *temp is ready to be placed.
CopyReport PrepareCopy(const char* source, const char* destination, const FileState* shown,
                       const std::string& dest_path, TempFile* temp) {
  int in = -1;
  struct statx before {};
  CopyReport report = OpenSource(source, destination, shown, &in, &before);
  if (report.status != kOk) return report;
  SplitPath(dest_path, &temp->folder, &temp->name);
  if (const int error = MakeTemp(temp); error != 0) {
    Os().close(in);
    return SystemFailure(error, false);
  }
  report = FillTemp(in, before, temp->fd);
  Os().close(in);
  if (report.status == kOk) report = CloseNamedTemp(temp);
  return report;
}

}  // namespace

int SyncFolderEntries(const char* folder) {
  const int fd = Os().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int error = Os().fsync(fd) == 0 ? 0 : errno;
  Os().close(fd);
  return error;
}

CopyReport CheckCopy(const char* source, const char* destination) {
  struct statx s {};
  if (Os().statx(AT_FDCWD, source, 0, kStatMask, &s) != 0) return SystemFailure(errno, true);
  if (!S_ISREG(s.stx_mode)) return Problem(CopyProblem::kSourceNotRegular, kErrBadInputData, true);
  return CheckDestination(s, destination);
}

bool StateOf(const char* path, PathState* state) {
  *state = PathState{};
  struct statx link {};
  if (Os().statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, kStatMask | STATX_CTIME, &link) != 0) {
    return errno == ENOENT;
  }
  state->entry = true;
  struct statx target {};
  if (Os().statx(AT_FDCWD, path, 0, kStatMask | STATX_CTIME, &target) != 0) {
    if (errno != ENOENT) return false;
    target = link;  // a link that names nothing: the link itself
  } else {
    state->file = true;
  }
  state->ino = target.stx_ino;
  state->size = target.stx_size;
  state->dev_major = target.stx_dev_major;
  state->dev_minor = target.stx_dev_minor;
  state->mtime_sec = target.stx_mtime.tv_sec;
  state->mtime_nsec = target.stx_mtime.tv_nsec;
  state->ctime_sec = target.stx_ctime.tv_sec;
  state->ctime_nsec = target.stx_ctime.tv_nsec;
  return true;
}

CopyReport CopyReplacing(const char* source, const char* destination, const PathState* expected,
                         const FileState* source_shown) {
  TempFile temp;
  CopyReport report = PrepareCopy(source, destination, source_shown, destination, &temp);
  if (report.status == kOk) {
    struct statx there {};
    const bool nothing_there =
        expected != nullptr
            ? !expected->entry
            : Os().statx(AT_FDCWD, destination, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) != 0 &&
                  errno == ENOENT;
    report = nothing_there ? PlaceNew(&temp, destination) : PlaceOver(&temp, destination, expected);
    if (expected == nullptr && nothing_there &&
        report.problem == CopyProblem::kDestinationChanged) {
      // Unasked to keep it, the copy goes over what came meanwhile.
      report = PlaceOver(&temp, destination, nullptr);
    }
  }
  return FinishCopy(&temp, report);
}

CopyReport CopyToFreeName(const char* source, NameCandidate candidate, void* context,
                          const FileState* source_shown, std::string* placed) {
  placed->clear();
  std::string path;
  if (!candidate(context, 1, &path)) return Problem(CopyProblem::kNoFreeName, kFailure, false);
  TempFile temp;
  CopyReport report = PrepareCopy(source, nullptr, source_shown, path, &temp);
  for (int n = 1; report.status == kOk; ++n) {
    if (n > 1 && (n > kMaxCandidates || !candidate(context, n, &path))) {
      report = Problem(CopyProblem::kNoFreeName, kFailure, false);
      break;
    }
    // A name something holds is passed over without an attempt; one taken
    // in the meantime refuses the attempt itself.
    struct statx there {};
    if (Os().statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) == 0) continue;
    if (errno != ENOENT) {
      report = SystemFailure(errno, false);
      break;
    }
    report = PlaceNew(&temp, path.c_str());
    if (report.problem == CopyProblem::kDestinationChanged) {
      report = Ok();
      continue;
    }
    if (report.status == kOk || report.replaced) *placed = path;
    break;
  }
  return FinishCopy(&temp, report);
}

const char* CopyProblemText(const CopyReport& report) {
  switch (report.problem) {
    case CopyProblem::kNone:
      return "copied";
    case CopyProblem::kSourceNotRegular:
      return "is not a regular file; only regular files are copied";
    case CopyProblem::kDestinationFolder:
      return "is a folder; a file is never copied over a folder";
    case CopyProblem::kDestinationSpecial:
      return "is not a regular file and is left as it is";
    case CopyProblem::kDestinationReadOnly:
      return "is read-only";
    case CopyProblem::kSameFile:
      return "is the very file it would be copied from";
    case CopyProblem::kSourceChanged:
      return "changed while it was copied; nothing was replaced";
    case CopyProblem::kSourceNotAsShown:
      return "changed since it was compared; it was not copied";
    case CopyProblem::kDestinationChanged:
      return "changed while it was being replaced; it is left as it is";
    case CopyProblem::kNoFreeName:
      return "has no free name left for a new file";
    case CopyProblem::kFolderNotFlushed:
      return "was copied, but its folder could not be flushed to disk";
    case CopyProblem::kSystem:
      return std::strerror(report.error);
  }
  return "";
}

bool IsCopyTempName(std::string_view name) {
  if (name.size() < kTempDecoration + 1 || name[0] != '.') return false;
  if (name.substr(name.size() - kTempEnd.size()) != kTempEnd) return false;
  const std::string_view tag =
      name.substr(name.size() - kTempEnd.size() - kTagLength, kTagLength);
  for (const char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  const std::size_t mark_at = name.size() - kTempEnd.size() - kTagLength - kTempMark.size();
  return name.substr(mark_at, kTempMark.size()) == kTempMark;
}

namespace {

// Removes folder/name when it is a leftover: a regular file of the copies'
// pattern that no copy holds (its lock can be taken), still the file that
// was locked when it goes.
bool RemoveLeftover(const std::string& folder, const std::string& name) {
  if (!IsCopyTempName(name)) return false;
  const std::string path = (folder == "/" ? "" : folder) + "/" + name;
  const int fd = Os().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool removed = false;
  struct statx open_file {}, named {};
  if (StatOpen(fd, &open_file) && S_ISREG(open_file.stx_mode) &&
      Os().flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      Os().statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kStatMask, &named) == 0 &&
      SameFile(open_file, named)) {
    removed = Os().unlink(path.c_str()) == 0;
  }
  Os().close(fd);
  return removed;
}

}  // namespace

std::size_t RemoveLeftoverCopies(const char* folder, const std::vector<std::string>* names) {
  std::vector<std::string> found;
  if (names == nullptr) {
    DIR* dir = Os().opendir(folder);
    if (dir == nullptr) return 0;
    while (struct dirent* d = Os().readdir(dir)) {
      if (IsCopyTempName(d->d_name)) found.emplace_back(d->d_name);
    }
    Os().closedir(dir);
    names = &found;
  }
  std::size_t removed = 0;
  for (const std::string& name : *names) removed += RemoveLeftover(folder, name) ? 1 : 0;
  if (removed != 0) (void)SyncFolderEntries(folder);
  return removed;
}
