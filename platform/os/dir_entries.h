// Directory entries: the stand-in for the platform's find-first/find-next
// enumeration. A path whose last component holds no "*" or "?" is one statx
// of that path; otherwise its folder is read once and each name is matched
// with the wildcard rules ("*" any run, "?" one character, "*.*" every name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/os/errors.h"
#include "runtime/memory/status.h"

// Attribute bits of an entry (after following symbolic links).
inline constexpr std::uint32_t kAttrReadOnly = 0x01;  // the owner may not write
inline constexpr std::uint32_t kAttrHidden = 0x02;    // the name starts with "."
inline constexpr std::uint32_t kAttrSystem = 0x04;    // never set on Linux
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;  // a regular file
// Not an attribute of an entry: a listing's own mark of an entry that is
// itself a symbolic link (DirectoryEntry::link), above the 16 bits the
// runtime's callers see, so that a tree walk never follows a link into
// another folder.
inline constexpr std::uint32_t kAttrLink = 0x10000;

inline constexpr std::size_t kEntryNameMax = 260;

struct DirectoryEntry {
  std::uint32_t attributes;
  std::int64_t created;  // seconds since 1970-01-01 00:00 UTC (birth time, else change time)
  std::int64_t accessed;
  std::int64_t modified;
  std::uint32_t modified_nsec;   // the modification instant's nanoseconds
  std::uint64_t size;            // bytes
  std::uint64_t dev, ino;        // the file's device (major and minor) and inode
  bool link;                     // the entry itself is a symbolic link (the rest is its target's)
  char name[kEntryNameMax + 1];  // the entry's own name, NUL-terminated
};
static_assert(std::is_trivially_copyable_v<DirectoryEntry>);

// Called for each matching entry; returning false stops the enumeration.
using EntryVisitor = bool (*)(const DirectoryEntry& entry, void* context);

// Enumerates the entries that match the NUL-terminated pattern, in the order
// the folder delivers them. 0 when at least one matched, kErrFileNotFound
// when none did or there is no such folder (or path); kErrPermissionDenied
// or kFailure when the folder exists but cannot be read or searched whole
// (then the entries visited are not all there are), or a plain path cannot
// be queried.
// Names longer than 260 bytes, and entries removed meanwhile, are skipped. A
// dangling link is an entry that is neither a folder nor a file; a link whose
// target cannot be reached means the folder is not read whole.
[[nodiscard]] StatusWord FindEntries(const char* pattern, EntryVisitor visit, void* context);

// Fills *entry for exactly this path (no wildcard is interpreted), named by
// its last component: 0; kErrFileNotFound when nothing is there;
// kErrPermissionDenied or kFailure when the path cannot be queried
// (something may be there).
[[nodiscard]] StatusWord QueryPath(const char* path, DirectoryEntry* entry);

// Called with each name a folder holds ("." and ".." too) and the folder's
// descriptor (for queries relative to it); false stops the reading.
using NameVisitor = bool (*)(const char* name, int folder_fd, void* context);

// Reads every name of the folder once, in the order it delivers them: the
// one loop over a folder's entries of this program. OK when it was read
// whole (or the visitor stopped it); missing() when there is no such
// folder; another error when it cannot be opened or breaks off. *opened,
// when given, tells whether it could be opened at all.
[[nodiscard]] OsError ReadFolderNames(const char* folder, NameVisitor visit, void* context,
                                      bool* opened = nullptr);

// An entry as a folder's listing reads it: its attributes, size,
// modification instant and identity (no access or birth time). The name is
// the entry's own, valid only during the visit.
struct ListedEntry {
  std::uint32_t attributes;  // kAttr* bits, with kAttrLink when the entry itself is a link
  std::uint32_t modified_nsec;
  std::int64_t modified;  // seconds since 1970-01-01 00:00 UTC
  std::uint64_t size;
  std::uint64_t dev, ino;
  const char* name;  // NUL-terminated
  std::size_t name_length;
  std::int64_t changed;  // the inode's change instant (seconds, nanoseconds)
  std::uint32_t changed_nsec;
};

// Called for each entry of a listing; returning false stops the reading.
using ListedEntryVisitor = bool (*)(const ListedEntry& entry, void* context);

// The room a listing reads names into (never cleared: only what a call
// writes is read).
struct ListingBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// Reads every entry of the folder (one statx each, two for a link, asking
// only what ListedEntry holds), "." and ".." only when with_dots, the names
// read with getdents64 into *buffer (made here when it has no room yet; a
// caller listing many folders keeps it from one call to the next). kOk
// when the folder was read whole (an empty folder too) or the visitor
// stopped it; kErrFileNotFound when there is no such folder;
// kErrPermissionDenied or kFailure when it cannot be read or searched
// whole, also when the reading breaks off midway. Skips what FindEntries
// skips (names longer than 260 bytes, entries removed meanwhile) and treats
// links as it does: with_dots, it reads what FindEntries of "folder/*.*"
// reads.
[[nodiscard]] StatusWord ReadListedEntries(const char* folder, ListingBuffer* buffer,
                                           bool with_dots, ListedEntryVisitor visit,
                                           void* context);

// True when name matches the wildcard pattern (case-sensitive).
[[nodiscard]] bool WildcardMatch(const char* pattern, const char* name);
