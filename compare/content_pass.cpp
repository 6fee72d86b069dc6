#include "compare/content_pass.h"

#include "platform/os/same_bytes.h"
#include "platform/os/work_meter.h"

namespace {

// Whether a row's files are compared: both there, of one size. A row with
// an adapted copy (" ## ") keeps its marker: the adapted copy decides it.
bool Comparable(const Row& row) {
  return row.left_shown && row.right_shown && row.left.present && row.right.present &&
         row.left.size == row.right.size && row.marker != kMarkerAdapted;
}

std::string Join(StrDesc folder, std::string_view name) {
  std::string path(folder.ptr != nullptr ? folder.ptr : "", folder.ptr != nullptr ? folder.len : 0);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::uint64_t ContentsBytes(const RowSet& rows) {
  std::uint64_t bytes = 0;
  for (const Row& row : rows.rows) {
    if (Comparable(row)) bytes += 2 * row.left.size;
  }
  return bytes;
}

namespace {

// The verdict of the cache on a pair: true with *same when both files'
// current states have a hash.
bool FromCache(const HashStore& store, const std::string& a, const std::string& b, bool* same) {
  FileKey keys[2];
  FileHash hashes[2];
  if (!FileKeyOf(a.c_str(), &keys[0]) || !FileKeyOf(b.c_str(), &keys[1])) return false;
  if (!store.find(store.context, keys[0], &hashes[0]) ||
      !store.find(store.context, keys[1], &hashes[1])) {
    return false;
  }
  *same = keys[0].size == keys[1].size && hashes[0] == hashes[1];
  return true;
}

}  // namespace

void CompareRowContents(StrDesc left, StrDesc right, RowSet* rows, ContentsOutcome* outcome,
                        const HashStore* store) {
  for (std::uint32_t i = 0; i < rows->Count(); ++i) {
    Row row = rows->rows[i];
    if (!Comparable(row)) continue;
    if (WorkCancelled()) {
      outcome->cancelled = true;
      return;
    }
    const std::string name(rows->Name(row));
    const std::string a = Join(left, name), b = Join(right, name);
    bool cached_same = false;
    if (store != nullptr && FromCache(*store, a, b, &cached_same)) {
      ++outcome->compared;
      ++outcome->from_cache;
      row.contents = cached_same ? kContentsSame : kContentsDiffer;
      if (cached_same) {
        row.marker = kMarkerEqual;
      } else if (row.marker == kMarkerEqual) {
        row.marker = kMarkerSameTimeDiffers;
      }
      ReplaceRow(rows, i, row);
      continue;
    }
    const BytesComparison c = CompareFileBytes(a.c_str(), b.c_str(), store != nullptr);
    outcome->bytes += c.read;
    if (c.verdict == BytesVerdict::kCancelled) {
      outcome->cancelled = true;
      return;
    }
    if (c.verdict == BytesVerdict::kFailed) {
      ++outcome->failed;
      if (outcome->first_failure.empty()) {
        outcome->first_failure = (c.failed == 1 ? a : b) + ": cannot be read to compare it: " +
                                 c.error.reason();
      }
      continue;
    }
    ++outcome->compared;
    if (c.verdict == BytesVerdict::kSame) {
      if (store != nullptr) {
        store->keep(store->context, c.keys[0], c.hash);
        store->keep(store->context, c.keys[1], c.hash);
      }
      row.contents = kContentsSame;
      row.marker = kMarkerEqual;
    } else {
      row.contents = kContentsDiffer;
      if (row.marker == kMarkerEqual) row.marker = kMarkerSameTimeDiffers;
    }
    ReplaceRow(rows, i, row);
  }
}
