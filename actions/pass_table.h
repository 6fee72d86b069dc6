// The passes over every row, one entry each: what the window's menu, the
// status line, the report's command line and the journal call it, which
// way it copies, and the flags of its count and copy passes. The window,
// the report and the journal's words all come from here, so they cannot
// drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "actions/bulk_passes.h"
#include "actions/journal.h"

enum class PassKind : std::uint8_t {
  kAllFilesRight,    // every " >> " row's file from left to right
  kAllFilesLeft,     // every " << " row's file from right to left
  kRestoreEquals,    // the right file over the left one for " >> " rows of equal bytes
  kExportEquals,     // the left folder's equal files into a chosen folder
  kExportNotEquals,  // the left folder's unequal files into a chosen folder
};

struct PassEntry {
  PassKind kind;
  const char* title;   // "All Files >>": the menu's item, the status line, the journal
  const char* option;  // "--all-files-right": the report's command line
  bool exports;        // copies the left files into a chosen folder (else between the sides)
  std::uint8_t count_flags, copy_flags;  // BulkCopy's or ExportFiles' flags
  ActionKind journal_kind;
};

// The entry of a pass.
[[nodiscard]] const PassEntry& PassOf(PassKind kind);
// The entry of a command-line option, or null.
[[nodiscard]] const PassEntry* PassOfOption(std::string_view option);
// Every pass, in the order of the menus.
[[nodiscard]] const PassEntry* AllPasses(std::size_t* count);

// What the journal calls a run of the pass: its title, the folder it copies
// from and the one it copies into ("All Files >> /a to /b").
[[nodiscard]] std::string PassWords(const PassEntry& pass, const std::string& from,
                                    const std::string& to);

// Runs the pass's count (count_only) or copy over the rows; target is the
// export's folder (unused by the others). The number of rows of its kind;
// kExportFailed as ExportFiles gives it.
std::uint32_t RunPass(const PassEntry& pass, bool count_only, StrDesc target, const PassRows& rows,
                      const PassListener* listener, PassOutcome* outcome);
