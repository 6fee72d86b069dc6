// The two actions on one row of the side-by-side view: copying its file
// across (">>", "<<", and each copy of the bulk passes) and deleting it on
// one side. Both act only while the row's files are still what the row
// showed (else "changed since it was compared", and the row is rebuilt from
// the disk), save the file about to be lost into the backup tree first, and
// touch nothing when that backup cannot be made whole. A failure is
// returned as a Problem. Nothing is left on the string area.
#pragma once

#include <cstdint>
#include <string>

#include "actions/file_services.h"
#include "compare/row_set.h"
#include "runtime/memory/str_desc.h"

struct LineAction {
  Problem problem;      // why nothing (or not all) was done (none: all was)
  bool acted = false;   // a file was copied or deleted (the rows show it)
  bool stale = false;   // the row no longer showed its files: rebuilt, nothing done
  std::string backup;   // where the replaced or deleted file was saved ("" when none was)
  [[nodiscard]] StatusWord status() const { return problem.status; }
};

// Which way a row's file is copied.
enum class CopyWay : std::uint8_t { kLeftToRight, kRightToLeft };

// Copies the file of row `row` across: checks that the copy is allowed (a
// regular source, a destination that is no folder, not read-only, not the
// source itself) and that both files are still what the row showed, backs
// up an existing destination, copies fail-safe and rebuilds the row from
// both copies. A row without a file on the source side, or an empty
// destination folder, does nothing (status 0, not acted) but say so when
// the other side has a file.
[[nodiscard]] LineAction CopyLineFile(StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                                      std::uint32_t row, CopyWay way);

// The copy of one row's file, in two halves, so that a pass copies a batch
// of rows at once (CopyFilesWithBackups): planned, it is an item of a batch;
// not planned, early tells what CopyLineFile returns (nothing to copy, or a
// refusal found before anything was touched).
struct LineCopy {
  std::uint32_t row = 0;
  CopyWay way = CopyWay::kLeftToRight;
  std::string name;  // the row's name, exact bytes
  std::string right_name;  // the right file's own name when a name rule matched the pair, else empty
  bool planned = false;
  LineAction early;
  BatchedCopy item;
};
[[nodiscard]] LineCopy PlanLineCopy(StrDesc left_folder, StrDesc right_folder, const RowSet& rows,
                                    std::uint32_t row, CopyWay way);
// After the batch: the row rebuilt (or, for a file that changed since, from
// the disk) and CopyLineFile's result.
[[nodiscard]] LineAction FinishLineCopy(StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                                        LineCopy* plan);

// Deletes the file of row `row` on one side (left when `left`) after its
// backup: a regular file its owner may write, still the one the row showed,
// never a folder. Once the file is gone (also when it was gone already) the
// row is rebuilt from the disk: that side shows no line, the other side's
// line its own marker (" ++ " or " XX "), a row with no file left is empty.
// Otherwise the row keeps its text.
[[nodiscard]] LineAction DeleteLineFile(StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                                        std::uint32_t row, bool left);

// The row rebuilt from the disk after its files changed since it was built
// (adapted copies looked for, as a fresh view would).
void RebuildRow(StrDesc left_folder, StrDesc right_folder, RowSet* rows, std::uint32_t row);
