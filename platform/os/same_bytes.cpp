#include "platform/os/same_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/os_calls.h"
#include "platform/os/work_meter.h"

namespace {

// An open file, closed when it goes.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) (void)Os().close(fd);
  }
};

// Reads up to n bytes (fewer only at the end of the file): the count, or -1
// with errno.
ssize_t ReadFull(int fd, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = Os().read(fd, buffer + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// One block of the second file, read ahead on its own lane.
struct Block {
  std::unique_ptr<char[]> bytes;  // kCompareBlock bytes
  ssize_t length = 0;             // -1: the read failed (error)
  int error = 0;
};

// The second file's blocks, read by a lane of their own a few blocks ahead
// of the comparison, so that both files are read at once.
// With a hash state, the lane also hashes each block it reads, in order
// (while the comparison compares the block before): equal files have one
// hash, and the work is shared between the two lanes.
class ReadAhead {
 public:
  ReadAhead(int fd, std::uint64_t size, XXH3_state_t* hash) : fd_(fd), size_(size), hash_(hash) {}
  ~ReadAhead() { Stop(); }

  // Starts the lane; false when no thread could be had (the caller then
  // reads the second file itself).
  bool Start() {
    try {
      WorkMeter* meter = CurrentThreadMeter();
      lane_ = std::thread([this, meter] {
        (void)SetThreadMeter(meter);
        Run();
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The next block (waits for it).
  std::unique_ptr<Block> Next() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !ready_.empty(); });
    std::unique_ptr<Block> block = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return block;
  }

  // Gives a block's memory back to the lane.
  void Recycle(std::unique_ptr<Block> block) {
    const std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(block));
    changed_.notify_all();
  }

  void Stop() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      changed_.notify_all();
    }
    if (lane_.joinable()) lane_.join();
  }

 private:
  static constexpr std::size_t kAhead = 4;  // blocks read ahead at most

  void Run() {
    std::uint64_t done = 0;
    for (;;) {
      std::unique_ptr<Block> block;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return stop_ || ready_.size() < kAhead; });
        if (stop_) return;
        if (!free_.empty()) {
          block = std::move(free_.back());
          free_.pop_back();
        }
      }
      if (block == nullptr) {
        block = std::make_unique<Block>();
        block->bytes = std::make_unique_for_overwrite<char[]>(kCompareBlock);
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kCompareBlock, size_ - done));
      block->length = want == 0 ? 0 : ReadFull(fd_, block->bytes.get(), want);
      block->error = block->length < 0 ? errno : 0;
      if (hash_ != nullptr && block->length > 0) {
        (void)XXH3_128bits_update(hash_, block->bytes.get(),
                                  static_cast<std::size_t>(block->length));
      }
      const bool last = block->length <= 0 || static_cast<std::size_t>(block->length) < want ||
                        done + static_cast<std::uint64_t>(block->length) >= size_;
      if (block->length > 0) done += static_cast<std::uint64_t>(block->length);
      const std::lock_guard<std::mutex> hold(lock_);
      ready_.push_back(std::move(block));
      changed_.notify_all();
      if (last) return;
    }
  }

  int fd_;
  std::uint64_t size_;
  XXH3_state_t* hash_;
  std::thread lane_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Block>> ready_;
  std::vector<std::unique_ptr<Block>> free_;
  bool stop_ = false;
};

BytesComparison Failed(int which, OsError error) {
  BytesComparison c;
  c.verdict = BytesVerdict::kFailed;
  c.failed = which;
  c.error = error;
  return c;
}

