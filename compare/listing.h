// Folder listing: a folder's own entries (no sub-folders' contents), sorted
// in ascending byte order with names compared as if blank-padded to the same
// width, and kept when their attributes share a bit with a mask. A listing
// holds every such entry however many there are; as the runtime's text (a
// name list: names separated by NUL, none after the last) it must fit in
// one runtime string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os/dir_entries.h"
#include "platform/os/file_state.h"
#include "runtime/memory/str_desc.h"

// Why a listing came out as it did.
enum class ListOutcome : std::uint8_t {
  kListed,       // the folder was read (the list may still be empty: nothing kept)
  kNoFolder,     // no such folder, or nothing in it: silent
  kUnreadable,   // the folder is there but cannot be read or searched whole
  kTooLarge,     // the kept names do not fit in one runtime string (ListFolder only)
  kOutOfMemory,  // the memory to hold the listing could not be had
  kCancelled,    // the work was cancelled while the folder was read: nothing is kept
};

// What a listing read of one entry: all that the rows of the same pass need.
struct SnapshotEntry {
  std::uint32_t attributes;  // the entry's, with kAttrLink for a symbolic link
  std::uint32_t modified_nsec;
  std::int64_t modified;  // seconds since 1970-01-01 00:00 UTC
  std::uint64_t size;
  std::uint64_t dev, ino;
  std::uint64_t name_offset;  // the name's bytes in FolderSnapshot::names
  std::uint16_t name_length;
  std::uint32_t changed_nsec = 0;  // the change instant, as the listing read it
  std::int64_t changed = 0;
};
static_assert(std::is_trivially_copyable_v<SnapshotEntry>);

// The file state a listing or a query read of an entry (absent for anything
// but a regular file); Entry is SnapshotEntry or DirectoryEntry.
template <class Entry>
[[nodiscard]] FileState EntryState(const Entry& entry) {
  FileState state;
  if ((entry.attributes & kAttrArchive) == 0) return state;
  state.present = true;
  state.size = entry.size;
  state.mtime_sec = entry.modified;
  state.mtime_nsec = entry.modified_nsec;
  state.dev = entry.dev;
  state.ino = entry.ino;
  if constexpr (requires { entry.changed; }) {
    state.ctime_known = true;
    state.ctime_sec = entry.changed;
    state.ctime_nsec = entry.changed_nsec;
  }
  return state;
}

// Every entry a listing read, by name, so that later queries of the same
// pass need not go back to the disk. Kept compact: a pass looks entries up
// in no particular order. Names are the file system's bytes.
struct FolderSnapshot {
  FolderSnapshot() = default;
  // Large (every entry of a folder): passed by pointer, never copied.
  FolderSnapshot(const FolderSnapshot&) = delete;
  FolderSnapshot& operator=(const FolderSnapshot&) = delete;
  std::vector<SnapshotEntry> entries;
  std::string names;                  // all names, back to back
  std::vector<std::uint32_t> listed;  // the entry of each name of the list, in list order
  // Temporary files that copies killed before they finished left in the
  // folder, proven to be this program's (own_leftovers.h): never listed, and
  // removed when an action next works there.
  std::vector<std::string> leftovers;
  [[nodiscard]] std::string_view Name(std::size_t i) const {
    return std::string_view(names).substr(entries[i].name_offset, entries[i].name_length);
  }
};

inline constexpr std::uint16_t kArchiveMask = 0x20;
inline constexpr std::uint8_t kSortNulSeparated = 0x40;
inline constexpr std::uint8_t kSortTrimTrailing = 0x80;
inline constexpr std::uint8_t kSortListing = kSortNulSeparated | kSortTrimTrailing;

// What listing keeps from one folder to the next, so that a walk listing
// thousands of small folders allocates little more than what each snapshot
// keeps: the room the names are read into, the entries as they are read
// (the snapshot then takes them at their size) and the sort's keys. One
// per thread.
struct ListingScratch {
  struct Keyed {
    std::uint64_t key;  // eight bytes of the name that decide its place at a step of the sort
    std::uint32_t at;   // its place before the sort
  };
  ListingBuffer buffer;
  std::vector<SnapshotEntry> entries;
  std::string names;
  std::vector<std::pair<std::string_view, std::uint32_t>> kept;
  std::vector<Keyed> keyed;
};

// Lists the folder (its exact bytes; empty: the current folder) into
// *snapshot: every entry read, and in snapshot->listed the entries the
// mask keeps, sorted, however many. A killed copy's temporary file is never
// listed; a user's file named like one is. A walk of many folders passes
// its thread's scratch: the snapshot's vectors are then sized to the folder
// exactly, and the folder's own entries "." and ".." are not read (a walk
// never lists them). No string area is used, so any thread may list. The
// work's cancel (work_meter.h) is looked at as the entries are read: a
// cancelled listing stops there with kCancelled and an empty snapshot.
[[nodiscard]] ListOutcome ListFolderEntries(std::string_view folder, std::uint16_t mask,
                                            FolderSnapshot* snapshot,
                                            ListingScratch* scratch = nullptr);

// The sorted, filtered name list of the folder as one new string (empty text
// when nothing is listed). *outcome, when given, says why (kTooLarge when the
// names pass 65,535 bytes); *snapshot, when given, receives every entry read
// (also those the mask drops).
[[nodiscard]] StrDesc ListFolder(StrDesc folder, std::uint16_t mask, ListOutcome* outcome = nullptr,
                                 FolderSnapshot* snapshot = nullptr);

// The list sorted (stable; blank-padded byte comparison), one new string.
// Option 0x40: NUL separates the items, else ",". Option 0x80: trailing blanks
// and tabs are stripped from each item. Empty text when the area is full.
[[nodiscard]] StrDesc SortList(StrDesc list, std::uint8_t options);

// The names of the list (NUL-separated) whose entry in folder has an
// attribute bit of mask, in list order; one new string.
[[nodiscard]] StrDesc FilterByAttribute(StrDesc folder, StrDesc list, std::uint16_t mask);

// The blank-padded comparison of the sort: -1, 0 or 1.
[[nodiscard]] int PaddedCompare(std::string_view a, std::string_view b);
