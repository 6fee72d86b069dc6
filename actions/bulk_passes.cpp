#include "actions/bulk_passes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "actions/file_services.h"
#include "actions/line_actions.h"
#include "platform/os/checked_calls.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_state.h"
#include "platform/os/same_bytes.h"
#include "platform/os/work_meter.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/files/streams.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/strings.h"

namespace {

// Counts one copy that failed or was refused: the outcome keeps each, the
// listener hears of each.
void CountFailure(const PassListener* listener, PassOutcome* outcome, Problem problem) {
  ++outcome->failed;
  outcome->failures.push_back(std::move(problem));
  if (listener != nullptr && listener->failed != nullptr) {
    listener->failed(listener->context, outcome->failures.back());
  }
}

using BeforeStep = bool (*)(void* context, std::uint32_t done, std::string_view name);

// Whether the pass may go on to its next copy or comparison (the listener
// says no when the user cancelled).
bool GoOn(const PassListener* listener, BeforeStep PassListener::*step, PassOutcome* outcome,
          std::string_view name) {
  if (WorkCancelled()) {
    outcome->cancelled = true;
    return false;
  }
  if (listener == nullptr || listener->*step == nullptr) return true;
  if ((listener->*step)(listener->context, outcome->copied + outcome->failed, name)) return true;
  outcome->cancelled = true;
  return false;
}

// Whether a row is of a bulk pass's kind by its marker alone (restore
// passes also compare the bytes).
// A pass's kind of row: the bits of kind say which way (kKindRightToLeft)
// and whether files on the source side only count too (kKindOneSided).
constexpr int kKindRightToLeft = 1, kKindOneSided = 2;
bool OfBulkKind(const Row& row, int kind) {
  const bool right_to_left = (kind & kKindRightToLeft) != 0;
  const bool source_shown = right_to_left ? row.right_shown : row.left_shown;
  const StatusMarker wanted = right_to_left ? kMarkerRightNewer : kMarkerLeftNewer;
  const StatusMarker alone = right_to_left ? kMarkerRightOnly : kMarkerLeftOnly;
  return source_shown && (row.marker == wanted || ((kind & kKindOneSided) != 0 && row.marker == alone));
}

// Whether a row may be exported at all: a left file whose marker is
// " == ", " >> " or " << ".
bool Exportable(const Row& row) {
  return row.left_shown && (row.marker == kMarkerEqual || row.marker == kMarkerLeftNewer ||
                            row.marker == kMarkerRightNewer || row.marker == kMarkerSameTimeDiffers);
}

// The rows from `from` on that a cancel left unvisited.
std::uint32_t RowsLeft(const RowSet& rows, std::uint32_t from, bool (*kind)(const Row&, int),
                       int arg) {
  std::uint32_t n = 0;
  for (std::uint32_t j = from; j < rows.Count(); ++j) n += kind(rows.rows[j], arg) ? 1 : 0;
  return n;
}

bool ExportableKind(const Row& row, int) { return Exportable(row); }

// The bytes the copy of a row's file moves: the source, and the file it
// replaces, which is backed up first.
std::uint64_t CopyBytesOf(const Row& row, bool right_to_left) {
  // The copy's bytes; a backup moves none where it is a second link, and
  // one that must be copied is counted when it is (CountMoreWork).
  return (right_to_left ? row.right : row.left).size;
}

// A row whose files are no longer what it showed: counted as not copied,
// and shown as the disk holds it now.
void CountStale(const PassRows& rows, std::uint32_t j, const std::string& path,
                const PassListener* listener, PassOutcome* outcome) {
  RebuildRow(rows.left_folder, rows.right_folder, rows.rows, j);
  CountFailure(listener, outcome, FileProblem(kErrFileIO, path, kChangedSinceCompared));
}

// The path of the row's file that is not what the row showed, or "".
std::string ChangedFile(const Row& row, const std::string& left, const std::string& right) {
  for (const bool is_left : {true, false}) {
    const std::string& path = is_left ? left : right;
    FileState now{};
    if (!ReadFileState(path.c_str(), &now).ok() || !(now == SideState(row, is_left))) return path;
  }
  return {};
}

// The two files' bytes compared at the disk's speed, told in the
// runtime's words: kSameContents, kDifferentContents, kErrUserCanceled, or
// kErrFileNotFound (a file that cannot be opened) / kErrStrOutBound (a read
// that failed, a file that changed while it was read) with *failed the file
// (1 or 2).
StatusWord CompareBytes(const std::string& a, const std::string& b, std::uint8_t* failed) {
  const BytesComparison c = CompareFileBytes(a.c_str(), b.c_str());
  switch (c.verdict) {
    case BytesVerdict::kSame:
      return kSameContents;
    case BytesVerdict::kDifferent:
      return kDifferentContents;
    case BytesVerdict::kCancelled:
      return kErrUserCanceled;
    default:
      if (failed != nullptr) *failed = static_cast<std::uint8_t>(c.failed);
      return c.read == 0 && c.error.code != EAGAIN && c.error.code != EIO ? kErrFileNotFound
                                                                          : kErrStrOutBound;
  }
}

}  // namespace

