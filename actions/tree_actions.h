// The actions on a folder row of the whole tree: its subtree copied across
// (every newer file and every file on the source side only, the folders
// they need made) or one side's files of it deleted, each file as the
// one-level actions do it (checked against its row, backed up first,
// journaled), and what each will do, counted for its question.
#pragma once

#include <cstdint>

#include "actions/bulk_passes.h"
#include "actions/line_actions.h"
#include "compare/tree_scan.h"
#include "runtime/memory/str_desc.h"

// What a folder row's action will do.
struct FolderActionPlan {
  std::uint64_t create = 0, create_bytes = 0;    // files copied where none stands
  std::uint64_t replace = 0, replace_bytes = 0;  // files copied over older ones (saved first)
  std::uint64_t remove = 0, remove_bytes = 0;    // files deleted (saved first)
  std::uint64_t folders = 0;                     // folders made (a copy)
  [[nodiscard]] std::uint64_t Files() const { return create + replace + remove; }
};

// What copying the subtree of tree.folders[folder] that way will do.
[[nodiscard]] FolderActionPlan PlanFolderCopy(const TreeScan& tree, std::uint32_t folder,
                                              CopyWay way);

// Copies every newer file and every file on the source side only of the
// subtree of tree->folders[folder] across (left and right are the compared
// folders' texts), folder by folder in the tree's order: a missing folder
// is made below the destination's nearest folder that stands, one
// component at a time and never through a link; each folder's copies run
// as "All Files" does (batched, backed up, journaled). The outcome sums
// every file; the rows are rebuilt as the copies leave them. A cancel stops
// at the folder it lands in.
void CopyFolder(TreeScan* tree, std::uint32_t folder, CopyWay way, StrDesc left, StrDesc right,
                const PassListener* listener, PassOutcome* outcome);

// Makes the folder of tree->folders[folder] on one side where it is
// missing (top is that side's compared folder), below the nearest folder
// of its path that stands, never through a link; it then counts as on that
// side, with its identity. No problem when it stands already.
[[nodiscard]] Problem MakeFolderOnSide(TreeScan* tree, std::uint32_t folder, bool left,
                                       StrDesc top);

// What deleting one side's files of the subtree will do.
[[nodiscard]] FolderActionPlan PlanFolderDelete(const TreeScan& tree, std::uint32_t folder,
                                                bool left);

// Deletes every file of that side of the subtree of tree->folders[folder],
// each after its backup and only while it is what its row showed, as the
// one-level Delete does; the folders stay (emptied), so that undo can put
// every file back where it was. The outcome counts the files deleted
// (copied) and those not (failures, with the reason).
void DeleteFolderFiles(TreeScan* tree, std::uint32_t folder, bool left, StrDesc left_top,
                       StrDesc right_top, PassOutcome* outcome);
