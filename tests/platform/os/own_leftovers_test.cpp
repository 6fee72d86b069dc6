// A leftover of a killed copy is removed only when the file proves to be
// one this program made: its mark, its owner, its one link, no writer on it.
#include "platform/os/own_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/file_copy.h"
#include "support/os_faults.h"
#include "support/temp_dir.h"

namespace {

// A rule that kills the process at its first rename (the calls before go
// to rule, when one is given): a replacing copy then leaves its temporary
// name behind.
FaultRule KillAtRename(FaultRule rule = {}) {
  return [rule = std::move(rule)](const InjectedCall& c) {
    if (std::strcmp(c.call, "rename") == 0) raise(SIGKILL);
    return rule ? rule(c) : 0;
  };
}

// A file system that keeps no user attributes.
FaultRule NoUserAttributes() {
  return
      [](const InjectedCall& c) { return std::strcmp(c.call, "fsetxattr") == 0 ? EOPNOTSUPP : 0; };
}

class OwnLeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFile(src_, "new bytes"));
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
  }

  // The names of the folder but the source and the destination.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name != "src.txt" && name != "dst.txt") names.push_back(name);
    }
    return names;
  }

  // Runs a copy over the destination killed at its rename, with the calls
  // before going to rule: the name it leaves ("" when none).
  std::string Leave(FaultRule rule = {}) {
    EXPECT_TRUE(KilledAtCall(
        1 << 30, [this] { (void)CopyReplacing(src_.c_str(), dst_.c_str()); },
        KillAtRename(std::move(rule))));
    EXPECT_EQ(ReadFile(dst_), "old bytes");
    const std::vector<std::string> left = Others();
    EXPECT_EQ(left.size(), 1u);
    return left.size() == 1 ? left[0] : "";
  }

  bool Proven(const std::string& name) const {
    const int dir = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool proven = IsOwnLeftover(dir, name.c_str());
    close(dir);
    return proven;
  }

  TempDir dir_;
  const std::string src_ = dir_ / "src.txt", dst_ = dir_ / "dst.txt";
};

// What a copy killed at its rename leaves, unnamed or named from the
// start, is proven and removed: by its name, and by a sweep of the folder.
TEST_F(OwnLeftoversTest, ACopyKilledAtItsRenameLeavesAProvenLeftover) {
  for (const bool unnamed : {true, false}) {
    for (const bool by_name : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (by_name ? ", by name" : ""));
      const std::string left = Leave(unnamed ? FaultRule{} : NoUnnamedFiles());
      EXPECT_TRUE(Proven(left)) << left;
      const std::vector<std::string> names = {left, "src.txt", "dst.txt"};
      EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), by_name ? &names : nullptr), 1u);
      EXPECT_TRUE(Others().empty());
      EXPECT_EQ(ReadFile(src_), "new bytes");
      EXPECT_EQ(ReadFile(dst_), "old bytes");
    }
  }
}

// A real leftover that fails one part of the proof stays: held by a writer
// (until it lets go), given a second link, owned by another user, or
// reached through a link of the pattern's name.
TEST_F(OwnLeftoversTest, AFileFailingAnyPartOfTheProofStays) {
  const std::string link_name = ".dst.txt.vantoro-aaaaaaaaaaaa.tmp";
  struct Case {
    const char* what;
    bool needs_root;
    // Alters the leftover at path: a descriptor to close afterwards, or -1.
    std::function<int(const std::string& path)> alter;
    bool proven_after_close;  // the descriptor closed, it is a leftover again
  } cases[] = {
      {"held by a writer", false,
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
         return fd;
       },
       true},
      {"two links", false,
       [this](const std::string& path) {
         EXPECT_EQ(link(path.c_str(), (dir_ / "second").c_str()), 0);
         return -1;
       },
       false},
      {"another user's", true,
       [](const std::string& path) {
         EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
         return -1;
       },
       false},
      {"a link to it", false,
       [this, &link_name](const std::string& path) {
         const std::string hidden = dir_ / "hidden";
         EXPECT_EQ(rename(path.c_str(), hidden.c_str()), 0);
         EXPECT_EQ(symlink(hidden.c_str(), (dir_ / link_name).c_str()), 0);
         return -1;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;  // only root gives a file away
    for (const std::string& name : Others()) std::filesystem::remove(dir_ / name);
    const std::string left = Leave();
    const int fd = c.alter(dir_ / left);
    const std::vector<std::string> before = Others();
    const std::vector<std::string> names = {left, link_name};
    EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), nullptr), 0u);
    EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), &names), 0u);
    EXPECT_EQ(Others(), before);
    if (fd < 0) continue;
    close(fd);
    EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), nullptr), c.proven_after_close ? 1u : 0u);
  }
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to be made";
}

// Where the file system keeps no user attributes, a copy still succeeds,
// unnamed or named; what a kill leaves there bears no mark, so it stays.
TEST_F(OwnLeftoversTest, WithoutUserAttributesCopiesGoOnAndLeftoversStay) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
    {
      ScopedFaults faults(unnamed ? NoUserAttributes() : NoUnnamedFiles(NoUserAttributes()));
      const CopyReport report = CopyReplacing(src_.c_str(), dst_.c_str());
      EXPECT_EQ(report.status, kOk) << report.error;
    }
    EXPECT_EQ(ReadFile(dst_), "new bytes");
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
    const std::string left =
        Leave(unnamed ? NoUserAttributes() : NoUnnamedFiles(NoUserAttributes()));
    EXPECT_FALSE(Proven(left));
    EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), nullptr), 0u);
    EXPECT_EQ(Others(), std::vector<std::string>{left});
    std::filesystem::remove(dir_ / left);
  }
}

// A copy in place keeps no mark: whether it replaced a file or took a new
// name, unnamed or named from the start, it is the user's file like any.
TEST_F(OwnLeftoversTest, AFileInPlaceKeepsNoMark) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const std::string fresh = dir_ / "fresh.txt";
    std::filesystem::remove(fresh);
    {
      ScopedFaults faults(unnamed ? FaultRule{} : NoUnnamedFiles());
      ASSERT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
      ASSERT_EQ(CopyReplacing(src_.c_str(), fresh.c_str()).status, kOk);
    }
    for (const std::string& path : {dst_, fresh}) {
      char value[16];
      EXPECT_LT(getxattr(path.c_str(), kOwnLeftoverMark, value, sizeof value), 0) << path;
      EXPECT_EQ(errno, ENODATA) << path;
    }
  }
}

}  // namespace
