/*
 * Finds every backup file under a root, reads where each came from and when it was made, and
 * decides which ones a keep policy drops, then removes them. ListBackups walks the tree through
 * WalkFolder, which recurses through ordinary folders and gathers the direct files of each dated
 * folder into the vector shared through Walk. Journal records, when available, then override the
 * derived path and time, and the list is sorted newest first. BackupsBeyond relies on that order
 * so that a size budget drops the oldest backups. RemoveBackups deletes the chosen files and
 * prunes the folders they leave empty.
 */
#include "actions/backup_tree.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "compare/sub_folders.h"
#include "platform/os/checked_calls.h"
#include "platform/os/dir_entries.h"
#include "platform/os/os_calls.h"

namespace {

// The day of "Backup(MM-DD-YY)", or -1.
std::int64_t DatedFolderDay(const std::string& name) {
  int month = 0, day = 0, year = 0;
  char tail = 0;
  // sscanf returns 4 only when it reads three numbers and one more character; that character must
  // be ')' and the name exactly 16 characters, so "Backup(3-4-25)" with 14 characters is refused.
  if (std::sscanf(name.c_str(), "Backup(%2d-%2d-%2d%c", &month, &day, &year, &tail) != 4 ||
      tail != ')' || name.size() != 16 || month < 1 || month > 12 || day < 1 || day > 31) {
    return -1;
  }
  // Days from civil (the proleptic Gregorian calendar), years 2000 to 2099.
  const int y = 2000 + year - (month <= 2 ? 1 : 0);
  // Example: month 3, day 1, year 0 gives y 2000, era 5, yoe 0, doy 0, doe 0, so 5*146097-719468 =
  // 11017, which is 2000-03-01 (10957 for Jan 1, plus 31 and 29).
  const int era = y / 400;
  const int yoe = y - era * 400;
  // Months are shifted so that March is 0 and February comes last, which puts a leap day at the
  // end of the counted year.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// The last second of a day (days since 1970-01-01) in local time.
std::int64_t EndOfDay(std::int64_t day) {
  struct tm next {};
  next.tm_year = 70;
  // With month 0 of 1970, tm_mday day+2 is the start of the next day; for example, day 0 gives
  // January 2 at local midnight, and subtracting one second gives January 1 at 23:59:59.
  next.tm_mday = static_cast<int>(day + 2);  // the day after, normalised by mktime
  next.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&next)) - 1;
}

// The state the recursion shares: where entries are appended and the slot that holds the first
// read error.
struct Walk {
  std::vector<BackupEntry>* found;
  OsError* error;
};

std::vector<std::string> NamesIn(const std::string& folder, OsError* error) {
  std::vector<std::string> names;
  const OsError read = ReadFolderNames(
      folder.c_str(),
      [](const char* name, int, void* context) {
        const std::string n = name;
        if (n != "." && n != "..") static_cast<std::vector<std::string>*>(context)->push_back(n);
        return true;
      },
      &names);
  // The error is only set while it is still ok, so the first failure is the one kept.
  if (!read.ok() && error != nullptr && error->ok()) *error = read;
  return names;
}

// Walks folder (relative path rel below the root) for dated folders.
void WalkFolder(const std::string& folder, const std::string& rel, Walk* walk) {
  for (const std::string& name : NamesIn(folder, walk->error)) {
    const std::string path = SubFolderPath(folder, name);
    EntryKind kind;
    // Entries that cannot be examined, no longer exist, or are links are skipped, so the walk
    // never follows a link out of the tree.
    if (!LookAt(path.c_str(), false, &kind).ok() || !kind.exists || kind.link) continue;
    if (!kind.folder) continue;
    const std::int64_t day = DatedFolderDay(name);
    // A folder without a dated name stands for a folder of the original tree and is walked deeper;
    // a dated folder is not descended into, and only its own files count.
    if (day < 0) {
      WalkFolder(path, rel + "/" + name, walk);
      continue;
    }
    for (const std::string& file : NamesIn(path, walk->error)) {
      const std::string backup = SubFolderPath(path, file);
      PathState state{};
      if (!StateOf(backup.c_str(), &state).ok() || !state.file) continue;
      BackupEntry entry;
      entry.backup = backup;
      // Example: under rel "/docs", the file "a (2).txt" gives "/docs/a.txt"; at the top, rel is
      // empty and the result is "/a.txt".
      entry.original = (rel.empty() ? std::string("/") : rel + "/") + OriginalName(file);
      // A backup is made on its dated folder's day: a later change time
      // (the file moved or copied into the tree since) says nothing of when.
      entry.time = std::min<std::int64_t>(state.ctime_sec, EndOfDay(day));
      entry.day = day;
      entry.size = state.size;
      walk->found->push_back(std::move(entry));
    }
  }
}

}  // namespace