void AddPassOutcome(PassOutcome* whole, PassOutcome&& part) {
  whole->selected += part.selected;
  whole->copied += part.copied;
  whole->failed += part.failed;
  whole->not_reached += part.not_reached;
  whole->cancelled = whole->cancelled || part.cancelled;
  whole->bytes += part.bytes;
  for (Problem& p : part.failures) whole->failures.push_back(std::move(p));
  if (!part.last_backup.empty()) whole->last_backup = std::move(part.last_backup);
}

std::uint16_t ContentsDiffer(std::uint8_t flags, StrDesc source_folder, StrDesc destination_folder,
                             const RowSet& rows, std::uint32_t row, bool source_left) {
  if ((flags & kBulkCompareContents) == 0) return 0;
  if (row >= rows.Count()) return 1;
  const std::string_view name = rows.SideName(row, source_left);
  const std::string_view other = rows.SideName(row, !source_left);
  const std::string a = JoinedPathOf(source_folder, name),
                    b = JoinedPathOf(destination_folder, other);
  if (name.empty() || a.empty() || b.empty()) return 1;
  return CompareBytes(a, b, nullptr) == kSameContents ? 0 : 1;
}

namespace {

// A batch of a pass's copies: at most this many files, or this many bytes
// to copy, at once. Small enough that a kill leaves little to clean up (the
// batch's unnamed copies vanish; on file systems without them, at most this
// many hidden temporary files, which the next action removes) and that the
// open copies stay few; large enough that the flushes of a batch cost little
// a file.
constexpr std::size_t kBatchFiles = 64;
constexpr std::uint64_t kBatchBytes = std::uint64_t{64} << 20;

// The copies planned for a batch, run and counted together.
struct Batch {
  std::vector<LineCopy> copies;
  std::uint64_t bytes = 0;
};

// Runs the batch and counts each copy: true when a cancel stopped it (its
// rows after the batch are then the caller's to count as not reached).
bool RunBatch(const PassRows& rows, const PassListener* listener, PassOutcome* outcome,
              Batch* batch) {
  std::vector<BatchedCopy> items;
  for (LineCopy& copy : batch->copies) {
    if (copy.planned) items.push_back(std::move(copy.item));
  }
  if (!items.empty()) CopyFilesWithBackups(&items);
  bool cancelled = false;
  std::size_t next = 0;
  for (LineCopy& copy : batch->copies) {
    if (copy.planned) copy.item = std::move(items[next++]);
    if (copy.planned && copy.item.not_reached) {
      ++outcome->not_reached;
      cancelled = true;
      continue;
    }
    const AreaScope area;  // released at each way out of the row
    LineAction done = FinishLineCopy(rows.left_folder, rows.right_folder, rows.rows, &copy);
    if (done.acted && done.problem.ok()) {
      ++outcome->copied;
      if (!done.backup.empty()) outcome->last_backup = done.backup;
    } else {
      // A row that could not even be tried (no folder to copy into) says so
      // itself, rather than what the log held before.
      Problem problem = !done.problem.ok()
                            ? std::move(done.problem)
                            : FileProblem(kErrBadInputData, copy.name, "was not copied");
      cancelled = cancelled || problem.status == kErrUserCanceled;
      CountFailure(listener, outcome, std::move(problem));
    }
  }
  batch->copies.clear();
  batch->bytes = 0;
  return cancelled;
}

}  // namespace

