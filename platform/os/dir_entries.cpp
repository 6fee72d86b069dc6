#include "platform/os/dir_entries.h"

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/os/errors.h"
#include "platform/os/os_calls.h"
#include "runtime/text/utf8.h"

namespace {

constexpr unsigned int kStatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME |
                                    STATX_MTIME | STATX_CTIME | STATX_BTIME;

bool HasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

// The status of a folder that could not be read: kErrFileNotFound when it is not there
// (or is no folder), else the runtime's code of the reason (kErrPermissionDenied, kFailure).
StatusWord FolderStatus(int error) {
  return error == ENOENT || error == ENOTDIR ? kErrFileNotFound : StatusFromErrno(error);
}

// The statx of an entry: the entry itself first (one call for a file, a
// folder or nothing at all); a symbolic link is then followed. A dangling
// one (its target is not there, or loops) stays an entry with the link's
// own statx; a target that cannot be reached (no permission, a failing
// disk) may be a file, so the query fails. 0, or the errno of the failed
// query.
int StatEntry(int dirfd, const char* path, unsigned int mask, struct statx* stx, bool* link) {
  if (Os().statx(dirfd, path, AT_SYMLINK_NOFOLLOW, mask, stx) != 0) return errno;
  *link = S_ISLNK(stx->stx_mode);
  if (*link) {
    struct statx target;
    if (Os().statx(dirfd, path, 0, mask, &target) == 0) {
      *stx = target;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      return errno;
    }
  }
  return 0;
}

// The attribute bits of an entry of that name from its statx.
std::uint32_t AttributesOf(const struct statx& stx, const char* name) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(stx.stx_mode)) attributes |= kAttrFolder;
  if (S_ISREG(stx.stx_mode)) attributes |= kAttrArchive;
  // A dangling link is still an entry, but neither a folder nor a file.
  if ((stx.stx_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
    attributes |= kAttrHidden;
  }
  return attributes;
}

// Fills the entry for name (relative to dirfd): 0, or the errno of the
// failed query (ENAMETOOLONG for a name longer than an entry holds).
int ReadEntry(int dirfd, const char* path, const char* name, DirectoryEntry* e) {
  const std::size_t name_len = std::strlen(name);
  if (name_len > kEntryNameMax) return ENAMETOOLONG;
  struct statx stx;  // filled by the call (no need to clear 256 bytes per entry)
  if (const int error = StatEntry(dirfd, path, kStatxMask, &stx, &e->link); error != 0) {
    return error;
  }
  e->attributes = AttributesOf(stx, name);
  e->created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_ctime.tv_sec;
  e->accessed = stx.stx_atime.tv_sec;
  e->modified = stx.stx_mtime.tv_sec;
  e->modified_nsec = stx.stx_mtime.tv_nsec;
  e->size = stx.stx_size;
  e->dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  e->ino = stx.stx_ino;
  std::memcpy(e->name, name, name_len + 1);
  return 0;
}

// What a listing asks of each entry: its kind and mode bits, size,
// modification and change instants and inode (the device comes with every
// answer; the change time costs the file system nothing more and keys the
// cache of content checks).
constexpr unsigned int kListingMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

// The room ReadListedEntries reads names into: some 6,000 entries of
// camera-style names a call.
constexpr std::size_t kListingBuffer = 256 * 1024;

// The fields of a getdents64 record (struct linux_dirent64): the record's
// length at byte 16, the NUL-terminated name from byte 19.
constexpr std::size_t kDirentLengthAt = 16;
constexpr std::size_t kDirentNameAt = 19;

}  // namespace

