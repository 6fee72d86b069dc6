// The comparison of one file name across two folders, and the fixed-column
// line that shows one side of a row: a blank, the name in 38 characters,
// the size in 7, two blanks, the date (8), two blanks, the time (HH:MM), a
// blank and the marker. Rows are records (compare/row_set.h); a line is
// rendered from one, never parsed back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compare/comparison_rules.h"
#include "compare/listing.h"
#include "compare/name_table.h"
#include "compare/row_set.h"
#include "runtime/memory/str_desc.h"

struct FileStatus {
  // 0 found, kErrFileNotFound not found, kFailure not queried (or
  // kErrPermissionDenied / kFailure: no answer).
  StatusWord status;
  std::uint64_t size;
  std::int32_t created_date, created_time;
  std::int32_t accessed_date, accessed_time;
  std::int32_t modified_date, modified_time;
};
static_assert(std::is_trivially_copyable_v<FileStatus>);

inline constexpr std::uint8_t kSideLeft = 1;
inline constexpr std::uint8_t kSideRight = 0;
inline constexpr std::int32_t kStampTolerance = 2000;  // milliseconds
inline constexpr std::uint16_t kNameWidth = 38;
inline constexpr std::uint16_t kLineLimit = 384;
inline constexpr StrDesc kAdaptedFolder = Lit("Adap");
// The line: the name, size, date, time and marker fields.
inline constexpr StrDesc kLineFormat = Lit(" %s%s  %s  %s %s");

// A row's marker, its line for one side (empty when the row has no name
// there) and the exact name the line was built from (a view into the lists).
struct EntryLine {
  StatusMarker marker;
  StrDesc line;
  StrDesc name;
};

// What the exact path holds (no wildcard is interpreted): status 0 with the
// size and the local dates and times of its three stamps; kErrFileNotFound
// when nothing is there, kErrPermissionDenied or kFailure when the path
// cannot be queried.
[[nodiscard]] FileStatus QueryFileStatus(StrDesc path);
// 1 when A is later, -1 when earlier, 0 when equal within the tolerance on
// the same local date (the runtime's comparison of dates and times of day;
// the rows compare instants, CompareInstants).
[[nodiscard]] std::int16_t CompareStamps(std::int32_t date_a, std::int32_t time_a,
                                         std::int32_t date_b, std::int32_t time_b,
                                         std::int32_t tolerance);
// The marker of two copies that both exist, from their modification
// instants: " == " when at most 2,000 ms apart, else the later one is newer
// (" >> " for the left), whatever the time zone, clock change or midnight.
[[nodiscard]] StatusMarker CompareInstants(const FileState& left, const FileState& right);
// The marker of two copies that both exist: CompareInstants's, except
// " != " for copies of one time whose sizes differ (never " == ").
[[nodiscard]] StatusMarker CompareCopies(const FileState& left, const FileState& right);
// The same under the rules: their tolerance, and copies of one size whose
// times are a listed number of whole hours apart (within the tolerance)
// read " == " with kRuleHourShift added to *rule.
[[nodiscard]] StatusMarker CompareCopies(const FileState& left, const FileState& right,
                                         const ComparisonRules& rules, std::uint8_t* rule);
// "HH:MM" of a time of day in milliseconds; one new string.
[[nodiscard]] StrDesc FormatTimeOfDay(std::int32_t milliseconds);
// The same five characters written to out.
void WriteTimeOfDay(std::int32_t milliseconds, char out[5]);
// The marker's four characters (" == " ...), empty for 255.
[[nodiscard]] StrDesc MarkerText(StatusMarker marker);
// The name read back from a line: its 38 characters after the leading
// blank, trailing blanks stripped (a view).
[[nodiscard]] StrDesc LineFileName(StrDesc line);

// What rendering lines keeps from one line to the next: the local dates and
// times of stamps already converted and the short dates already formatted
// (the time zone and the language do not change while lines are rendered
// for one view). Used by one thread at a time.
struct LineCache {
  std::unordered_map<std::int32_t, std::string> short_dates;
  // The date of the line before: rows of one folder mostly share their days.
  std::int32_t last_date = -1;
  std::string last_date_text;
  struct StampMemo {
    bool used = false;
    std::int64_t stamp = 0;
    std::int32_t date = 0, time = 0;
  };
  std::array<StampMemo, 64> stamps{};
  // Hours of stamps whose local time is the stamp plus one offset: the
  // offset at both ends of the hour was found equal (a clock change happens
  // at most once an hour), so every stamp of that hour is converted by
  // arithmetic. An hour met once is only remembered (state 1); met again it
  // is checked (state 2: one offset, state 3: a change within it).
  struct HourMemo {
    std::int64_t hour = 0;
    std::uint8_t state = 0;
    std::int64_t offset = 0;
  };
  std::array<HourMemo, 64> hours{};
};

// Appends the line one side of a row shows to *out: nothing when that
// column shows no line; else the name field, then, from the side's file
// state, its size, local date and time (blanks when no file is there or the
// calendar cannot show its date), and the marker. 0, or the status of a
// date that could not be formatted (nothing appended). With whole_name the
// name is written in full, not cut or padded to its field, and a blank
// follows it.
[[nodiscard]] StatusWord AppendRowLine(const Row& row, std::string_view name, std::uint8_t side,
                                       LineCache* cache, std::string* out,
                                       bool whole_name = false);

