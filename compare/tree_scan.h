// The whole of two folder trees side by side: one record per folder of
// either tree, in the tree's order (a folder before everything inside it,
// the compared pair itself first), each holding the rows of its own files
// exactly as the one-level view lists that pair of folders. A file row of
// the tree is a one-level row plus the folder it lies in.
//
// Invariants: folders[0] is the compared pair (path ""); a folder's parent
// comes before it and its subtree is [index, end); a folder shown on one
// side only has that side's rows only; links are never followed into
// another folder, and a folder already on its own path (a bind mount, a
// loop) is listed but not walked again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/listing.h"
#include "compare/row_set.h"
#include "runtime/memory/str_desc.h"

inline constexpr std::uint32_t kNoTreeFolder = 0xFFFFFFFFu;

// What a folder's files (its own, or its whole subtree's) come to.
struct TreeCounts {
  std::uint64_t files = 0;  // file rows
  std::uint64_t equal = 0, left_newer = 0, right_newer = 0, adapted = 0;
  std::uint64_t same_time_differs = 0;  // " != " rows
  std::uint64_t left_only = 0, right_only = 0;
  std::uint64_t left_only_folders = 0, right_only_folders = 0;
  std::uint64_t unreadable_folders = 0;  // folders a side of which could not be read
  // Folders whose entries are not listed (yet): what is inside them is not
  // known, so neither are these counts nor whether anything differs.
  std::uint64_t pending_folders = 0;
  // The bytes bringing the two into line would move: the newer (or only)
  // copy of every row that is not " == ".
  std::uint64_t differing_bytes = 0;

  [[nodiscard]] std::uint64_t Differences() const {
    return files - equal + left_only_folders + right_only_folders + unreadable_folders;
  }
  void Add(const TreeCounts& other);
};

// The counts one row adds.
void CountRow(const Row& row, TreeCounts* counts);

struct TreeFolder {
  std::string path;  // relative to the compared folders ("" for them, "a/b" below), exact bytes
  std::uint32_t parent = kNoTreeFolder;
  std::uint32_t depth = 0;
  std::uint32_t end = 0;  // one past the last folder inside it
  bool on[2] = {false, false};  // a folder stands there on the left, on the right
  ListOutcome outcome[2] = {ListOutcome::kNoFolder, ListOutcome::kNoFolder};
  bool loop[2] = {false, false};  // that side is a folder already on its path: not walked
  bool link[2] = {false, false};  // that side is a link to a folder: not followed
  [[nodiscard]] bool Walked(int side) const { return on[side] && !loop[side] && !link[side]; }
  bool unsure = false;  // a row's adapted-copy lookup got no answer (it shows " ## ")
  // Its entries are not listed: a folder of a first part of the tree, or
  // one a cancelled scan never reached. It has no rows.
  bool pending = false;
  RowSet files;                   // its own files' rows, in the one-level view's order
  TreeCounts own;                 // its own files
  TreeCounts inside;              // everything below it and its own files
  // " == " when nothing inside differs, " ++ " / " XX " for a folder on one
  // side only, kMarkerNone while a folder inside is pending (nothing is
  // known of it yet), kMarkerDiffersInside otherwise.
  StatusMarker marker = kMarkerEqual;
  // Temporary files killed copies left in it (left, right): never rows.
  std::vector<std::string> leftovers[2];

  [[nodiscard]] std::string_view Name() const {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
  }
};

struct TreeScan {
  std::vector<TreeFolder> folders;  // in the tree's order; [0] the compared pair
  std::uint64_t files = 0;          // file rows of the whole tree
  bool cancelled = false;           // the work was cancelled: what was listed is kept
  StatusWord status = kOk;          // kErrOutOfMemory when the rows could not all be held
  [[nodiscard]] bool AllEqual() const {
    return !folders.empty() && folders[0].inside.Differences() == 0 && !cancelled &&
           status == kOk && !Partial();
  }
  // Some folder of it is pending: a first part of the tree, or what a
  // cancelled scan reached. Nothing may act on it as on the whole tree.
  [[nodiscard]] bool Partial() const {
    return !folders.empty() && folders[0].inside.pending_folders != 0;
  }
};

// Takes a first part of the tree while the scan walks the rest: the
// compared pair with its own rows and its sub-folders, each pending.
using TreeFirstPartSink = std::function<void(TreeScan&& first)>;

// Lists both trees below the two folders (an empty text: no tree on that
// side), several folders at once on up to `lanes` threads besides this one
// (0: a default for a small machine), counting the entries it reads to the
// work's meter and stopping at the next folder once the work is cancelled.
// Needs this thread's runtime (the rows are built here). first_part, when
// given, is called once on this thread as soon as the compared pair's rows
// and sub-folders are known (before the rest of the walk, and not at all
// when the work is cancelled first); the folders a cancelled scan did not
// list are pending.
[[nodiscard]] TreeScan ScanTrees(StrDesc left, StrDesc right, int lanes = 0,
                                 const TreeFirstPartSink& first_part = {});

// Counts every folder's files again from its rows, and its subtree's
// counts and marker (after actions changed rows or folders).
void RecountTree(TreeScan* scan);

// The path of a folder of the tree on one side: the top folder text joined
// with its relative path ("" when the top text is empty).
[[nodiscard]] std::string TreeSidePath(std::string_view top, const TreeFolder& folder);
