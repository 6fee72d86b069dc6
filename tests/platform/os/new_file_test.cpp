// The one way this program writes a new file beside its destination and
// puts it in place whole: its faults, once, for every user of it (copies,
// backups, the runtime's whole-file writes).
#include "platform/os/new_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/os/own_leftovers.h"
#include "support/os_faults.h"
#include "support/temp_dir.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Writes bytes as a new file over (or where nothing stands at) path, the
// way every user does: begin, write, finish, place, settle; or discard.
bool WriteWhole(const std::string& path, const std::string& bytes, bool over) {
  NewFile file;
  if (!BeginNewFile(path, 0644, &file).ok()) return false;
  bool ok = WriteNewFile(&file, bytes.data(), bytes.size()).ok() && FinishNewFile(&file).ok();
  if (ok) {
    const Placed placed = over ? PlaceNewFileOver(&file, path, nullptr) : PlaceNewFile(&file, path);
    ok = placed.placed;
  }
  if (!ok) {
    (void)DiscardNewFile(&file);
    return false;
  }
  return SettleNewFile(&file).ok();
}

// True when the file bears the mark of a new file of this program.
bool Marked(const std::string& path) {
  char value[8];
  return getxattr(path.c_str(), kOwnLeftoverMark, value, sizeof value) > 0;
}

class NewFileTest : public ::testing::Test {
 protected:
  // The temporary name that a replacement of path, killed at its rename,
  // leaves in the folder.
  std::string LeftBy(const std::string& path) {
    const std::set<std::string> before = Names(dir_.path());
    EXPECT_TRUE(KilledAtCall(
        1 << 30, [&] { (void)WriteWhole(path, "left", true); },
        [](const InjectedCall& c) {
          return std::strcmp(c.call, "rename") == 0 ? raise(SIGKILL) : 0;
        }));
    for (const std::string& name : Names(dir_.path())) {
      if (before.count(name) == 0) return name;
    }
    return "";
  }

  TempDir dir_;
  const std::string old_ = dir_ / "old.txt", fresh_ = dir_ / "fresh.txt";
  const std::string bytes_ = std::string(200000, 'n');
};

// A failure at any call leaves the destination as it was (or absent) and
// nothing behind, unnamed files or named ones (a file system without them).
TEST_F(NewFileTest, AFailedCallLeavesNothingBehind) {
  struct Case {
    const char* call;
    int error;
    bool named_only;
  } cases[] = {
      {"open", EACCES, false},  {"open", ENOSPC, false}, {"write", ENOSPC, false},
      {"write", EIO, false},    {"fsync", EIO, false},   {"linkat", ENOSPC, false},
      {"rename", EACCES, false}, {"close", EIO, true},
  };
  for (const bool unnamed : {true, false}) {
    for (const bool over : {true, false}) {
      for (const Case& c : cases) {
        if (c.named_only && unnamed) continue;
        SCOPED_TRACE(std::string(c.call) + " " + std::strerror(c.error) +
                     (unnamed ? " unnamed" : " named") + (over ? " over" : " new"));
        ASSERT_TRUE(WriteFile(old_, "old bytes"));
        std::filesystem::remove(fresh_);
        const std::string& to = over ? old_ : fresh_;
        FaultRule fail = FailNth(c.call, 1, c.error);
        bool written = false;
        {
          ScopedFaults faults(unnamed ? fail : NoUnnamedFiles(fail));
          written = WriteWhole(to, bytes_, over);
        }
        // A named new file is never linked; an unnamed one taking a new name
        // is never renamed (it is linked there).
        const bool call_made = !(std::string(c.call) == "linkat" && !unnamed) &&
                               !(std::string(c.call) == "rename" && unnamed && !over);
        EXPECT_EQ(written, !call_made);
        if (!call_made) continue;
        EXPECT_EQ(ReadFile(old_), "old bytes");
        EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"old.txt"}));
      }
    }
  }
}

