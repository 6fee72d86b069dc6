/*
 * Copies and deletes the files of a folder and of every folder below it in a scanned tree, and
 * plans both beforehand. A folder's subtree is the index range from the folder up to its end, so
 * each routine walks that range once. Copies go folder by folder through BulkCopy, deletions row
 * by row through DeleteLineFile, each inside its own area scope. A destination folder missing on
 * the target side is made first by MakeDestination. The tree's on flags and folder identities are
 * then updated, so later actions see the new folder.
 */
#include "actions/tree_actions.h"

#include <string>
#include <utility>

#include "actions/folders.h"
#include "platform/os/folder_handle.h"
#include "platform/os/work_meter.h"
#include "runtime/memory/string_area.h"

namespace {

// Whether a row is copied by a folder's copy that way.
bool CopiedRow(const Row& row, CopyWay way) {
  // A row is copied only when its source side is shown and the row is marked newer there or
  // present only there. Equal rows and rows newer on the destination are left alone.
  const bool to_right = way == CopyWay::kLeftToRight;
  if (!(to_right ? row.left_shown : row.right_shown)) return false;
  return row.marker == (to_right ? kMarkerLeftNewer : kMarkerRightNewer) ||
         row.marker == (to_right ? kMarkerLeftOnly : kMarkerRightOnly);
}

std::string Text(StrDesc s) { return s.ptr != nullptr ? std::string(s.ptr, s.len) : std::string(); }

// New folders get what a user's new folder gets.
constexpr mode_t kMadeFolderMode = 0755;

// Makes the destination's folder of tree folder f where it is missing:
// opened from the nearest folder above it that stands on that side (the
// compared folder at worst), each missing component made without following
// a link. Its identity in *id.
OsError MakeDestination(const TreeScan& tree, std::uint32_t f, int side, const std::string& top,
                        FolderId* id) {
  std::uint32_t base = f;
  while (base != 0 && !tree.folders[base].on[side]) base = tree.folders[base].parent;
  Folder from;
  OsError error = OpenFolder(TreeSidePath(top, tree.folders[base]), &from);
  if (!error.ok()) return error;
  const FolderId& listed = tree.folders[base].files.folder_id[side];
  // The folder opened by path must have the identity the scan listed; a different folder is
  // refused rather than written into.
  if (listed.known() && !(from.id() == listed)) return OsError{kFolderReplacedError};
  const std::string& base_path = tree.folders[base].path;
  const std::string& path = tree.folders[f].path;
  // The part below the base: base "a" and folder "a/b/c" give "b/c". With the compared folder as
  // base (empty path), the whole path is used.
  const std::string below = base_path.empty() ? path : path.substr(base_path.size() + 1);
  Folder made;
  error = OpenFolderBelow(from, below, /*make=*/true, kMadeFolderMode, &made);
  if (error.ok()) *id = made.id();
  return error;
}

}  // namespace

FolderActionPlan PlanFolderCopy(const TreeScan& tree, std::uint32_t folder, CopyWay way) {
  FolderActionPlan plan;
  if (folder >= tree.folders.size()) return plan;
  const bool to_right = way == CopyWay::kLeftToRight;
  const int to = to_right ? 1 : 0;
  for (std::uint32_t i = folder; i < tree.folders[folder].end; ++i) {
    const TreeFolder& f = tree.folders[i];
    bool copies = false;
    for (const Row& row : f.files.rows) {
      if (!CopiedRow(row, way)) continue;
      copies = true;
      const FileState& source = to_right ? row.left : row.right;
      // A file shown on the destination side is replaced, otherwise created. Example: a folder
      // with two left-only files and no right folder adds 2 to create and 1 to folders.
      if (Shown(row, !to_right)) {
        ++plan.replace;
        plan.replace_bytes += source.size;
      } else {
        ++plan.create;
        plan.create_bytes += source.size;
      }
    }
    if (copies && !f.on[to]) ++plan.folders;
  }
  return plan;
}