// The fields of the line one side of a row shows, each without the blanks
// that pad it in the line: the size as the size field gives it, the local
// date in the short form, the time "HH:MM", and the row's marker; shown
// false (all empty) where that column shows no line, and size, date and
// time empty where the side has no file. 0, or the status of a date that
// could not be formatted. The window's columns show these.
struct LineFields {
  bool shown = false;
  std::string size, date, time;
  StatusMarker marker = kMarkerNone;
};
[[nodiscard]] StatusWord RowLineFields(const Row& row, std::uint8_t side, LineCache* cache,
                                       LineFields* out);

// The start folder where passes look for adapted copies "in the current
// folder", and its names when it could be read.
struct StartFolderNames {
  std::string folder;
  bool listed = false;
  OwnedNames names;
};

// Reads the start folder (the setting's, else ".") as a pass would: a walk
// over many folders reads it once for all their passes (shared_start).
void ReadStartFolderNames(StartFolderNames* start);

// One pass over two folders, prepared once so that every row costs the same
// whatever its number: the names each side lists, which of them the other
// side holds, the right-only names in order, the entries the listings read
// (and which entry each row's name is) and the contents of the adapted-copy
// folders. The lists' (or snapshots') bytes must outlive the pass.
struct ComparePass {
  static constexpr std::uint32_t kNoEntry = NameTable::kNoName;
  StrDesc left_folder, right_folder, adapted;
  ComparisonRules rules;  // the active rules when the pass was prepared
  std::vector<std::string_view> left_names;
  // For each left name: whether the right list holds it, and the entry of
  // the name in each listing's snapshot (kNoEntry without a snapshot, and
  // for a right side whose list lacks the name).
  std::vector<bool> left_on_right;
  std::vector<std::uint32_t> left_entry, left_right_entry;
  // With a name rule on (listed passes only): for each left name the right
  // name a rule matched it with (empty: none, or the same bytes), and each
  // name's rule bits (comparison_rules.h).
  std::vector<std::string_view> left_right_name;
  std::vector<std::uint8_t> left_rule, right_only_rule;
  std::vector<std::string_view> right_only;  // right names that are not left names, in order
  std::vector<std::uint32_t> right_only_entry;
  // One-sided names that differ from a name of the other side only in
  // Unicode form while that rule is off (pairs of them).
  std::uint32_t form_twins = 0;
  const FolderSnapshot* left_entries = nullptr;  // optional: what the listings read
  const FolderSnapshot* right_entries = nullptr;
  bool adapted_listed = false;
  // The "Adap" folders of both sides: their paths, and their names when the
  // folder could be read (else each name is looked up there by itself).
  // unsearched: a row's lookup there got no answer, so that row shows " ## ".
  struct AdaptedFolder {
    std::string path;
    OwnedNames names;
    bool read = false;
    mutable bool unsearched = false;
  };
  AdaptedFolder adapted_folders[2];
  // The folder where Vantoro started (adapted copies "in the current
  // folder" are looked for there), its names when they could be read.
  std::string current_folder;
  bool current_listed = false;
  OwnedNames current_names;
  mutable bool current_unsearched = false;  // as unsearched, for the current folder
  // Set by a walk over many folders before it prepares their passes: the
  // start folder as read once for all of them (its names are then taken
  // from there, not read again).
  const StartFolderNames* shared_start = nullptr;
  // Set by such a walk for each pass: that side's listing, read whole,
  // holds no entry of the adapted folder's name, so there is no such folder
  // to read (the pass looks for none there).
  bool adapted_absent[2] = {false, false};

  [[nodiscard]] std::uint64_t RowCount() const { return left_names.size() + right_only.size(); }
};

// Prepares a pass over two listings (their snapshots), any size.
void PrepareListedPass(ComparePass* pass, StrDesc left_folder, StrDesc right_folder,
                       const FolderSnapshot* left_entries, const FolderSnapshot* right_entries,
                       StrDesc adapted);

// Prepares a pass over two name lists (the runtime's text); every copy is
// then queried on the disk.
void PrepareComparePass(ComparePass* pass, StrDesc left_folder, StrDesc right_folder,
                        StrDesc left_list, StrDesc right_list, StrDesc adapted);

// Row i (from 1) of the pass into *row and *name (and, when given, the
// right file's exact name of a pair a name rule matched into *right_name,
// else empty): false when the pass has no such row.
[[nodiscard]] bool BuildPassRow(const ComparePass& pass, std::uint64_t i, Row* row,
                                std::string_view* name, std::string_view* right_name = nullptr);

// The row of name as the disk holds it now: each side's file queried (on
// the right under right_name when it is not empty: a pair a name rule
// matched), a column showing a line where a file stands, the marker as a
// fresh pass would give it under the active rules (adapted copies looked
// for when adapted is not empty).
[[nodiscard]] Row RowFromDisk(StrDesc left_folder, StrDesc right_folder, std::string_view name,
                              StrDesc adapted, std::string_view right_name = {});

// Row i for one side of two folders and their name lists, as one call: the
// marker and the line (one new string), and the name.
[[nodiscard]] EntryLine BuildEntryLine(StrDesc left_folder, StrDesc right_folder, StrDesc left_list,
                                       StrDesc right_list, std::uint16_t row, std::uint8_t side,
                                       StrDesc adapted);
