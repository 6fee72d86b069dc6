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

LineAction Refused(Problem problem) { return LineAction{std::move(problem), false, false, {}}; }

// A file that is not what its row showed: nothing is done, the row shows
// the disk as it is now.
LineAction Stale(Problem problem, StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                 std::uint32_t row) {
  RebuildRow(left_folder, right_folder, rows, row);
  return LineAction{std::move(problem), false, true, {}};
}

}  // namespace

void RebuildRow(StrDesc left_folder, StrDesc right_folder, RowSet* rows, std::uint32_t row) {
  if (row >= rows->Count()) return;
  const Row& shown = rows->rows[row];
  const std::string name(rows->Name(shown));
  const std::string right_name(shown.right_name_length != 0 ? rows->SideName(shown, false)
                                                            : std::string_view());
  ReplaceRow(rows, row, RowFromDisk(left_folder, right_folder, name, kAdaptedFolder, right_name));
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
  if (shown.right_name_length != 0) plan.right_name = rows.SideName(shown, false);
  // Each side's file under its own exact name (they differ only for a pair
  // a name rule matched).
  const std::string& right_name = plan.right_name.empty() ? plan.name : plan.right_name;
  const std::string& source_name = to_right ? plan.name : right_name;
  const std::string& destination_name = to_right ? right_name : plan.name;
  if (destination_folder.len == 0) return plan;
  if (!Shown(shown, to_right)) {
    // A row whose file stands on the other side only: nothing to copy from here.
    if (!Shown(shown, !to_right)) return plan;
    const std::string missing = JoinedPathOf(source_folder, source_name);
    plan.early = Refused(FileProblem(kErrFileNotFound, missing, "is not there; nothing was copied"));
    return plan;
  }
  BatchedCopy& item = plan.item;
  item.from = JoinedPathOf(source_folder, source_name);
  item.to = JoinedPathOf(destination_folder, destination_name);
  if (item.from.empty() || item.to.empty()) {
    plan.early = Refused(FileProblem(kErrBadInputData, plan.name, "names no file"));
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
  // A folder gone (a drive unplugged) or replaced says so and leaves the
  // rows as they were: nothing of them is known to have changed.
  if (copy.folder_gone) return Refused(std::move(copy.problem));
  if (copy.stale) return Stale(std::move(copy.problem), left_folder, right_folder, rows, plan->row);
  if (!copy.replaced) return Refused(std::move(copy.problem));
  // The row rebuilt from both copies as they are now, without looking for
  // adapted copies (no adapted folder given).
  ReplaceRow(rows, plan->row,
             RowFromDisk(left_folder, right_folder, plan->name, EmptyDesc(), plan->right_name));
  return LineAction{std::move(copy.problem), true, false, std::move(copy.backup)};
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
  if (row >= rows->Count()) return {};
  const StrDesc folder = left ? left_folder : right_folder;
  const Row shown = rows->rows[row];
  if (!Shown(shown, left)) return {};
  const std::string name(rows->SideName(shown, left));
  const std::string path = JoinedPathOf(folder, name);
  if (path.empty()) return Refused(FileProblem(kErrBadInputData, name, "names no file"));
  std::string backup;
  bool gone = false, stale = false, folder_gone = false;
  Problem problem = DeleteWithBackup(path, SideState(shown, left), &backup, &gone, &stale,
                                     &rows->folder_id[left ? 0 : 1], &folder_gone);
  if (folder_gone) return Refused(std::move(problem));
  if (stale) return Stale(std::move(problem), left_folder, right_folder, rows, row);
  if (!problem.ok()) return Refused(std::move(problem));
  // The file is gone (or was gone already): the row as a fresh listing
  // would give it, both sides read again, so that the other side's line
  // tells that its file now stands there alone (or the row is empty).
  RebuildRow(left_folder, right_folder, rows, row);
  return LineAction{{}, true, false, gone ? std::string() : std::move(backup)};
}
