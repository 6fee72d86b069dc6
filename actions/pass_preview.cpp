/*
 * Turns a pass and its rows into a preview, and the preview into the question's text. AddToPreview
 * is called once per folder of rows on the same PassPreview and sorts each shown row through
 * ReasonOf into a copy or a skip. PreviewText then words the totals.
 */
#include "actions/pass_preview.h"

#include <cstdio>

namespace {

// These passes copy right onto left, so the right file is the source and the left one is the file
// that gets replaced.
bool RightToLeft(const PassEntry& pass) {
  return pass.kind == PassKind::kAllFilesLeft || pass.kind == PassKind::kRestoreEquals;
}

const char* ReasonWords(SkipReason reason) {
  // Indexed by SkipReason, so the order of these words must match the enum's order.
  static const char* const kWords[kSkipReasons] = {
      "on the left only",  "on the right only",
      "newer on the left", "newer on the right",
      "of one time with different bytes (neither is newer)",
      "with an adapted copy present", "equal already"};
  return reason < kSkipReasons ? kWords[reason] : "";
}

// Why the pass leaves the row; kSkipReasons when it takes it.
SkipReason ReasonOf(const Row& row, const PassEntry& pass) {
  const bool exports = pass.exports;
  // Left-only, right-only and adapted rows are left by every pass. Exports take all other rows.
  // Between the sides, only All Files << leaves newer-left rows and takes newer-right ones, and
  // same-time or equal rows are left.
  switch (row.marker) {
    case kMarkerLeftNewer:
      return exports || pass.kind != PassKind::kAllFilesLeft ? kSkipReasons : kSkipNewerLeft;
    case kMarkerRightNewer:
      return exports || pass.kind == PassKind::kAllFilesLeft ? kSkipReasons : kSkipNewerRight;
    case kMarkerLeftOnly:
      return kSkipLeftOnly;
    case kMarkerRightOnly:
      return kSkipRightOnly;
    case kMarkerSameTimeDiffers:
      return exports ? kSkipReasons : kSkipSameTimeDiffers;
    case kMarkerAdapted:
      return kSkipAdapted;
    default:
      return exports ? kSkipReasons : kSkipEqual;  // " == "
  }
}

}  // namespace

std::string FilesWord(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

std::string BytesWords(std::uint64_t n) {
  if (n < 1000) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(n) / 1000.0;
  int unit = 0;
  // For example, 999,960 bytes gives 999.96, which is above 999.95, so it prints "1.0 MB" rather
  // than "1000.0 kB". Past PB the number just grows.
  while (v >= 999.95 && unit < 4) {
    v /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
  return text;
}

void AddToPreview(const PassEntry& pass, const RowSet& rows, std::string_view prefix,
                  PassPreview* preview) {
  const bool right_to_left = RightToLeft(pass);
  // resize only grows the vector, so counts from earlier calls on this preview are kept and added
  // to.
  preview->skipped.resize(kSkipReasons, 0);
  for (const Row& row : rows.rows) {
    // Rows hidden on both sides are neither counted nor listed.
    if (!row.left_shown && !row.right_shown) continue;
    const std::string name = std::string(prefix) + std::string(rows.Name(row));
    const SkipReason reason = ReasonOf(row, pass);
    if (reason != kSkipReasons) {
      ++preview->skipped[reason];
      preview->lines.push_back(std::string("skip (") + ReasonWords(reason) + "): " + name);
      continue;
    }
    const FileState& source = right_to_left ? row.right : row.left;
    // Exports write into another folder, so they never count a replace.
    const bool replaces = !pass.exports && (right_to_left ? row.left : row.right).present;
    ++preview->copies;
    preview->bytes += source.size;
    if (replaces) ++preview->replaces;
    preview->lines.push_back((replaces ? "replace: " : "copy: ") + name);
  }
}

std::string PreviewText(const PassEntry& pass, const PassPreview& preview, const std::string& from,
                        const std::string& to, const std::string& backups) {
  // With no destination, as for an export, the text points to the folder chosen after the
  // question.
  std::string text = "From " + from + (to.empty() ? " to the folder you choose next" : " to " + to) +
                     ".\n";
  if (pass.kind == PassKind::kRestoreEquals) {
    text += "It compares " + FilesWord(preview.copies) +
            " newer on the left with their right copies and copies back each one of equal "
            "bytes (at most " + BytesWords(preview.bytes) + ").\n";
  } else if (pass.exports) {
    text += "It compares the left folder's " + FilesWord(preview.copies) + " with their right "
            "copies and copies the " +
            (pass.kind == PassKind::kExportEquals ? "equal" : "unequal") + " ones (at most " +
            BytesWords(preview.bytes) + ").\n";
  } else {
    text += "It copies " + FilesWord(preview.copies) + " (" + BytesWords(preview.bytes) + ")";
    text += preview.replaces == 0 ? std::string(".\n")
                                  : ", replacing " + FilesWord(preview.replaces) + " there.\n";
  }
  if (preview.replaces != 0 && !backups.empty()) {
    text += "Each file it replaces is saved first in " + backups + ".\n";
  }
  // A preview never given to AddToPreview has no skip counts, so this loop adds no lines for it.
  for (int r = 0; r < kSkipReasons && r < static_cast<int>(preview.skipped.size()); ++r) {
    const std::uint64_t n = preview.skipped[r];
    if (n == 0) continue;
    text += FilesWord(n) + (n == 1 ? " is " : " are ") +
            ReasonWords(static_cast<SkipReason>(r)) + ": " + pass.title +
            " does not copy " + (n == 1 ? "it" : "those") + ".\n";
  }
  // Drops the final newline so the text ends on its last sentence.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
