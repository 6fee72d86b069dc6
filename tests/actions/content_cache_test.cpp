// The cache of content checks: a pair whose files have not changed is
// decided by their hashes without a read, any change of either file's key
// reads it again, forgetting empties it, and a damaged cache is set aside.
// With it, the comparison: many small pairs (on two lanes) come out as one
// at a time would leave them, and the work's meter counts each pair's bytes.
#include "actions/content_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "compare/view_rows.h"
#include "platform/os/work_meter.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

class ContentCacheTest : public FolderPairTest {
 protected:
  // Compares the rows' contents with the cache; the reads it made.
  int CompareCounting(ContentCache* cache, ContentsOutcome* outcome) {
    Fill();
    std::atomic<int> reads{0};
    const HashStore store = cache->Store();
    {
      ScopedFaults faults([&reads](const InjectedCall& c) {
        if (std::strcmp(c.call, "read") == 0) ++reads;
        return 0;
      });
      CompareRowContents(View(left_), View(right_), &rows_, outcome, &store);
    }
    return reads.load();
  }
};

TEST_F(ContentCacheTest, AnUnchangedPairIsDecidedWithoutAReadAndAChangedOneIsReadAgain) {
  Put(left_ + "/same", "the same bytes", t_ + 500);
  Put(right_ + "/same", "the same bytes", t_);
  Put(left_ + "/other", "bytes AAAA", t_);
  Put(right_ + "/other", "bytes BBBB", t_);
  ContentCache cache;
  ASSERT_TRUE(cache.Open(start_.path()));
  ContentsOutcome first;
  EXPECT_GT(CompareCounting(&cache, &first), 0);
  EXPECT_EQ(first.compared, 2u);
  EXPECT_EQ(first.from_cache, 0u);
  // Again: the equal pair is known, the differing one (never read whole) is read.
  ContentsOutcome second;
  (void)CompareCounting(&cache, &second);
  EXPECT_EQ(second.from_cache, 1u);
  std::uint32_t same = 0;
  while (rows_.Name(same) != "same") ++same;
  EXPECT_EQ(rows_.rows[same].marker, kMarkerEqual);
  EXPECT_EQ(rows_.rows[same].contents, kContentsSame);
  // Only the equal pair: nothing is read at all.
  ASSERT_EQ(unlink((left_ + "/other").c_str()), 0);
  ASSERT_EQ(unlink((right_ + "/other").c_str()), 0);
  ContentsOutcome hit;
  EXPECT_EQ(CompareCounting(&cache, &hit), 0);
  EXPECT_EQ(hit.from_cache, 1u);
  // A file rewritten with other bytes of the same size (its times set back
  // as they were: the change time still moves) is read again, and differs.
  Put(right_ + "/same", "THE SAME BYTES", t_);
  ContentsOutcome changed;
  EXPECT_GT(CompareCounting(&cache, &changed), 0);
  EXPECT_EQ(changed.from_cache, 0u);
  EXPECT_EQ(rows_.rows[0].contents, kContentsDiffer);
  // Forgotten: read again.
  std::string problem;
  ASSERT_TRUE(ForgetContentChecks(start_.path(), &problem)) << problem;
  EXPECT_FALSE(fs::exists(ContentCachePath(start_.path())));
}

// A small pair is read and then looked at once, against its listed keys:
// a file changed after it was listed is compared as it is now (never as
// listed), its hash kept under its key now; a file that goes is named.
TEST_F(ContentCacheTest, APairChangedSinceItWasListedIsComparedAsItIsNow) {
  struct Case {
    const char* name;
    std::string now;  // the right file's bytes after the listing ("" : removed)
    std::uint8_t contents;
    std::uint8_t marker;
  };
  const std::string bytes = "twenty bytes of text";
  const Case cases[] = {
      {"other-bytes", "TWENTY BYTES OF TEXT", kContentsDiffer, kMarkerSameTimeDiffers},
      {"same-bytes", bytes, kContentsSame, kMarkerEqual},
      {"grown", bytes + " and more", kContentsDiffer, kMarkerSameTimeDiffers},
      {"removed", "", kContentsUnread, kMarkerEqual},
  };
  for (const Case& c : cases) {
    Put(left_ + "/" + c.name, bytes, t_);
    Put(right_ + "/" + c.name, bytes, t_);
  }
  Fill();
  for (const Case& c : cases) {
    const std::string path = right_ + "/" + c.name;
    if (c.now.empty()) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    } else {
      Put(path, c.now, t_);  // its times set back as listed: its change time moved
    }
  }
  ContentCache cache;
  ASSERT_TRUE(cache.Open(start_.path()));
  const HashStore store = cache.Store();
  ContentsOutcome outcome;
  CompareRowContents(View(left_), View(right_), &rows_, &outcome, &store);
  EXPECT_EQ(outcome.failed, 1u);
  EXPECT_EQ(outcome.first_failure.rfind(right_ + "/removed: ", 0), 0u) << outcome.first_failure;
  for (const Case& c : cases) {
    std::uint32_t i = 0;
    while (rows_.Name(i) != c.name) ++i;
    EXPECT_EQ(rows_.rows[i].contents, c.contents) << c.name;
    EXPECT_EQ(rows_.rows[i].marker, c.marker) << c.name;
  }
  // Listed again: the pair of the same bytes is known under its keys now.
  ContentsOutcome again;
  (void)CompareCounting(&cache, &again);
  EXPECT_EQ(again.from_cache, 1u);
}

