#include "actions/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "actions/journal.h"
#include "platform/os/checked_calls.h"
#include "platform/os/errors.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_state.h"
#include "platform/os/new_file.h"
#include "platform/os/os_calls.h"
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

// Whether path itself (not what it names) is a symbolic link.
bool IsLink(const std::string& path) {
  EntryKind kind;
  return LookAt(path.c_str(), false, &kind).ok() && kind.link;
}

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
    char* real = realpath(folder.c_str(), nullptr);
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

// True when a folder below the backup tree's root is a symbolic link: a
// backup written through it would land outside the tree, over another file.
bool LinkInsideTree(const std::string& folder) {
  const std::string root = BackupsRoot();
  if (root.empty() || folder.compare(0, root.size(), root) != 0) return false;
  for (std::size_t at = folder.find('/', root.size()); at != std::string::npos;
       at = folder.find('/', at + 1)) {
    if (at > root.size() && IsLink(folder.substr(0, at))) return true;
  }
  return IsLink(folder);
}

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

StatusWord EnsureFolderPath(const std::string& path) {
  if (path.empty() || path == "/") return path.empty() ? kErrBadInputData : kOk;
  if (IsFolderPath(path)) return kOk;
  OsError error = MakeFolderFlushed(path);
  if (error.ok()) return kOk;
  if (error.missing() && !IsFolderPath(path)) {
    const std::string parent = FolderOf(path);
    if (!parent.empty()) {
      const StatusWord st = EnsureFolderPath(parent);
      if (st != kOk) return st;
      error = MakeFolderFlushed(path);
      if (error.ok()) return kOk;
    }
  }
  const char* reason = error.exists() ? "is a file, not a folder" : error.reason();
  const StatusWord status = error.exists() ? kErrFileNotFound : error.status();
  return RecordFileProblem(status, ViewOf(path), reason);
}

// Makes the dated folder of the backup path target of the file path. A
// link inside the tree is looked for before any folder is made through it,
// and once the folders are there.
StatusWord MakeBackupFolder(StrDesc path, const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string link =
      "cannot be backed up: " + folder + " holds a link inside the backup tree";
  const bool there = IsFolderPath(folder);
  if (!there && LinkInsideTree(folder)) {
    return RecordFileProblem(kErrBadInputData, path, link.c_str());
  }
  const StatusWord st = there ? kOk : EnsureFolderPath(folder);
  if (st == kOk) {
    if (!LinkInsideTree(folder)) return kOk;
    return RecordFileProblem(kErrBadInputData, path, link.c_str());
  }
  // The log names the folder that could not be made; the file leads.
  const StrDesc made = GetVariable(kGroupMessages, kItemDetailLog);
  const std::string why = "cannot be backed up: " + Bytes(made);
  return RecordFileProblem(st, path, why.c_str());
}

// A copy's problem as the DetailLog tells it, with a word on a temporary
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

