/*
 * Opens folders named below an open served root, and the roots themselves. OpenServedFolder
 * rejects absolute paths, NULs and empty, "." or ".." components before any open, then opens each
 * component relative to the one opened before it, sorting a failure into link, missing or
 * unreadable. OpenServedRoot opens a root once by its path.
 */
#include "platform/os/served_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/os_calls.h"

ServedOpen OpenServedFolder(const Folder& root, std::string_view relative, Folder* out) {
  // out is closed first, so that every outcome but kOpened leaves it holding nothing.
  out->Close();
  if (!relative.empty() && relative.front() == '/') return ServedOpen::kAbsolute;
  if (relative.find('\0') != std::string_view::npos) return ServedOpen::kParent;
  if (relative.empty()) {
    return root.Duplicate(out).ok() ? ServedOpen::kOpened : ServedOpen::kUnreadable;
  }
  // Running until start passes the size checks the part after a trailing slash too: "a/" gives
  // "a", then an empty part, so kParent.
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return ServedOpen::kParent;
    start = end + 1;
  }
  // One component at a time from the root's descriptor, never following
  // a link (O_NOFOLLOW): a link there is told from a missing folder by a
  // look at the entry itself.
  Folder at;
  int dir = root.fd();
  std::string path = root.path();
  for (std::size_t start = 0; start < relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string part(relative.substr(start, end - start));
    start = end + 1;
    path += "/" + part;
    Folder next;
    if (const OsError error = OpenFolderIn(dir, part, path, false, 0, &next); !error.ok()) {
      struct statx stx {};
      if (Os().statx(dir, part.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) == 0 &&
          S_ISLNK(stx.stx_mode)) {
        return ServedOpen::kLink;
      }
      return error.missing() || error.code == ELOOP ? ServedOpen::kMissing
                                                    : ServedOpen::kUnreadable;
    }
    // at owns the folder whose descriptor dir now is, so it must stay alive until the next
    // component has been opened in it.
    at = static_cast<Folder&&>(next);
    dir = at.fd();
  }
  *out = static_cast<Folder&&>(at);
  return ServedOpen::kOpened;
}

std::string DescriptorPath(const Folder& folder) {
  return "/proc/self/fd/" + std::to_string(folder.fd());
}

ServedOpen OpenServedRoot(const std::string& path, Folder* out, std::string* why) {
  const OsError error = OpenFolder(path, out);
  if (error.ok()) return ServedOpen::kOpened;
  *why = error.reason();
  return error.missing() ? ServedOpen::kMissing : ServedOpen::kUnreadable;
}