// A file touched while it is read (its bytes still those listed) is never
// taken for equal: the pair fails, named, keeps its marker and no hash.
TEST_F(ContentCacheTest, AFileTouchedWhileItIsReadIsNeverTakenForEqual) {
  const std::string bytes(3000, 'w');
  Put(left_ + "/touched", bytes, t_);
  Put(right_ + "/touched", bytes, t_);
  Fill();
  const std::string touched = left_ + "/touched";
  ContentsOutcome outcome;
  ContentCache cache;
  ASSERT_TRUE(cache.Open(start_.path()));
  {
    // Each look at the file's state after it was opened first sets its
    // modification time anew (whatever the clock's grain).
    int touches = 0;
    ScopedFaults faults([&](const InjectedCall& c) {
      if (std::strcmp(c.call, "fstat") == 0 && PathOfFd(c.fd) == touched) {
        EXPECT_TRUE(SetModified(touched, t_ + 100 + ++touches));
      }
      return 0;
    });
    const HashStore store = cache.Store();
    CompareRowContents(View(left_), View(right_), &rows_, &outcome, &store);
  }
  EXPECT_EQ(outcome.failed, 1u);
  EXPECT_EQ(outcome.compared, 0u);
  EXPECT_EQ(outcome.first_failure.rfind(touched + ": ", 0), 0u) << outcome.first_failure;
  EXPECT_EQ(rows_.rows[0].contents, kContentsUnread);
  EXPECT_EQ(rows_.rows[0].marker, kMarkerEqual);
  ContentsOutcome again;
  EXPECT_GT(CompareCounting(&cache, &again), 0);  // nothing was kept: read again
  EXPECT_EQ(again.from_cache, 0u);
}

