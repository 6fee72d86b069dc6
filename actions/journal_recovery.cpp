#include "actions/journal_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>

#include "actions/file_services.h"
#include "actions/journal.h"
#include "platform/os/folder_handle.h"
#include "platform/os/os_calls.h"

namespace {

// Candidate names of a file's backups in one day's folder: past this many
// missing names in a row, none further is looked at.
constexpr int kMissingNamesInARow = 16;

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool SameIdentity(const FileState& a, const FileState& b) {
  return a.present && b.present && a.dev == b.dev && a.ino == b.ino;
}

// What the copy made carries: the source's size and modification instant.
bool CarriesSource(const FileState& now, const FileState& source) {
  return now.present && source.present && now.size == source.size &&
         now.mtime_sec == source.mtime_sec && now.mtime_nsec == source.mtime_nsec;
}

// The backups of the file in its backup folder that are the file of
// identity `of` (by name, in *names).
void FindBackupsOf(const Folder& folder, const std::string& tree_name, const FileState& of,
                   std::vector<std::string>* names) {
  int missing = 0;
  for (int n = 1; missing < kMissingNamesInARow; ++n) {
    const std::string name = NumberedBackupName(tree_name, n);
    struct statx stx {};
    if (Os().statx(folder.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &stx) !=
        0) {
      ++missing;
      continue;
    }
    missing = 0;
    if (S_ISREG(stx.stx_mode) && stx.stx_ino == of.ino &&
        makedev(stx.stx_dev_major, stx.stx_dev_minor) == of.dev) {
      names->push_back(name);
    }
  }
}

// Settles one planned change by what the disk shows; false when it cannot
// be told now (its folders are not there, or not the ones it worked in).
bool Settle(const JournalFile& file, ChangeDone* done, std::string* note) {
  Folder folder;
  if (!OpenFolder(FolderPart(file.path), &folder).ok()) return false;
  if (file.folder_id.known() && !(folder.id() == file.folder_id)) return false;
  FileState now{};
  if (!ReadFileStateAt(folder.fd(), NamePart(file.path).c_str(), &now).ok()) return false;
  Folder backups;
  const bool has_backups = !file.backup_folder.empty();
  if (has_backups) {
    if (!OpenFolder(file.backup_folder, &backups).ok()) return false;
    if (file.backup_folder_id.known() && !(backups.id() == file.backup_folder_id)) return false;
  }
  done->id = file.seq;
  const bool still_before = SameIdentity(now, file.before);
  bool made = false;
  switch (file.change) {
    case FileChange::kReplaced:
      made = !still_before && CarriesSource(now, file.source);
      break;
    case FileChange::kCreated:
      made = CarriesSource(now, file.source);
      break;
    case FileChange::kRemoved:
      made = !now.present;
      break;
  }
  std::vector<std::string> saved;
  if (has_backups && file.before.present) FindBackupsOf(backups, file.backup_name, file.before, &saved);
  if (still_before) {
    // The file was never replaced or removed: a backup that is a second
    // link to it would follow every later write to it. It goes.
    for (const std::string& name : saved) (void)Os().unlinkat(backups.fd(), name.c_str(), 0);
    if (!saved.empty()) (void)Os().fsync(backups.fd());
    done->done = false;
    *note = file.path + ": was not changed; its unfinished backup was taken away";
    return true;
  }
  done->done = made;
  if (made) {
    done->after = file.change == FileChange::kRemoved ? FileState{} : now;
    if (!saved.empty()) {
      done->backup = backups.PathOf(saved.front());
      (void)ReadFileStateAt(backups.fd(), saved.front().c_str(), &done->backup_state);
    }
    *note = file.path + ": was changed before the action was cut short";
  } else {
    *note = file.path + ": was not changed by the action";
  }
  return true;
}

}  // namespace

bool RecoverInterrupted(Journal* journal, std::vector<std::string>* notes) {
  std::vector<std::pair<std::int64_t, JournalFile>> found;
  if (!journal->Unsettled(&found)) return false;
  std::map<std::int64_t, bool> all_settled;
  std::vector<ChangeDone> outcomes;
  for (const auto& [action, file] : found) {
    bool& settled = all_settled.try_emplace(action, true).first->second;
    if (file.seq == 0) continue;  // an action with nothing planned left
    ChangeDone done;
    std::string note;
    if (Settle(file, &done, &note)) {
      outcomes.push_back(std::move(done));
      notes->push_back(std::move(note));
    } else {
      settled = false;
    }
  }
  if (!journal->Settle(outcomes)) return false;
  for (const auto& [action, settled] : all_settled) {
    if (settled && !journal->MarkInterrupted(action)) return false;
  }
  return true;
}
