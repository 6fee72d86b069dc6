/*
 * Maps an errno to the runtime's status and to readable text through one table. MeaningOf searches
 * the table linearly, and StatusFromErrno, status() and reason() all use that lookup. The yes/no
 * predicates test codes directly instead. Zero means success throughout, giving kOk and "Success".
 */
#include "platform/os/errors.h"

#include <cerrno>
#include <cstring>

namespace {

// What each errno means to the program: the runtime's status and the
// reason's text. An errno not listed maps to 65535 and the C library's text.
struct Meaning {
  int code;
  StatusWord status;
  const char* reason;
};

// ENOENT and ENOTDIR both read as not found, since a path through something that is no folder
// names nothing.
constexpr Meaning kMeanings[] = {
    {ENOENT, kErrFileNotFound, "No such file or directory"},
    {ENOTDIR, kErrFileNotFound, "Not a directory"},
    {EACCES, kErrPermissionDenied, "Permission denied"},
    {EPERM, kErrPermissionDenied, "Operation not permitted"},
    {EROFS, kErrPermissionDenied, "Read-only file system"},
    {ENOSPC, kFailure, "No space left on device"},
    {EDQUOT, kFailure, "Disk quota exceeded"},
    {EIO, kFailure, "Input/output error"},
    {ENAMETOOLONG, kFailure, "File name too long"},
    {EEXIST, kFailure, "File exists"},
    {EISDIR, kFailure, "Is a directory"},
    {EXDEV, kFailure, "Invalid cross-device link"},
    {EFBIG, kFailure, "File too large"},
    {EMFILE, kFailure, "Too many open files"},
    {ELOOP, kFailure, "Too many levels of symbolic links"},
    {EBUSY, kFailure, "Device or resource busy"},
    {EINVAL, kFailure, "Invalid argument"},
    {EOPNOTSUPP, kFailure, "Operation not supported"},
    {ENOSYS, kFailure, "Function not implemented"},
    // An action's folder that is not the one that was listed any more.
    {ESTALE, kFailure, "is no longer the folder that was compared (it was moved, replaced or unmounted)"},
};

const Meaning* MeaningOf(int code) {
  for (const Meaning& m : kMeanings) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

}  // namespace

StatusWord StatusFromErrno(int error) {
  if (error == 0) return kOk;
  const Meaning* m = MeaningOf(error);
  // A code missing from the table, such as ECHILD, gets kFailure.
  return m != nullptr ? m->status : kFailure;
}

StatusWord OsError::status() const { return StatusFromErrno(code); }

const char* OsError::reason() const {
  if (code == 0) return "Success";
  const Meaning* m = MeaningOf(code);
  if (m != nullptr) return m->reason;
  // Codes outside the table take glibc's description, which is null for a number it does not know,
  // so the fallback text covers that case.
  const char* text = strerrordesc_np(code);
  return text != nullptr ? text : "Unknown error";
}

bool OsError::missing() const { return code == ENOENT || code == ENOTDIR; }
bool OsError::exists() const { return code == EEXIST; }
// EAGAIN is grouped with EINTR, so a call that would block reads as interrupted rather than
// failed.
bool OsError::interrupted() const { return code == EINTR || code == EAGAIN; }
bool OsError::too_long() const { return code == ENAMETOOLONG; }
bool OsError::denied() const { return code == EACCES; }
bool OsError::no_child() const { return code == ECHILD; }

// Must be called straight after the failing call, before anything else can overwrite errno.
OsError LastOsError() { return OsError{errno}; }
