#include "actions/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "actions/journal.h"
#include "platform/os/checked_calls.h"
#include "platform/os/errors.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_state.h"
#include "platform/os/folder_handle.h"
#include "platform/os/new_file.h"
#include "platform/os/os_calls.h"
#include "platform/os/two_lanes.h"
#include "platform/os/work_meter.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/dates.h"
#include "runtime/text/format.h"
#include "runtime/text/strings.h"
#include "runtime/text/utf8.h"

namespace {

constexpr std::uint16_t kBackupNameLimit = 1024;
constexpr mode_t kFolderMode = 0777;  // the umask takes what the user keeps private

std::string Bytes(StrDesc s) { return std::string(s.ptr, s.len); }

// The path as a C string, or "" when it cannot name a file (an error, a NUL byte).
std::string CPath(StrDesc path) {
  if (DescStatus(path) != kOk || std::memchr(path.ptr, '\0', path.len) != nullptr) return {};
  return Bytes(path);
}

bool IsFolderPath(const std::string& path) { return IsFolder(path.c_str()); }


// The folder part of a path ("" for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when a path has a "." or ".." component, which would let a backup
// path leave the backup tree.
bool HasDotComponent(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

// The folder a file's backups are kept under: its own path, absolute and
// without "." or ".." parts (resolved when it has them, or is relative).
// "" when that cannot be told (a relative folder or one with dot parts
// that does not exist).
std::string BackupSourceFolder(const std::string& file) {
  std::string folder = FolderOf(file);
  if (folder.empty()) folder = ".";
  if (folder[0] != '/' || HasDotComponent(folder)) {
    char* real = Os().realpath(folder.c_str(), nullptr);
    if (real == nullptr) return "";
    folder = real;
    std::free(real);
  }
  return folder;
}

}  // namespace

// The root of the backup tree: application folder 6, against the start folder.
std::string BackupsRoot() {
  const AreaMark mark = MarkArea();
  StrDesc backups = ApplicationFolder(kFolderBackup);
  const StrDesc start = GetVariable(kGroupSettings, kItemStartFolder);
  if (backups.ptr != nullptr && (backups.len == 0 || backups.ptr[0] != '/') && start.len != 0) {
    backups = JoinPath(start, backups);
  }
  std::string root = backups.ptr != nullptr ? Bytes(backups) : std::string();
  ReleaseArea(mark);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

namespace {

// Makes one folder, its entry flushed into its parent (else a backup
// written into it could vanish in a crash); a folder already there is fine.
OsError MakeFolderFlushed(const std::string& path) {
  const OsError made = MakeOneFolder(path.c_str(), kFolderMode);
  if (made.ok()) {
    const std::string parent = FolderOf(path);
    return SyncFolderEntries(parent.empty() ? "." : parent.c_str());
  }
  return made.exists() && IsFolderPath(path) ? OsError{} : made;
}

Problem EnsureFolderPath(const std::string& path) {
  if (path.empty() || path == "/") {
    return path.empty() ? FileProblem(kErrBadInputData, path, "names no folder") : Problem{};
  }
  if (IsFolderPath(path)) return {};
  OsError error = MakeFolderFlushed(path);
  if (error.ok()) return {};
  if (error.missing() && !IsFolderPath(path)) {
    const std::string parent = FolderOf(path);
    if (!parent.empty()) {
      Problem made = EnsureFolderPath(parent);
      if (!made.ok()) return made;
      error = MakeFolderFlushed(path);
      if (error.ok()) return {};
    }
  }
  const char* reason = error.exists() ? "is a file, not a folder" : error.reason();
  const StatusWord status = error.exists() ? kErrFileNotFound : error.status();
  return FileProblem(status, path, reason);
}

// A copy's problem in words, with a word on a temporary
// file that could not be removed after the failure.
std::string CopyReason(const CopyReport& report) {
  std::string reason = CopyProblemText(report);
  if (report.temp_left) {
    reason += report.replaced
                  ? "; the copy is in place, but a temporary file beside it could not be removed"
                  : "; its temporary file beside it could not be removed";
  }
  return reason;
}

// A copy's refusal or failure under the path the report blames.
Problem CopyProblemOf(const CopyReport& report, StrDesc source, StrDesc destination) {
  return FileProblem(report.status, report.source_on_error ? source : destination,
                     CopyReason(report));
}

// The backup path of a file as a string ("" with its status when it has none).
std::string BackupPathOf(StrDesc path, StatusWord* status) {
  const AreaMark mark = MarkArea();
  const StrDesc target = BackupPath(path);
  *status = DescStatus(target);
  std::string text = target.ptr != nullptr ? Bytes(target) : std::string();
  ReleaseArea(mark);
  return text;
}


// The folders of the backup tree are the user's own: no one else may list
// or read what was saved, whatever the umask.
constexpr mode_t kTreeFolderMode = 0700;

// Today's backup folder of a file, opened from the tree's root down one
// component at a time without following a link (a link anywhere below the
// root is refused: a backup written through it would land outside the
// tree, over another file), made where missing. *name receives the file's
// name in the tree.
// The backup folders a batch has opened, by their path in the tree: the
// files of one folder share one, opened once.
using BackupFolderCache = std::vector<std::pair<std::string, Folder>>;

Problem OpenBackupFolder(StrDesc path, Folder* out, std::string* name,
                            BackupFolderCache* cache = nullptr) {
  StatusWord status = kOk;
  const std::string target = BackupPathOf(path, &status);
  if (target.empty()) return FileProblem(status, path, "has no backup path");
  const std::string root = BackupsRoot();
  if (root.empty() || target.compare(0, root.size() + 1, root + "/") != 0) {
    return FileProblem(kErrBadInputData, path, "has no backup path");
  }
  const std::string relative = target.substr(root.size() + 1);
  const std::size_t slash = relative.rfind('/');
  *name = relative.substr(slash + 1);
  const std::string folder_part = relative.substr(0, slash);
  if (cache != nullptr) {
    for (const auto& [known, folder] : *cache) {
      if (known == folder_part && folder.Duplicate(out).ok()) return {};
    }
  }
  Folder tree;
  OsError error = OpenFolder(root, &tree);
  if (error.missing()) {
    // The tree's root itself is made in the data folder (private there too).
    Folder data;
    error = OpenFolder(FolderOf(root), &data);
    if (error.ok()) {
      error = OpenFolderIn(data.fd(), root.substr(root.rfind('/') + 1), root, true,
                           kTreeFolderMode, &tree);
    }
  }
  if (error.ok()) {
    error = OpenFolderBelow(tree, folder_part, true, kTreeFolderMode, out);
  }
  if (error.ok()) {
    if (cache != nullptr) {
      Folder kept;
      if (out->Duplicate(&kept).ok()) cache->emplace_back(folder_part, std::move(kept));
    }
    return {};
  }
  const std::string folder = FolderOf(target);
  if (error.code == ELOOP || error.code == ENOTDIR || error.code == kFolderReplacedError) {
    const std::string link =
        "cannot be backed up: " + folder + " holds a link inside the backup tree";
    return FileProblem(kErrBadInputData, path, link);
  }
  const std::string why = "cannot be backed up: " + folder + ": " + error.reason();
  return FileProblem(error.status(), path, why);
}

// The backup names of one file on one day: the tree's name, then the numbered ones.
bool NextBackupName(void* context, int n, std::string* name) {
  *name = NumberedBackupName(*static_cast<const std::string*>(context), n);
  return true;
}

// Where a file was saved.
struct SavedBackup {
  Folder folder;          // today's backup folder, open
  std::string tree_name;  // the file's name in the tree (its first backup's name)
  std::string name;       // the backup's name in it ("" until it is made)
  bool linked = false; // a second link to the file rather than a copy
  [[nodiscard]] std::string Path() const { return name.empty() ? "" : folder.PathOf(name); }
};

// Saves the file at spot into the backup tree (its dated folder opened or
// made first) under the first free name, never over an earlier backup: a
// second link where it can (no bytes copied, and the file is only ever
// replaced by a rename or removed, never written in place), a copy (a clone
// where the file system can) otherwise. When shown is given, only that
// very file is saved. With flush false nothing is flushed: the caller
// flushes the batch.
Problem SaveBackup(StrDesc path, const FileSpot& file, const FileState* shown, bool flush,
                      SavedBackup* saved) {
  saved->name.clear();
  saved->linked = false;
  if (!saved->folder.open()) {
    if (Problem opened = OpenBackupFolder(path, &saved->folder, &saved->tree_name);
        !opened.ok()) {
      return opened;
    }
  }
  const std::string& tree_name = saved->tree_name;
  std::string taken;
  std::string name_of_tree = tree_name;
  CopyReport report = LinkToFreeNameAt(file, saved->folder.fd(), &NextBackupName, &name_of_tree,
                                       shown, flush, &taken);
  if (report.status == kOk) {
    saved->linked = true;
  } else if (report.problem == CopyProblem::kNotLinked) {
    // A copied backup moves bytes the work did not plan for.
    if (shown != nullptr) CountMoreWork(shown->size);
    report = CopyToFreeNameAt(file, saved->folder.fd(), saved->folder.path(), &NextBackupName,
                              &name_of_tree, shown, &taken, flush);
  }
  if (report.status == kOk) {
    saved->name = taken;
    return {};
  }
  if (report.problem == CopyProblem::kCancelled) {
    return FileProblem(report.status, path, kCancelledBeforeBackup);
  }
  if (report.problem == CopyProblem::kFolderNotFlushed) {
    // Named, but not yet sure to survive a crash: no backup to rely on.
    const std::string why = "cannot be backed up: its folder " + saved->folder.path() +
                            " could not be flushed to disk: " + OsError{report.error}.reason();
    return FileProblem(report.status, path, why);
  }
  if (report.source_on_error) {
    const std::string why = report.problem == CopyProblem::kSourceNotAsShown
                                ? std::string(kChangedSinceCompared) + "; it was not backed up"
                                : CopyReason(report);
    return FileProblem(report.status, path, why);
  }
  const std::string why = "cannot be backed up to " +
                          saved->folder.PathOf(taken.empty() ? tree_name : taken) + ": " +
                          CopyReason(report);
  return FileProblem(report.status, path, why);
}

// Takes the backup of a file that was not replaced or removed after all
// away again (the file itself stays where it is): one made by a link would
// follow every later write to the live file; one made by a copy would
// stand in the tree for an action that did nothing, and goes while the
// file at spot is still what it saved (a file edited since keeps it: the
// copy may hold the only earlier bytes).
bool TakeBackupBack(SavedBackup* saved, const FileSpot& spot, const FileState& saved_state) {
  if (saved->name.empty()) return false;
  if (!saved->linked) {
    FileState now{};
    if (!ReadFileStateAt(spot.dir, spot.name.c_str(), &now).ok() || !(now == saved_state)) {
      return false;
    }
  }
  if (Os().unlinkat(saved->folder.fd(), saved->name.c_str(), 0) != 0) return false;
  saved->name.clear();
  saved->linked = false;
  return true;
}

// Whether the file under path is still what the caller was shown; when it
// is not (or cannot be told), why.
Problem StillAsShown(StrDesc path, const FileSpot& file, const FileState& shown) {
  FileState now{};
  if (const OsError error = ReadFileStateAt(file.dir, file.name.c_str(), &now); !error.ok()) {
    return FileProblem(error.status(), path, error.reason());
  }
  if (now == shown) return {};
  return FileProblem(kErrFileIO, path, kChangedSinceCompared);
}

}  // namespace

Problem EnsureBackupFolder(StrDesc path) {
  Folder folder;
  std::string name;
  return OpenBackupFolder(path, &folder, &name);
}

Problem EnsureFolder(StrDesc path) {
  if (DescStatus(path) != kOk) return Problem{DescStatus(path), {}, {}};
  const std::string c = CPath(path);
  if (c.empty()) return FileProblem(kErrBadInputData, path, "names no folder");
  std::string trimmed = c;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return EnsureFolderPath(trimmed);
}

Problem CopyFileTo(StrDesc source, StrDesc destination) {
  if (DescStatus(source) != kOk) return Problem{DescStatus(source), {}, {}};
  if (DescStatus(destination) != kOk) return Problem{DescStatus(destination), {}, {}};
  const std::string from = CPath(source), to = CPath(destination);
  if (from.empty()) return FileProblem(kErrBadInputData, source, "names no file");
  if (to.empty()) return FileProblem(kErrBadInputData, destination, "names no file");
  const std::string folder = FolderOf(to);
  if (!folder.empty() && !IsFolderPath(folder)) {
    Problem made = EnsureFolderPath(folder);
    if (!made.ok()) return made;
  }
  const CopyReport report = CopyReplacing(from.c_str(), to.c_str());
  if (report.status == kOk) return {};
  return CopyProblemOf(report, source, destination);
}

namespace {

// How many copies of a batch are written at once (one lane of this thread,
// and one more on a thread of its own).
std::atomic<int> g_copy_lanes{2};

// The folders a batch works in, each opened once and checked to be the
// folder that was listed (when the caller knows which that was).
class FolderCache {
 public:
  // The open folder of path, or null with the error.
  Folder* Get(const std::string& path, const FolderId& expected, OsError* error) {
    for (auto& [p, folder] : open_) {
      if (p == path) {
        if (expected.known() && !(folder->id() == expected)) {
          *error = OsError{kFolderReplacedError};
          return nullptr;
        }
        return folder.get();
      }
    }
    auto folder = std::make_unique<Folder>();
    *error = OpenFolder(path, folder.get());
    if (!error->ok()) return nullptr;
    if (expected.known() && !(folder->id() == expected)) {
      *error = OsError{kFolderReplacedError};
      return nullptr;
    }
    open_.emplace_back(path, std::move(folder));
    return open_.back().second.get();
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<Folder>>> open_;
};

// The copies of a batch in flight: what each needs between the phases.
struct InFlight {
  BatchedCopy* item = nullptr;
  FileSpot src, dst;
  FolderId dst_folder_id;
  PathState before{};
  SavedBackup backup;
  std::int64_t journal_id = 0;  // its planned change in the journal (0: none)
  PreparedCopy prepared;
  bool prepared_ok = false;
};

// Records an item's refusal or failure. A backup made by a link is the
// very file, which stays where it is: the second name goes, so that no
// name in the tree follows a live file.
void Fail(InFlight* f, Problem problem, bool stale = false) {
  f->item->result.problem = std::move(problem);
  f->item->result.stale = stale;
  if (!f->item->result.replaced && !f->backup.name.empty() &&
      TakeBackupBack(&f->backup, f->dst, FileStateOf(f->before))) {
    f->item->result.backup.clear();
  }
}

bool Open(const InFlight& f) { return f.item->result.problem.ok(); }

// The reason an action gives for a folder it cannot work in.
std::string FolderReason(const std::string& folder, OsError error) {
  if (error.missing()) {
    return "its folder " + folder +
           " is no longer there (a drive unplugged, a folder renamed?); nothing was done";
  }
  if (error.code == kFolderReplacedError) {
    return "its folder " + folder +
           " is no longer the folder that was compared (it was moved or replaced); it was "
           "left alone";
  }
  return "its folder " + folder + " cannot be opened: " + error.reason();
}

// Opens the folder of a file path for an item (checked against expected)
// and names the file in it.
bool OpenSpot(FolderCache* folders, const std::string& path, const FolderId& expected,
              FileSpot* spot, OsError* error, std::string* folder, FolderId* id = nullptr) {
  *folder = FolderOf(path);
  if (folder->empty()) *folder = ".";
  Folder* open = folders->Get(*folder, expected, error);
  if (open == nullptr) return false;
  if (id != nullptr) *id = open->id();
  spot->dir = open->fd();
  spot->folder = *folder;
  spot->path = path;
  spot->name = path.substr(path.rfind('/') + 1);
  return true;
}

// Flushes each file system the descriptors lie on once (by device); the
// devices whose flush failed, with the error.
std::vector<std::pair<std::uint64_t, OsError>> FlushEach(
    const std::vector<std::pair<std::uint64_t, int>>& folders) {
  std::vector<std::pair<std::uint64_t, OsError>> failed;
  std::vector<std::uint64_t> done;
  for (const auto& [dev, fd] : folders) {
    if (std::find(done.begin(), done.end(), dev) != done.end()) continue;
    done.push_back(dev);
    if (const OsError error = FlushFileSystemOf(fd); !error.ok()) failed.emplace_back(dev, error);
  }
  return failed;
}

std::uint64_t DeviceOfFd(int fd) {
  struct stat st {};
  return Os().fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

// Phase one of an item: its folders opened (and still the ones listed),
// every refusal found, and, for a file about to be replaced, its backup
// folder opened; nothing is changed yet.
void CheckItem(FolderCache* folders, BackupFolderCache* backup_folders, InFlight* f) {
  BatchedCopy& item = *f->item;
  const StrDesc source = ViewOf(item.from), destination = ViewOf(item.to);
  const std::string from = CPath(source), to = CPath(destination);
  if (from.empty() || to.empty()) {
    Fail(f, FileProblem(kErrBadInputData, from.empty() ? source : destination,
                              "names no file"));
    return;
  }
  OsError error;
  std::string folder;
  if (!OpenSpot(folders, from, item.from_folder, &f->src, &error, &folder) ||
      !OpenSpot(folders, to, item.to_folder, &f->dst, &error, &folder, &f->dst_folder_id)) {
    item.result.folder_gone = true;
    Fail(f, FileProblem(error.missing() ? kErrFileNotFound : kErrFileIO,
                              f->src.dir < 0 ? source : destination,
                              FolderReason(folder, error)));
    return;
  }
  // Everything that would refuse the copy is found before any backup is
  // made; so is a file that is no longer what the caller was shown.
  const CopyReport check = CheckCopyAt(f->src, f->dst);
  if (check.status != kOk) {
    Fail(f, CopyProblemOf(check, source, destination));
    return;
  }
  for (const bool is_source : {true, false}) {
    if (!(is_source ? item.source_known : item.destination_known)) continue;
    Problem changed = StillAsShown(is_source ? source : destination, is_source ? f->src : f->dst,
                                   is_source ? item.source : item.destination);
    if (!changed.ok()) {
      const bool stale = changed.status == kErrFileIO;
      Fail(f, std::move(changed), stale);
      return;
    }
  }
  if (const OsError state = StateOfAt(f->dst.dir, f->dst.name.c_str(), &f->before);
      !state.ok()) {
    Fail(f, FileProblem(state.status(), destination, state.reason()));
    return;
  }
  if (f->before.file || (item.options & kDatedFolderAlways) != 0) {
    // Nothing to lose without a file there: the day's folder is made as for
    // any backup, and the copy goes on whether it could be.
    Problem opened =
        OpenBackupFolder(destination, &f->backup.folder, &f->backup.tree_name, backup_folders);
    if (!opened.ok() && f->before.file) Fail(f, std::move(opened));
  }
}

// The item's planned change, for the journal written ahead.
PlannedChange PlanOf(const InFlight& f) {
  PlannedChange plan;
  plan.path = AbsolutePath(f.item->to);
  plan.folder_id = f.dst_folder_id;
  plan.change = f.before.file ? FileChange::kReplaced : FileChange::kCreated;
  plan.before = FileStateOf(f.before);
  plan.source = f.item->source_known ? f.item->source : FileState{};
  if (f.before.file) {
    plan.backup_folder = AbsolutePath(f.backup.folder.path());
    plan.backup_folder_id = f.backup.folder.id();
    plan.backup_name = f.backup.tree_name;
  }
  return plan;
}

// Phase two of an item: the file about to be replaced saved (not yet
// flushed); a file that changed while it was saved is not replaced.
void BackUp(InFlight* f) {
  BatchedCopy& item = *f->item;
  const StrDesc destination = ViewOf(item.to);
  if (!f->before.file) return;
  const FileState backed_up = FileStateOf(f->before);
  if (Problem saved = SaveBackup(destination, f->dst, &backed_up, /*flush=*/false, &f->backup);
      !saved.ok()) {
    Fail(f, std::move(saved));
    return;
  }
  item.result.backup = f->backup.Path();
  if (f->backup.linked) {
    // The link moved the file's change time, nothing else: the state the
    // copy checks before it goes in is taken anew, the same file still.
    PathState now{};
    if (!StateOfAt(f->dst.dir, f->dst.name.c_str(), &now).ok() ||
        !(FileStateOf(now) == backed_up)) {
      Fail(f, FileProblem(kErrFileIO, destination,
                          "changed while it was backed up; it was not replaced"));
      return;
    }
    f->before = now;
  }
}

// An item the cancel came before: untouched, its link backup taken away.
void NotReached(InFlight* f) {
  f->item->not_reached = true;
  Fail(f, Problem{kErrUserCanceled, {}, {}});
}

// The problem of a copy that could not be written beside its destination.
void FailPrepared(InFlight* f, const CopyReport& report) {
  const bool stale = report.problem == CopyProblem::kSourceNotAsShown;
  Fail(f,
       report.problem == CopyProblem::kCancelled
           ? FileProblem(report.status, f->item->to, CopyProblemText(report))
           : CopyProblemOf(report, ViewOf(f->item->from), ViewOf(f->item->to)),
       stale);
}

// Phase three: the copy written beside its destination (not yet flushed).
void Prepare(InFlight* f) {
  if (WorkCancelled()) return NotReached(f);
  const CopyReport report = PrepareReplacingAt(
      f->src, f->dst, f->item->source_known ? &f->item->source : nullptr, false, &f->prepared);
  f->prepared_ok = report.status == kOk;
  if (!f->prepared_ok) FailPrepared(f, report);
}

// The copies written by lanes at once when there are several: small files
// wait on the disk more than on the processor.
void PrepareAll(std::vector<InFlight>* flights) {
  std::vector<InFlight*> open;
  for (InFlight& f : *flights) {
    if (Open(f)) open.push_back(&f);
  }
  const std::size_t lanes = std::max<std::size_t>(g_copy_lanes.load(), 1);
  if (open.size() < 4 || lanes < 2) {
    for (InFlight* f : open) Prepare(f);
    return;
  }
  // The second lane prepares every other copy; the failures it meets are
  // recorded by this thread afterwards.
  std::vector<CopyReport> reports(open.size());
  RunInTwoLanes([&](int lane) {
    if (lane == 0) {
      for (std::size_t i = 0; i < open.size(); i += lanes) Prepare(open[i]);
      return;
    }
    for (std::size_t i = 1; i < open.size(); i += lanes) {
      InFlight* f = open[i];
      if (WorkCancelled()) {
        reports[i] = CopyReport{kErrUserCanceled, CopyProblem::kNone, 0, false, false, false};
        continue;
      }
      reports[i] = PrepareReplacingAt(f->src, f->dst,
                                      f->item->source_known ? &f->item->source : nullptr, false,
                                      &f->prepared);
    }
  });
  for (std::size_t i = 1; i < open.size(); i += lanes) {
    InFlight* f = open[i];
    const CopyReport& report = reports[i];
    f->prepared_ok = report.status == kOk;
    if (f->prepared_ok) continue;
    if (report.status == kErrUserCanceled && report.problem == CopyProblem::kNone) {
      NotReached(f);
      continue;
    }
    FailPrepared(f, report);
  }
}

}  // namespace

int SetCopyLanes(int lanes) { return g_copy_lanes.exchange(std::clamp(lanes, 1, 2)); }

namespace {

using Flights = std::vector<InFlight>;

// 1. Every folder opened and every refusal found; a cancel leaves the
// items after it untouched (what is done is kept: the copies already
// written still go in place, flushed first).
void CheckAll(Flights* flights, FolderCache* folders, BackupFolderCache* backup_folders) {
  for (InFlight& f : *flights) {
    if (WorkCancelled()) {
      NotReached(&f);
      continue;
    }
    CheckItem(folders, backup_folders, &f);
  }
}

// 2. The journal written ahead: every change the batch may make (the file,
// its state, where its backup goes) on disk before any file is linked,
// written or renamed, so that an action cut short by a kill is known,
// finished or rolled back at the next start.
void WriteAhead(Flights* flights) {
  std::vector<InFlight*> planned;
  std::vector<PlannedChange> plans;
  for (InFlight& f : *flights) {
    if (!Open(f)) continue;
    planned.push_back(&f);
    plans.push_back(PlanOf(f));
  }
  std::vector<std::int64_t> ids;
  NotePlannedChanges(plans, &ids);
  for (std::size_t i = 0; i < planned.size() && i < ids.size(); ++i) planned[i]->journal_id = ids[i];
}

// 3. Every file about to be replaced saved; 4. the backups on disk (one
// flush of their file system) before any original is replaced.
void BackUpAll(Flights* flights) {
  for (InFlight& f : *flights) {
    if (!Open(f)) continue;
    if (WorkCancelled()) {
      NotReached(&f);
      continue;
    }
    BackUp(&f);
  }
  std::vector<std::pair<std::uint64_t, int>> backup_folders;
  for (const InFlight& f : *flights) {
    if (Open(f) && !f.backup.name.empty()) {
      backup_folders.emplace_back(f.backup.folder.id().dev, f.backup.folder.fd());
    }
  }
  for (const auto& [dev, error] : FlushEach(backup_folders)) {
    for (InFlight& f : *flights) {
      if (!Open(f) || f.backup.name.empty() || f.backup.folder.id().dev != dev) continue;
      const std::string why =
          std::string("cannot be backed up: the backup could not be flushed to disk: ") +
          error.reason();
      Fail(&f, FileProblem(error.status(), f.item->to, why));
    }
  }
}

// 5. Every copy written beside its destination; 6. all on disk (one flush
// of each file system) before any takes its name.
void WriteCopies(Flights* flights) {
  PrepareAll(flights);
  std::vector<std::pair<std::uint64_t, int>> destinations;
  for (const InFlight& f : *flights) {
    if (Open(f)) destinations.emplace_back(DeviceOfFd(f.dst.dir), f.dst.dir);
  }
  for (const auto& [dev, error] : FlushEach(destinations)) {
    for (InFlight& f : *flights) {
      if (!Open(f) || DeviceOfFd(f.dst.dir) != dev) continue;
      (void)DiscardPrepared(&f.prepared);
      f.prepared_ok = false;
      Fail(&f, FileProblem(error.status(), f.item->to, error.reason()));
    }
  }
}

// 7. Each copy put in place, only over what was backed up (or nothing);
// 8. each folder's entries flushed once.
void PlaceAll(Flights* flights) {
  std::vector<int> placed_folders;
  for (InFlight& f : *flights) {
    if (!Open(f)) continue;
    const CopyReport report = PlaceReplacing(&f.prepared, &f.before, /*flush_folder=*/false);
    f.item->result.replaced = report.replaced;
    if (report.replaced) placed_folders.push_back(f.dst.dir);
    if (report.status != kOk) {
      Fail(&f, CopyProblemOf(report, ViewOf(f.item->from), ViewOf(f.item->to)));
      f.item->result.replaced = report.replaced;
    }
  }
  std::sort(placed_folders.begin(), placed_folders.end());
  placed_folders.erase(std::unique(placed_folders.begin(), placed_folders.end()),
                       placed_folders.end());
  for (const int dir : placed_folders) {
    if (Os().fsync(dir) == 0) continue;
    const OsError error = LastOsError();
    // In place, but the folder's entry may not survive a power cut: said.
    for (InFlight& f : *flights) {
      if (!f.item->result.replaced || f.dst.dir != dir || !Open(f)) continue;
      const std::string why =
          std::string("was copied, but its folder could not be flushed to disk: ") +
          error.reason();
      Fail(&f, FileProblem(error.status(), f.item->to, why));
      f.item->result.replaced = true;
    }
  }
}

// 9. What each planned change came to, in the journal together.
void Settle(const Flights& flights) {
  std::vector<ChangeDone> outcomes;
  for (const InFlight& f : flights) {
    if (f.journal_id == 0) continue;
    ChangeDone done;
    done.id = f.journal_id;
    done.done = f.item->result.replaced;
    if (done.done) {
      done.backup = AbsolutePath(f.backup.Path());
      done.after = f.prepared.made;
      if (!f.backup.name.empty()) {
        (void)ReadFileStateAt(f.backup.folder.fd(), f.backup.name.c_str(), &done.backup_state);
      }
    }
    outcomes.push_back(std::move(done));
  }
  NoteChangesDone(outcomes);
}

}  // namespace

void CopyFilesWithBackups(std::vector<BatchedCopy>* items) {
  FolderCache folders;
  BackupFolderCache backup_folders;
  Flights flights;
  flights.reserve(items->size());
  for (BatchedCopy& item : *items) {
    item.result = BackedUpCopy{};
    InFlight flight;
    flight.item = &item;
    flights.push_back(std::move(flight));
  }
  CheckAll(&flights, &folders, &backup_folders);
  WriteAhead(&flights);
  BackUpAll(&flights);
  WriteCopies(&flights);
  PlaceAll(&flights);
  Settle(flights);
}

BackedUpCopy CopyWithBackup(StrDesc source, StrDesc destination, std::uint8_t options,
                            const ShownPair* shown) {
  for (const StrDesc path : {source, destination}) {
    if (DescStatus(path) != kOk) {
      BackedUpCopy refused;
      refused.problem.status = DescStatus(path);
      return refused;
    }
  }
  std::vector<BatchedCopy> one(1);
  BatchedCopy& item = one[0];
  item.from.assign(source.ptr, source.len);
  item.to.assign(destination.ptr, destination.len);
  item.options = options;
  if (shown != nullptr && shown->source != nullptr) {
    item.source_known = true;
    item.source = *shown->source;
  }
  if (shown != nullptr && shown->destination != nullptr) {
    item.destination_known = true;
    item.destination = *shown->destination;
  }
  if (shown != nullptr) {
    item.from_folder = shown->source_folder;
    item.to_folder = shown->destination_folder;
  }
  CopyFilesWithBackups(&one);
  return item.result;
}

Problem DeleteWithBackup(const std::string& path, const FileState& shown, std::string* backup,
                            bool* gone, bool* stale, const FolderId* folder_id,
                            bool* folder_gone) {
  *gone = false;
  *stale = false;
  if (folder_gone != nullptr) *folder_gone = false;
  backup->clear();
  FolderCache folders;
  FileSpot spot;
  OsError error;
  std::string folder;
  FolderId opened_id;
  if (!OpenSpot(&folders, path, folder_id != nullptr ? *folder_id : FolderId{}, &spot, &error,
                &folder, &opened_id)) {
    if (folder_gone != nullptr) *folder_gone = true;
    return FileProblem(error.missing() ? kErrFileNotFound : kErrFileIO, path,
                             FolderReason(folder, error));
  }
  const char* name = spot.name.c_str();
  PathState entry{};
  if (error = StateOfAt(spot.dir, name, &entry); !error.ok()) {
    return FileProblem(error.status(), path, error.reason());
  }
  if (!entry.entry) {
    *gone = true;
    return {};
  }
  struct statx target {};
  if (Os().statx(spot.dir, name, 0, STATX_TYPE | STATX_MODE, &target) != 0 ||
      !S_ISREG(target.stx_mode)) {
    return FileProblem(kErrBadInputData, path,
                             "is not a regular file; only files are deleted");
  }
  if ((target.stx_mode & S_IWUSR) == 0) {
    return FileProblem(kErrPermissionDenied, path, "is read-only");
  }
  // Deleted only while it is the file shown, and the file that was backed up.
  const FileState before = FileStateOf(entry);
  if (!(before == shown)) {
    *stale = true;
    return FileProblem(kErrFileIO, path, kChangedSinceCompared);
  }
  SavedBackup saved;
  if (Problem opened = OpenBackupFolder(ViewOf(path), &saved.folder, &saved.tree_name);
      !opened.ok()) {
    return opened;
  }
  PlannedChange plan;
  plan.path = AbsolutePath(path);
  plan.folder_id = opened_id;
  plan.change = FileChange::kRemoved;
  plan.before = before;
  plan.backup_folder = AbsolutePath(saved.folder.path());
  plan.backup_folder_id = saved.folder.id();
  plan.backup_name = saved.tree_name;
  std::vector<std::int64_t> ids;
  NotePlannedChanges({plan}, &ids);
  const std::int64_t id = ids.empty() ? 0 : ids[0];
  const auto given_up = [id] {
    if (id != 0) NoteChangesDone({ChangeDone{id, false, {}, {}, {}}});
  };
  if (Problem not_saved = SaveBackup(ViewOf(path), spot, &before, true, &saved);
      !not_saved.ok()) {
    given_up();
    return not_saved;
  }
  *backup = saved.Path();
  // A backup by link is the very file (only its change time moved); a
  // copied one must have been made of the file as it still is.
  PathState after{};
  if (!StateOfAt(spot.dir, name, &after).ok() ||
      !(saved.linked ? FileStateOf(after) == before : after == entry)) {
    (void)TakeBackupBack(&saved, spot, before);
    given_up();
    return FileProblem(kErrFileIO, path,
                             "changed while it was backed up; it was not deleted");
  }
  if (Os().unlinkat(spot.dir, name, 0) != 0) {
    error = LastOsError();
    if (TakeBackupBack(&saved, spot, before)) backup->clear();
    given_up();
    return FileProblem(error.status(), path, error.reason());
  }
  (void)Os().fsync(spot.dir);
  if (id != 0) {
    ChangeDone done{id, true, AbsolutePath(*backup), {}, {}};
    (void)ReadFileStateAt(saved.folder.fd(), saved.name.c_str(), &done.backup_state);
    NoteChangesDone({done});
  }
  return {};
}

StrDesc BackupPath(StrDesc path) {
  const AreaMark mark = MarkArea();
  if (DescStatus(path) != kOk) return KeepResult(mark, path);
  const std::string file = Bytes(path);
  const std::size_t slash = file.rfind('/');
  // The name exactly as it is: a name with no stem or no extension (".profile",
  // "notes.") keeps every byte, so two files never share a backup.
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::string folder = BackupSourceFolder(file);
  if (folder.empty()) return KeepResult(mark, ErrorDesc(kErrFileNotFound));
  const std::string root = BackupsRoot();
  const StrDesc backups = ViewOf(root);
  const StrDesc date = FormatDate(DateToText(Today()), kDateShort);
  const StrDesc dated = FormatText(kBackupNameLimit, "Backup(%s)", {date});
  const StrDesc tree = ResolveRelativePath(ResolveRelativePath(backups, ViewOf(folder)), dated);
  return KeepResult(mark, JoinPath(tree, ViewOf(name)));
}

Problem BackupFile(StrDesc path, const FileState* shown, std::string* placed, bool* linked) {
  if (linked != nullptr) *linked = false;
  if (DescStatus(path) != kOk) return Problem{DescStatus(path), {}, {}};
  const std::string file = CPath(path);
  if (file.empty()) return FileProblem(kErrBadInputData, path, "names no file");
  FolderCache folders;
  FileSpot spot;
  OsError error;
  std::string folder;
  if (!OpenSpot(&folders, file, FolderId{}, &spot, &error, &folder)) {
    return FileProblem(error.status(), path, FolderReason(folder, error));
  }
  SavedBackup saved;
  Problem not_saved = SaveBackup(path, spot, shown, /*flush=*/true, &saved);
  if (!not_saved.ok()) return not_saved;
  if (placed != nullptr) *placed = saved.Path();
  if (linked != nullptr) *linked = saved.linked;
  return {};
}

namespace {

// The length of the longest prefix of text of at most limit bytes that
// ends at a character's end.
std::size_t CharacterPrefix(std::string_view text, std::size_t limit) {
  return Utf8PrefixBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), limit);
}

}  // namespace

std::string NumberedBackupName(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  constexpr std::size_t kNameMax = 255;
  const std::size_t room =
      kNameMax > number.size() + extension.size() ? kNameMax - number.size() - extension.size() : 0;
  std::string numbered(stem.substr(0, CharacterPrefix(stem, room)));
  numbered += number;
  numbered += extension;
  return numbered;
}