// Comparing reads the files without touching their access times (the
// owner's right), small and large alike.
TEST_F(ContentCacheTest, ComparingLeavesTheAccessTimes) {
  const std::string large(kCompareBlock + 4096, 'L');
  for (const std::string& folder : {left_, right_}) {
    Put(folder + "/small", "small bytes", t_);  // accessed and modified at t_
    Put(folder + "/large", large, t_);
  }
  Fill();
  ContentsOutcome outcome;
  CompareRowContents(View(left_), View(right_), &rows_, &outcome);
  EXPECT_EQ(outcome.compared, 2u);
  for (const std::string& folder : {left_, right_}) {
    for (const char* name : {"/small", "/large"}) {
      struct stat st {};
      ASSERT_EQ(stat((folder + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_atim.tv_sec, t_) << folder + name;
    }
  }
}

// The hashes of neighbouring inodes share a row: each is found under its
// own key only, a newer hash of an inode replaces its older one and leaves
// its neighbours, devices are apart; a cache that never kept a hash makes
// no file.
TEST_F(ContentCacheTest, NeighbouringInodesShareARowAndKeepTheirOwnHashes) {
  const std::string path = ContentCachePath(start_.path());
  {
    ContentCache cache;
    ASSERT_TRUE(cache.Open(start_.path()));
    const InodeRange ranges[2] = {{7, 1000, 1299}, {7, 1300, 1599}};
    EXPECT_FALSE(cache.Ready(ranges));
  }
  EXPECT_FALSE(fs::exists(path));
  const auto key = [](std::uint64_t dev, std::uint64_t ino, std::int64_t mtime) {
    return FileKey{dev, ino, ino * 3, mtime, mtime + 1};
  };
  const auto hash = [](std::uint64_t dev, std::uint64_t ino) { return FileHash{dev, ino * 5}; };
  {
    ContentCache cache;
    ASSERT_TRUE(cache.Open(start_.path()));
    for (std::uint64_t ino = 1000; ino < 1600; ++ino) {
      cache.Keep(key(7, ino, 10), hash(7, ino));
      if (ino % 100 == 0) cache.Keep(key(8, ino, 10), hash(8, ino));
    }
  }
  EXPECT_TRUE(fs::exists(path));
  {
    ContentCache cache;
    ASSERT_TRUE(cache.Open(start_.path()));
    cache.Keep(key(7, 1010, 20), hash(8, 1010));  // a newer state of one inode
  }
  ContentCache cache;
  ASSERT_TRUE(cache.Open(start_.path()));
  FileHash found;
  // Looked up one at a time, then with the ranges at hand.
  for (const bool ranged : {false, true}) {
    SCOPED_TRACE(ranged);
    if (ranged) {
      const InodeRange ranges[2] = {{7, 1000, 1299}, {7, 1300, 1599}};
      ASSERT_TRUE(cache.Ready(ranges));
    }
    for (std::uint64_t ino = 1000; ino < 1600; ++ino) {
      if (ino == 1010) continue;
      ASSERT_TRUE(cache.Find(key(7, ino, 10), &found)) << ino;
      EXPECT_EQ(found, hash(7, ino));
      FileKey other = key(7, ino, 10);
      ++other.ctime_ns;
      EXPECT_FALSE(cache.Find(other, &found)) << ino;
    }
    EXPECT_FALSE(cache.Find(key(7, 1010, 10), &found));
    ASSERT_TRUE(cache.Find(key(7, 1010, 20), &found));
    EXPECT_EQ(found, hash(8, 1010));
    ASSERT_TRUE(cache.Find(key(8, 1100, 10), &found));
    EXPECT_EQ(found, hash(8, 1100));
    EXPECT_FALSE(cache.Find(key(8, 1101, 10), &found));
  }
}

// Many pairs of small files (decided on two lanes): every row as one lane
// would leave it, in row order: equal, different, and a file that cannot be
// read named first among the failures; again from the cache, with nothing read.
TEST_F(ContentCacheTest, ManySmallPairsComeOutAsOneAtATime) {
  constexpr int kPairs = 300;
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "f%03d", i);
    return std::string(text);
  };
  for (int i = 0; i < kPairs; ++i) {
    const std::string bytes =
        "pair " + std::to_string(i) + std::string(static_cast<std::size_t>(i), 'z');
    Put(left_ + "/" + name(i), bytes, t_);
    Put(right_ + "/" + name(i), i % 7 == 3 ? "PAIR" + bytes.substr(4) : bytes, t_);
  }
  ContentCache cache;
  ASSERT_TRUE(cache.Open(start_.path()));
  ContentsOutcome first;
  {
    // Reads of two files fail: the first named is the one of the earlier row.
    const std::string a = right_ + "/" + name(250), b = left_ + "/" + name(40);
    Fill();
    ScopedFaults faults([&](const InjectedCall& c) {
      if (std::strcmp(c.call, "read") != 0) return 0;
      const std::string path = PathOfFd(c.fd);
      return path == a || path == b ? EIO : 0;
    });
    const HashStore store = cache.Store();
    CompareRowContents(View(left_), View(right_), &rows_, &first, &store);
  }
  EXPECT_EQ(first.failed, 2u);
  EXPECT_EQ(first.first_failure.rfind(left_ + "/" + name(40) + ": ", 0), 0u) << first.first_failure;
  EXPECT_EQ(first.compared, kPairs - 2u);
  for (int i = 0; i < kPairs; ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows_.rows[static_cast<std::uint32_t>(i)];
    ASSERT_EQ(rows_.Name(row), name(i));
    if (i == 40 || i == 250) {
      EXPECT_EQ(row.contents, kContentsUnread);
      EXPECT_EQ(row.marker, kMarkerEqual);
    } else if (i % 7 == 3) {
      EXPECT_EQ(row.contents, kContentsDiffer);
      EXPECT_EQ(row.marker, kMarkerSameTimeDiffers);
    } else {
      EXPECT_EQ(row.contents, kContentsSame);
      EXPECT_EQ(row.marker, kMarkerEqual);
    }
  }
  cache.Settle();
  // Again: the equal pairs come from the cache; the others are read.
  ContentsOutcome second;
  (void)CompareCounting(&cache, &second);
  EXPECT_EQ(second.failed, 0u);
  EXPECT_EQ(second.compared, static_cast<std::uint64_t>(kPairs));
  EXPECT_EQ(second.from_cache, kPairs - 2u - (kPairs + 3) / 7);
  for (int i = 0; i < kPairs; ++i) {
    EXPECT_EQ(rows_.rows[static_cast<std::uint32_t>(i)].contents,
              i % 7 == 3 ? kContentsDiffer : kContentsSame)
        << i;
  }
}

