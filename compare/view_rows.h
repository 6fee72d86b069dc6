// The row loop that fills the two columns: both folders listed (at once,
// one of them on a second thread, when they are large), then one row record
// per name, in the
// order of the view: every left name in the listing's order, then every
// right name the left folder lacks. The window and the headless report
// share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare/entry_line.h"
#include "compare/listing.h"
#include "compare/row_set.h"

// Called for each row; the name is valid only during the call.
// name is the row's; right_name, when not empty, the right file's exact
// name of a pair a name rule matched.
using RowSink = void (*)(const Row& row, std::string_view name, std::string_view right_name,
                         void* context);

// A folder where the rows look for adapted copies.
struct AdaptedOutcome {
  std::string folder;   // its path (the start folder for the third)
  ListOutcome outcome;  // kUnreadable when a row's lookup there got no answer, else kListed
};

struct RowPass {
  ListOutcome left_outcome, right_outcome;
  std::uint64_t rows;
  bool all_equal;     // every row's marker is " == "
  StatusWord status;  // 0, or why the rows stopped early
  // The left "Adap", the right "Adap" and the start folder. A row whose
  // lookup got no answer shows " ## " (an adapted copy may exist), so that
  // no copy is invited over it.
  AdaptedOutcome adapted[3];
  // Temporary files that killed copies left in each folder (left, right):
  // never rows; the next action in that folder removes them.
  std::vector<std::string> leftovers[2];
  // Which folders (left, right) were listed, looked at just before the
  // listing (unknown when a folder could not be looked at).
  FolderId folder_id[2];
  // One-sided names that only the Unicode-form rule (off) would pair.
  std::uint32_t form_twins = 0;
};

// True when the outcome means the folder cannot be shown (no memory for it).
[[nodiscard]] bool ListingRefused(ListOutcome outcome);

// Lists both folders (an empty folder text gives no names) and hands every
// row to sink. When either listing is refused, no row is produced; nor when
// the work is cancelled while a folder is read (status kErrUserCanceled); nor when
// unreadable_stops is set and a folder cannot be read (the window shows
// such a folder as empty, the report refuses it). Leaves nothing on the area.
RowPass FillRows(StrDesc left_folder, StrDesc right_folder, RowSink sink, void* context,
                 bool unreadable_stops = false);

// The rows of two folders already listed (their snapshots, read with the
// listing's mask), handed to sink in the view's order; *pass's rows,
// all_equal, status and adapted outcomes follow them (its listing outcomes
// are the caller's). Leaves nothing on the area.
void RowsOfListings(StrDesc left_folder, StrDesc right_folder, const FolderSnapshot& left_entries,
                    const FolderSnapshot& right_entries, RowSink sink, void* context,
                    RowPass* pass);

// FillRows into a row set (emptied first).
RowPass FillRowSet(StrDesc left_folder, StrDesc right_folder, RowSet* rows,
                   bool unreadable_stops = false);