void CopyChosenRows(const PassRows& rows, const std::vector<std::uint32_t>& chosen, bool to_right,
                    const PassListener* listener, PassOutcome* outcome) {
  *outcome = PassOutcome{};
  RowSet& set = *rows.rows;
  const CopyWay way = to_right ? CopyWay::kLeftToRight : CopyWay::kRightToLeft;
  Batch batch;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const std::uint32_t j = chosen[k];
    if (j >= set.Count()) continue;
    const Row row = set.rows[j];
    ++outcome->selected;
    if (!GoOn(listener, &PassListener::before_copy, outcome, set.Name(row))) {
      // A cancel: the copies planned run only when the user did not cancel.
      if (!WorkCancelled() && !batch.copies.empty()) (void)RunBatch(rows, listener, outcome, &batch);
      outcome->not_reached += static_cast<std::uint32_t>(chosen.size() - k) +
                              (WorkCancelled() ? static_cast<std::uint32_t>(batch.copies.size()) : 0);
      return;
    }
    outcome->bytes += CopyBytesOf(row, !to_right);
    batch.copies.push_back(PlanLineCopy(rows.left_folder, rows.right_folder, set, j, way));
    batch.bytes += CopyBytesOf(row, !to_right);
    if (batch.copies.size() < kBatchFiles && batch.bytes < kBatchBytes) continue;
    if (RunBatch(rows, listener, outcome, &batch)) {
      outcome->cancelled = true;
      outcome->not_reached += static_cast<std::uint32_t>(chosen.size() - k - 1);
      return;
    }
  }
  if (!batch.copies.empty() && RunBatch(rows, listener, outcome, &batch)) outcome->cancelled = true;
}

void DeleteChosenRows(const PassRows& rows, const std::vector<std::uint32_t>& chosen, bool left,
                      const PassListener* listener, PassOutcome* outcome) {
  *outcome = PassOutcome{};
  RowSet& set = *rows.rows;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const std::uint32_t j = chosen[k];
    if (j >= set.Count()) continue;
    const Row row = set.rows[j];
    if (!Shown(row, left) || !SideState(row, left).present) continue;
    ++outcome->selected;
    if (!GoOn(listener, &PassListener::before_copy, outcome, set.SideName(row, left))) {
      outcome->not_reached = static_cast<std::uint32_t>(chosen.size() - k);
      return;
    }
    const AreaScope area;
    LineAction done = DeleteLineFile(rows.left_folder, rows.right_folder, &set, j, left);
    if (done.acted && done.problem.ok()) {
      ++outcome->copied;
      outcome->bytes += SideState(row, left).size;
      if (!done.backup.empty()) outcome->last_backup = done.backup;
    } else {
      CountFailure(listener, outcome,
                   !done.problem.ok()
                       ? std::move(done.problem)
                       : FileProblem(kErrFileIO, std::string(set.SideName(row, left)), "was not deleted"));
    }
  }
}

std::uint32_t BulkCopy(std::uint8_t flags, const PassRows& rows, const PassListener* listener,
                       PassOutcome* outcome) {
  PassOutcome local;
  if (outcome == nullptr) outcome = &local;
  *outcome = PassOutcome{};
  const bool right_to_left = (flags & kBulkRightToLeft) != 0;
  const bool restore = right_to_left && (flags & kBulkRestore) != 0;
  const StrDesc source_folder = right_to_left ? rows.right_folder : rows.left_folder;
  const StrDesc destination_folder = right_to_left ? rows.left_folder : rows.right_folder;
  RowSet& set = *rows.rows;
  // A restore selects " >> " rows (newer on the left) and copies from the right.
  const int kind_right = (restore ? 0 : right_to_left ? kKindRightToLeft : 0) |
                         (!restore && (flags & kBulkOneSided) != 0 ? kKindOneSided : 0);
  const std::uint32_t n = set.Count();
  const bool count_only = (flags & kBulkCountOnly) != 0;
  const CopyWay way = right_to_left ? CopyWay::kRightToLeft : CopyWay::kLeftToRight;
  Batch batch;
  for (std::uint32_t j = 0; j < n; ++j) {
    const Row row = set.rows[j];
    if (!OfBulkKind(row, kind_right) || (restore && !row.right_shown)) continue;
    const std::string_view name = set.Name(row);
    if (restore && !count_only && !GoOn(listener, &PassListener::before_compare, outcome, name)) {
      outcome->not_reached = RowsLeft(set, batch.copies.empty() ? j : batch.copies.front().row,
                                      &OfBulkKind, kind_right);
      batch.copies.clear();
      break;
    }
    if (restore) outcome->bytes += row.left.size + row.right.size;
    if (restore && ContentsDiffer(flags, source_folder, destination_folder, set, j,
                                  /*source_left=*/false) != 0) {
      // A cancel in the middle of the comparison leaves this row unreached.
      if (WorkCancelled()) {
        outcome->cancelled = true;
        outcome->not_reached = RowsLeft(set, batch.copies.empty() ? j : batch.copies.front().row,
                                        &OfBulkKind, kind_right);
        batch.copies.clear();
        break;
      }
      continue;
    }
    ++outcome->selected;
    outcome->bytes += CopyBytesOf(row, right_to_left);
    if (count_only) continue;
    // Each copy rebuilds its row after its batch, and rows never move: the
    // indexes hold for the whole pass; no row of a batch is read again.
    if (!GoOn(listener, &PassListener::before_copy, outcome, name)) {
      // Stopped here: the copies planned before this one still run, unless
      // the work was cancelled (then they are not reached either).
      const std::uint32_t first = batch.copies.empty() ? j : batch.copies.front().row;
      if (!WorkCancelled() && !batch.copies.empty()) {
        (void)RunBatch(rows, listener, outcome, &batch);
        outcome->not_reached += RowsLeft(set, j, &OfBulkKind, kind_right);
      } else {
        outcome->not_reached = RowsLeft(set, first, &OfBulkKind, kind_right);
      }
      batch.copies.clear();
      break;
    }
    batch.copies.push_back(PlanLineCopy(rows.left_folder, rows.right_folder, set, j, way));
    batch.bytes += CopyBytesOf(row, right_to_left);
    if (batch.copies.size() < kBatchFiles && batch.bytes < kBatchBytes) continue;
    const std::uint32_t last = batch.copies.back().row;
    if (RunBatch(rows, listener, outcome, &batch)) {
      outcome->cancelled = true;
      outcome->not_reached += RowsLeft(set, last + 1, &OfBulkKind, kind_right);
      return outcome->selected;
    }
  }
  if (!batch.copies.empty()) {
    const std::uint32_t last = batch.copies.back().row;
    if (RunBatch(rows, listener, outcome, &batch)) {
      outcome->cancelled = true;
      outcome->not_reached += RowsLeft(set, last + 1, &OfBulkKind, kind_right);
    }
  }
  return outcome->selected;
}