std::string OriginalName(const std::string& backup_name) {
  const std::size_t dot = backup_name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? backup_name.substr(0, dot) : backup_name;
  const std::string extension = has_extension ? backup_name.substr(dot) : std::string();
  const std::size_t open = stem.rfind(" (");
  // The rfind check comes first, so back() is never called on an empty stem.
  if (open == std::string::npos || stem.back() != ')') return backup_name;
  const std::string number = stem.substr(open + 2, stem.size() - open - 3);
  if (number.empty() || !std::all_of(number.begin(), number.end(), ::isdigit) || number[0] == '0' ||
      std::stoll(number.substr(0, 9)) < 2) {
    return backup_name;
  }
  // The number may also have been put at the end of a name with no extension.
  return stem.substr(0, open) + extension;
}

std::vector<BackupEntry> ListBackups(const std::string& root, Journal* journal, OsError* error) {
  std::vector<BackupEntry> found;
  // An empty root gives an empty list and leaves *error untouched.
  if (root.empty()) return found;
  Walk walk{&found, error};
  WalkFolder(AbsolutePath(root), "", &walk);
  if (journal != nullptr && journal->IsOpen()) {
    std::map<std::string, Journal::BackupOrigin> known;
    for (Journal::BackupOrigin& origin : journal->Backups()) {
      // When the journal lists the same backup more than once, its later record wins.
      known[origin.backup] = std::move(origin);
    }
    for (BackupEntry& entry : found) {
      const auto it = known.find(entry.backup);
      if (it == known.end()) continue;
      // The journal's path and time replace those read off the tree, while day still comes from
      // the folder name.
      entry.original = it->second.path;
      entry.time = it->second.time;
      entry.action = it->second.what;
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const BackupEntry& a, const BackupEntry& b) {
    // Equal times fall back to the backup path in descending order, so the order does not depend
    // on the walk.
    return a.time != b.time ? a.time > b.time : a.backup > b.backup;
  });
  return found;
}

std::vector<BackupEntry> BackupsOlderThan(const std::vector<BackupEntry>& backups, int days) {
  BackupKeep keep;
  keep.by_age = true;
  keep.days = days;
  return BackupsBeyondNow(backups, keep).too_old;
}

BackupsNotKept BackupsBeyondNow(const std::vector<BackupEntry>& backups, const BackupKeep& keep) {
  return BackupsBeyond(backups, keep, Os().time(nullptr));
}

BackupsNotKept BackupsBeyond(const std::vector<BackupEntry>& backups, const BackupKeep& keep,
                             std::int64_t now) {
  BackupsNotKept out;
  // Negative days count as 0; for example, 7 days gives now minus 604800.
  const std::int64_t oldest = now - static_cast<std::int64_t>(std::max(keep.days, 0)) * 86400;
  std::uint64_t kept = 0;
  bool full = false;  // once one is beyond the bytes kept, every older one is too
  for (const BackupEntry& entry : backups) {
    if (keep.by_age && entry.time < oldest) {
      out.too_old.push_back(entry);
    } else if (keep.by_size && (full || entry.size > keep.bytes - kept)) {
      full = true;
      out.beyond_size.push_back(entry);
    } else {
      kept += entry.size;
    }
  }
  return out;
}

BackupCount CountOf(const std::vector<BackupEntry>& backups) {
  BackupCount count;
  for (const BackupEntry& entry : backups) {
    ++count.files;
    count.bytes += entry.size;
  }
  return count;
}

BackupCount RemoveBackups(const std::vector<BackupEntry>& backups, const std::string& root,
                          std::vector<std::string>* problems) {
  BackupCount removed;
  const std::string top = AbsolutePath(root);
  for (const BackupEntry& entry : backups) {
    // A file that cannot be removed is reported, and its folders are left alone.
    if (const OsError error = RemoveOneFile(entry.backup.c_str()); !error.ok()) {
      problems->push_back(entry.backup + ": " + error.reason());
      continue;
    }
    ++removed.files;
    removed.bytes += entry.size;
    // The folders left empty go too, up to the root (never the root itself).
    for (std::string folder = ParentFolder(entry.backup);
         folder.size() > top.size() && folder.compare(0, top.size(), top) == 0;
         folder = ParentFolder(folder)) {
      // The climb stops at the first folder that will not go, since its parents still hold it.
      if (!RemoveEmptyFolder(folder.c_str()).ok()) break;
    }
  }
  return removed;
}
