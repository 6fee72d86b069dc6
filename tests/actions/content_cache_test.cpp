// The cache of content checks: a pair whose files have not changed is
// decided by their hashes without a read, any change of either file's key
// reads it again, forgetting empties it, and a damaged cache is set aside.
#include "actions/content_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "compare/view_rows.h"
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