// Killed at any call, the destination is old or new, never a mix or
// nothing; an unnamed new file leaves nothing behind but at the one rename
// of a replacement; a named one may leave itself; what is left is of the
// pattern, and a sweep removes it: all of it but a named file killed between
// its making and its mark, which no sweep can tell from a user's.
TEST_F(NewFileTest, KilledAtAnyCallTheDestinationIsOldOrNew) {
  for (const bool unnamed : {true, false}) {
    for (const bool over : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (over ? " over" : " new"));
      const std::string& to = over ? old_ : fresh_;
      int n = 1, leftovers = 0, unmarked = 0;
      for (; n < 100; ++n) {
        ASSERT_TRUE(WriteFile(old_, "old bytes"));
        std::filesystem::remove(fresh_);
        const bool killed =
            KilledAtCall(n, [&] { (void)WriteWhole(to, bytes_, over); },
                         unnamed ? FaultRule{} : NoUnnamedFiles());
        const std::string now = ReadFile(to);
        EXPECT_TRUE(now == (over ? "old bytes" : "<missing>") || now == bytes_) << "call " << n;
        std::size_t left = 0, stays = 0;
        for (const std::string& name : Names(dir_.path())) {
          if (name == "old.txt" || name == "fresh.txt") continue;
          EXPECT_TRUE(IsCopyTempName(name)) << name;
          ++left;
          stays += Marked(dir_ / name) ? 0 : 1;
        }
        leftovers += static_cast<int>(left);
        unmarked += static_cast<int>(stays);
        EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), nullptr), left - stays);
        for (const std::string& name : Names(dir_.path())) {
          if (!IsCopyTempName(name)) continue;
          EXPECT_FALSE(Marked(dir_ / name)) << name << " at call " << n;
          std::filesystem::remove(dir_ / name);
        }
        if (!killed) break;
      }
      EXPECT_GT(n, 3);
      EXPECT_LT(n, 100);
      EXPECT_EQ(ReadFile(to), bytes_);
      // Only the lock and the mark of a named file come between its making
      // and its mark.
      EXPECT_LE(unmarked, unnamed ? 0 : 2);
      if (unnamed) {
        EXPECT_EQ(leftovers, over ? 1 : 0);
      }
    }
  }
}

// A sweep removes only what a killed writer left, proven by the file: never
// a file of another name, nor a user's file of the very pattern, nor the
// temporary file of a writer still at work.
TEST_F(NewFileTest, ASweepRemovesOnlyLeftovers) {
  const std::string leftover = LeftBy(old_), held = LeftBy(dir_ / "b.txt");
  ASSERT_TRUE(IsCopyTempName(leftover) && IsCopyTempName(held)) << leftover << " " << held;
  const std::string lookalikes[] = {
      dir_ / ".a.txt.vantoro-0123456789ab.tmp", dir_ / ".a.txt.vantoro-0123456789AB.tmp",
      dir_ / ".a.txt.0123456789ab.tmp", dir_ / "a.txt.vantoro-0123456789ab.tmp"};
  for (const std::string& path : lookalikes) ASSERT_TRUE(WriteFile(path, "theirs"));
  const int fd = open((dir_ / held).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), nullptr), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / leftover));
  EXPECT_TRUE(std::filesystem::exists(dir_ / held));
  for (const std::string& path : lookalikes) EXPECT_EQ(ReadFile(path), "theirs");
  close(fd);
  const std::vector<std::string> names = {held, "a.txt", ".a.txt.vantoro-0123456789ab.tmp"};
  ASSERT_TRUE(WriteFile(dir_ / "a.txt", "kept"));
  EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), &names), 1u);
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "kept");
  for (const std::string& path : lookalikes) EXPECT_EQ(ReadFile(path), "theirs");
}

// A new name is taken only while it is free: something that comes there
// just before is never replaced, unnamed or named.
TEST_F(NewFileTest, ANewNameIsNeverTakenFromAnother) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    std::filesystem::remove(fresh_);
    NewFile file;
    ASSERT_TRUE(BeginNewFile(fresh_, 0644, &file).ok());
    ASSERT_TRUE(WriteNewFile(&file, "mine", 4).ok());
    ASSERT_TRUE(FinishNewFile(&file).ok());
    ASSERT_TRUE(WriteFile(fresh_, "theirs"));
    const Placed placed = unnamed ? PlaceNewFile(&file, fresh_) : [&] {
      ScopedFaults faults(NoUnnamedFiles());
      return PlaceNewFile(&file, fresh_);
    }();
    EXPECT_TRUE(placed.taken);
    EXPECT_FALSE(placed.placed);
    (void)DiscardNewFile(&file);
    EXPECT_EQ(ReadFile(fresh_), "theirs");
  }
}

}  // namespace
