// The one place where an errno becomes the runtime's: a platform call that
// can fail returns an OsError (its errno), and what the errno means to the
// rest of the program (the runtime's status, the reason's text, whether the
// thing is simply not there) is read from it, through one table. No code
// outside platform/ reads errno.
#pragma once

#include "runtime/memory/status.h"

struct OsError {
  int code = 0;  // the errno the call failed with; 0: it succeeded

  [[nodiscard]] bool ok() const { return code == 0; }
  // 0; kErrFileNotFound for a path that is not there (ENOENT, ENOTDIR);
  // kErrPermissionDenied for one that may not be used (EACCES, EPERM,
  // EROFS); kFailure for anything else.
  [[nodiscard]] StatusWord status() const;
  // The reason as a person reads it ("No space left on device").
  [[nodiscard]] const char* reason() const;
  // Nothing stands at the path (ENOENT, ENOTDIR).
  [[nodiscard]] bool missing() const;
  // Something stands there already (EEXIST).
  [[nodiscard]] bool exists() const;
  // A signal cut the call short (EINTR), or it would have to wait (EAGAIN).
  [[nodiscard]] bool interrupted() const;
  // The path is too long for the system (ENAMETOOLONG).
  [[nodiscard]] bool too_long() const;
  // The caller may not use the path (EACCES).
  [[nodiscard]] bool denied() const;
  // The child waited for is gone (ECHILD).
  [[nodiscard]] bool no_child() const;
};

// The errno of the call that just failed, as an OsError (the platform
// layer's own use, right after the call).
[[nodiscard]] OsError LastOsError();

// The runtime status of an errno, as OsError::status gives it.
[[nodiscard]] StatusWord StatusFromErrno(int error);
