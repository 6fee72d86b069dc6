// A new file written beside its destination and put in place only when it
// is whole: the one way this program writes a file that replaces another
// or takes a new name (a copy, a backup, a runtime file written whole), so
// that no failure and no kill at any moment can lose or mix a file.
//
// Where the file system allows it the new file has no name at all until it
// is whole (O_TMPFILE): it takes a new name directly by a link, which fails
// on a name in use, and takes an existing one's place through a temporary
// name just before the rename. Elsewhere it is a hidden file of this
// program's pattern (".NAME.vantoro-TAG.tmp") from the start. While it is
// written it holds a lock, so that a sweep of leftovers never takes it.
// Every call goes through the OsCalls table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/file_state.h"

// Every step names the file inside its folder's descriptor (dir): a folder
// swapped meanwhile cannot send the file elsewhere.
struct NewFile {
  int fd = -1;
  int dir = -1;              // the destination's folder, open
  bool owns_dir = false;     // opened by BeginNewFile (closed with the file)
  std::string folder, name;  // the destination's folder (for messages) and name in it
  std::string path;          // the new file's name in dir now; empty while it has none
  bool unnamed = false;      // made with O_TMPFILE
};

// How putting a new file in place went.
struct Placed {
  OsError error;           // a call that failed
  bool taken = false;      // the name held something (or came to meanwhile): nothing replaced
  bool placed = false;     // the new file is in place under the destination's name
  bool temp_left = false;  // it is in place, but its temporary name could not be removed
};

// Makes the new file beside destination, with mode (the umask applies);
// the destination's folder is opened here, once.
[[nodiscard]] OsError BeginNewFile(const std::string& destination, mode_t mode, NewFile* file);
// The same for the name inside the open folder dir (the caller's: it stays
// open as long as the file); folder is what messages call dir.
[[nodiscard]] OsError BeginNewFileAt(int dir, const std::string& folder, std::string_view name,
                                     mode_t mode, NewFile* file);

// Writes all n bytes to it.
[[nodiscard]] OsError WriteNewFile(NewFile* file, const char* bytes, std::size_t n);

// Flushes it to disk; a named one is closed too, so that a failure to write
// it back (a network file system reports it only there) is seen before it
// takes its name. An unnamed one stays open: it is named through its
// descriptor.
// With flush false it is not flushed: the caller flushes a whole batch
// (FlushFileSystem) before any of it takes a name.
[[nodiscard]] OsError FinishNewFile(NewFile* file, bool flush = true);

// Puts the finished file in place under name (in the file's folder; a
// path's last component is taken) where nothing stands: taken (and nothing
// replaced) when something does, or comes meanwhile.
[[nodiscard]] Placed PlaceNewFile(NewFile* file, const std::string& name);

// Puts the finished file over name (as above); when expected is given,
// only while what stands there is still in that state (taken otherwise).
[[nodiscard]] Placed PlaceNewFileOver(NewFile* file, const std::string& name,
                                      const PathState* expected);

// Gives the new file up: its name, if it has one, removed, its descriptor
// closed. True when a name could not be removed (it is left behind).
bool DiscardNewFile(NewFile* file);

// Closes a placed file's descriptor (its bytes were flushed: a late close
// error loses nothing) and flushes its folder's entries to disk (through
// the folder's descriptor). With flush_folder false the folder is left to
// the caller's flush.
[[nodiscard]] OsError SettleNewFile(NewFile* file, bool flush_folder = true);

// Flushes a folder's entries to disk.
[[nodiscard]] OsError SyncFolderEntries(const char* folder);
// Flushes the whole file system the open descriptor lies on (its files'
// bytes and every folder's entries): one flush for a batch of files.
[[nodiscard]] OsError FlushFileSystemOf(int fd);

// True when name is a new file's temporary name of this program's pattern.
[[nodiscard]] bool IsCopyTempName(std::string_view name);

// The sweep of the leftovers a killed copy left: platform/os/own_leftovers.h.
