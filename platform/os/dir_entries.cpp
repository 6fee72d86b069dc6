#include "platform/os/dir_entries.h"

#include <sys/sysmacros.h>

#include <cerrno>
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

// Fills the entry for name (relative to dirfd): 0, or the errno of the
// failed query (ENAMETOOLONG for a name longer than an entry holds).
int ReadEntry(int dirfd, const char* path, const char* name, DirectoryEntry* e) {
  const std::size_t name_len = std::strlen(name);
  if (name_len > kEntryNameMax) return ENAMETOOLONG;
  struct statx stx;  // filled by the call (no need to clear 256 bytes per entry)
  std::uint32_t attributes = 0;
  // The entry itself first: one call for a file, a folder or nothing at all;
  // a symbolic link is then followed. A dangling one (its target is not
  // there, or loops) stays an entry; a target that cannot be reached (no
  // permission, a failing disk) may be a file, so the query fails.
  if (Os().statx(dirfd, path, AT_SYMLINK_NOFOLLOW, kStatxMask, &stx) != 0) return errno;
  e->link = S_ISLNK(stx.stx_mode);
  if (e->link) {
    struct statx target;
    if (Os().statx(dirfd, path, 0, kStatxMask, &target) == 0) {
      stx = target;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      return errno;
    }
  }
  if (S_ISDIR(stx.stx_mode)) attributes |= kAttrFolder;
  if (S_ISREG(stx.stx_mode)) attributes |= kAttrArchive;
  // A dangling link is still an entry, but neither a folder nor a file.
  if ((stx.stx_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
    attributes |= kAttrHidden;
  }
  e->attributes = attributes;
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

}  // namespace

namespace {}  // namespace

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
