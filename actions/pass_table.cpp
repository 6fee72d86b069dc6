/*
 * Holds one entry per pass and finds an entry by kind or by command-line option. RunPass hands a
 * pass's count or copy flags to ExportFiles for exports and to BulkCopy for the other passes.
 */
#include "actions/pass_table.h"

#include <iterator>

namespace {

// AllPasses returns this array as it stands, so its order is the menus' order. Its first entry is
// PassOf's fallback.
constexpr PassEntry kPasses[] = {
    {PassKind::kAllFilesRight, "All Files >>", "--all-files-right", false, kAllFilesRightCount,
     kAllFilesRightCopy, ActionKind::kPass},
    {PassKind::kAllFilesLeft, "All Files <<", "--all-files-left", false, kAllFilesLeftCount,
     kAllFilesLeftCopy, ActionKind::kPass},
    {PassKind::kRestoreEquals, "Restore Equals <<", "--restore-equals", false,
     kRestoreEqualsCount, kRestoreEqualsCopy, ActionKind::kPass},
    {PassKind::kExportEquals, "Export Equals", "--export-equals", true, kExportEqualsCount,
     kExportEqualsCopy, ActionKind::kExport},
    {PassKind::kExportNotEquals, "Export Not Equals", "--export-not-equals", true,
     kExportNotEqualsCount, kExportNotEqualsCopy, ActionKind::kExport},
};

}  // namespace

const PassEntry& PassOf(PassKind kind) {
  for (const PassEntry& pass : kPasses) {
    if (pass.kind == kind) return pass;
  }
  // A kind with no entry gets the first pass, All Files >>, rather than an error.
  return kPasses[0];
}

const PassEntry* PassOfOption(std::string_view option) {
  for (const PassEntry& pass : kPasses) {
    // Matches the whole option exactly; an unknown option gives null.
    if (option == pass.option) return &pass;
  }
  return nullptr;
}

const PassEntry* AllPasses(std::size_t* count) {
  *count = std::size(kPasses);
  return kPasses;
}

std::string PassWords(const PassEntry& pass, const std::string& from, const std::string& to) {
  return std::string(pass.title) + " " + from + " to " + to;
}

std::uint32_t RunPass(const PassEntry& pass, bool count_only, StrDesc target, const PassRows& rows,
                      const PassListener* listener, PassOutcome* outcome) {
  const std::uint8_t flags = count_only ? pass.count_flags : pass.copy_flags;
  if (pass.exports) return ExportFiles(flags, target, rows, listener, outcome);
  return BulkCopy(flags, rows, listener, outcome);
}
