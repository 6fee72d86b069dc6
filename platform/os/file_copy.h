// The copy that stands in for the platform's copy with overwrite, made so
// that no failure and no kill at any moment can lose or mix a file: the
// bytes go into a new file beside the destination (platform/os/new_file.h),
// which gets the source's permission bits (where the file system keeps
// them) and its access and modification times to the nanosecond, is flushed
// to disk, and only then takes the destination's name; then the folder is
// flushed. Until then the destination is exactly as it was; afterwards it
// is the whole new copy. Every call goes through the OsCalls table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/os/file_state.h"
#include "platform/os/new_file.h"
#include "runtime/memory/status.h"

// Why a copy was refused or failed, beside its status.
enum class CopyProblem : std::uint8_t {
  kNone,
  kSourceNotRegular,     // the source is no regular file (a folder, a FIFO, a device...)
  kDestinationFolder,    // a folder stands under the destination's name
  kDestinationSpecial,   // a FIFO, a socket or a device stands there
  kDestinationReadOnly,  // its owner may not write it
  kSameFile,             // source and destination are one file (device and inode)
  kSourceChanged,        // the source's size or time changed while it was copied
  kSourceNotAsShown,     // the source is no longer the file the caller was shown
  kDestinationChanged,   // the destination changed after it was looked at (and backed up)
  kNoFreeName,           // every name offered for a new file was taken
  kFolderNotFlushed,     // copied, but the folder's entry could not be flushed to disk
  kCancelled,            // the thread's work was cancelled while the bytes were copied
  kSystem,               // a call failed: see the errno
};

struct CopyReport {
  StatusWord status;  // 0, or the runtime's code (164, 175, 163, 131, 122, 65535)
  CopyProblem problem;
  int error;             // the errno of a failed call (kSystem), else 0
  bool replaced;         // the destination now holds the copy (true also when only
                         // the final flush of the folder failed)
  bool source_on_error;  // the problem lies with the source (else the destination)
  bool temp_left;        // a temporary file beside the destination could not be removed
};
static_assert(std::is_trivially_copyable_v<CopyReport>);

// Checks that source may be copied over destination, without touching
// either: the source a regular file (links followed), the destination absent
// or a regular file (or a link) that its owner may write, and the two not
// one file.
[[nodiscard]] CopyReport CheckCopy(const char* source, const char* destination);

// Copies source over destination as described above; the checks of
// CheckCopy are made again on the open source. When source_shown is given,
// only that very file is copied (same device, inode, size and modification
// instant), else kSourceNotAsShown. When expected is given, the copy is put
// in place only if the destination is still in that state (a file that
// appeared, or one changed since its backup, is left alone). On any failure
// before the rename the temporary file is removed and the destination is
// untouched.
[[nodiscard]] CopyReport CopyReplacing(const char* source, const char* destination,
                                       const PathState* expected = nullptr,
                                       const FileState* source_shown = nullptr);

// The n-th name (from 1) a new file may take, into *path; false when there
// is none. All names lie in one folder.
using NameCandidate = bool (*)(void* context, int n, std::string* path);

// Copies source, as CopyReplacing does, under the first of the candidate
// names that is free, taken exclusively: a name that something holds, or
// takes meanwhile (another program, another copy), is never replaced, and
// the whole copy goes under the next name. *placed receives the name taken.
[[nodiscard]] CopyReport CopyToFreeName(const char* source, NameCandidate candidate,
                                        void* context, const FileState* source_shown,
                                        std::string* placed);

// The text of a report's problem ("is read-only", the errno's text, ...).
[[nodiscard]] const char* CopyProblemText(const CopyReport& report);
