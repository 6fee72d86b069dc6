// The rows of the side-by-side view as data. A row is a record: the name it
// stands for (exact bytes), whether each column shows a line for it, what
// each side's file was when the row was built, and its marker. A row's
// fixed-column line is rendered from the record where it is shown (the
// window, the report) and never read back: every action takes names,
// markers and file states from the record.
//
// Invariants: rows are numbered from 0 and never move; a row's name never
// changes (replacing a row keeps it); a side that shows no line has no
// line's worth of data (its state may still say what is there now).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/os/file_state.h"
#include "platform/os/folder_handle.h"

// Marker codes of a row.
using StatusMarker = std::uint8_t;
inline constexpr StatusMarker kMarkerEqual = 1;       // " == "
inline constexpr StatusMarker kMarkerLeftNewer = 2;   // " >> "
inline constexpr StatusMarker kMarkerRightNewer = 3;  // " << "
inline constexpr StatusMarker kMarkerAdapted = 4;     // " ## "
inline constexpr StatusMarker kMarkerLeftOnly = 5;    // " ++ "
inline constexpr StatusMarker kMarkerRightOnly = 6;   // " XX "
// A folder of the whole tree, on both sides, with differences inside.
inline constexpr StatusMarker kMarkerDiffersInside = 7;  // " <> "
// Two copies of one time (within the tolerance) whose sizes differ: not
// equal, and neither is newer, so no pass copies either over the other.
inline constexpr StatusMarker kMarkerSameTimeDiffers = 8;  // " != "
inline constexpr StatusMarker kMarkerNone = 255;      // the left copy vanished: no text

// What a comparison of a row's two files' bytes found.
using ContentsCheck = std::uint8_t;
inline constexpr ContentsCheck kContentsUnread = 0;  // not compared (the markers go by time)
inline constexpr ContentsCheck kContentsSame = 1;    // the same bytes: " == " whatever the times
inline constexpr ContentsCheck kContentsDiffer = 2;  // different bytes

struct Row {
  std::uint64_t name_at = 0;  // the name's bytes in the row set's pool
  std::uint32_t name_length = 0;
  StatusMarker marker = kMarkerNone;
  ContentsCheck contents = kContentsUnread;
  bool left_shown = false;   // the left column shows a line for the row
  bool right_shown = false;  // the right column does
  // A pair matched by a name rule: the right file's exact name, whose bytes
  // follow the row's name in the pool (0: the right name is the row's).
  std::uint16_t right_name_length = 0;
  std::uint8_t rule = 0;     // the rules that matched or flagged the row (comparison_rules.h)
  FileState left, right;     // each side's file when the row was built
};
static_assert(std::is_trivially_copyable_v<Row>);

// A row's one-line summary for a side: whether that column shows a line,
// and the state the line shows.
[[nodiscard]] inline bool Shown(const Row& row, bool left) {
  return left ? row.left_shown : row.right_shown;
}
[[nodiscard]] inline const FileState& SideState(const Row& row, bool left) {
  return left ? row.left : row.right;
}

// Told after a row was replaced (the window shows it anew).
using RowChanged = void (*)(void* context, std::uint32_t row);
// Takes a replaced row (its name fields kept) in place of the set.
using RowHandBack = void (*)(void* context, std::uint32_t index, const Row& row);

// Every row of a pair of folders, their names in one pool (a listed file
// costs its name's bytes and one record).
struct RowSet {
  std::vector<Row> rows;
  std::string names;
  // The two folders (left, right) as they were listed: an action acts only
  // while each is still that folder.
  FolderId folder_id[2];
  // One-sided names that only the Unicode-form rule (off) would pair.
  std::uint32_t form_twins = 0;
  RowChanged on_change = nullptr;
  void* change_context = nullptr;
  // While another thread shows the rows, the work acting on them (on a
  // thread of its own) hands each replaced row to this hook instead of
  // writing it, and the showing thread writes it: the rows have one writer.
  // The work never reads a row again once it has handed it back.
  RowHandBack hand_back = nullptr;
  void* hand_back_context = nullptr;

  [[nodiscard]] std::uint32_t Count() const { return static_cast<std::uint32_t>(rows.size()); }
  [[nodiscard]] std::string_view Name(const Row& row) const {
    return std::string_view(names).substr(row.name_at, row.name_length);
  }
  [[nodiscard]] std::string_view Name(std::uint32_t row) const { return Name(rows[row]); }
  // The exact name of the row's file on one side: the row's name, or on
  // the right of a pair matched by a name rule the right file's own name.
  [[nodiscard]] std::string_view SideName(const Row& row, bool left) const {
    if (left || row.right_name_length == 0) return Name(row);
    return std::string_view(names).substr(row.name_at + row.name_length, row.right_name_length);
  }
  [[nodiscard]] std::string_view SideName(std::uint32_t row, bool left) const {
    return SideName(rows[row], left);
  }
};

// Empties the set (the hook stays).
void ClearRows(RowSet* set);

// Appends a row under name; its name fields are set here. right_name, when
// not empty, is the right file's exact name of a pair a name rule matched.
void AppendRow(RowSet* set, const Row& row, std::string_view name,
               std::string_view right_name = {});

// Replaces row index by row, keeping its names, and tells the hook; with a
// hand_back hook, hands the row to it instead.
void ReplaceRow(RowSet* set, std::uint32_t index, const Row& row);