// Records a copy's refusal or failure under the path the report blames.
StatusWord RecordCopyProblem(const CopyReport& report, StrDesc source, StrDesc destination) {
  return RecordFileProblem(report.status, report.source_on_error ? source : destination,
                           CopyReason(report).c_str());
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

// The backup names of one file on one day: the tree's name, then the numbered ones.
struct BackupNames {
  std::string folder, name;
};

bool NextBackupName(void* context, int n, std::string* path) {
  const auto* names = static_cast<const BackupNames*>(context);
  *path = names->folder + "/" + NumberedBackupName(names->name, n);
  return true;
}

// Copies the file into the backup tree at the first free name from target
// (its backup path) on: the dated folder first, whether the file is there
// or not. Never over an earlier backup.
StatusWord BackupFileAt(StrDesc path, const std::string& file, const std::string& target,
                        const FileState* shown, std::string* placed, bool flush = true,
                        bool* linked = nullptr) {
  if (linked != nullptr) *linked = false;
  if (const StatusWord st = MakeBackupFolder(path, target); st != kOk) return st;
  BackupNames names{FolderOf(target), target.substr(target.rfind('/') + 1)};
  std::string taken;
  // A second link to the file copies no bytes, and keeps them: the file is
  // only ever replaced by a rename or removed, never written in place. Where
  // a link cannot stand for a copy, a copy (a clone where the file system can).
  CopyReport report = LinkToFreeName(file.c_str(), &NextBackupName, &names, shown, flush, &taken);
  if (report.status == kOk) {
    if (linked != nullptr) *linked = true;
  } else if (report.problem == CopyProblem::kNotLinked) {
    report = CopyToFreeName(file.c_str(), &NextBackupName, &names, shown, &taken, flush);
  }
  if (report.status == kOk) {
    if (placed != nullptr) *placed = taken;
    return kOk;
  }
  if (report.problem == CopyProblem::kCancelled) {
    return RecordFileProblem(report.status, path, kCancelledBeforeBackup);
  }
  if (report.problem == CopyProblem::kFolderNotFlushed) {
    // Named, but not yet sure to survive a crash: no backup to rely on.
    const std::string why = "cannot be backed up: its folder " + FolderOf(taken) +
                            " could not be flushed to disk: " + OsError{report.error}.reason();
    return RecordFileProblem(report.status, path, why.c_str());
  }
  if (report.source_on_error) {
    const std::string why = report.problem == CopyProblem::kSourceNotAsShown
                                ? std::string(kChangedSinceCompared) + "; it was not backed up"
                                : CopyReason(report);
    return RecordFileProblem(report.status, path, why.c_str());
  }
  const std::string why =
      "cannot be backed up to " + (taken.empty() ? target : taken) + ": " + CopyReason(report);
  return RecordFileProblem(report.status, path, why.c_str());
}

// Whether the file under path is still what the caller was shown; when it
// is not (or cannot be told), the problem is in the DetailLog.
StatusWord StillAsShown(StrDesc path, const std::string& file, const FileState& shown) {
  FileState now{};
  if (const OsError error = ReadFileState(file.c_str(), &now); !error.ok()) {
    return RecordFileProblem(error.status(), path, error.reason());
  }
  if (now == shown) return kOk;
  return RecordFileProblem(kErrFileIO, path, kChangedSinceCompared);
}

}  // namespace

StatusWord EnsureBackupFolder(StrDesc path) {
  const AreaMark mark = MarkArea();
  const StrDesc target = BackupPath(path);
  const StatusWord st =
      target.ptr != nullptr ? MakeBackupFolder(path, Bytes(target)) : DescStatus(target);
  ReleaseArea(mark);
  return st;
}

StatusWord RecordFileProblem(StatusWord status, StrDesc path, const char* reason) {
  const AreaMark mark = MarkArea();
  const StrDesc parts[] = {path, Lit(": "), DescFromCString(reason)};
  const StrDesc text = ConcatParts(parts, 3);
  (void)AddDetail(status, text.ptr != nullptr ? text : path, false);
  ReleaseArea(mark);
  return status;
}

StatusWord EnsureFolder(StrDesc path) {
  if (DescStatus(path) != kOk) return DescStatus(path);
  const std::string c = CPath(path);
  if (c.empty()) return RecordFileProblem(kErrBadInputData, path, "names no folder");
  std::string trimmed = c;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return EnsureFolderPath(trimmed);
}

StatusWord CopyFileTo(StrDesc source, StrDesc destination) {
  if (DescStatus(source) != kOk) return DescStatus(source);
  if (DescStatus(destination) != kOk) return DescStatus(destination);
  const std::string from = CPath(source), to = CPath(destination);
  if (from.empty()) return RecordFileProblem(kErrBadInputData, source, "names no file");
  if (to.empty()) return RecordFileProblem(kErrBadInputData, destination, "names no file");
  const std::string folder = FolderOf(to);
  if (!folder.empty() && !IsFolderPath(folder)) {
    const StatusWord st = EnsureFolderPath(folder);
    if (st != kOk) return st;
  }
  const CopyReport report = CopyReplacing(from.c_str(), to.c_str());
  if (report.status == kOk) return kOk;
  return RecordCopyProblem(report, source, destination);
}

