#include "platform/os/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/os_calls.h"
#include "platform/os/work_meter.h"

namespace {

constexpr unsigned int kStatMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_NLINK;
// One step of a copy: small enough that a slow disk (30 MB/s) finishes one
// several times a second, for the progress and a cancel; large enough that
// a fast one spends nothing on the steps.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
constexpr std::size_t kBufferBytes = std::size_t{1} << 17;  // the read/write fallback's
constexpr int kMaxCandidates = 100000;

CopyReport Ok() { return CopyReport{kOk, CopyProblem::kNone, 0, false, false, false}; }

CopyReport Problem(CopyProblem problem, StatusWord status, bool source) {
  return CopyReport{status, problem, 0, false, source, false};
}

CopyReport SystemFailure(OsError error, bool source) {
  return CopyReport{error.status(), CopyProblem::kSystem, error.code, false, source, false};
}

bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
         a.stx_dev_minor == b.stx_dev_minor;
}

bool SameTime(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The destination's side of the checks, given what the source is.
CopyReport CheckDestination(const struct statx& source, const FileSpot& destination) {
  const char* name = destination.name.c_str();
  struct statx entry {};
  if (Os().statx(destination.dir, name, AT_SYMLINK_NOFOLLOW, kStatMask, &entry) != 0) {
    if (errno == ENOENT) return Ok();  // nothing there yet
    return SystemFailure(LastOsError(), false);
  }
  struct statx target = entry;
  if (S_ISLNK(entry.stx_mode)) {
    // The link is replaced, never written through; what it names decides
    // whether that is allowed. A dangling link names nothing.
    if (Os().statx(destination.dir, name, 0, kStatMask, &target) != 0) return Ok();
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

// Why copying the bytes stopped, and whether reading the source (else
// writing the copy) failed, or the work was cancelled.
struct BytesFailure {
  OsError error;
  bool source = false;
  bool cancelled = false;
};

// Errors of the kernel's copy that can only be the written file's.
bool WritingError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
}

// Keeps the bytes of a large copy on their way to the disk as they are
// written: each step's range is handed to the disk at once and the step
// before it waited for. So the final flush is short, the work's count of
// bytes follows the disk rather than the memory, and a cancel is heard
// while the disk is busy. A small copy (one step) is left to the final
// flush. A file system that cannot do this is simply flushed at the end.
class WriteBehind {
 public:
  explicit WriteBehind(int fd) : fd_(fd) {}
  void Advance(std::uint64_t written) {
    if (written - started_ < kChunkBytes) return;
    if (written <= kChunkBytes) return;  // still the first step
    (void)Os().sync_file_range(fd_, static_cast<off_t>(started_),
                               static_cast<off_t>(written - started_), SYNC_FILE_RANGE_WRITE);
    started_ = written;
    // The disk keeps a few steps in flight; the copy waits only for those
    // further back, so that it never runs far ahead of the disk.
    if (started_ > waited_ + kInFlightBytes) {
      const std::uint64_t until = started_ - kInFlightBytes;
      (void)Os().sync_file_range(
          fd_, static_cast<off_t>(waited_), static_cast<off_t>(until - waited_),
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      waited_ = until;
    }
  }

 private:
  static constexpr std::uint64_t kInFlightBytes = 8 * kChunkBytes;  // 32 MiB
  int fd_;
  std::uint64_t started_ = 0;  // the bytes below this were handed to the disk
  std::uint64_t waited_ = 0;   // the bytes below this are on it
};

// Copies every byte from in (at its offset) to the new file, one step of
// at most kChunkBytes at a time, each counted to the thread's work meter;
// a cancelled work stops before the next step. The kernel copies the bytes
// itself where it can; where it cannot (another file system, no support),
// and where it fails without saying which file failed, the bytes go through
// a buffer from where it stopped, whose reads and writes tell the two apart.
BytesFailure CopyBytes(int in, NewFile* out, std::uint64_t* copied) {
  WriteBehind behind(out->fd);
  for (;;) {
    if (WorkCancelled()) return BytesFailure{{}, false, true};
    const ssize_t done = Os().copy_file_range(in, nullptr, out->fd, nullptr, kChunkBytes, 0);
    if (done > 0) {
      *copied += static_cast<std::uint64_t>(done);
      CountWorkBytes(static_cast<std::uint64_t>(done));
      behind.Advance(*copied);
      continue;
    }
    // None copied: at the end, or a file system that copies nothing this way
    // (some report 0 instead of an error); the buffer goes on from here and
    // finds the end at once if that is where we are.
    if (done == 0) break;
    if (errno == EINTR) continue;
    if (WritingError(errno)) return BytesFailure{LastOsError(), false};
    break;
  }
  std::vector<char> buffer(kBufferBytes);
  for (;;) {
    if (WorkCancelled()) return BytesFailure{{}, false, true};
    const ssize_t got = Os().read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return BytesFailure{LastOsError(), true};
    }
    if (got == 0) return BytesFailure{};
    if (const OsError error = WriteNewFile(out, buffer.data(), static_cast<std::size_t>(got));
        !error.ok()) {
      return BytesFailure{error, false};
    }
    *copied += static_cast<std::uint64_t>(got);
    CountWorkBytes(static_cast<std::uint64_t>(got));
    behind.Advance(*copied);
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
CopyReport OpenSource(const FileSpot& source, const FileSpot* destination, const FileState* shown,
                      int* in, struct statx* before) {
  *in = -1;
  struct statx named {};
  if (Os().statx(source.dir, source.name.c_str(), 0, kStatMask, &named) != 0) {
    return SystemFailure(LastOsError(), true);
  }
  if (!S_ISREG(named.stx_mode)) {
    return Problem(CopyProblem::kSourceNotRegular, kErrBadInputData, true);
  }
  // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it
  // must not wait for a writer; for a regular file it changes nothing.
  const int fd =
      OpenAtRetried(source.dir, source.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return SystemFailure(LastOsError(), true);
  CopyReport report = Ok();
  FileState now{};
  if (!StatOpen(fd, before)) {
    report = SystemFailure(LastOsError(), true);
  } else if (!S_ISREG(before->stx_mode)) {
    report = Problem(CopyProblem::kSourceNotRegular, kErrBadInputData, true);
  } else if (shown != nullptr && (!ReadOpenFileState(fd, &now).ok() || !(now == *shown))) {
    report = Problem(CopyProblem::kSourceNotAsShown, kErrFileIO, true);
  } else if (destination != nullptr) {
    report = CheckDestination(*before, *destination);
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

// Fills the new file from the open source: every byte (shared with the
// source by a clone where the file system can, copied otherwise), the
// source unchanged meanwhile, its permission bits and times, flushed to
// disk unless the caller flushes a whole batch.
CopyReport FillNewFile(int in, const struct statx& before, NewFile* out, bool flush) {
  std::uint64_t copied = 0;
  if (before.stx_size != 0 && Os().ficlone(out->fd, in) == 0) {
    copied = before.stx_size;
    CountWorkBytes(copied);
  } else {
    const BytesFailure bytes = CopyBytes(in, out, &copied);
    if (bytes.cancelled) return Problem(CopyProblem::kCancelled, kErrUserCanceled, false);
    if (!bytes.error.ok()) return SystemFailure(bytes.error, bytes.source);
  }
  struct statx after {};
  if (!StatOpen(in, &after)) return SystemFailure(LastOsError(), true);
  if (after.stx_size != before.stx_size || copied != before.stx_size ||
      !SameTime(after.stx_mtime, before.stx_mtime)) {
    return Problem(CopyProblem::kSourceChanged, kErrFileIO, true);
  }
  if (Os().fchmod(out->fd, before.stx_mode & 07777) != 0 && !ModeNotKept(errno)) {
    return SystemFailure(LastOsError(), false);
  }
  const struct timespec times[2] = {
      {static_cast<time_t>(before.stx_atime.tv_sec), static_cast<long>(before.stx_atime.tv_nsec)},
      {static_cast<time_t>(before.stx_mtime.tv_sec), static_cast<long>(before.stx_mtime.tv_nsec)}};
  if (Os().futimens(out->fd, times) != 0) return SystemFailure(LastOsError(), false);
  if (const OsError error = FinishNewFile(out, flush); !error.ok()) {
    return SystemFailure(error, false);
  }
  return Ok();
}

// The copy up to the point where it takes its name: the source opened and
// checked (against destination, when given), the new file made in the
// folder dir under (to take) name and filled.
CopyReport PrepareCopy(const FileSpot& source, const FileSpot* destination, const FileState* shown,
                       int dir, const std::string& folder, const std::string& name, NewFile* file,
                       bool flush = true) {
  int in = -1;
  struct statx before {};
  CopyReport report = OpenSource(source, destination, shown, &in, &before);
  if (report.status != kOk) return report;
  if (const OsError error = BeginNewFileAt(dir, folder, name, 0600, file); !error.ok()) {
    Os().close(in);
    return SystemFailure(error, false);
  }
  report = FillNewFile(in, before, file, flush);
  Os().close(in);
  return report;
}

// The report of a placing that did not put the copy in place.
CopyReport NotPlaced(const Placed& placed, StatusWord taken_status) {
  if (placed.taken) return Problem(CopyProblem::kDestinationChanged, taken_status, false);
  CopyReport report = SystemFailure(placed.error, false);
  report.replaced = placed.placed;
  report.temp_left = placed.temp_left;
  return report;
}

// After placing (or failing to): the new file is discarded unless it is in
// place; a placed copy's folder is flushed (unless the caller flushes it).
CopyReport FinishCopy(NewFile* file, CopyReport report, bool flush_folder = true) {
  if (report.status != kOk && !report.replaced) {
    report.temp_left = DiscardNewFile(file) || report.temp_left;
    return report;
  }
  report.replaced = true;
  if (const OsError error = SettleNewFile(file, flush_folder); !error.ok()) {
    // The copy is in place; the folder's entry must reach the disk too, or
    // a crash could still bring the old state back.
    const bool temp_left = report.temp_left;
    report = SystemFailure(error, false);
    report.problem = CopyProblem::kFolderNotFlushed;
    report.replaced = true;
    report.temp_left = temp_left;
  }
  return report;
}

// The parent folder of a path, opened for the path-based calls; the spot
// of the path's last component in it.
class SpotOfPath {
 public:
  explicit SpotOfPath(const char* path) {
    const std::string whole = path;
    const std::size_t slash = whole.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
    spot_.path = whole;
    spot_.name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    spot_.folder = folder;
    spot_.dir = OpenRetried(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (spot_.dir < 0) error_ = LastOsError();
  }
  ~SpotOfPath() {
    if (spot_.dir >= 0) (void)Os().close(spot_.dir);
  }
  SpotOfPath(const SpotOfPath&) = delete;
  SpotOfPath& operator=(const SpotOfPath&) = delete;
  [[nodiscard]] const FileSpot& spot() const { return spot_; }
  [[nodiscard]] OsError error() const { return error_; }

 private:
  FileSpot spot_;
  OsError error_;
};

// A folder that cannot be opened: the source's, or the destination's.
CopyReport FolderFailure(const SpotOfPath& spot, bool source) {
  return SystemFailure(spot.error(), source);
}

// Candidates of one folder given as whole paths, handed on as their names.
struct PathCandidates {
  NameCandidate candidate;
  void* context;
};

bool NameOfPathCandidate(void* context, int n, std::string* name) {
  const auto* paths = static_cast<const PathCandidates*>(context);
  std::string path;
  if (!paths->candidate(paths->context, n, &path)) return false;
  const std::size_t slash = path.rfind('/');
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

}  // namespace

CopyReport CheckCopyAt(const FileSpot& source, const FileSpot& destination) {
  struct statx s {};
  if (Os().statx(source.dir, source.name.c_str(), 0, kStatMask, &s) != 0) {
    return SystemFailure(LastOsError(), true);
  }
  if (!S_ISREG(s.stx_mode)) return Problem(CopyProblem::kSourceNotRegular, kErrBadInputData, true);
  return CheckDestination(s, destination);
}

CopyReport CheckCopy(const char* source, const char* destination) {
  const SpotOfPath from(source), to(destination);
  if (!from.error().ok()) return FolderFailure(from, true);
  if (!to.error().ok()) return FolderFailure(to, false);
  return CheckCopyAt(from.spot(), to.spot());
}

CopyReport CopyReplacing(const char* source, const char* destination, const PathState* expected,
                         const FileState* source_shown) {
  const SpotOfPath from(source), to(destination);
  if (!from.error().ok()) return FolderFailure(from, true);
  if (!to.error().ok()) return FolderFailure(to, false);
  PreparedCopy copy;
  const CopyReport report =
      PrepareReplacingAt(from.spot(), to.spot(), source_shown, /*flush=*/true, &copy);
  if (report.status != kOk) return report;
  return PlaceReplacing(&copy, expected, /*flush_folder=*/true);
}

CopyReport PrepareReplacingAt(const FileSpot& source, const FileSpot& destination,
                              const FileState* source_shown, bool flush, PreparedCopy* copy) {
  copy->destination = destination.path;
  CopyReport report = PrepareCopy(source, &destination, source_shown, destination.dir,
                                  destination.folder, destination.name, &copy->file, flush);
  if (report.status == kOk && !ReadOpenFileState(copy->file.fd, &copy->made).ok()) {
    // A named new file is closed once it is finished: its state by its name.
    if (copy->file.fd >= 0 ||
        !ReadFileStateAt(copy->file.dir, copy->file.path.c_str(), &copy->made).ok()) {
      copy->made = FileState{};
    }
  }
  if (report.status != kOk) report.temp_left = DiscardNewFile(&copy->file) || report.temp_left;
  return report;
}

CopyReport PrepareReplacing(const char* source, const char* destination,
                            const FileState* source_shown, bool flush, PreparedCopy* copy) {
  const SpotOfPath from(source);
  if (!from.error().ok()) return FolderFailure(from, true);
  // The copy keeps its own descriptor of the destination's folder.
  FileSpot to;
  const std::string whole = destination;
  const std::size_t slash = whole.rfind('/');
  to.path = whole;
  to.name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  to.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
  to.dir = OpenRetried(to.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (to.dir < 0) return SystemFailure(LastOsError(), false);
  const CopyReport report = PrepareReplacingAt(from.spot(), to, source_shown, flush, copy);
  if (report.status == kOk) {
    copy->file.owns_dir = true;
  } else {
    (void)Os().close(to.dir);
  }
  return report;
}

CopyReport PlaceReplacing(PreparedCopy* copy, const PathState* expected, bool flush_folder) {
  const std::string& name = copy->file.name;
  struct statx there {};
  const bool nothing_there =
      expected != nullptr
          ? !expected->entry
          : Os().statx(copy->file.dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) != 0 &&
                errno == ENOENT;
  Placed placed = nothing_there ? PlaceNewFile(&copy->file, name)
                                : PlaceNewFileOver(&copy->file, name, expected);
  if (expected == nullptr && nothing_there && placed.taken) {
    // Unasked to keep it, the copy goes over what came meanwhile.
    placed = PlaceNewFileOver(&copy->file, name, nullptr);
  }
  CopyReport report = Ok();
  if (!placed.placed || !placed.error.ok()) {
    report = NotPlaced(placed, nothing_there ? kErrFileExist : kErrFileIO);
  }
  return FinishCopy(&copy->file, report, flush_folder);
}

bool DiscardPrepared(PreparedCopy* copy) { return DiscardNewFile(&copy->file); }

CopyReport LinkToFreeNameAt(const FileSpot& source, int to_dir, NameCandidate candidate,
                            void* context, const FileState* source_shown, bool flush,
                            std::string* placed_name) {
  placed_name->clear();
  // A link to a file elsewhere is no file of the folder: its target, which
  // lives on after the link is replaced or removed, gets no second name in
  // the tree (it would follow every write to it); a copy keeps its bytes.
  struct statx entry {};
  if (Os().statx(source.dir, source.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &entry) == 0 &&
      S_ISLNK(entry.stx_mode)) {
    return Problem(CopyProblem::kNotLinked, kFailure, true);
  }
  int in = -1;
  struct statx before {};
  CopyReport report = OpenSource(source, nullptr, source_shown, &in, &before);
  if (report.status != kOk) return report;
  // A file of several links can be written through another name: only a
  // copy keeps its bytes.
  if (before.stx_nlink != 1) {
    Os().close(in);
    return Problem(CopyProblem::kNotLinked, kFailure, true);
  }
  // The very file opened and checked gets the name, through its descriptor.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", in);
  std::string name;
  report = Problem(CopyProblem::kNoFreeName, kFailure, false);
  for (int n = 1; n <= kMaxCandidates && candidate(context, n, &name); ++n) {
    struct statx there {};
    if (Os().statx(to_dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) == 0) continue;
    if (Os().linkat(AT_FDCWD, proc, to_dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *placed_name = name;
      report = Ok();
      break;
    }
    if (errno == EEXIST) continue;  // taken meanwhile: the next name
    // Another file system, no links there, no /proc, a refusal: a copy will do.
    report = Problem(CopyProblem::kNotLinked, kFailure, false);
    report.error = errno;
    break;
  }
  Os().close(in);
  if (report.status == kOk && flush && Os().fsync(to_dir) != 0) {
    report = SystemFailure(LastOsError(), false);
    report.problem = CopyProblem::kFolderNotFlushed;
    report.replaced = true;
  }
  return report;
}

namespace {

// What the path-based free-name calls pass on besides the candidates.
struct FreeNameOptions {
  const FileState* shown;
  bool flush;
};

// The path-based free-name calls: the source's folder and the candidates'
// opened once, the candidates handed on as names, the name taken given
// back as a whole path. at does the work inside the open folders.
using FreeNameAt = CopyReport (*)(const FileSpot& source, const FileSpot& folder,
                                  PathCandidates* names, const FreeNameOptions& options,
                                  std::string* placed);

CopyReport ByPaths(const char* source, NameCandidate candidate, void* context,
                   const FreeNameOptions& options, std::string* placed_name, FreeNameAt at) {
  placed_name->clear();
  std::string first;
  if (!candidate(context, 1, &first)) return Problem(CopyProblem::kNoFreeName, kFailure, false);
  const SpotOfPath from(source), to(first.c_str());
  if (!from.error().ok()) return FolderFailure(from, true);
  if (!to.error().ok()) return FolderFailure(to, false);
  PathCandidates paths{candidate, context};
  std::string name;
  const CopyReport report = at(from.spot(), to.spot(), &paths, options, &name);
  if (!name.empty()) *placed_name = (to.spot().folder == "/" ? "" : to.spot().folder) + "/" + name;
  return report;
}

}  // namespace

CopyReport LinkToFreeName(const char* source, NameCandidate candidate, void* context,
                          const FileState* source_shown, bool flush, std::string* placed_name) {
  return ByPaths(source, candidate, context, FreeNameOptions{source_shown, flush}, placed_name,
                 [](const FileSpot& from, const FileSpot& to, PathCandidates* names,
                    const FreeNameOptions& options, std::string* placed) {
                   return LinkToFreeNameAt(from, to.dir, &NameOfPathCandidate, names,
                                           options.shown, options.flush, placed);
                 });
}

CopyReport CopyToFreeNameAt(const FileSpot& source, int to_dir, const std::string& to_folder,
                            NameCandidate candidate, void* context, const FileState* source_shown,
                            std::string* placed_name, bool flush) {
  placed_name->clear();
  std::string name;
  if (!candidate(context, 1, &name)) return Problem(CopyProblem::kNoFreeName, kFailure, false);
  NewFile file;
  CopyReport report =
      PrepareCopy(source, nullptr, source_shown, to_dir, to_folder, name, &file, flush);
  for (int n = 1; report.status == kOk; ++n) {
    if (n > 1 && (n > kMaxCandidates || !candidate(context, n, &name))) {
      report = Problem(CopyProblem::kNoFreeName, kFailure, false);
      break;
    }
    // A name something holds is passed over without an attempt; one taken
    // in the meantime refuses the attempt itself.
    struct statx there {};
    if (Os().statx(to_dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &there) == 0) continue;
    if (errno != ENOENT) {
      report = SystemFailure(LastOsError(), false);
      break;
    }
    const Placed placed = PlaceNewFile(&file, name);
    if (placed.taken) continue;
    if (placed.placed) *placed_name = name;
    if (!placed.placed || !placed.error.ok()) report = NotPlaced(placed, kErrFileExist);
    break;
  }
  return FinishCopy(&file, report, flush);
}

CopyReport CopyToFreeName(const char* source, NameCandidate candidate, void* context,
                          const FileState* source_shown, std::string* placed_name, bool flush) {
  return ByPaths(source, candidate, context, FreeNameOptions{source_shown, flush}, placed_name,
                 [](const FileSpot& from, const FileSpot& to, PathCandidates* names,
                    const FreeNameOptions& options, std::string* placed) {
                   return CopyToFreeNameAt(from, to.dir, to.folder, &NameOfPathCandidate, names,
                                           options.shown, placed, options.flush);
                 });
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
    case CopyProblem::kNotLinked:
      return "cannot be linked; it is copied instead";
    case CopyProblem::kCancelled:
      return "is as it was: the copy was cancelled before it was whole";
    case CopyProblem::kSystem:
      return OsError{report.error}.reason();
  }
  return "";
}
