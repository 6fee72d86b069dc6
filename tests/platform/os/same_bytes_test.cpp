// The byte comparer: equal and different files of one block and of several
// (read on two lanes), sizes that differ never read, a file that shrinks
// while it is read, a read error on each side, and a cancel inside.
#include "platform/os/same_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/work_meter.h"
#include "support/os_faults.h"
#include "support/temp_dir.h"

namespace {

class SameBytesTest : public ::testing::Test {
 protected:
  BytesComparison Compare() { return CompareFileBytes(a_.c_str(), b_.c_str()); }
  TempDir dir_;
  std::string a_ = dir_ / "a", b_ = dir_ / "b";
};

TEST_F(SameBytesTest, EqualAndDifferentBytesAtEveryPlace) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, 3 * kCompareBlock + 5}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    ASSERT_TRUE(WriteFile(a_, bytes));
    ASSERT_TRUE(WriteFile(b_, bytes));
    BytesComparison c = Compare();
    EXPECT_EQ(c.verdict, BytesVerdict::kSame);
    EXPECT_EQ(c.read, 2 * size);
    for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      std::string other = bytes;
      other[at] = static_cast<char>(other[at] ^ 1);
      ASSERT_TRUE(WriteFile(b_, other));
      c = Compare();
      EXPECT_EQ(c.verdict, BytesVerdict::kDifferent) << at;
      // It stops at the block of the first difference.
      EXPECT_LE(c.read, 2 * (at / kCompareBlock + 1) * kCompareBlock) << at;
    }
  }
  // Empty files are equal.
  ASSERT_TRUE(WriteFile(a_, ""));
  ASSERT_TRUE(WriteFile(b_, ""));
  EXPECT_EQ(Compare().verdict, BytesVerdict::kSame);
}

TEST_F(SameBytesTest, DifferentSizesAreNeverRead) {
  ASSERT_TRUE(WriteFile(a_, "abc"));
  ASSERT_TRUE(WriteFile(b_, "abcd"));
  std::atomic<int> reads{0};
  ScopedFaults faults([&reads](const InjectedCall& c) {
    if (std::strcmp(c.call, "read") == 0) ++reads;
    return 0;
  });
  EXPECT_EQ(Compare().verdict, BytesVerdict::kDifferent);
  EXPECT_EQ(reads.load(), 0);
}

// A failure names its file: a read error on either side, a file that is
// not there, one that shrinks while it is read (never taken for equal).
TEST_F(SameBytesTest, FailuresNameTheirFile) {
  const std::string bytes(2 * kCompareBlock + 100, 'x');
  for (const int side : {1, 2}) {
    SCOPED_TRACE(side);
    ASSERT_TRUE(WriteFile(a_, bytes));
    ASSERT_TRUE(WriteFile(b_, bytes));
    const std::string path = side == 1 ? a_ : b_;
    {
      ScopedFaults faults(FailNth("read", 2, EIO, path.c_str()));
      const BytesComparison c = Compare();
      EXPECT_EQ(c.verdict, BytesVerdict::kFailed);
      EXPECT_EQ(c.failed, side);
      EXPECT_EQ(c.error.code, EIO);
    }
    {
      std::atomic<bool> shrunk{false};
      ScopedFaults faults([&](const InjectedCall& c) {
        if (std::strcmp(c.call, "read") == 0 && PathOfFd(c.fd) == path && !shrunk.exchange(true)) {
          EXPECT_EQ(truncate(path.c_str(), 10), 0);
        }
        return 0;
      });
      const BytesComparison c = Compare();
      EXPECT_EQ(c.verdict, BytesVerdict::kFailed);
      EXPECT_EQ(c.failed, side);
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
    const BytesComparison missing = Compare();
    EXPECT_EQ(missing.verdict, BytesVerdict::kFailed);
    EXPECT_EQ(missing.failed, side);
    EXPECT_TRUE(missing.error.missing());
  }
}

TEST_F(SameBytesTest, ACancelStopsInsideTheFiles) {
  const std::string bytes(4 * kCompareBlock, 'y');
  ASSERT_TRUE(WriteFile(a_, bytes));
  ASSERT_TRUE(WriteFile(b_, bytes));
  WorkMeter meter;
  WorkMeter* previous = SetThreadMeter(&meter);
  BytesComparison c;
  {
    ScopedFaults faults([&meter](const InjectedCall& call) {
      if (std::strcmp(call.call, "read") == 0) meter.cancelled.store(true);
      return 0;
    });
    c = Compare();
  }
  SetThreadMeter(previous);
  EXPECT_EQ(c.verdict, BytesVerdict::kCancelled);
  EXPECT_LT(c.read, 2 * bytes.size());
  EXPECT_EQ(meter.bytes.load(), c.read);
}

}  // namespace
