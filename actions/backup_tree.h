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
  std::string backup;     // its path in the tree (exact bytes)
  std::string original;   // where the file was: the journal's, else read off the tree
  std::int64_t time = 0;  // when it was made: the journal's action time, else its change time
  std::int64_t day = -1;  // the dated folder's day (days since 1970-01-01), -1 when unreadable
  std::uint64_t size = 0;
  std::string action;  // the action that made it ("" when the journal does not know it)
};

// Every backup under root, newest first (journal may be null or closed).
// Folders that cannot be read are skipped; the first such error goes to
// *error when given.
[[nodiscard]] std::vector<BackupEntry> ListBackups(const std::string& root, Journal* journal,
                                                   OsError* error = nullptr);

// The backups whose day lies more than days before today (local time).
[[nodiscard]] std::vector<BackupEntry> BackupsOlderThan(const std::vector<BackupEntry>& backups,
                                                        int days);

// Removes the backups (and their folders once empty, up to root): the files
// and bytes removed; "path: reason" of each that could not be, in *problems.
struct BackupCount {
  std::uint64_t files = 0, bytes = 0;
};
BackupCount RemoveBackups(const std::vector<BackupEntry>& backups, const std::string& root,
                          std::vector<std::string>* problems);

// The name a numbered backup stands for: "a (2).txt" gives "a.txt".
[[nodiscard]] std::string OriginalName(const std::string& backup_name);
