/*
 * Opens folders as descriptors that later steps use as anchors for one-component names. OpenFolder
 * resolves the user's path once with realpath, then opens its last component under its parent
 * without following a link; OpenFolderBelow walks a relative path one component at a time through
 * OpenFolderIn, making missing folders when asked. Each open Folder records its device and inode,
 * for comparison with a FolderId read earlier by FolderIdOf. A Folder owns its descriptor: a move
 * hands it over and Close releases it.
 */
#include "platform/os/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>

#include "platform/os/os_calls.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The identity of an open folder.
OsError IdOfOpen(int fd, FolderId* id) {
  struct statx stx {};
  if (Os().statx(fd, "", AT_EMPTY_PATH, STATX_INO, &stx) != 0) return LastOsError();
  id->dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  id->ino = stx.stx_ino;
  return OsError{};
}

// A folder's path joined with a name.
std::string Joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // A slash is added only when missing: ("/x", "a") gives "/x/a", ("/", "a") gives "/a", and ("",
  // "a") gives "/a".
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

}  // namespace

Folder& Folder::operator=(Folder&& other) noexcept {
  // Without this check a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = static_cast<std::string&&>(other.path_);
    id_ = other.id_;
    // The source gives up its descriptor, so its destructor no longer closes it.
    other.fd_ = -1;
  }
  return *this;
}

void Folder::Close() {
  // A failed close is ignored; fd_ is reset either way, so a second Close or the destructor does
  // nothing.
  if (fd_ >= 0) (void)Os().close(fd_);
  fd_ = -1;
}

std::string Folder::PathOf(std::string_view name) const { return Joined(path_, name); }

OsError Folder::Duplicate(Folder* out) const {
  out->Close();
  // Opening "." under fd_ yields a new descriptor of the same folder even if its path has moved;
  // out was closed first so its old descriptor does not leak.
  const int fd = OpenAtRetried(fd_, ".", kFolderFlags, 0);
  if (fd < 0) return LastOsError();
  out->fd_ = fd;
  out->path_ = path_;
  out->id_ = id_;
  return OsError{};
}

OsError FolderIdOf(const std::string& path, FolderId* id) {
  *id = FolderId{};
  struct statx stx {};
  if (Os().statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO, &stx) != 0) {
    return LastOsError();
  }
  // Links are followed (flags 0), so a link to a folder gives the folder; *id was cleared first,
  // so on any error known() is false.
  if (!S_ISDIR(stx.stx_mode)) return OsError{ENOTDIR};
  id->dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  id->ino = stx.stx_ino;
  return OsError{};
}

OsError OpenFolder(const std::string& path, Folder* out) {
  out->Close();
  if (path.empty()) return OsError{ENOENT};
  char* real = Os().realpath(path.c_str(), nullptr);
  if (real == nullptr) return LastOsError();
  const std::string resolved = real;
  std::free(real);
  const std::size_t slash = resolved.rfind('/');
  int fd = -1;
  if (resolved == "/" || slash == std::string::npos) {
    fd = OpenRetried(resolved.c_str(), kFolderFlags, 0);
    if (fd < 0) return LastOsError();
  } else {
    // The parent as it is now; the last component may not be a link any
    // more: it was resolved a moment ago, so a link there now was put there
    // since.
    const std::string parent = slash == 0 ? "/" : resolved.substr(0, slash);
    const int parent_fd = OpenRetried(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (parent_fd < 0) return LastOsError();
    fd = OpenAtRetried(parent_fd, resolved.c_str() + slash + 1, kFolderFlags | O_NOFOLLOW, 0);
    const OsError error = fd < 0 ? LastOsError() : OsError{};
    (void)Os().close(parent_fd);
    if (!error.ok()) {
      // A link (ELOOP) or a non-folder (ENOTDIR) under the name means it changed after realpath,
      // reported as kFolderReplacedError.
      return error.code == ELOOP || error.code == ENOTDIR ? OsError{kFolderReplacedError} : error;
    }
  }
  out->fd_ = fd;
  // path_ keeps the caller's spelling, trailing slashes trimmed except for "/": "/data//" becomes
  // "/data".
  out->path_ = path;
  while (out->path_.size() > 1 && out->path_.back() == '/') out->path_.pop_back();
  if (const OsError error = IdOfOpen(fd, &out->id_); !error.ok()) {
    out->Close();
    return error;
  }
  return OsError{};
}

OsError OpenFolderIn(int dir, std::string_view name, const std::string& path, bool make,
                     mode_t mode, Folder* out) {
  out->Close();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return OsError{EINVAL};
  }
  const std::string component(name);
  int fd = OpenAtRetried(dir, component.c_str(), kFolderFlags | O_NOFOLLOW, 0);
  // Only a missing name is made; EEXIST below means another made it meanwhile, and the reopen with
  // O_NOFOLLOW still refuses a link put there.
  if (fd < 0 && errno == ENOENT && make) {
    if (Os().mkdirat(dir, component.c_str(), mode) != 0 && errno != EEXIST) return LastOsError();
    fd = OpenAtRetried(dir, component.c_str(), kFolderFlags | O_NOFOLLOW, 0);
    if (fd >= 0) {
      // The mode exactly, whatever the umask; then the new entry on disk,
      // or a backup written into the folder could vanish in a crash.
      struct statx stx {};
      if (Os().statx(fd, "", AT_EMPTY_PATH, STATX_MODE, &stx) == 0 && (stx.stx_mode & 07777) != mode) {
        (void)Os().fchmod(fd, mode);
      }
      if (Os().fsync(dir) != 0) {
        const OsError error = LastOsError();
        (void)Os().close(fd);
        return error;
      }
    }
  }
  if (fd < 0) return LastOsError();
  out->fd_ = fd;
  out->path_ = path;
  if (const OsError error = IdOfOpen(fd, &out->id_); !error.ok()) {
    out->Close();
    return error;
  }
  return OsError{};
}

OsError OpenFolderBelow(const Folder& base, std::string_view relative, bool make, mode_t mode,
                        Folder* out) {
  out->Close();
  Folder at;
  int dir = base.fd();
  std::string path = base.path();
  std::size_t start = 0;
  // "a/b" gives parts "a" then "b"; a trailing "/" ends the loop; a leading "/" yields an empty
  // part, which OpenFolderIn refuses with EINVAL.
  while (start < relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    path = Joined(path, part);
    Folder next;
    if (const OsError error = OpenFolderIn(dir, part, path, make, mode, &next); !error.ok()) {
      return error;
    }
    // Move-assigning closes the previous level, so only the deepest descriptor stays open; base's
    // own descriptor is never closed.
    at = static_cast<Folder&&>(next);
    dir = at.fd();
  }
  // An empty relative path opens nothing and is refused.
  if (!at.open()) return OsError{EINVAL};
  *out = static_cast<Folder&&>(at);
  return OsError{};
}

OsError SyncFolder(const Folder& folder) {
  return Os().fsync(folder.fd()) == 0 ? OsError{} : LastOsError();
}