void CopyFolder(TreeScan* tree, std::uint32_t folder, CopyWay way, StrDesc left, StrDesc right,
                const PassListener* listener, PassOutcome* outcome) {
  *outcome = PassOutcome{};
  if (folder >= tree->folders.size()) return;
  const bool to_right = way == CopyWay::kLeftToRight;
  const int to = to_right ? 1 : 0;
  const std::string tops[2] = {Text(left), Text(right)};
  const std::uint8_t flags = static_cast<std::uint8_t>(
      kBulkOneSided | (to_right ? kAllFilesRightCopy : kAllFilesLeftCopy));
  for (std::uint32_t i = folder; i < tree->folders[folder].end; ++i) {
    TreeFolder& f = tree->folders[i];
    bool copies = false;
    for (const Row& row : f.files.rows) copies = copies || CopiedRow(row, way);
    if (!copies) continue;
    // A cancel does not end the loop: the due rows of each remaining folder are added to
    // not_reached, so the outcome accounts for every row.
    if (WorkCancelled()) {
      for (const Row& row : f.files.rows) outcome->not_reached += CopiedRow(row, way) ? 1 : 0;
      outcome->cancelled = true;
      continue;
    }
    if (!f.on[to]) {
      FolderId made;
      const OsError error = MakeDestination(*tree, i, to, tops[to], &made);
      // When the folder cannot be made, each row due for copy is reported failed under the path it
      // would have had, and the folder is skipped.
      if (!error.ok()) {
        const std::string path = TreeSidePath(tops[to], f);
        for (const Row& row : f.files.rows) {
          if (!CopiedRow(row, way)) continue;
          ++outcome->failed;
          outcome->failures.push_back(
              FileProblem(error.status(), path + "/" + std::string(f.files.SideName(row, to == 0)),
                          std::string("was not copied: its folder cannot be made: ") +
                              error.reason()));
        }
        continue;
      }
      // Setting on and folder_id lets the side paths below, and MakeDestination for this folder's
      // sub-folders, start from the folder just made.
      f.on[to] = true;
      f.files.folder_id[to] = made;
    }
    const std::string l = f.on[0] ? TreeSidePath(tops[0], f) : std::string();
    const std::string r = f.on[1] ? TreeSidePath(tops[1], f) : std::string();
    (void)RemoveProvenLeftovers(to_right ? r : l, &f.leftovers[to]);
    PassOutcome part;
    // The scope releases the strings this folder's copy put on the area before the next folder.
    const AreaScope area;
    (void)BulkCopy(flags, PassRows{ViewOf(l), ViewOf(r), &f.files}, listener, &part);
    AddPassOutcome(outcome, std::move(part));
  }
}

Problem MakeFolderOnSide(TreeScan* tree, std::uint32_t folder, bool left, StrDesc top) {
  // An index past the tree, or a folder already on that side, gives an empty Problem: there is
  // nothing to make.
  if (folder >= tree->folders.size()) return {};
  TreeFolder& f = tree->folders[folder];
  const int side = left ? 0 : 1;
  if (f.on[side]) return {};
  FolderId made;
  const std::string top_text = Text(top);
  const OsError error = MakeDestination(*tree, folder, side, top_text, &made);
  if (!error.ok()) {
    return FileProblem(error.status(), TreeSidePath(top_text, f),
                       std::string("cannot be made: ") + error.reason());
  }
  f.on[side] = true;
  f.files.folder_id[side] = made;
  return {};
}

FolderActionPlan PlanFolderDelete(const TreeScan& tree, std::uint32_t folder, bool left) {
  FolderActionPlan plan;
  if (folder >= tree.folders.size()) return plan;
  for (std::uint32_t i = folder; i < tree.folders[folder].end; ++i) {
    for (const Row& row : tree.folders[i].files.rows) {
      // Counts every row shown on that side whose file is present, and sums their sizes.
      if (!Shown(row, left)) continue;
      const FileState& file = SideState(row, left);
      if (!file.present) continue;
      ++plan.remove;
      plan.remove_bytes += file.size;
    }
  }
  return plan;
}

void DeleteFolderFiles(TreeScan* tree, std::uint32_t folder, bool left, StrDesc left_top,
                       StrDesc right_top, PassOutcome* outcome) {
  *outcome = PassOutcome{};
  if (folder >= tree->folders.size()) return;
  const std::string tops[2] = {Text(left_top), Text(right_top)};
  for (std::uint32_t i = folder; i < tree->folders[folder].end; ++i) {
    TreeFolder& f = tree->folders[i];
    // A folder absent on that side has nothing there to delete.
    if (!f.on[left ? 0 : 1]) continue;
    const std::string l = f.on[0] ? TreeSidePath(tops[0], f) : std::string();
    const std::string r = f.on[1] ? TreeSidePath(tops[1], f) : std::string();
    for (std::uint32_t j = 0; j < f.files.Count(); ++j) {
      const Row& row = f.files.rows[j];
      if (!Shown(row, left) || !SideState(row, left).present) continue;
      ++outcome->selected;
      // Each selected row ends in exactly one of not_reached, copied or failed. So selected always
      // equals their sum, even after a cancel.
      if (WorkCancelled()) {
        ++outcome->not_reached;
        outcome->cancelled = true;
        continue;
      }
      // One area scope per row keeps a large folder's deletions from filling the area.
      const AreaScope area;
      LineAction done = DeleteLineFile(ViewOf(l), ViewOf(r), &f.files, j, left);
      // A deletion counts as done in the outcome's copied field; only the latest backup path is
      // kept.
      if (done.acted && done.problem.ok()) {
        ++outcome->copied;
        if (!done.backup.empty()) outcome->last_backup = done.backup;
      } else {
        ++outcome->failed;
        // A row left unacted without a problem of its own gets a generic file error naming its
        // side's path.
        outcome->failures.push_back(
            done.problem.ok()
                ? FileProblem(kErrFileIO, (left ? l : r) + "/" + std::string(f.files.SideName(j, left)),
                              "was not deleted")
                : std::move(done.problem));
      }
    }
  }
}
