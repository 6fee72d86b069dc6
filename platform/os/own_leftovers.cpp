#include "platform/os/own_leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/os/dir_entries.h"
#include "platform/os/new_file.h"
#include "platform/os/os_calls.h"

namespace {

// The mark's value: its presence is what counts.
constexpr char kMarkValue[] = "1";

// A leftover is opened only to be looked at: never following a link, never
// waiting on a FIFO, never becoming a terminal's.
constexpr int kLookFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr unsigned int kFileMask = STATX_TYPE | STATX_UID | STATX_NLINK | STATX_INO;

bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
         a.stx_dev_minor == b.stx_dev_minor;
}

// A regular file of this process's effective user with one link: a file
// this program may have made and that nothing else reaches by another name.
bool OwnSingleFile(const struct statx& st) {
  return (st.stx_mask & kFileMask) == kFileMask && S_ISREG(st.stx_mode) &&
         st.stx_uid == geteuid() && st.stx_nlink == 1;
}

// The mark is there (its value says nothing more).
bool Marked(int fd) { return Os().fgetxattr(fd, kOwnLeftoverMark, nullptr, 0) >= 0; }

// Opens name in dir when it is provably a leftover, and takes its lock: the
// descriptor (closing it frees the lock), or -1. *opened receives the
// identity of the file proven. The name is looked at first, so that nothing
// but a file that may be one (no device, no other user's file) is opened.
int OpenOwnLeftover(int dir, const char* name, struct statx* opened) {
  if (!IsCopyTempName(name)) return -1;
  struct statx named;
  if (Os().statx(dir, name, AT_SYMLINK_NOFOLLOW, kFileMask, &named) != 0 || !OwnSingleFile(named)) {
    return -1;
  }
  const int fd = OpenAtRetried(dir, name, kLookFlags, 0);
  if (fd < 0) return -1;
  // The mark before the lock: a file not proven is never locked, so that a
  // writer is never kept from its own lock by a look at its file.
  if (Os().statx(fd, "", AT_EMPTY_PATH, kFileMask, opened) == 0 && OwnSingleFile(*opened) &&
      SameFile(named, *opened) && Marked(fd) && Os().flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return fd;
  }
  (void)Os().close(fd);
  return -1;
}

// Removes name from dir when it is a proven leftover, while the name still
// names the very file proven (and locked).
bool RemoveOwnLeftover(int dir, const char* name) {
  struct statx opened;
  const int fd = OpenOwnLeftover(dir, name, &opened);
  if (fd < 0) return false;
  struct statx now;
  const bool removed = Os().statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_INO, &now) == 0 &&
                       (now.stx_mask & STATX_INO) != 0 && SameFile(opened, now) &&
                       Os().unlinkat(dir, name, 0) == 0;
  (void)Os().close(fd);
  return removed;
}

// The names of the pattern that the folder read holds, when it is the
// folder open on dir (the one the proofs are made in).
struct Candidates {
  struct statx folder;
  bool checked = false, same = false;
  std::vector<std::string> names;
};

bool SameFolder(int a, const struct statx& b) {
  struct statx st;
  return Os().statx(a, "", AT_EMPTY_PATH, STATX_INO, &st) == 0 && (st.stx_mask & STATX_INO) != 0 &&
         SameFile(st, b);
}

}  // namespace

OsError MarkOwnLeftover(int fd) {
  return Os().fsetxattr(fd, kOwnLeftoverMark, kMarkValue, sizeof kMarkValue - 1, 0) == 0
             ? OsError{}
             : LastOsError();
}

bool IsOwnLeftover(int folder_fd, const char* name) {
  struct statx opened;
  const int fd = OpenOwnLeftover(folder_fd, name, &opened);
  if (fd < 0) return false;
  (void)Os().close(fd);
  return true;
}

std::vector<std::string> ProvenLeftovers(const char* folder, std::uint64_t dev, std::uint64_t ino,
                                         const std::vector<std::string>& names) {
  std::vector<std::string> proven;
  const int dir = OpenRetried(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return proven;
  struct statx self;
  if (Os().statx(dir, "", AT_EMPTY_PATH, STATX_INO, &self) == 0 &&
      (self.stx_mask & STATX_INO) != 0 && self.stx_ino == ino &&
      makedev(self.stx_dev_major, self.stx_dev_minor) == dev) {
    for (const std::string& name : names) {
      if (IsOwnLeftover(dir, name.c_str())) proven.push_back(name);
    }
  }
  (void)Os().close(dir);
  return proven;
}

std::size_t RemoveLeftoverCopies(const char* folder, const std::vector<std::string>* names) {
  const int dir = OpenRetried(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return 0;
  Candidates found;
  if (names == nullptr) {
    // The names are read from the folder opened here, or none are taken.
    if (Os().statx(dir, "", AT_EMPTY_PATH, STATX_INO, &found.folder) == 0 &&
        (found.folder.stx_mask & STATX_INO) != 0) {
      (void)ReadFolderNames(
          folder,
          [](const char* name, int folder_fd, void* context) {
            auto* c = static_cast<Candidates*>(context);
            if (!c->checked) {
              c->checked = true;
              c->same = SameFolder(folder_fd, c->folder);
            }
            if (!c->same) return false;
            if (IsCopyTempName(name)) c->names.emplace_back(name);
            return true;
          },
          &found);
    }
    names = &found.names;
  }
  std::size_t removed = 0;
  for (const std::string& name : *names) removed += RemoveOwnLeftover(dir, name.c_str()) ? 1 : 0;
  // The removals made lasting, as every change of a folder's entries.
  if (removed != 0) (void)Os().fsync(dir);
  (void)Os().close(dir);
  return removed;
}

void ClearOwnLeftoverMark(int fd, int folder_fd, const char* name) {
  if (fd >= 0) {
    (void)Os().fremovexattr(fd, kOwnLeftoverMark);
    return;
  }
  const int placed =
      OpenAtRetried(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (placed < 0) return;
  struct statx stx {};
  if (Os().statx(placed, "", AT_EMPTY_PATH, STATX_TYPE, &stx) == 0 && S_ISREG(stx.stx_mode)) {
    (void)Os().fremovexattr(placed, kOwnLeftoverMark);
  }
  (void)Os().close(placed);
}
