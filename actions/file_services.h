// General file services of the file actions: making a folder chain, the
// fail-safe copy of one file to a full path, and the backup of a file into
// the dated backup tree. A failure is returned as a Problem (its status,
// file and reason); none is written to the detail log. None leaves anything
// on the string area.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "actions/problem.h"
#include "platform/os/file_state.h"
#include "platform/os/folder_handle.h"
#include "runtime/memory/str_desc.h"

// Creates the folder and any missing parents, each flushed into its parent
// folder. No problem when it exists or was made; kErrBadInputData for an
// empty path; else the failure (kErrPermissionDenied, kErrFileNotFound for a
// part that is a file, kFailure any other).
[[nodiscard]] Problem EnsureFolder(StrDesc path);

// Copies the regular file source to the full path destination, replacing a
// file there, fail-safe (the destination holds its old bytes or the whole
// copy); the destination's folder is made first when missing. No problem, or
// the copy's (an ErrorDescriptor argument's own status).
[[nodiscard]] Problem CopyFileTo(StrDesc source, StrDesc destination);

// The backup tree's path for a file backed up today: the backups folder
// (application folder 6, against the start folder), the file's folder
// without its leading "/", "Backup(MM-DD-YY)" and the file's name. One new
// string.
[[nodiscard]] StrDesc BackupPath(StrDesc path);

// The backup tree's root folder ("" when it has none): the start folder's
// "Backups" unless the settings name another.
[[nodiscard]] std::string BackupsRoot();

// Makes today's dated folder of the file's backups: no problem, or the failure.
[[nodiscard]] Problem EnsureBackupFolder(StrDesc path);

// The name of the n-th backup of a file of that name on one day: the name
// itself for the first, then "name (2).ext", "name (3).ext"... (the number
// before the last dot; a name without one, or whose only dot leads it,
// takes the number at its end), its stem cut at a character's end where
// the whole would pass the 255 bytes a name may have.
[[nodiscard]] std::string NumberedBackupName(std::string_view name, int n);

// Copies the file into the backup tree, never over anything: the first
// backup of a day takes the tree's name (BackupPath), later ones the first
// free numbered name (NumberedBackupName), taken exclusively, so that two
// backups, from this process or another, never share one. The dated folder
// is made first, whether the file exists or not. When shown is given, only
// that very file is backed up. No problem once the backup is whole on disk,
// with its path in *placed (when given); else the failure (kErrFileNotFound
// when the file is not there).
// *linked, when given, tells whether the backup is a second link to the
// file (see CopyFilesWithBackups) rather than a copy.
[[nodiscard]] Problem BackupFile(StrDesc path, const FileState* shown = nullptr,
                                 std::string* placed = nullptr, bool* linked = nullptr);

// The outcome of a copy with its backup.
struct BackedUpCopy {
  Problem problem;           // why the copy was refused or failed (none: it was made)
  bool replaced = false;     // the destination holds the copy (also when only a final
                             // flush failed: problem tells)
  bool stale = false;        // a file was not what the caller was shown: nothing was done
  std::string backup;        // where the replaced file was saved ("" when nothing was)
  bool folder_gone = false;  // a folder of the copy is not there, or not the one listed:
                             // nothing was done
  [[nodiscard]] StatusWord status() const { return problem.status; }
};

// CopyWithBackup's options.
inline constexpr std::uint8_t kDatedFolderAlways = 0x01;  // make today's backup folder even
                                                          // when there is nothing to back up

// What the caller was shown of the two files of a copy (either may be
// unknown: null): it acts only while each known one is still that (a file
// shown absent must still be absent).
struct ShownPair {
  const FileState* source;
  const FileState* destination;
  // The folders as they were listed (unknown: any folder under the path).
  FolderId source_folder{}, destination_folder{};
};

// Copies the regular file source over the full path destination (in an
// existing folder) so that nothing is lost: every refusal of CheckCopy is
// found before anything is written; with shown, a source or destination
// that is no longer what the caller was shown is left alone ("changed since
// it was compared", stale); a file standing at destination is backed up
// whole first (and a failed backup stops the copy); the copy goes in only
// while the destination is as it was backed up, or still absent.
[[nodiscard]] BackedUpCopy CopyWithBackup(StrDesc source, StrDesc destination,
                                          std::uint8_t options = 0,
                                          const ShownPair* shown = nullptr);

// One copy of a batch: what goes where, what the caller was shown of the
// two files (each may be unknown), and how it went.
struct BatchedCopy {
  std::string from, to;  // exact paths
  std::uint8_t options = 0;
  bool source_known = false, destination_known = false;
  FileState source, destination;
  // The folders the caller listed (unknown: whatever folder the path names
  // when the batch opens it); a folder that is another one by then is
  // left alone.
  FolderId from_folder, to_folder;
  BackedUpCopy result;
  bool not_reached = false;  // a cancel came before anything of it was done
};

// Copies each item as CopyWithBackup does, every guarantee kept, with as few
// flushes as they need: every refusal found and every file about to be
// replaced saved; the backups flushed together (one flush of their file
// system) before any original is replaced; every copy written beside its
// destination (a few at once) and flushed together before any takes its
// name; then each put in place, the changes journaled together, and each
// folder flushed once. One item that fails or is refused does not stop the
// others. A cancel stops the batch: a copy cut short is as it was, the items
// after it are not reached (untouched), those written before it go in place.
void CopyFilesWithBackups(std::vector<BatchedCopy>* items);

// How many copies of a batch are written at once: 1 or 2 (the default; the
// benchmark compares the two). Returns the number it replaces.
int SetCopyLanes(int lanes);

// The reason a file action gives for a file whose backup a cancel stopped
// (the file itself is untouched, and no part of the backup is left).
inline constexpr const char* kCancelledBeforeBackup =
    "is as it was: the work was cancelled before its backup was whole";

// Deletes the file at path after its backup (a regular file its owner may
// write, never a folder), only while it is still the file shown and the one
// that was backed up; the removal is journaled (NoteFileChange). No problem
// with the backup's path in *backup, or with *gone when nothing stands there
// any more; else the refusal, with *stale when the file is not the one shown.
// With folder_id, only while the file's folder is still that folder
// (*folder_gone, when given, tells a folder gone or replaced).
[[nodiscard]] Problem DeleteWithBackup(const std::string& path, const FileState& shown,
                                       std::string* backup, bool* gone, bool* stale,
                                       const FolderId* folder_id = nullptr,
                                       bool* folder_gone = nullptr);

// The reason a file action gives for a file that is not what its row showed.
inline constexpr const char* kChangedSinceCompared = "changed since it was compared";

