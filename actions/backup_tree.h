// The backup tree as a list: every file saved under the tree's root,
// Backups/<the file's folder>/Backup(MM-DD-YY)/<name> (later ones of a day
// "<stem> (2).<ext>"...), with where it came from, when it was made, its
// size and the action that made it (from the journal, when it knows the
// backup); and the removal of the backups older than a number of days.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actions/journal.h"

struct BackupEntry {
  std::string backup;    // its path in the tree (exact bytes)
  std::string original;  // where the file was: the journal's, else read off the tree
  // When it was made: the journal's action time, else its change time, but
  // no later than the end of its dated folder's day (local time).
  std::int64_t time = 0;
  std::int64_t day = -1;  // the dated folder's day (days since 1970-01-01), -1 when unreadable
  std::uint64_t size = 0;
  std::string action;  // the action that made it ("" when the journal does not know it)
};

// Every backup under root, newest first (journal may be null or closed).
// Folders that cannot be read are skipped; the first such error goes to
// *error when given.
[[nodiscard]] std::vector<BackupEntry> ListBackups(const std::string& root, Journal* journal,
                                                   OsError* error = nullptr);

// The backups made more than days 24-hour days before now (the system clock).
[[nodiscard]] std::vector<BackupEntry> BackupsOlderThan(const std::vector<BackupEntry>& backups,
                                                        int days);

// What the tree keeps: the backups of the last days (24-hour days before
// now) and, of those, the newest up to bytes in all; each part off unless on.
struct BackupKeep {
  bool by_age = false;
  int days = 0;
  bool by_size = false;
  std::uint64_t bytes = 0;
};
// The backups a keep policy does not keep (backups newest first, as
// ListBackups gives them): those too old, then the oldest of the rest
// beyond the bytes kept.
struct BackupsNotKept {
  std::vector<BackupEntry> too_old, beyond_size;
};
[[nodiscard]] BackupsNotKept BackupsBeyond(const std::vector<BackupEntry>& backups,
                                           const BackupKeep& keep, std::int64_t now);
// The same, now by the system clock.
[[nodiscard]] BackupsNotKept BackupsBeyondNow(const std::vector<BackupEntry>& backups,
                                              const BackupKeep& keep);

// Removes the backups (and their folders once empty, up to root): the files
// and bytes removed; "path: reason" of each that could not be, in *problems.
struct BackupCount {
  std::uint64_t files = 0, bytes = 0;
};
BackupCount RemoveBackups(const std::vector<BackupEntry>& backups, const std::string& root,
                          std::vector<std::string>* problems);

// The files and bytes of the backups.
[[nodiscard]] BackupCount CountOf(const std::vector<BackupEntry>& backups);

// The name a numbered backup stands for: "a (2).txt" gives "a.txt".
[[nodiscard]] std::string OriginalName(const std::string& backup_name);
