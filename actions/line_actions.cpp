#include "actions/line_actions.h"

#include <cstring>
#include <string>

#include "actions/file_services.h"
#include "compare/entry_line.h"
#include "platform/os/checked_calls.h"
#include "platform/os/errors.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_state.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"

namespace {

LineAction Refused(StatusWord status) { return LineAction{status, false, false, {}}; }

// A file that is not what its row showed: nothing is done, the row shows
// the disk as it is now.
LineAction Stale(StatusWord status, StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                 std::uint32_t row) {
  RebuildRow(left_folder, right_folder, rows, row);
  return LineAction{status, false, true, {}};
}

}  // namespace

void RebuildRow(StrDesc left_folder, StrDesc right_folder, RowSet* rows, std::uint32_t row) {
  if (row >= rows->Count()) return;
  const std::string name(rows->Name(row));
  ReplaceRow(rows, row, RowFromDisk(left_folder, right_folder, name, kAdaptedFolder));
}

LineAction CopyLineFile(StrDesc left_folder, StrDesc right_folder, RowSet* rows, std::uint32_t row,
                        CopyWay way) {
  if (row >= rows->Count()) return LineAction{kOk, false, false, {}};
  const bool to_right = way == CopyWay::kLeftToRight;
  const StrDesc source_folder = to_right ? left_folder : right_folder;
  const StrDesc destination_folder = to_right ? right_folder : left_folder;
  const Row shown = rows->rows[row];
  // The name the row was built from: exact bytes, never display text.
  const std::string name(rows->Name(shown));
  if (destination_folder.len == 0) return LineAction{kOk, false, false, {}};
  if (!Shown(shown, to_right)) {
    // A row whose file stands on the other side only: nothing to copy from here.
    if (!Shown(shown, !to_right)) return LineAction{kOk, false, false, {}};
    const std::string missing = JoinedPathOf(source_folder, name);
    return Refused(
        RecordFileProblem(kErrFileNotFound, ViewOf(missing), "is not there; nothing was copied"));
  }
  const std::string from = JoinedPathOf(source_folder, name);
  const std::string to = JoinedPathOf(destination_folder, name);
  if (from.empty() || to.empty()) {
    return Refused(RecordFileProblem(kErrBadInputData, ViewOf(name), "names no file"));
  }
  // Refusals first, then the files checked against the row, then the
  // backup of the file about to be replaced, then the fail-safe copy; the
  // day's backup folder is made in any case.
  const ShownPair pair{&SideState(shown, to_right), &SideState(shown, !to_right)};
  BackedUpCopy copy = CopyWithBackup(ViewOf(from), ViewOf(to), kDatedFolderAlways, &pair);
  if (copy.stale) return Stale(copy.status, left_folder, right_folder, rows, row);
  if (!copy.replaced) return Refused(copy.status);
  // The row anew, from both copies as they are now (the spec's rebuild:
  // no adapted-copy search).
  ReplaceRow(rows, row, RowFromDisk(left_folder, right_folder, name, EmptyDesc()));
  return LineAction{copy.status, true, false, std::move(copy.backup)};
}

LineAction DeleteLineFile(StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                          std::uint32_t row, bool left) {
  if (row >= rows->Count()) return LineAction{kOk, false, false, {}};
  const StrDesc folder = left ? left_folder : right_folder;
  const Row shown = rows->rows[row];
  if (!Shown(shown, left)) return LineAction{kOk, false, false, {}};
  const std::string name(rows->Name(shown));
  const std::string path = JoinedPathOf(folder, name);
  if (path.empty())
    return Refused(RecordFileProblem(kErrBadInputData, ViewOf(name), "names no file"));
  // The line says what is gone, keeping the row's other side as it was.
  const auto emptied = [&] {
    Row now = shown;
    (left ? now.left_shown : now.right_shown) = false;
    (left ? now.left : now.right) = FileState{};
    ReplaceRow(rows, row, now);
  };
  std::string backup;
  bool gone = false, stale = false;
  const StatusWord st = DeleteWithBackup(path, SideState(shown, left), &backup, &gone, &stale);
  if (stale) return Stale(st, left_folder, right_folder, rows, row);
  if (st != kOk) return Refused(st);
  if (gone) {
    // Gone already: the line says so now.
    emptied();
    return LineAction{kOk, true, false, {}};
  }
  emptied();
  return LineAction{kOk, true, false, std::move(backup)};
}