bool WildcardMatch(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;  // every name, with or without a dot
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?') {
      ++pattern;
      // One whole character (the name is NUL-terminated: a sequence never
      // runs past its end, since a NUL is no continuation byte).
      name += Utf8Length(reinterpret_cast<const unsigned char*>(name), 4);
    } else if (*pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

StatusWord QueryPath(const char* path, DirectoryEntry* entry) {
  if (path == nullptr || path[0] == '\0') return kErrFileNotFound;
  const char* slash = std::strrchr(path, '/');
  std::string name = slash != nullptr ? slash + 1 : path;
  if (name.empty()) {
    // "folder/": the entry is the folder itself, named by its last component.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t cut = trimmed.rfind('/');
    name = cut == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(cut + 1);
  }
  const int error = ReadEntry(AT_FDCWD, path, name.c_str(), entry);
  return error == 0 ? kOk : FolderStatus(error);
}

StatusWord FindEntries(const char* pattern, EntryVisitor visit, void* context) {
  if (pattern == nullptr || pattern[0] == '\0') return kErrFileNotFound;
  const char* slash = std::strrchr(pattern, '/');
  const char* last = slash != nullptr ? slash + 1 : pattern;
  DirectoryEntry entry;
  if (!HasWildcard(last)) {
    // One path, one query: never a scan of the folder. A path that cannot
    // be queried says why (kErrPermissionDenied, kFailure) rather than passing for a missing one.
    if (const StatusWord st = QueryPath(pattern, &entry); st != kOk) return st;
    visit(entry, context);
    return kOk;
  }
  std::string folder;
  if (slash == nullptr) {
    folder = ".";
  } else if (slash == pattern) {
    folder = "/";
  } else {
    folder.assign(pattern, slash);
  }
  struct Search {
    const char* last;
    bool every_name;
    EntryVisitor visit;
    void* context;
    DirectoryEntry entry;
    bool any = false;
    bool stopped = false;      // the visitor has what it wanted
    StatusWord trouble = kOk;  // why the folder could not be read whole
  } search{last, std::strcmp(last, "*.*") == 0 || std::strcmp(last, "*") == 0, visit, context, {}};
  const OsError read = ReadFolderNames(
      folder.c_str(),
      [](const char* name, int folder_fd, void* c) {
        auto* s = static_cast<Search*>(c);
        if (!s->every_name && !WildcardMatch(s->last, name)) return true;
        const int error = ReadEntry(folder_fd, name, name, &s->entry);
        if (error != 0) {
          // An entry removed meanwhile, or a name too long to hold, is
          // skipped; an entry that cannot be queried (a folder that may be
          // read but not searched, a failing disk) means the folder cannot
          // be read whole.
          if (error != ENOENT && error != ENAMETOOLONG) s->trouble = FolderStatus(error);
          return true;
        }
        s->any = true;
        s->stopped = !s->visit(s->entry, s->context);
        return !s->stopped;
      },
      &search);
  if (search.stopped) return kOk;
  if (!read.ok()) return FolderStatus(read.code);
  if (search.trouble != kOk) return search.trouble;
  return search.any ? kOk : kErrFileNotFound;
}

OsError ReadFolderNames(const char* folder, NameVisitor visit, void* context, bool* opened) {
  DIR* dir = Os().opendir(folder);
  if (opened != nullptr) *opened = dir != nullptr;
  if (dir == nullptr) return LastOsError();
  OsError result;
  for (;;) {
    errno = 0;
    struct dirent* d = Os().readdir(dir);
    if (d == nullptr) {
      if (errno != 0) result = LastOsError();
      break;
    }
    if (!visit(d->d_name, dirfd(dir), context)) break;
  }
  Os().closedir(dir);
  return result;
}

StatusWord ReadListedEntries(const char* folder, ListingBuffer* buffer, bool with_dots,
                             ListedEntryVisitor visit, void* context) {
  if (buffer->size < kListingBuffer) {
    buffer->bytes.reset(new char[kListingBuffer]);
    buffer->size = kListingBuffer;
  }
  DIR* dir = Os().opendir(folder);
  if (dir == nullptr) return FolderStatus(errno);
  const int fd = dirfd(dir);
  StatusWord broken = kOk;   // why the reading broke off
  StatusWord trouble = kOk;  // why an entry could not be queried
  bool any = false;          // an entry was queried
  bool dots = false;         // the folder gave "." or ".." (not read)
  bool stopped = false;      // the visitor has what it wanted
  ListedEntry entry{};
  while (!stopped) {
    const ssize_t got = Os().getdents64(fd, buffer->bytes.get(), buffer->size);
    if (got < 0) {
      broken = FolderStatus(errno);
      break;
    }
    if (got == 0) break;
    const char* records = buffer->bytes.get();
    for (std::size_t at = 0; at < static_cast<std::size_t>(got) && !stopped;) {
      std::uint16_t length;
      std::memcpy(&length, records + at + kDirentLengthAt, sizeof length);
      const char* name = records + at + kDirentNameAt;
      at += length;
      if (!with_dots && name[0] == '.' &&
          (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        dots = true;
        continue;
      }
      entry.name_length = std::strlen(name);
      if (entry.name_length > kEntryNameMax) continue;  // too long to hold: skipped
      struct statx stx;
      bool link = false;
      if (const int error = StatEntry(fd, name, kListingMask, &stx, &link); error != 0) {
        // An entry removed meanwhile is skipped; one that cannot be queried
        // (a folder that may be read but not searched, a failing disk)
        // means the folder cannot be read whole.
        if (error != ENOENT && error != ENAMETOOLONG) trouble = FolderStatus(error);
        continue;
      }
      entry.attributes = AttributesOf(stx, name) | (link ? kAttrLink : 0u);
      entry.modified = stx.stx_mtime.tv_sec;
      entry.modified_nsec = stx.stx_mtime.tv_nsec;
      entry.changed = stx.stx_ctime.tv_sec;
      entry.changed_nsec = stx.stx_ctime.tv_nsec;
      entry.size = stx.stx_size;
      entry.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
      entry.ino = stx.stx_ino;
      entry.name = name;
      any = true;
      stopped = !visit(entry, context);
    }
  }
  // A folder of no other entries: whether it can be searched is asked of
  // its own entry, as it would have been read with the dots.
  if (!stopped && broken == kOk && !any && dots) {
    struct statx stx;
    if (Os().statx(fd, ".", AT_SYMLINK_NOFOLLOW, kListingMask, &stx) == 0) {
      any = true;
    } else if (errno != ENOENT) {
      trouble = FolderStatus(errno);
    }
  }
  Os().closedir(dir);
  if (stopped) return kOk;
  if (broken != kOk) return broken;
  if (trouble != kOk) return trouble;
  return any ? kOk : kErrFileNotFound;
}
