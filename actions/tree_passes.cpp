#include "actions/tree_passes.h"

#include <string>

#include "actions/folders.h"
#include "platform/os/folder_handle.h"
#include "platform/os/work_meter.h"

namespace {

// The export's folders below target are made as they are needed, mode 0755
// like a folder a user makes, from one opening of target.
constexpr mode_t kExportFolderMode = 0755;

}  // namespace

std::uint32_t RunTreePass(const PassEntry& pass, bool count_only, StrDesc target, StrDesc left,
                          StrDesc right, TreeScan* tree, const PassListener* listener,
                          PassOutcome* outcome) {
  *outcome = PassOutcome{};
  const std::string left_top(left.ptr != nullptr ? std::string(left.ptr, left.len) : "");
  const std::string right_top(right.ptr != nullptr ? std::string(right.ptr, right.len) : "");
  const std::string target_top(target.ptr != nullptr ? std::string(target.ptr, target.len) : "");
  Folder target_folder;
  OsError target_error;
  if (pass.exports && !count_only) target_error = OpenFolder(target_top, &target_folder);
  std::uint64_t total = 0;
  bool stopped = false;
  for (TreeFolder& folder : tree->folders) {
    if (folder.files.rows.empty()) continue;
    if (stopped) {
      // After a cancel: the rows of the kind the pass never reached (an
      // export's kind needs the bytes compared, so only the passes between
      // the sides count theirs).
      if (!pass.exports) {
        PassOutcome skipped;
        const std::string l = TreeSidePath(left_top, folder), r = TreeSidePath(right_top, folder);
        RowSet& rows = folder.files;
        outcome->not_reached += RunPass(pass, /*count_only=*/true, EmptyDesc(),
                                        PassRows{ViewOf(l), ViewOf(r), &rows}, nullptr, &skipped);
      }
      continue;
    }
    const std::string l = folder.on[0] ? TreeSidePath(left_top, folder) : std::string();
    const std::string r = folder.on[1] ? TreeSidePath(right_top, folder) : std::string();
    std::string into = target_top;
    PassRows rows{l.empty() ? EmptyDesc() : ViewOf(l), r.empty() ? EmptyDesc() : ViewOf(r),
                  &folder.files};
    if (pass.exports && !count_only) {
      if (!folder.on[0]) continue;  // nothing on the left to export
      // The folder of these files below target, made where missing.
      Folder below;
      OsError error = target_error;
      if (error.ok()) {
        if (folder.path.empty()) {
          error = target_folder.Duplicate(&below);
        } else {
          error = OpenFolderBelow(target_folder, folder.path, /*make=*/true, kExportFolderMode,
                                  &below);
        }
      }
      into = TreeSidePath(target_top, folder);
      if (!error.ok()) {
        // Every file of the folder is named as not exported, with the reason.
        for (const Row& row : folder.files.rows) {
          if (!row.left_shown) continue;
          ++outcome->failed;
          outcome->failures.push_back(
              FileProblem(error.status(), into + "/" + std::string(folder.files.Name(row)),
                          std::string("cannot be exported: its folder cannot be made: ") +
                              error.reason()));
        }
        continue;
      }
      rows.target_id = below.id();
    }
    if (!count_only) {
      if (!l.empty()) (void)RemoveProvenLeftovers(l, &folder.leftovers[0]);
      if (!r.empty()) (void)RemoveProvenLeftovers(r, &folder.leftovers[1]);
    }
    PassOutcome part;
    const std::uint32_t n = RunPass(pass, count_only, ViewOf(into), rows, listener, &part);
    if (n == kExportFailed) {
      AddPassOutcome(outcome, std::move(part));
      return kExportFailed;
    }
    total += n;
    stopped = part.cancelled || WorkCancelled();
    AddPassOutcome(outcome, std::move(part));
  }
  return total > kExportFailed - 1 ? kExportFailed - 1 : static_cast<std::uint32_t>(total);
}
