#include "compare/content_pass.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/os_calls.h"
#include "platform/os/same_bytes.h"
#include "platform/os/work_meter.h"

namespace {

// Whether a row's files are compared: both there, of one size. A row with
// an adapted copy (" ## ") keeps its marker: the adapted copy decides it.
bool Comparable(const Row& row) {
  return row.left_shown && row.right_shown && row.left.present && row.right.present &&
         row.left.size == row.right.size && row.marker != kMarkerAdapted;
}

// A file's key as the listing read it (with its change time).
FileKey ListedKey(const FileState& state) {
  return FileKey{state.dev, state.ino, state.size, state.mtime_sec * 1000000000 + state.mtime_nsec,
                 state.ctime_sec * 1000000000 + state.ctime_nsec};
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

// A compared folder, opened once for all its pairs (only to look names up
// in: O_PATH needs no right to read it). When it cannot be opened, each
// file is reached by its whole path, as a listing reaches it.
struct PairFolder {
  int fd = -1;
  std::string path;  // "", or with a final '/'
  explicit PairFolder(StrDesc folder) {
    path.assign(folder.ptr != nullptr ? folder.ptr : "", folder.ptr != nullptr ? folder.len : 0);
    if (!path.empty() && path.back() != '/') path += '/';
    fd = OpenRetried(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  }
  ~PairFolder() {
    if (fd >= 0) (void)Os().close(fd);
  }
  PairFolder(const PairFolder&) = delete;
  PairFolder& operator=(const PairFolder&) = delete;
  [[nodiscard]] int Dir() const { return fd >= 0 ? fd : AT_FDCWD; }
  // What a file is opened by: its name in this folder, or its whole path
  // (made in *room).
  const char* Name(std::string_view name, std::string* room) const {
    room->assign(fd >= 0 ? std::string_view() : std::string_view(path));
    room->append(name);
    return room->c_str();
  }
};

// What one pair came to. Pairs are decided on either of two lanes and
// their rows changed in row order on the calling thread.
struct PairVerdict {
  enum Kind : std::uint8_t { kUndecided, kCached, kRead } kind = kUndecided;
  bool cached_same = false;
  BytesComparison bytes;
};

// The pass over one folder pair: its folders, rows, store and outcome.
class ContentsPass {
 public:
  ContentsPass(StrDesc left, StrDesc right, RowSet* rows, ContentsOutcome* outcome,
               const HashStore* store)
      : left_(left),
        right_(right),
        sides_{PairFolder(left), PairFolder(right)},
        rows_(rows),
        outcome_(outcome),
        store_(store) {}

  void Run();

 private:
  // Pairs of files of up to this size are decided many at a time on two
  // lanes; a larger pair is read alone (on two lanes of its own).
  static constexpr std::uint64_t kSmall = kCompareBlock;
  static constexpr std::size_t kBatch = 4096;      // pairs decided before their rows are changed
  static constexpr std::size_t kLaneMinimum = 32;  // fewer: one lane
  static constexpr std::size_t kTake = 16;         // pairs a lane takes at a time

  void Decide(std::uint32_t index, PairVerdict* verdict) const;
  // Decides the batch's pairs on two lanes (one when no thread can be had).
  void DecideBatch();
  // Changes the rows of the decided pairs in order; false when the work was
  // cancelled (the rows from the first pair not decided stay as they were).
  bool Apply(std::uint32_t index, const PairVerdict& verdict);
  bool ApplyBatch();
  void ReadyCache();

  StrDesc left_, right_;
  const PairFolder sides_[2];
  RowSet* rows_;
  ContentsOutcome* outcome_;
  const HashStore* store_;
  bool ask_cache_ = false;  // the store may decide some pair
  std::vector<std::uint32_t> batch_;
  std::vector<PairVerdict> verdicts_;
};

void ContentsPass::Decide(std::uint32_t index, PairVerdict* verdict) const {
  const Row& row = rows_->rows[index];
  std::string names[2];
  const auto name = [&](int side) {
    return sides_[side].Name(rows_->SideName(row, side == 0), &names[side]);
  };
  // The keys as the listing read them (one look at the disk for both, made
  // with the rows), when it read the change times.
  const bool listed = row.left.ctime_known && row.right.ctime_known;
  FileKey keys[2];
  if (listed) {
    keys[0] = ListedKey(row.left);
    keys[1] = ListedKey(row.right);
  }
  if (ask_cache_) {
    // Decided by the cache when both files' current states have a hash
    // (without the listed keys, the keys of the files as they are now).
    FileHash hashes[2];
    if ((listed || FileKeyAt(sides_[0].Dir(), name(0), &keys[0])) &&
        store_->find(store_->context, keys[0], &hashes[0]) &&
        (listed || FileKeyAt(sides_[1].Dir(), name(1), &keys[1])) &&
        store_->find(store_->context, keys[1], &hashes[1])) {
      verdict->kind = PairVerdict::kCached;
      verdict->cached_same = keys[0].size == keys[1].size && hashes[0] == hashes[1];
      return;
    }
  }
  // Small listed files are read and then looked at once each (their state
  // after the read against the listed one); others as they are now.
  const char* a = names[0].empty() ? name(0) : names[0].c_str();
  const char* b = names[1].empty() ? name(1) : names[1].c_str();
  verdict->bytes =
      listed && row.left.size <= kSmall
          ? CompareListedFilesAt(sides_[0].Dir(), a, sides_[1].Dir(), b, keys, store_ != nullptr)
          : CompareFileBytesAt(sides_[0].Dir(), a, sides_[1].Dir(), b, store_ != nullptr);
  if (verdict->bytes.verdict != BytesVerdict::kCancelled) verdict->kind = PairVerdict::kRead;
}

void ContentsPass::DecideBatch() {
  verdicts_.assign(batch_.size(), PairVerdict{});
  std::atomic<std::size_t> next{0};
  const auto lane = [this, &next] {
    for (;;) {
      const std::size_t from = next.fetch_add(kTake, std::memory_order_relaxed);
      if (from >= batch_.size()) return;
      const std::size_t to = std::min(batch_.size(), from + kTake);
      for (std::size_t k = from; k < to; ++k) {
        if (WorkCancelled()) return;
        Decide(batch_[k], &verdicts_[k]);
      }
    }
  };
  std::thread second;
  if (batch_.size() >= kLaneMinimum) {
    try {
      second = std::thread([&lane, meter = CurrentThreadMeter()] {
        (void)SetThreadMeter(meter);
        lane();
      });
    } catch (const std::system_error&) {
      // No second lane: this thread decides every pair.
    }
  }
  lane();
  if (second.joinable()) second.join();
}

bool ContentsPass::Apply(std::uint32_t index, const PairVerdict& verdict) {
  Row row = rows_->rows[index];
  // The progress counts every pair's bytes once it is decided, read whole
  // or not (a pair decided by the cache, or by an early difference).
  const std::uint64_t planned = 2 * row.left.size;
  if (verdict.kind == PairVerdict::kUndecided) {
    outcome_->bytes += verdict.bytes.read;
    outcome_->cancelled = true;
    return false;
  }
  if (verdict.kind == PairVerdict::kCached) {
    CountWorkBytes(planned);
    ++outcome_->compared;
    ++outcome_->from_cache;
    row.contents = verdict.cached_same ? kContentsSame : kContentsDiffer;
    if (verdict.cached_same) {
      row.marker = kMarkerEqual;
    } else if (row.marker == kMarkerEqual) {
      row.marker = kMarkerSameTimeDiffers;
    }
    ReplaceRow(rows_, index, row);
    return true;
  }
  const BytesComparison& c = verdict.bytes;
  outcome_->bytes += c.read;
  if (c.read < planned) CountWorkBytes(planned - c.read);
  if (c.verdict == BytesVerdict::kFailed) {
    ++outcome_->failed;
    if (outcome_->first_failure.empty()) {
      outcome_->first_failure =
          Join(c.failed == 1 ? left_ : right_, rows_->SideName(row, c.failed == 1)) +
          ": cannot be read to compare it: " + c.error.reason();
    }
    return true;
  }
  ++outcome_->compared;
  if (c.verdict == BytesVerdict::kSame) {
    if (store_ != nullptr) {
      store_->keep(store_->context, c.keys[0], c.hash);
      store_->keep(store_->context, c.keys[1], c.hash);
    }
    row.contents = kContentsSame;
    row.marker = kMarkerEqual;
  } else {
    row.contents = kContentsDiffer;
    if (row.marker == kMarkerEqual) row.marker = kMarkerSameTimeDiffers;
  }
  ReplaceRow(rows_, index, row);
  return true;
}

bool ContentsPass::ApplyBatch() {
  if (batch_.empty()) return true;
  DecideBatch();
  for (std::size_t k = 0; k < batch_.size(); ++k) {
    if (!Apply(batch_[k], verdicts_[k])) return false;
  }
  batch_.clear();
  return true;
}

// Tells the store which files the pass may ask it about (the inodes the
// listing saw on each side), so that it can have their hashes ready; when
// it holds none for a side, no pair can be decided by it and no file's
// state is looked up for it.
void ContentsPass::ReadyCache() {
  if (store_ == nullptr) return;
  if (store_->ready == nullptr) {
    ask_cache_ = true;
    return;
  }
  InodeRange ranges[2];
  bool any = false;
  for (const Row& row : rows_->rows) {
    if (!Comparable(row)) continue;
    for (int side = 0; side < 2; ++side) {
      const FileState& state = side == 0 ? row.left : row.right;
      InodeRange& r = ranges[side];
      ++r.files;
      if (!any) {
        r = InodeRange{state.dev, state.ino, state.ino, 1};
      } else if (r.dev != state.dev) {
        r.first = 0;  // files of several devices: every inode of the first
        r.last = ~std::uint64_t{0};
      } else {
        r.first = std::min(r.first, state.ino);
        r.last = std::max(r.last, state.ino);
      }
    }
    any = true;
  }
  ask_cache_ = any && store_->ready(store_->context, ranges);
}

void ContentsPass::Run() {
  ReadyCache();
  for (std::uint32_t i = 0; i < rows_->Count(); ++i) {
    const Row& row = rows_->rows[i];
    if (!Comparable(row)) continue;
    if (row.left.size <= kSmall) {
      batch_.push_back(i);
      if (batch_.size() == kBatch && !ApplyBatch()) return;
      continue;
    }
    if (!ApplyBatch()) return;
    if (WorkCancelled()) {
      outcome_->cancelled = true;
      return;
    }
    // A read that may take a while: what the store holds so far is kept first.
    if (store_ != nullptr && store_->settle != nullptr) store_->settle(store_->context);
    PairVerdict verdict;
    Decide(i, &verdict);
    if (!Apply(i, verdict)) return;
  }
  if (!ApplyBatch()) return;
}

}  // namespace

void CompareRowContents(StrDesc left, StrDesc right, RowSet* rows, ContentsOutcome* outcome,
                        const HashStore* store) {
  ContentsPass pass(left, right, rows, outcome, store);
  pass.Run();
}