std::uint32_t ExportFiles(std::uint8_t flags, StrDesc target, const PassRows& rows,
                          const PassListener* listener, PassOutcome* outcome) {
  PassOutcome local;
  if (outcome == nullptr) outcome = &local;
  *outcome = PassOutcome{};
  const bool unequal_class = (flags & kExportUnequal) != 0;
  const bool count_only = (flags & kExportCountOnly) != 0;
  RowSet& set = *rows.rows;
  const std::uint32_t n = set.Count();
  // The target is the folder its path names now, for the whole pass: a
  // folder put in its place meanwhile is left alone.
  FolderId target_id = rows.target_id;
  if (!count_only && target.len != 0 && !target_id.known()) {
    (void)FolderIdOf(std::string(target.ptr, target.len), &target_id);
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    const Row row = set.rows[j];
    if (!Exportable(row)) continue;
    const std::string_view name = set.Name(row);
    const AreaScope area;  // released at each way out of the row
    // The folder texts exactly as they are: blanks at either end belong to a name.
    const std::string from = JoinedPathOf(rows.left_folder, name);
    const std::string other = JoinedPathOf(rows.right_folder, set.SideName(row, false));
    const bool equal_marker = row.marker == kMarkerEqual;
    if (!count_only) {
      if (!GoOn(listener, equal_marker ? &PassListener::before_copy : &PassListener::before_compare,
                outcome, name)) {
        outcome->not_reached = RowsLeft(set, j, &ExportableKind, 0);
        break;
      }
      // The class is decided on the files the row showed, or not at all.
      if (const std::string changed = ChangedFile(row, from, row.right_shown ? other : from);
          !changed.empty()) {
        CountStale(rows, j, changed, listener, outcome);
        continue;
      }
    }
    bool unequal = false;
    if (!equal_marker) {
      outcome->bytes += row.left.size + row.right.size;
      std::uint8_t failed_side = 0;
      const StatusWord st = CompareBytes(from, other, &failed_side);
      if (st == kErrUserCanceled) {
        outcome->cancelled = true;
        outcome->not_reached = RowsLeft(set, j, &ExportableKind, 0);
        break;
      }
      if (st != kSameContents && st != kDifferentContents) {
        // Name the copy that is missing or unreadable.
        CountFailure(listener, outcome,
                     FileProblem(st, failed_side == 2 ? other : from,
                                 "cannot be read to compare the two copies"));
        if (count_only) {
          return kExportFailed;
        }
        continue;
      }
      unequal = st == kDifferentContents;
    }
    if (unequal != unequal_class) {
      continue;
    }
    ++outcome->selected;
    outcome->bytes += row.left.size;
    if (count_only) {
      continue;
    }
    if (!equal_marker && !GoOn(listener, &PassListener::before_copy, outcome, name)) {
      outcome->not_reached = RowsLeft(set, j, &ExportableKind, 0);
      break;
    }
    // A file of that name in the target is replaced only after its backup,
    // and the left file copied only while it is the one the row showed.
    const std::string to = JoinedPathOf(target, name);
    const ShownPair shown{&row.left, nullptr, set.folder_id[0], target_id};
    BackedUpCopy copy;
    if (to.empty()) {
      copy.problem = FileProblem(kErrBadInputData, name, "names no file");
    } else {
      copy = CopyWithBackup(ViewOf(from), ViewOf(to), 0, &shown);
    }
    if (copy.problem.ok()) {
      ++outcome->copied;
      if (!copy.backup.empty()) outcome->last_backup = copy.backup;
    } else {
      if (copy.stale) RebuildRow(rows.left_folder, rows.right_folder, &set, j);
      const bool cancelled = copy.problem.status == kErrUserCanceled;
      CountFailure(listener, outcome, std::move(copy.problem));
      if (cancelled) {
        outcome->cancelled = true;
        outcome->not_reached = RowsLeft(set, j + 1, &ExportableKind, 0);
        break;
      }
    }
  }
  return outcome->selected;
}

