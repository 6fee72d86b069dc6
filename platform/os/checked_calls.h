// The platform calls that code above this layer makes, each returning what
// it did and the error it failed with together (OsError), so that no code
// outside platform/ reads errno. Each goes through the OsCalls table; an
// interrupted call is made again.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/os/errors.h"

// What stands at a path.
struct EntryKind {
  bool exists = false;   // something stands there (a dangling link included)
  bool link = false;     // it is a symbolic link (only when links are not followed)
  bool folder = false;   // a folder
  bool regular = false;  // a regular file
  bool owner_writable = false;
};

// What stands at path, links followed when follow is set. Nothing there
// (ENOENT; a link that names nothing when following) is no error: exists
// is false.
[[nodiscard]] OsError LookAt(const char* path, bool follow, EntryKind* kind);

// Whether path names a folder (links followed).
[[nodiscard]] bool IsFolder(const char* path);

// The device and inode of what path names (links followed).
[[nodiscard]] OsError IdentityOf(const char* path, std::uint64_t* dev, std::uint64_t* ino);

// Makes one folder (not its parents); exists() when something stands there.
[[nodiscard]] OsError MakeOneFolder(const char* path, mode_t mode);

// Removes one file (never a folder).
[[nodiscard]] OsError RemoveOneFile(const char* path);
// Removes an empty folder (rmdir): a folder that holds anything stays.
[[nodiscard]] OsError RemoveEmptyFolder(const char* path);

// Opens path; *fd receives the descriptor.
[[nodiscard]] OsError OpenPath(const char* path, int flags, mode_t mode, int* fd);

// Reads up to n bytes; *got receives how many (0 at the end).
[[nodiscard]] OsError ReadSome(int fd, void* buffer, std::size_t n, std::size_t* got);

// Writes up to n bytes; *put receives how many.
[[nodiscard]] OsError WriteSome(int fd, const void* buffer, std::size_t n, std::size_t* put);

// Writes all n bytes (to a descriptor of the caller's, such as standard
// output, through the C library's own call rather than the table).
[[nodiscard]] OsError WriteAllTo(int fd, const char* bytes, std::size_t n);

// Waits for a child; *ended receives its pid (0 when WNOHANG finds it still
// running). no_child() when it is gone.
[[nodiscard]] OsError WaitChild(pid_t pid, int* status, int options, pid_t* ended);

// Waits for the descriptors; *ready receives how many are ready (0: timed
// out). interrupted() when a signal cut the wait short.
[[nodiscard]] OsError PollFds(struct pollfd* fds, nfds_t n, int timeout_ms, int* ready);