// The work's meter while contents are compared: the bytes of every pair of
// one size counted as more work at once, the bytes of each pair as it is
// decided (read whole, stopped at an early difference, or known from the
// cache); the count advances inside a large file, and a cancel there stops
// the comparison with the rows after it as they were.
TEST_F(ContentCacheTest, TheMeterCountsEachPairsBytesAndACancelStopsInsideAFile) {
  const std::string large(4 * kCompareBlock, 'L');
  std::string early = large;
  early[0] = 'x';
  Put(left_ + "/early", early, t_);  // differs in its first block
  Put(right_ + "/early", large, t_);
  Put(left_ + "/large", large, t_);
  Put(right_ + "/large", large, t_);
  Put(left_ + "/sized", "abc", t_);  // sizes differ: never compared
  Put(right_ + "/sized", "abcd", t_);
  Put(left_ + "/small", "small bytes", t_);
  Put(right_ + "/small", "small bytes", t_ + 100);
  Fill();
  const std::uint64_t total = ContentsBytes(rows_);
  ASSERT_EQ(total, 2 * (2 * large.size() + 11));

  // Runs the comparison with the cache on a thread of its own with the meter.
  auto run = [this](WorkMeter* meter, ContentsOutcome* outcome) {
    return std::thread([this, meter, outcome] {
      (void)SetThreadMeter(meter);
      CompareContentsWithCache(start_.path(), left_, right_, &rows_, outcome);
    });
  };
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    Fill();
    WorkMeter meter;
    ContentsOutcome outcome;
    run(&meter, &outcome).join();
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.compared, 3u);
    EXPECT_EQ(outcome.from_cache, cached ? 2u : 0u);
    EXPECT_EQ(meter.more.load(), total);
    EXPECT_EQ(meter.bytes.load(), total);
    EXPECT_LT(outcome.bytes, total);  // "early" stopped at its first block
  }

  std::string problem;
  ASSERT_TRUE(ForgetContentChecks(start_.path(), &problem)) << problem;
  Fill();
  // Each read of the large pair's left file from its second on waits until
  // the test lets it on.
  std::mutex lock;
  std::condition_variable changed;
  int reads = 0, waiting = 0, let = 0;
  bool open = false;
  const std::string held = left_ + "/large";
  ScopedFaults faults([&](const InjectedCall& c) {
    if (std::strcmp(c.call, "read") != 0 || PathOfFd(c.fd) != held) return 0;
    std::unique_lock<std::mutex> hold(lock);
    if (++reads < 2) return 0;
    ++waiting;
    changed.notify_all();
    changed.wait(hold, [&] { return open || let > 0; });
    if (!open) --let;
    --waiting;
    return 0;
  });
  auto held_after = [&](int count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::minutes(1),
                            [&] { return waiting == 1 && reads == count; });
  };
  WorkMeter meter;
  ContentsOutcome outcome;
  std::thread work = run(&meter, &outcome);
  ASSERT_TRUE(held_after(2));
  EXPECT_EQ(meter.more.load(), total);
  // "early" whole (read to its first difference), the large pair's first block.
  EXPECT_EQ(meter.bytes.load(), 2 * large.size() + 2 * kCompareBlock);
  {
    const std::lock_guard<std::mutex> hold(lock);
    ++let;
    changed.notify_all();
  }
  ASSERT_TRUE(held_after(3));
  EXPECT_EQ(meter.bytes.load(), 2 * large.size() + 4 * kCompareBlock);
  meter.cancelled.store(true);
  {
    const std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  work.join();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_LT(meter.bytes.load(), total);
  for (const char* name : {"large", "small"}) {
    std::uint32_t i = 0;
    while (rows_.Name(i) != name) ++i;
    EXPECT_EQ(rows_.rows[i].contents, kContentsUnread) << name;
  }
}

TEST_F(ContentCacheTest, ADamagedCacheIsSetAside) {
  ASSERT_TRUE(WriteFile(ContentCachePath(start_.path()), std::string(4096, 'x')));
  ContentCache cache;
  ASSERT_TRUE(cache.Open(start_.path()));
  EXPECT_NE(cache.set_aside(), "");
  EXPECT_EQ(ReadFile(cache.set_aside()), std::string(4096, 'x'));
  FileHash hash;
  cache.Keep(FileKey{1, 2, 3, 4, 5}, FileHash{6, 7});
  ASSERT_TRUE(cache.Find(FileKey{1, 2, 3, 4, 5}, &hash));
  EXPECT_EQ(hash, (FileHash{6, 7}));
  EXPECT_FALSE(cache.Find(FileKey{1, 2, 3, 4, 6}, &hash));  // another change time
}

}  // namespace
