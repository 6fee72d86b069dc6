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
  kNotLinked,            // a link cannot stand for a copy here: copy instead
  kSystem,               // a call failed: see the errno
};

struct CopyReport {
  StatusWord status;  // 0, or the runtime's code (kErrFileNotFound, kErrPermissionDenied,
                      // kErrBadInputData, kErrFileIO, kErrUserCanceled, kFailure)
  CopyProblem problem;
  int error;             // the errno of a failed call (kSystem), else 0
  bool replaced;         // the destination now holds the copy (true also when only
                         // the final flush of the folder failed)
  bool source_on_error;  // the problem lies with the source (else the destination)
  bool temp_left;        // a temporary file beside the destination could not be removed
};
static_assert(std::is_trivially_copyable_v<CopyReport>);

// A file inside an open folder: the folder's descriptor (the caller's, open
// for as long as the file is worked on) and the file's one name in it.
// Every step names the file this way, never by a path. folder and path are
// what messages call the folder and the file.
struct FileSpot {
  int dir = -1;
  std::string name;
  std::string folder, path;
};

// Checks that source may be copied over destination, without touching
// either: the source a regular file (links followed), the destination absent
// or a regular file (or a link) that its owner may write, and the two not
// one file.
[[nodiscard]] CopyReport CheckCopyAt(const FileSpot& source, const FileSpot& destination);
// The same by paths (each path's folder opened for the check).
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
// is none. All names lie in one folder: the ...At calls take names in the
// folder they are given, the others whole paths.
using NameCandidate = bool (*)(void* context, int n, std::string* path);

// Copies source, as CopyReplacing does, under the first of the candidate
// names that is free, taken exclusively: a name that something holds, or
// takes meanwhile (another program, another copy), is never replaced, and
// the whole copy goes under the next name. *placed receives the name taken.
// With flush false nothing is flushed: the caller flushes the batch.
[[nodiscard]] CopyReport CopyToFreeName(const char* source, NameCandidate candidate, void* context,
                                        const FileState* source_shown, std::string* placed,
                                        bool flush = true);
// The same inside the open folder to_dir (to_folder: what messages call
// it); *placed receives the name taken.
[[nodiscard]] CopyReport CopyToFreeNameAt(const FileSpot& source, int to_dir,
                                          const std::string& to_folder, NameCandidate candidate,
                                          void* context, const FileState* source_shown,
                                          std::string* placed, bool flush = true);

// Gives the source the first free candidate name as a second link, copying
// no bytes: only a regular file of one link (so that nothing writes the
// bytes through another name), the very file opened and checked (shown as
// for CopyToFreeName), a name in the same file system. kNotLinked when a
// link cannot stand for a copy (several links, another file system, no
// links there): the caller copies. With flush, the new name's folder is
// flushed.
[[nodiscard]] CopyReport LinkToFreeName(const char* source, NameCandidate candidate, void* context,
                                        const FileState* source_shown, bool flush,
                                        std::string* placed);
// The same inside the open folder to_dir; *placed receives the name taken.
[[nodiscard]] CopyReport LinkToFreeNameAt(const FileSpot& source, int to_dir,
                                          NameCandidate candidate, void* context,
                                          const FileState* source_shown, bool flush,
                                          std::string* placed);

// A copy made whole beside its destination, not yet in place: the first
// half of CopyReplacing, for a batch whose copies are flushed together
// before any takes its name.
struct PreparedCopy {
  NewFile file;
  std::string destination;
  FileState made;  // what the copy is (it keeps this once in place)
};
// Checks and opens the source as CopyReplacing does and writes the copy
// beside the destination (flushed unless flush is false). On failure
// nothing is left.
[[nodiscard]] CopyReport PrepareReplacing(const char* source, const char* destination,
                                          const FileState* source_shown, bool flush,
                                          PreparedCopy* copy);
// The same between two spots; the new file is made in destination's folder.
[[nodiscard]] CopyReport PrepareReplacingAt(const FileSpot& source, const FileSpot& destination,
                                            const FileState* source_shown, bool flush,
                                            PreparedCopy* copy);
// Puts a prepared copy in place as CopyReplacing does (expected as there);
// its folder flushed unless flush_folder is false. On failure the copy is
// given up.
[[nodiscard]] CopyReport PlaceReplacing(PreparedCopy* copy, const PathState* expected,
                                        bool flush_folder);
// Gives a prepared copy up; true when its temporary name could not be removed.
bool DiscardPrepared(PreparedCopy* copy);

// The text of a report's problem ("is read-only", the errno's text, ...).
[[nodiscard]] const char* CopyProblemText(const CopyReport& report);