namespace {

// How many copies of a batch are written at once (one lane of this thread,
// and one more on a thread of its own).
std::atomic<int> g_copy_lanes{2};

// The copies of a batch in flight: what each needs between the phases.
struct InFlight {
  BatchedCopy* item = nullptr;
  std::string from, to;
  PathState before{};
  std::string backup_target;
  bool linked = false;
  PreparedCopy prepared;
  bool prepared_ok = false;
};

// Records an item's refusal or failure: its status, its "file: reason". A
// backup made by a link is the very file, which stays where it is: the
// second name goes, so that no name in the tree follows a live file.
void Fail(InFlight* f, StatusWord status, bool stale = false) {
  f->item->result.status = status;
  f->item->result.stale = stale;
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  f->item->detail.assign(log.ptr != nullptr ? log.ptr : "", log.ptr != nullptr ? log.len : 0);
  if (f->linked && !f->item->result.replaced && !f->item->result.backup.empty()) {
    if (RemoveOneFile(f->item->result.backup.c_str()).ok()) f->item->result.backup.clear();
    f->linked = false;
  }
}

bool Open(const InFlight& f) { return f.item->result.status == kOk; }

// The device a folder lies on (0 when it cannot be told).
std::uint64_t DeviceOf(const std::string& path) {
  std::uint64_t dev = 0, ino = 0;
  return IdentityOf(path.c_str(), &dev, &ino).ok() ? dev : 0;
}

// Flushes each file system the paths lie on once; the paths whose flush
// failed, with the error.
std::vector<std::pair<std::uint64_t, OsError>> FlushEach(const std::vector<std::string>& folders) {
  std::vector<std::pair<std::uint64_t, OsError>> failed;
  std::vector<std::uint64_t> done;
  for (const std::string& folder : folders) {
    const std::uint64_t dev = DeviceOf(folder);
    if (std::find(done.begin(), done.end(), dev) != done.end()) continue;
    done.push_back(dev);
    if (const OsError error = FlushFileSystem(folder.c_str()); !error.ok()) {
      failed.emplace_back(dev, error);
    }
  }
  return failed;
}

// Phase one of an item: every refusal found, the file about to be replaced
// saved (not yet flushed).
void CheckAndBackUp(InFlight* f) {
  BatchedCopy& item = *f->item;
  const StrDesc source = ViewOf(item.from), destination = ViewOf(item.to);
  f->from = CPath(source);
  f->to = CPath(destination);
  if (f->from.empty() || f->to.empty()) {
    Fail(f, RecordFileProblem(kErrBadInputData, f->from.empty() ? source : destination,
                              "names no file"));
    return;
  }
  // Everything that would refuse the copy is found before any backup is
  // made; so is a file that is no longer what the caller was shown.
  const CopyReport check = CheckCopy(f->from.c_str(), f->to.c_str());
  if (check.status != kOk) {
    Fail(f, RecordCopyProblem(check, source, destination));
    return;
  }
  for (const bool is_source : {true, false}) {
    if (!(is_source ? item.source_known : item.destination_known)) continue;
    const StatusWord st =
        StillAsShown(is_source ? source : destination, is_source ? f->from : f->to,
                     is_source ? item.source : item.destination);
    if (st != kOk) {
      Fail(f, st, st == kErrFileIO);
      return;
    }
  }
  // The file about to be replaced is saved whole first; without its backup
  // it is not touched. The copy goes in only if the destination is still as
  // it was when it was backed up (or still absent).
  if (const OsError error = StateOf(f->to.c_str(), &f->before); !error.ok()) {
    Fail(f, RecordFileProblem(error.status(), destination, error.reason()));
    return;
  }
  StatusWord has_backup_path = kOk;
  f->backup_target = BackupPathOf(destination, &has_backup_path);
  if (f->before.file) {
    if (f->backup_target.empty()) {
      Fail(f, RecordFileProblem(has_backup_path, destination, "has no backup path"));
      return;
    }
    const FileState backed_up = FileStateOf(f->before);
    if (const StatusWord st = BackupFileAt(destination, f->to, f->backup_target, &backed_up,
                                           &item.result.backup, /*flush=*/false, &f->linked);
        st != kOk) {
      Fail(f, st);
      return;
    }
    if (f->linked) {
      // The link moved the file's change time, nothing else: the state the
      // copy checks before it goes in is taken anew, the same file still.
      PathState now{};
      if (!StateOf(f->to.c_str(), &now).ok() || !(FileStateOf(now) == backed_up)) {
        Fail(f, RecordFileProblem(kErrFileIO, destination,
                                  "changed while it was backed up; it was not replaced"));
        return;
      }
      f->before = now;
    }
  } else if ((item.options & kDatedFolderAlways) != 0 && !f->backup_target.empty()) {
    // Nothing to lose (no file, or a link that names none): the day's folder
    // is made as for any backup, and the copy goes on whether it could be.
    (void)MakeBackupFolder(destination, f->backup_target);
  }
}

// An item the cancel came before: untouched, its link backup taken away.
void NotReached(InFlight* f) {
  f->item->not_reached = true;
  Fail(f, kErrUserCanceled);
  f->item->detail.clear();
}

// Phase two: the copy written beside its destination (not yet flushed).
void Prepare(InFlight* f) {
  if (WorkCancelled()) return NotReached(f);
  const CopyReport report =
      PrepareReplacing(f->from.c_str(), f->to.c_str(),
                       f->item->source_known ? &f->item->source : nullptr, false, &f->prepared);
  f->prepared_ok = report.status == kOk;
  if (!f->prepared_ok) {
    f->item->result.stale = report.problem == CopyProblem::kSourceNotAsShown;
    f->item->result.status =
        report.problem == CopyProblem::kCancelled
            ? RecordFileProblem(report.status, ViewOf(f->to), CopyProblemText(report))
            : RecordCopyProblem(report, ViewOf(f->item->from), ViewOf(f->item->to));
    Fail(f, f->item->result.status, f->item->result.stale);
  }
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
  // recorded by this thread afterwards (the detail log is this thread's).
  WorkMeter* meter = CurrentThreadMeter();
  std::vector<CopyReport> reports(open.size());
  std::thread lane([&] {
    WorkMeter* previous = SetThreadMeter(meter);
    for (std::size_t i = 1; i < open.size(); i += lanes) {
      InFlight* f = open[i];
      if (WorkCancelled()) {
        reports[i] = CopyReport{kErrUserCanceled, CopyProblem::kNone, 0, false, false, false};
        continue;
      }
      reports[i] =
          PrepareReplacing(f->from.c_str(), f->to.c_str(),
                           f->item->source_known ? &f->item->source : nullptr, false, &f->prepared);
    }
    SetThreadMeter(previous);
  });
  for (std::size_t i = 0; i < open.size(); i += lanes) Prepare(open[i]);
  lane.join();
  for (std::size_t i = 1; i < open.size(); i += lanes) {
    InFlight* f = open[i];
    const CopyReport& report = reports[i];
    f->prepared_ok = report.status == kOk;
    if (f->prepared_ok) continue;
    if (report.status == kErrUserCanceled && report.problem == CopyProblem::kNone) {
      NotReached(f);
      continue;
    }
    f->item->result.stale = report.problem == CopyProblem::kSourceNotAsShown;
    const StatusWord st =
        report.problem == CopyProblem::kCancelled
            ? RecordFileProblem(report.status, ViewOf(f->to), CopyProblemText(report))
            : RecordCopyProblem(report, ViewOf(f->item->from), ViewOf(f->item->to));
    Fail(f, st, f->item->result.stale);
  }
}

}  // namespace

