#include "actions/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actions/journal.h"
#include "platform/os/checked_calls.h"
#include "platform/os/errors.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_state.h"
#include "platform/os/os_calls.h"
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
                        const FileState* shown, std::string* placed) {
  if (const StatusWord st = MakeBackupFolder(path, target); st != kOk) return st;
  BackupNames names{FolderOf(target), target.substr(target.rfind('/') + 1)};
  std::string taken;
  const CopyReport report = CopyToFreeName(file.c_str(), &NextBackupName, &names, shown, &taken);
  if (report.status == kOk) {
    if (placed != nullptr) *placed = taken;
    return kOk;
  }
  if (report.problem == CopyProblem::kCancelled) {
    return RecordFileProblem(report.status, path, kCancelledBeforeBackup);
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

BackedUpCopy CopyWithBackup(StrDesc source, StrDesc destination, std::uint8_t options,
                            const ShownPair* shown) {
  const auto refused = [](StatusWord status) { return BackedUpCopy{status, false, false, {}}; };
  if (DescStatus(source) != kOk) return refused(DescStatus(source));
  if (DescStatus(destination) != kOk) return refused(DescStatus(destination));
  const std::string from = CPath(source), to = CPath(destination);
  if (from.empty() || to.empty()) {
    return refused(
        RecordFileProblem(kErrBadInputData, from.empty() ? source : destination, "names no file"));
  }
  // Everything that would refuse the copy is found before any backup is
  // made; so is a file that is no longer what the caller was shown.
  const CopyReport check = CheckCopy(from.c_str(), to.c_str());
  if (check.status != kOk) return refused(RecordCopyProblem(check, source, destination));
  if (shown != nullptr) {
    for (const bool is_source : {true, false}) {
      const FileState* expected = is_source ? shown->source : shown->destination;
      if (expected == nullptr) continue;
      const StatusWord st =
          StillAsShown(is_source ? source : destination, is_source ? from : to, *expected);
      if (st != kOk) {
        BackedUpCopy stale = refused(st);
        stale.stale = st == kErrFileIO;
        return stale;
      }
    }
  }
  // The file about to be replaced is saved whole first; without its backup
  // it is not touched. The copy goes in only if the destination is still as
  // it was when it was backed up (or still absent).
  PathState before{};
  if (const OsError error = StateOf(to.c_str(), &before); !error.ok()) {
    return refused(RecordFileProblem(error.status(), destination, error.reason()));
  }
  StatusWord has_backup_path = kOk;
  const std::string backup = BackupPathOf(destination, &has_backup_path);
  BackedUpCopy result{kOk, false, false, {}};
  if (before.file) {
    if (backup.empty()) {
      return refused(RecordFileProblem(has_backup_path, destination, "has no backup path"));
    }
    const FileState backed_up = FileStateOf(before);
    if (const StatusWord st = BackupFileAt(destination, to, backup, &backed_up, &result.backup);
        st != kOk) {
      return refused(st);
    }
  } else if ((options & kDatedFolderAlways) != 0 && !backup.empty()) {
    // Nothing to lose (no file, or a link that names none): the day's folder
    // is made as for any backup, and the copy goes on whether it could be.
    (void)MakeBackupFolder(destination, backup);
  }
  const CopyReport report =
      CopyReplacing(from.c_str(), to.c_str(), &before, shown != nullptr ? shown->source : nullptr);
  result.replaced = report.replaced;
  if (report.replaced) {
    NoteFileChange(to, result.backup, before.file ? FileChange::kReplaced : FileChange::kCreated);
  }
  if (report.status == kOk) return result;
  result.stale = report.problem == CopyProblem::kSourceNotAsShown;
  result.status = RecordCopyProblem(report, source, destination);
  return result;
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
  if (const StatusWord st = BackupFile(ViewOf(path), &now, backup); st != kOk) return st;
  PathState after{};
  if (!StateOf(path.c_str(), &after).ok() || !(after == before)) {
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

StatusWord BackupFile(StrDesc path, const FileState* shown, std::string* placed) {
  if (DescStatus(path) != kOk) return DescStatus(path);
  const std::string file = CPath(path);
  if (file.empty()) return RecordFileProblem(kErrBadInputData, path, "names no file");
  StatusWord status = kOk;
  const std::string target = BackupPathOf(path, &status);
  if (target.empty()) return RecordFileProblem(status, path, "has no backup path");
  return BackupFileAt(path, file, target, shown, placed);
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