// Whether a file is still what it was when the comparison began.
bool Unchanged(int fd, const struct stat& before) {
  struct stat now {};
  return Os().fstat(fd, &now) == 0 && now.st_size == before.st_size &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace

namespace {

FileKey KeyOf(const struct stat& st) {
  FileKey key;
  key.dev = static_cast<std::uint64_t>(st.st_dev);
  key.ino = static_cast<std::uint64_t>(st.st_ino);
  key.size = static_cast<std::uint64_t>(st.st_size);
  key.mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  key.ctime_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return key;
}

// An XXH3 state, freed when it goes.
struct HashState {
  XXH3_state_t* state = XXH3_createState();
  ~HashState() { XXH3_freeState(state); }
};

}  // namespace

bool FileKeyAt(int dir, const char* name, FileKey* key) {
  struct statx stx {};
  if (Os().statx(dir, name, 0, STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME | STATX_CTIME,
                 &stx) != 0 ||
      !S_ISREG(stx.stx_mode)) {
    return false;
  }
  key->dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  key->ino = stx.stx_ino;
  key->size = stx.stx_size;
  key->mtime_ns = std::int64_t{stx.stx_mtime.tv_sec} * 1000000000 + stx.stx_mtime.tv_nsec;
  key->ctime_ns = std::int64_t{stx.stx_ctime.tv_sec} * 1000000000 + stx.stx_ctime.tv_nsec;
  return true;
}

bool FileKeyOf(const char* path, FileKey* key) { return FileKeyAt(AT_FDCWD, path, key); }

namespace {

int OpenToRead(int dir, const char* name, int flags = 0) {
  flags |= O_RDONLY | O_CLOEXEC;
  return dir == AT_FDCWD ? OpenRetried(name, flags, 0) : OpenAtRetried(dir, name, flags, 0);
}

// Whether files are opened with O_NOATIME: a read to compare leaves their
// access times as they were (and the kernel no inode to write back). Only
// a file's owner may ask it: once refused, no file is opened with it again.
std::atomic<bool> g_no_atime{true};

int OpenToReadQuietly(int dir, const char* name) {
  if (g_no_atime.load(std::memory_order_relaxed)) {
    const int fd = OpenToRead(dir, name, O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    g_no_atime.store(false, std::memory_order_relaxed);
  }
  return OpenToRead(dir, name);
}

// The room a thread reads both files of one block or less into, kept for
// its next pair: a folder of small files is thousands of pairs, each
// costing only its few system calls.
thread_local std::unique_ptr<char[]> t_small;
thread_local std::size_t t_small_size = 0;

char* SmallRoom(std::size_t n) {
  if (t_small_size < n) {
    t_small = std::make_unique_for_overwrite<char[]>(n);
    t_small_size = n;
  }
  return t_small.get();
}

// The end of a comparison that found every byte equal: the files must
// still be what they were when it began.
BytesComparison SameUnlessChanged(const OpenFile (&files)[2], const struct stat (&before)[2],
                                  std::uint64_t read) {
  for (int i = 0; i < 2; ++i) {
    if (!Unchanged(files[i].fd, before[i])) return Failed(i + 1, OsError{EAGAIN});
  }
  BytesComparison result;
  result.verdict = BytesVerdict::kSame;
  result.read = read;
  result.keys[0] = KeyOf(before[0]);
  result.keys[1] = KeyOf(before[1]);
  return result;
}

// Files of one block or less: each read whole with one read, compared and
// hashed at once.
BytesComparison CompareOneBlock(const OpenFile (&files)[2], const struct stat (&before)[2],
                                std::size_t size, bool hash) {
  BytesComparison result;
  if (size == 0) {
    // Every path to a hash gives an empty file the one hash of no bytes.
    result = SameUnlessChanged(files, before, 0);
    if (hash && result.verdict == BytesVerdict::kSame) {
      const XXH128_hash_t h = XXH3_128bits(nullptr, 0);
      result.hash = FileHash{h.low64, h.high64};
    }
    return result;
  }
  if (WorkCancelled()) {
    result.verdict = BytesVerdict::kCancelled;
    return result;
  }
  char* mine = SmallRoom(2 * size);
  char* theirs = mine + size;
  const ssize_t got = ReadFull(files[0].fd, mine, size);
  if (got < 0) return Failed(1, LastOsError());
  const ssize_t other_got = ReadFull(files[1].fd, theirs, size);
  if (other_got < 0) return Failed(2, LastOsError());
  if (static_cast<std::size_t>(got) != size) return Failed(1, OsError{EAGAIN});
  if (static_cast<std::size_t>(other_got) != size) return Failed(2, OsError{EAGAIN});
  CountWorkBytes(2 * size);
  if (std::memcmp(mine, theirs, size) != 0) {
    result.verdict = BytesVerdict::kDifferent;
    result.read = 2 * size;
    return result;
  }
  result = SameUnlessChanged(files, before, 2 * size);
  if (hash && result.verdict == BytesVerdict::kSame) {
    const XXH128_hash_t h = XXH3_128bits(mine, size);
    result.hash = FileHash{h.low64, h.high64};
  }
  return result;
}

}  // namespace

namespace {

// Two listed files of one block or less read whole, each looked at once
// after its read: false when either could not be opened or read whole, or
// is not its listed key any more (the caller then compares them as
// CompareFileBytesAt does). Four system calls a file: open, read, fstat,
// close.
bool CompareListed(const int (&dirs)[2], const char* const (&names)[2], const FileKey (&listed)[2],
                   bool hash, BytesComparison* result) {
  const auto size = static_cast<std::size_t>(listed[0].size);
  OpenFile files[2];
  for (int i = 0; i < 2; ++i) {
    files[i].fd = OpenToReadQuietly(dirs[i], names[i]);
    if (files[i].fd < 0) return false;
  }
  char* room = size == 0 ? nullptr : SmallRoom(2 * size);
  for (int i = 0; i < 2; ++i) {
    if (size != 0 && ReadFull(files[i].fd, room + i * size, size) != static_cast<ssize_t>(size)) {
      return false;
    }
  }
  // A file written, truncated, grown, renamed over or touched since it was
  // listed has another key now: its state after the read is the proof that
  // the bytes read are the bytes it had when listed.
  for (int i = 0; i < 2; ++i) {
    struct stat now {};
    if (Os().fstat(files[i].fd, &now) != 0 || !S_ISREG(now.st_mode) || !(KeyOf(now) == listed[i])) {
      return false;
    }
  }
  CountWorkBytes(2 * size);
  result->read = 2 * size;
  if (size != 0 && std::memcmp(room, room + size, size) != 0) {
    result->verdict = BytesVerdict::kDifferent;
    return true;
  }
  result->verdict = BytesVerdict::kSame;
  result->keys[0] = listed[0];
  result->keys[1] = listed[1];
  if (hash) {
    const XXH128_hash_t h = XXH3_128bits(room, size);
    result->hash = FileHash{h.low64, h.high64};
  }
  return true;
}

}  // namespace

BytesComparison CompareListedFilesAt(int first_dir, const char* first, int second_dir,
                                     const char* second, const FileKey (&listed)[2], bool hash) {
  if (listed[0].size == listed[1].size && listed[0].size <= kCompareBlock) {
    if (WorkCancelled()) {
      BytesComparison cancelled;
      cancelled.verdict = BytesVerdict::kCancelled;
      return cancelled;
    }
    BytesComparison result;
    if (CompareListed({first_dir, second_dir}, {first, second}, listed, hash, &result)) {
      return result;
    }
  }
  return CompareFileBytesAt(first_dir, first, second_dir, second, hash);
}

BytesComparison CompareFileBytes(const char* first, const char* second, bool hash) {
  return CompareFileBytesAt(AT_FDCWD, first, AT_FDCWD, second, hash);
}

BytesComparison CompareFileBytesAt(int first_dir, const char* first, int second_dir,
                                   const char* second, bool hash) {
  OpenFile files[2];
  struct stat before[2]{};
  const int dirs[2] = {first_dir, second_dir};
  const char* names[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    files[i].fd = OpenToReadQuietly(dirs[i], names[i]);
    if (files[i].fd < 0) return Failed(i + 1, LastOsError());
    if (Os().fstat(files[i].fd, &before[i]) != 0) return Failed(i + 1, LastOsError());
    if (!S_ISREG(before[i].st_mode)) return Failed(i + 1, OsError{EINVAL});
  }
  BytesComparison result;
  if (before[0].st_size != before[1].st_size) {
    result.verdict = BytesVerdict::kDifferent;  // never read
    return result;
  }
  const auto size = static_cast<std::uint64_t>(before[0].st_size);
  if (size <= kCompareBlock) {
    return CompareOneBlock(files, before, static_cast<std::size_t>(size), hash);
  }
  for (const OpenFile& f : files) (void)Os().fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  HashState hashing;
  if (hash && (hashing.state == nullptr || XXH3_128bits_reset(hashing.state) != XXH_OK)) {
    return Failed(1, OsError{ENOMEM});
  }
  // The second file's lane hashes its blocks; without a lane this thread
  // reads and hashes both.
  ReadAhead ahead(files[1].fd, size, hash ? hashing.state : nullptr);
  const bool two_lanes = ahead.Start();
  const bool hash_here = hash && !two_lanes;
  const std::unique_ptr<char[]> mine = std::make_unique_for_overwrite<char[]>(kCompareBlock);
  const std::unique_ptr<char[]> theirs =
      two_lanes ? nullptr : std::make_unique_for_overwrite<char[]>(kCompareBlock);
  std::uint64_t done = 0;
  while (done < size) {
    if (WorkCancelled()) {
      result.verdict = BytesVerdict::kCancelled;
      return result;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCompareBlock, size - done));
    const ssize_t got = ReadFull(files[0].fd, mine.get(), want);
    if (got < 0) return Failed(1, LastOsError());
    std::unique_ptr<Block> block;
    const char* other = nullptr;
    ssize_t other_got = 0;
    if (two_lanes) {
      block = ahead.Next();
      if (block->length < 0) return Failed(2, OsError{block->error});
      other = block->bytes.get();
      other_got = block->length;
    } else {
      other_got = ReadFull(files[1].fd, theirs.get(), want);
      if (other_got < 0) return Failed(2, LastOsError());
      other = theirs.get();
    }
    // A file that ends early shrank while it was read: it is named, and the
    // two are not taken for equal.
    if (static_cast<std::size_t>(got) != want) return Failed(1, OsError{EAGAIN});
    if (static_cast<std::size_t>(other_got) != want) return Failed(2, OsError{EAGAIN});
    result.read += 2 * want;
    CountWorkBytes(2 * want);
    const bool same = std::memcmp(mine.get(), other, want) == 0;
    if (hash_here && same) (void)XXH3_128bits_update(hashing.state, mine.get(), want);
    if (block != nullptr) ahead.Recycle(std::move(block));
    if (!same) {
      result.verdict = BytesVerdict::kDifferent;
      return result;
    }
    done += want;
  }
  ahead.Stop();  // the lane's hash is whole
  const std::uint64_t read = result.read;
  result = SameUnlessChanged(files, before, read);
  if (hash && result.verdict == BytesVerdict::kSame) {
    const XXH128_hash_t h = XXH3_128bits_digest(hashing.state);
    result.hash = FileHash{h.low64, h.high64};
  }
  return result;
}
