// A folder an action works in, opened once. Every step inside it names a
// file by one component relative to the folder's descriptor (openat,
// statx without following the last link, linkat, renameat2, unlinkat,
// mkdirat), never by a path: a folder renamed, or swapped for a link to
// somewhere else, while the action runs cannot send a step outside it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/errors.h"

// Which folder a path named when it was looked at: its device and inode.
struct FolderId {
  std::uint64_t dev = 0, ino = 0;
  [[nodiscard]] bool known() const { return dev != 0 || ino != 0; }
  bool operator==(const FolderId&) const = default;
};

// An open folder (move-only; closed when it goes).
class Folder {
 public:
  Folder() = default;
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept { *this = static_cast<Folder&&>(other); }
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  [[nodiscard]] bool open() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }
  // The path it was opened by: for messages only, never to reach a file.
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] FolderId id() const { return id_; }
  // The whole path of a name inside it (for messages and the journal).
  [[nodiscard]] std::string PathOf(std::string_view name) const;
  // A second descriptor of this very folder (opened as "." inside it, so
  // no path is looked up again).
  [[nodiscard]] OsError Duplicate(Folder* out) const;
  void Close();

 private:
  friend OsError OpenFolder(const std::string&, Folder*);
  friend OsError OpenFolderBelow(const Folder&, std::string_view, bool, mode_t, Folder*);
  friend OsError OpenFolderIn(int, std::string_view, const std::string&, bool, mode_t, Folder*);
  int fd_ = -1;
  std::string path_;
  FolderId id_;
};

// The identity of the folder path names now (links followed).
[[nodiscard]] OsError FolderIdOf(const std::string& path, FolderId* id);

// Opens the folder the user chose: the path resolved (the links in it
// followed, as when it was listed), then its last component opened inside
// its parent with O_DIRECTORY | O_NOFOLLOW. A link or anything but a folder
// there now is refused (ENOTDIR, ELOOP).
[[nodiscard]] OsError OpenFolder(const std::string& path, Folder* out);

// Opens the folders of relative ("a/b/c") below base one component at a
// time, each with O_NOFOLLOW: a link anywhere below base is refused
// (ELOOP, ENOTDIR). With make, a missing folder is made (mode, the umask
// not applied past it: mode is what it gets) and its entry flushed into
// its parent. "", "." and ".." components are refused (EINVAL).
[[nodiscard]] OsError OpenFolderBelow(const Folder& base, std::string_view relative, bool make,
                                      mode_t mode, Folder* out);

// Opens one folder name inside the open folder dir (O_NOFOLLOW), making it
// when asked; path is what messages call it.
[[nodiscard]] OsError OpenFolderIn(int dir, std::string_view name, const std::string& path,
                                   bool make, mode_t mode, Folder* out);

// The error an action gives for a folder that is no longer the one that
// was listed (another folder, or a link, now stands under its name).
inline constexpr int kFolderReplacedError = ESTALE;

// Flushes the folder's entries to disk.
[[nodiscard]] OsError SyncFolder(const Folder& folder);
