// The passes over every row: the bulk copies ("All Files >>", "All Files <<",
// "Restore Equals <<") and the exports of the left folder's equal or unequal
// files. Each runs on the row records, so the window and the headless
// report run the very same pass. Every copy goes through the row copy or
// the fail-safe file copy with its backup first, and acts only on files
// that are still what their row showed; a copy that fails or is refused
// does not stop the pass, and the outcome lists it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/problem.h"
#include "compare/row_set.h"
#include "runtime/memory/str_desc.h"

// BulkCopy's flags.
inline constexpr std::uint8_t kBulkRightToLeft = 0x01;  // source: the right folder and column
inline constexpr std::uint8_t kBulkCountOnly = 0x02;    // select and count, copy nothing
inline constexpr std::uint8_t kBulkCompareContents = 0x04;
inline constexpr std::uint8_t kBulkRestore = 0x08;  // " >> " rows of equal bytes (with 0x01)
// Files on the source side only (" ++ ", or " XX " with 0x01) are copied too.
inline constexpr std::uint8_t kBulkOneSided = 0x10;

// The menu commands' flags: count pass and copy pass.
inline constexpr std::uint8_t kAllFilesRightCount = 2, kAllFilesRightCopy = 0;
inline constexpr std::uint8_t kAllFilesLeftCount = 3, kAllFilesLeftCopy = 1;
inline constexpr std::uint8_t kRestoreEqualsCount = 15, kRestoreEqualsCopy = 13;

// ExportFiles' flags.
inline constexpr std::uint8_t kExportUnequal = 0x01;  // else the equal files
inline constexpr std::uint8_t kExportCountOnly = 0x02;
inline constexpr std::uint8_t kExportEqualsCount = 2, kExportEqualsCopy = 0;
inline constexpr std::uint8_t kExportNotEqualsCount = 3, kExportNotEqualsCopy = 1;

// ExportFiles' result after an error of the count pass.
inline constexpr std::uint32_t kExportFailed = 0xFFFFFFFFu;

// The rows and folders a pass works on (exact bytes).
struct PassRows {
  StrDesc left_folder, right_folder;
  RowSet* rows;
  // An export's folder as the caller opened it (unknown: the folder its
  // path names when the pass begins); a folder put in its place is left alone.
  FolderId target_id{};
};

// What a copy pass tells as it goes: before each copy, and before each
// comparison of a row's two files' bytes (false stops the pass there: the
// user cancelled; so does a cancel of the thread's work, there or inside a
// file, which then counts as not copied and is as it was), and after each copy that failed or was
// refused, with its status and "file: reason". Any may be absent.
struct PassListener {
  void* context;
  bool (*before_copy)(void* context, std::uint32_t done, std::string_view name);
  void (*failed)(void* context, const Problem& problem);
  bool (*before_compare)(void* context, std::uint32_t done, std::string_view name);
};

// How a pass went.
struct PassOutcome {
  std::uint32_t selected = 0;  // rows of the kind met (a cancelled pass meets no more)
  std::uint32_t copied = 0;
  std::uint32_t failed = 0;       // = failures.size()
  std::uint32_t not_reached = 0;  // rows of the kind a cancel left unvisited
  bool cancelled = false;
  // The bytes the pass's copies and comparisons move, by the rows' sizes:
  // after a count pass, what its copy pass will move (a backup made by a
  // second link moves none; one that must be copied is counted to the
  // work's meter as more work when it is made).
  std::uint64_t bytes = 0;
  // Every file not copied, in the order met (for a count pass that stopped
  // at a file it could not compare: that file).
  std::vector<Problem> failures;
  std::string last_backup;            // where the last file replaced was saved ("" when none was)
};

// Adds a part's outcome (one folder's, one batch's) to the whole's: its
// counts, its failures in order, its last backup.
void AddPassOutcome(PassOutcome* whole, PassOutcome&& part);

// 1 when the row's two files differ in content (or cannot both be read), 0
// when they have the same bytes, or when kBulkCompareContents is not set.
// source_left says which side source_folder is (each side's file is read
// under its own name).
[[nodiscard]] std::uint16_t ContentsDiffer(std::uint8_t flags, StrDesc source_folder,
                                           StrDesc destination_folder, const RowSet& rows,
                                           std::uint32_t row, bool source_left = true);

// Selects the rows of the flags' kind (" >> " from left to right, " << "
// from right to left, or " >> " rows of equal bytes, restored from the
// right) and, unless counting only, copies each one with its backup. The
// number of rows selected. Nothing is left on the string area.
std::uint32_t BulkCopy(std::uint8_t flags, const PassRows& rows, const PassListener* listener,
                       PassOutcome* outcome);

// Copies the files of the chosen rows (indexes, in order) from the side
// to_right says, each with its backup, in batches as a pass does, as one
// action; a row whose source side shows no file is counted as not copied
// with the reason. The outcome as a pass's (selected: the rows chosen).
void CopyChosenRows(const PassRows& rows, const std::vector<std::uint32_t>& chosen, bool to_right,
                    const PassListener* listener, PassOutcome* outcome);
// Deletes the chosen rows' files on one side, each after its backup; a row
// with no file there is left and not counted. copied counts the files
// deleted.
void DeleteChosenRows(const PassRows& rows, const std::vector<std::uint32_t>& chosen, bool left,
                      const PassListener* listener, PassOutcome* outcome);

// Selects the left column's rows of the class (equal: " == ", or " >> " /
// " << " of equal bytes; unequal: " >> " / " << " / " != " of differing bytes; " ## ",
// " ++ ", " XX " and empty rows never) and, unless counting only, copies
// each file into target, replacing a file there only after its backup. The
// number of rows of the class; kExportFailed when the count pass met a row
// whose files cannot be compared (that file's problem in outcome's failures). Nothing
// is left on the string area.
std::uint32_t ExportFiles(std::uint8_t flags, StrDesc target, const PassRows& rows,
                          const PassListener* listener, PassOutcome* outcome);

// True when both paths name one folder (device and inode, links followed).
[[nodiscard]] bool SameFolder(StrDesc a, StrDesc b);

// How the two folders of a pair lie to each other, by device and inode
// (links followed): one folder, one below the other (the parents of each
// walked up to the root), or apart. A folder text that is empty or names
// nothing that can be looked at is apart.
enum class FolderOverlap : std::uint8_t { kApart, kSame, kRightInsideLeft, kLeftInsideRight };
[[nodiscard]] FolderOverlap OverlapOf(StrDesc left, StrDesc right);

// The summary of a pass with failures or a cancel, for a box: the counts,
// what a cancel left unreached, and, when files were not copied, that they
// are listed. One new string (empty text when nothing failed and nothing
// was cancelled).
[[nodiscard]] StrDesc PassSummary(const PassOutcome& outcome);

// Every file a pass did not copy, one "file: reason" a line (CR LF between).
[[nodiscard]] std::string PassFailureList(const PassOutcome& outcome);
