// Looking at the files behind a row: opening a file with the desktop's
// program for its type, showing a file in a viewer, and the line-by-line
// report of a row's two copies, shown in the text viewer.
//
// Every file reaches its program as one argument word holding exactly its
// bytes: it is quoted when the command text is built (see FileArgument), or,
// when it holds both kinds of quote, handed over as an exact word after the
// text's words (see ExactWords); no shell ever reads the text. A program that
// cannot be started is reported by status with its name in the DetailLog, a
// file that cannot be handed over with its path. None of these leaves anything on
// the area, except ViewerProgram and FileArgument, which build one string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actions/bulk_passes.h"
#include "actions/process_runner.h"
#include "platform/os/file_state.h"
#include "runtime/memory/str_desc.h"

// The viewers; viewer n is item n. An item that starts with "." is a format
// whose %s takes kAppPathsKey: the program's App Paths default value.
inline constexpr StrDesc kViewerList =
    Lit("xdg-open,.%sIexplore.exe\\,.%sAcroRd32.exe\\,.%sWORDPAD.EXE\\,.%ssoffice.exe\\");
inline constexpr std::uint16_t kViewerText = 1;  // the text viewer

// The registry paths asked: an extension's Open-with list (value "a"), and
// the key prefix of a program's registered path (its default value).
inline constexpr StrDesc kOpenWithFormat =
    Lit("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.%s"
        "\\OpenWithList\\a");
inline constexpr StrDesc kAppPathsKey =
    Lit("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
inline constexpr std::uint16_t kRegistryPathLimit = 384;

// The external comparer: it says when two files are identical, and otherwise
// lists the differing lines with both files' dates.
inline constexpr StrDesc kComparer = Lit("diff -s -u");

// OpenWithAssociated's status when the file's type has no program.
inline constexpr StatusWord kNoAssociatedProgram = kFailure;

// The path as one argument word of a command text: "./" put before a path
// that starts with "-" (so that no program takes it for an option), then
// enclosed in double quotes, or in single ones when it holds a double quote.
// One new string; the ErrorDescriptor kErrBadInputData when it holds both
// quotes (the actions below then hand the path over as an exact word
// instead).
[[nodiscard]] StrDesc FileArgument(StrDesc path);

// Starts the program of the file's Open-with list with the file (StartProgram
// with flags). 0; kFailure when the file has no extension or its extension
// no program; kErrFileNotFound when the program cannot be started;
// kErrBadInputData, with the path added to the DetailLog, for a path holding
// a NUL byte; the area's status.
// With watched, the program is started watched instead (StartWatched), so
// that a failure of its own can be told.
[[nodiscard]] StatusWord OpenWithAssociated(StrDesc path, std::uint16_t flags,
                                            WatchedProgram* watched = nullptr);

// The program of viewer n, one new string; the ErrorDescriptor 65535 when a
// registered path cannot be read.
[[nodiscard]] StrDesc ViewerProgram(std::uint16_t n);

// Starts viewer n on the file and returns at once: 0, ViewerProgram's
// failure, kErrFileNotFound when the viewer cannot be started,
// kErrBadInputData as OpenWithAssociated.
[[nodiscard]] StatusWord ViewFile(std::uint16_t n, StrDesc path, WatchedProgram* watched = nullptr);

// Runs the comparer on both files, its report collected in a temporary text
// file whose path goes to *report: 0, kErrBadInputData as
// OpenWithAssociated, or RunToTempFile's failure (kErrFileNotFound,
// kErrDeviceTimeout, kErrUserCanceled when the work was cancelled...).
// Nothing is shown: the caller shows the report (ViewFile) when it wants.
[[nodiscard]] StatusWord CompareFilesReport(StrDesc left, StrDesc right, std::string* report);

// CompareFilesReport, then the report shown in the text viewer: 0,
// CompareFilesReport's failure or ViewFile's.
[[nodiscard]] StatusWord CompareFiles(StrDesc left, StrDesc right);

// The row's name (its exact bytes) in both folders through CompareFiles.
// kErrBadInputData for an empty name; kErrFileNotFound, with the path in the
// DetailLog, when either copy is missing or is not a regular file; else
// CompareFiles' status.
[[nodiscard]] StatusWord CompareSelectedLine(StrDesc left_folder, StrDesc right_folder,
                                             StrDesc name);
// The same up to the comparer's report, whose path goes to *report; nothing
// is shown (the window runs this off its thread and shows the report after).
// right_name, when not empty, is the right file's own name (a pair a name
// rule matched).
[[nodiscard]] StatusWord CompareSelectedLineReport(StrDesc left_folder, StrDesc right_folder,
                                                   StrDesc name, std::string* report,
                                                   StrDesc right_name = EmptyDesc());

// One row of a comparison over several rows: its name (exact bytes), and the
// right file's own name when a name rule matched the pair (else empty).
struct LinePair {
  std::string name;
  std::string right_name;
};
// A row such a comparison cannot compare, and why ("on the left only").
struct LineLeftOut {
  std::string name;
  std::string why;
};

// The comparer's reports of every pair, one after the other in one new
// temporary text file whose path goes to *report: each under a heading line
// that names the file ("==== name ===="), then, under "==== Not compared
// ====", the rows left out and those whose report could not be made, one a
// line with why. Names are shown as ShownName shows them. The listener's
// before_compare is told of each pair before it is compared (it may be
// null). 0; kErrUserCanceled when the work was cancelled, or the status of a
// report file that cannot be made or written (no file is left then).
[[nodiscard]] StatusWord CompareLinesReport(StrDesc left_folder, StrDesc right_folder,
                                            const std::vector<LinePair>& pairs,
                                            const std::vector<LineLeftOut>& left_out,
                                            const PassListener* listener, std::string* report);

// A report file made for the window, known by its path and by what stood
// there when it was taken (identity, size, modification and change times),
// so that only that very file, unchanged, is ever removed.
struct ReportFile {
  std::string path;
  PathState state{};
};
// The regular file at path as it is now (no link followed); an empty path
// when none is there.
[[nodiscard]] ReportFile TakeReportFile(const std::string& path);
// Removes the report when its path still names that very regular file,
// unchanged; true when it was removed. Anything else there (another file
// put in its place, even one that took its inode number; a link; the file
// written since) is left alone.
bool RemoveReportFile(const ReportFile& report);