bool SameFolder(StrDesc a, StrDesc b) {
  const std::string x = JoinedPathOf(a, {}), y = JoinedPathOf(b, {});
  if (x.empty() || y.empty()) return false;
  std::uint64_t dx = 0, ix = 0, dy = 0, iy = 0;
  return IdentityOf(x.c_str(), &dx, &ix).ok() && IdentityOf(y.c_str(), &dy, &iy).ok() && dx == dy &&
         ix == iy;
}

namespace {

struct FolderNode {
  std::uint64_t dev = 0, ino = 0;
  bool operator==(const FolderNode&) const = default;
};

// A folder's device and inode, links followed.
bool NodeAt(const std::string& path, FolderNode* node) {
  return IdentityOf(path.c_str(), &node->dev, &node->ino).ok();
}

// Whether a parent of inner, up to the root, is the folder outer. Each step
// up appends "/..", which the kernel resolves after the links before it, so
// a folder reached through a link is walked up from where it really lies.
bool Below(std::string inner, const FolderNode& outer) {
  FolderNode here;
  if (!NodeAt(inner, &here)) return false;
  for (;;) {
    inner += "/..";
    FolderNode up;
    // The root is its own parent; a parent that cannot be looked at ends the walk.
    if (!NodeAt(inner, &up) || up == here) return false;
    if (up == outer) return true;
    here = up;
  }
}

}  // namespace

FolderOverlap OverlapOf(StrDesc left, StrDesc right) {
  const std::string l = JoinedPathOf(left, {}), r = JoinedPathOf(right, {});
  FolderNode a, b;
  if (l.empty() || r.empty() || !NodeAt(l, &a) || !NodeAt(r, &b)) return FolderOverlap::kApart;
  if (a == b) return FolderOverlap::kSame;
  if (Below(r, a)) return FolderOverlap::kRightInsideLeft;
  if (Below(l, b)) return FolderOverlap::kLeftInsideRight;
  return FolderOverlap::kApart;
}

StrDesc PassSummary(const PassOutcome& outcome) {
  const AreaMark mark = MarkArea();
  if (outcome.failed == 0 && !outcome.cancelled) return KeepResult(mark, EmptyDesc());
  const auto files = [](std::uint32_t n) { return n == 1 ? "file" : "files"; };
  char counts[256];
  std::snprintf(counts, sizeof counts, "%u %s copied, %u not copied.",
                static_cast<unsigned>(outcome.copied), files(outcome.copied),
                static_cast<unsigned>(outcome.failed));
  std::string text = counts;
  if (outcome.cancelled) {
    std::snprintf(counts, sizeof counts, " The pass was cancelled: %u %s after it %s not reached.",
                  static_cast<unsigned>(outcome.not_reached), files(outcome.not_reached),
                  outcome.not_reached == 1 ? "was" : "were");
    text += counts;
  }
  if (outcome.failed == 1) {
    text += "\r\nNot copied: " + ProblemLine(outcome.failures.front());
  } else if (outcome.failed > 1) {
    text += "\r\nEvery file not copied is listed, with the reason, in the details.";
  }
  return KeepResult(mark, MakeDesc(text.data(), std::min<std::size_t>(text.size(), 65535)));
}

std::string PassFailureList(const PassOutcome& outcome) {
  std::string list;
  for (const Problem& f : outcome.failures) {
    if (!list.empty()) list += "\r\n";
    list += ProblemLine(f);
  }
  return list;
}