int SetCopyLanes(int lanes) { return g_copy_lanes.exchange(std::clamp(lanes, 1, 2)); }

void CopyFilesWithBackups(std::vector<BatchedCopy>* items) {
  std::vector<InFlight> flights;
  flights.reserve(items->size());
  for (BatchedCopy& item : *items) {
    item.result = BackedUpCopy{kOk, false, false, {}};
    item.detail.clear();
    InFlight flight;
    flight.item = &item;
    flights.push_back(std::move(flight));
  }
  // 1. Every refusal found and every file about to be replaced saved; a
  // cancel leaves the items after it untouched (what is done is kept: the
  // copies already written still go in place, flushed first).
  for (InFlight& f : flights) {
    if (WorkCancelled()) {
      NotReached(&f);
      continue;
    }
    CheckAndBackUp(&f);
  }
  // 2. The backups on disk (one flush of their file system) before any
  // original is replaced.
  std::vector<std::string> backup_folders;
  for (const InFlight& f : flights) {
    if (Open(f) && !f.item->result.backup.empty()) {
      backup_folders.push_back(FolderOf(f.item->result.backup));
    }
  }
  for (const auto& [dev, error] : FlushEach(backup_folders)) {
    for (InFlight& f : flights) {
      if (!Open(f) || f.item->result.backup.empty() ||
          DeviceOf(FolderOf(f.item->result.backup)) != dev) {
        continue;
      }
      const std::string why = std::string(
                                  "cannot be backed up: the backup could not be flushed "
                                  "to disk: ") +
                              error.reason();
      Fail(&f, RecordFileProblem(error.status(), ViewOf(f.item->to), why.c_str()));
    }
  }
  // 3. Every copy written beside its destination; 4. all on disk (one
  // flush of each file system) before any takes its name.
  PrepareAll(&flights);
  std::vector<std::string> folders;
  for (const InFlight& f : flights) {
    if (Open(f)) folders.push_back(FolderOf(f.to));
  }
  for (const auto& [dev, error] : FlushEach(folders)) {
    for (InFlight& f : flights) {
      if (!Open(f) || DeviceOf(FolderOf(f.to)) != dev) continue;
      (void)DiscardPrepared(&f.prepared);
      f.prepared_ok = false;
      Fail(&f, RecordFileProblem(error.status(), ViewOf(f.item->to), error.reason()));
    }
  }
  // 5. Each copy put in place, only over what was backed up (or nothing);
  // 6. each folder's entries flushed once; the changes journaled together.
  JournalBatch journal;
  std::vector<std::string> placed_folders;
  for (InFlight& f : flights) {
    if (!Open(f)) continue;
    const CopyReport report = PlaceReplacing(&f.prepared, &f.before, /*flush_folder=*/false);
    f.item->result.replaced = report.replaced;
    if (report.replaced) {
      placed_folders.push_back(FolderOf(f.to));
      NoteFileChange(f.to, f.item->result.backup,
                     f.before.file ? FileChange::kReplaced : FileChange::kCreated);
    }
    if (report.status != kOk) {
      if (report.replaced) f.linked = false;  // in place: the backup keeps the old file
      Fail(&f, RecordCopyProblem(report, ViewOf(f.item->from), ViewOf(f.item->to)));
      f.item->result.replaced = report.replaced;
    }
  }
  std::sort(placed_folders.begin(), placed_folders.end());
  placed_folders.erase(std::unique(placed_folders.begin(), placed_folders.end()),
                       placed_folders.end());
  for (const std::string& folder : placed_folders) {
    if (const OsError error = SyncFolderEntries(folder.c_str()); !error.ok()) {
      // In place, but the folder's entry may not survive a power cut: said.
      for (InFlight& f : flights) {
        if (!f.item->result.replaced || FolderOf(f.to) != folder || !Open(f)) continue;
        const std::string why =
            std::string("was copied, but its folder could not be flushed to disk: ") +
            error.reason();
        Fail(&f, RecordFileProblem(error.status(), ViewOf(f.item->to), why.c_str()));
        f.item->result.replaced = true;
      }
    }
  }
}

