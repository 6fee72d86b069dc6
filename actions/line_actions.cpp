#include "actions/line_actions.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "actions/file_services.h"
#include "compare/entry_line.h"
#include "platform/os/checked_calls.h"
#include "platform/os/errors.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_state.h"
#include "runtime/core/variable_store.h"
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

LineCopy PlanLineCopy(StrDesc left_folder, StrDesc right_folder, const RowSet& rows,
                      std::uint32_t row, CopyWay way) {
  LineCopy plan;
  plan.row = row;
  plan.way = way;
  if (row >= rows.Count()) return plan;
  const bool to_right = way == CopyWay::kLeftToRight;
  const StrDesc source_folder = to_right ? left_folder : right_folder;
  const StrDesc destination_folder = to_right ? right_folder : left_folder;
  const Row shown = rows.rows[row];
  // The name the row was built from: exact bytes, never display text.
  plan.name = rows.Name(shown);
  if (destination_folder.len == 0) return plan;
  if (!Shown(shown, to_right)) {
    // A row whose file stands on the other side only: nothing to copy from here.
    if (!Shown(shown, !to_right)) return plan;
    const std::string missing = JoinedPathOf(source_folder, plan.name);
    plan.early = Refused(
        RecordFileProblem(kErrFileNotFound, ViewOf(missing), "is not there; nothing was copied"));
    return plan;
  }
  BatchedCopy& item = plan.item;
  item.from = JoinedPathOf(source_folder, plan.name);
  item.to = JoinedPathOf(destination_folder, plan.name);
  if (item.from.empty() || item.to.empty()) {
    plan.early = Refused(RecordFileProblem(kErrBadInputData, ViewOf(plan.name), "names no file"));
    return plan;
  }
  // Refusals first, then the files checked against the row, then the
  // backup of the file about to be replaced, then the fail-safe copy; the
  // day's backup folder is made in any case.
  item.options = kDatedFolderAlways;
  item.source_known = item.destination_known = true;
  item.source = SideState(shown, to_right);
  item.destination = SideState(shown, !to_right);
  item.from_folder = rows.folder_id[to_right ? 0 : 1];
  item.to_folder = rows.folder_id[to_right ? 1 : 0];
  plan.planned = true;
  return plan;
}

LineAction FinishLineCopy(StrDesc left_folder, StrDesc right_folder, RowSet* rows, LineCopy* plan) {
  if (!plan->planned) return plan->early;
  BackedUpCopy& copy = plan->item.result;
  if (copy.status != kOk) {
    // The detail log holds this copy's own "file: reason".
    (void)AddDetail(copy.status, ViewOf(plan->item.detail), false);
  }
  // A folder gone (a drive unplugged) or replaced says so and leaves the
  // rows as they were: nothing of them is known to have changed.
  if (copy.folder_gone) return Refused(copy.status);
  if (copy.stale) return Stale(copy.status, left_folder, right_folder, rows, plan->row);
  if (!copy.replaced) return Refused(copy.status);
  // The row rebuilt from both copies as they are now, without looking for
  // adapted copies (no adapted folder given).
  ReplaceRow(rows, plan->row, RowFromDisk(left_folder, right_folder, plan->name, EmptyDesc()));
  return LineAction{copy.status, true, false, std::move(copy.backup)};
}

LineAction CopyLineFile(StrDesc left_folder, StrDesc right_folder, RowSet* rows, std::uint32_t row,
                        CopyWay way) {
  LineCopy plan = PlanLineCopy(left_folder, right_folder, *rows, row, way);
  if (plan.planned) {
    std::vector<BatchedCopy> one(1, std::move(plan.item));
    CopyFilesWithBackups(&one);
    plan.item = std::move(one[0]);
  }
  return FinishLineCopy(left_folder, right_folder, rows, &plan);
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
  std::string backup;
  bool gone = false, stale = false, folder_gone = false;
  const StatusWord st = DeleteWithBackup(path, SideState(shown, left), &backup, &gone, &stale,
                                         &rows->folder_id[left ? 0 : 1], &folder_gone);
  if (folder_gone) return Refused(st);
  if (stale) return Stale(st, left_folder, right_folder, rows, row);
  if (st != kOk) return Refused(st);
  // The file is gone (or was gone already): the row as a fresh listing
  // would give it, both sides read again, so that the other side's line
  // tells that its file now stands there alone (or the row is empty).
  RebuildRow(left_folder, right_folder, rows, row);
  return LineAction{kOk, true, false, gone ? std::string() : std::move(backup)};
}
