// What a pass will do, said before it runs: how many files it copies, how
// many of them replace a file there and their bytes, and which rows it
// leaves and why. Read from the rows' records alone (markers and states):
// nothing is read from the disk, so the window builds it on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/pass_table.h"
#include "compare/row_set.h"

struct PassPreview {
  // The rows the pass will copy (for "Restore Equals" and the exports: the
  // rows it will consider; the bytes decide which of them it copies).
  std::uint64_t copies = 0;
  std::uint64_t replaces = 0;  // of them, files that stand where they go (each backed up first)
  std::uint64_t bytes = 0;     // the bytes the copies carry
  // Rows the pass leaves, counted by reason (kSkipReasons, in that order).
  std::vector<std::uint64_t> skipped;
  // One line a row of either kind: "copy: name", "replace: name",
  // "skip (why): name"; names are paths below the compared folders.
  std::vector<std::string> lines;
};

// The reasons a pass leaves a row, as the preview names them.
enum SkipReason : std::uint8_t {
  kSkipLeftOnly,
  kSkipRightOnly,
  kSkipNewerLeft,
  kSkipNewerRight,
  kSkipSameTimeDiffers,  // one time, different bytes: neither is newer
  kSkipAdapted,          // an adapted copy is present
  kSkipEqual,            // equal already
  kSkipReasons,
};

// Adds what the pass will do with the rows to *preview; prefix is the
// rows' folder below the compared ones ("" at the top, "a/b/" in a tree).
void AddToPreview(const PassEntry& pass, const RowSet& rows, std::string_view prefix,
                  PassPreview* preview);

// The informative text of the pass's question: the direction ("from /L to
// /R"), what it copies and replaces (their bytes), where the replaced files
// are saved, and each reason it leaves rows with their count. to is empty
// for an export (its folder is chosen after the question).
[[nodiscard]] std::string PreviewText(const PassEntry& pass, const PassPreview& preview,
                                      const std::string& from, const std::string& to,
                                      const std::string& backups);

// "1 file" / "3 files", "12 bytes" / "3.4 MB": the words the preview uses.
[[nodiscard]] std::string FilesWord(std::uint64_t n);
[[nodiscard]] std::string BytesWords(std::uint64_t n);
