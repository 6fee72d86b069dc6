// The files a copy of this program left when it was killed while writing
// them, told apart from every other file by proof, never by name alone: a
// user's file may bear any name, that of a temporary file too.
//
// A new file is marked (an extended attribute) through its descriptor as
// soon as it is made, before a sweep could see it under a name of the
// pattern. A leftover is proven only when its name has the pattern, it is a
// regular file of this process's effective user with one link, it carries
// the mark, and no writer holds its lock; anything else is listed and left
// alone. A file system without user attributes keeps no mark: there a
// leftover is never proven and stays in sight. Every call goes through the
// OsCalls table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/errors.h"

// The mark: a user attribute of this program's name, which no file but one
// this program made carries.
inline constexpr char kOwnLeftoverMark[] = "user.vantoro.partial";

// Marks the new file open on fd as this program's. Best effort: a file
// system that keeps no user attributes (or refuses one) leaves it unmarked,
// and the caller goes on.
OsError MarkOwnLeftover(int fd);

// Takes the mark off a new file once it is in place under its own name (a
// user's file never keeps it): through fd when it is open, else by name in
// the folder open on folder_fd, only while that name is a regular file.
// Best effort.
void ClearOwnLeftoverMark(int fd, int folder_fd, const char* name);

// True when name in the folder open on folder_fd is provably a leftover of
// this program (all of the above, the file opened relative to the folder
// without following a link).
[[nodiscard]] bool IsOwnLeftover(int folder_fd, const char* name);

// The names (of the folder, in the order given) that IsOwnLeftover proves,
// the folder opened once; none when it cannot be opened or is no longer the
// folder whose own entry (".") had device dev and inode ino when it was read.
[[nodiscard]] std::vector<std::string> ProvenLeftovers(const char* folder, std::uint64_t dev,
                                                       std::uint64_t ino,
                                                       const std::vector<std::string>& names);

// Removes from folder the leftovers that IsOwnLeftover proves among the
// names given (or, without names, every name of the folder), each only
// while its name still names the very file proven; the folder is opened
// once and every step is relative to it. Best effort: anything not proven
// stays (and is listed). The number removed.
std::size_t RemoveLeftoverCopies(const char* folder, const std::vector<std::string>* names);