BackedUpCopy CopyWithBackup(StrDesc source, StrDesc destination, std::uint8_t options,
                            const ShownPair* shown) {
  if (DescStatus(source) != kOk) return BackedUpCopy{DescStatus(source), false, false, {}};
  if (DescStatus(destination) != kOk) {
    return BackedUpCopy{DescStatus(destination), false, false, {}};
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
  CopyFilesWithBackups(&one);
  // The detail log holds this copy's own "file: reason".
  if (item.result.status != kOk) {
    (void)AddDetail(item.result.status, ViewOf(item.detail), false);
  }
  return item.result;
}

StatusWord DeleteWithBackup(const std::string& path, const FileState& shown, std::string* backup,
                            bool* gone, bool* stale) {
  *gone = false;
  *stale = false;
  backup->clear();
  EntryKind entry;
  if (const OsError error = LookAt(path.c_str(), false, &entry); !error.ok()) {
    return RecordFileProblem(error.status(), ViewOf(path), error.reason());
  }
  if (!entry.exists) {
    *gone = true;
    return kOk;
  }
  EntryKind target;
  if (!LookAt(path.c_str(), true, &target).ok() || !target.regular) {
    return RecordFileProblem(kErrBadInputData, ViewOf(path),
                             "is not a regular file; only files are deleted");
  }
  if (!target.owner_writable) {
    return RecordFileProblem(kErrPermissionDenied, ViewOf(path), "is read-only");
  }
  // Deleted only while it is the file shown, and the file that was backed up.
  FileState now{};
  if (const OsError error = ReadFileState(path.c_str(), &now); !error.ok()) {
    return RecordFileProblem(error.status(), ViewOf(path), error.reason());
  }
  if (!(now == shown)) {
    *stale = true;
    return RecordFileProblem(kErrFileIO, ViewOf(path), kChangedSinceCompared);
  }
  PathState before{};
  if (const OsError error = StateOf(path.c_str(), &before); !error.ok()) {
    return RecordFileProblem(error.status(), ViewOf(path), error.reason());
  }
  bool linked = false;
  if (const StatusWord st = BackupFile(ViewOf(path), &now, backup, &linked); st != kOk) return st;
  // A backup by link is the very file (only its change time moved); a
  // copied one must have been made of the file as it still is.
  PathState after{};
  if (!StateOf(path.c_str(), &after).ok() ||
      !(linked ? FileStateOf(after) == FileStateOf(before) : after == before)) {
    return RecordFileProblem(kErrFileIO, ViewOf(path),
                             "changed while it was backed up; it was not deleted");
  }
  if (const OsError error = RemoveOneFile(path.c_str()); !error.ok()) {
    return RecordFileProblem(error.status(), ViewOf(path), error.reason());
  }
  NoteFileChange(path, *backup, FileChange::kRemoved);
  return kOk;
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

StatusWord BackupFile(StrDesc path, const FileState* shown, std::string* placed, bool* linked) {
  if (DescStatus(path) != kOk) return DescStatus(path);
  const std::string file = CPath(path);
  if (file.empty()) return RecordFileProblem(kErrBadInputData, path, "names no file");
  StatusWord status = kOk;
  const std::string target = BackupPathOf(path, &status);
  if (target.empty()) return RecordFileProblem(status, path, "has no backup path");
  return BackupFileAt(path, file, target, shown, placed, /*flush=*/true, linked);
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
