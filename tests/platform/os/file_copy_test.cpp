#include "platform/os/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/os/own_leftovers.h"
#include "platform/os/work_meter.h"
#include "support/os_faults.h"
#include "support/temp_dir.h"

namespace {

struct Stamp {
  std::uint32_t mode;
  std::int64_t mtime_ns, atime_ns;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Stamp{0, 0, 0};
  return Stamp{st.st_mode & 07777u, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
               st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec};
}

// Sets a file's times to the nanosecond.
void SetTimes(const std::string& path, std::int64_t atime_ns, std::int64_t mtime_ns) {
  const struct timespec t[2] = {{atime_ns / 1000000000, atime_ns % 1000000000},
                                {mtime_ns / 1000000000, mtime_ns % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// A source with bytes, mode and times of its own, and an older destination.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFile(src_, new_bytes_));
    ASSERT_EQ(chmod(src_.c_str(), 0640), 0);
    SetTimes(src_, 1500000000123456789LL, 1489573353987654321LL);
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
    ASSERT_EQ(chmod(dst_.c_str(), 0644), 0);
    SetTimes(dst_, 1400000000000000001LL, 1400000000000000002LL);
    old_ = StampOf(dst_);
    source_ = StampOf(src_);
  }
  // The destination is exactly as it was, and no temporary file is left.
  // (Stamps first: reading a file moves its access time.)
  void ExpectUntouched() {
    EXPECT_EQ(StampOf(dst_), old_);
    EXPECT_EQ(ReadFile(dst_), "old bytes");
    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"src.txt", "dst.txt"}));
    old_ = StampOf(dst_);  // the read just now moved its access time
  }
  void ExpectCopied() {
    EXPECT_EQ(StampOf(dst_), source_);  // the source's times from before it was read
    EXPECT_EQ(ReadFile(dst_), new_bytes_);
    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"src.txt", "dst.txt"}));
  }
  TempDir dir_;
  const std::string src_ = dir_ / "src.txt", dst_ = dir_ / "dst.txt";
  const std::string new_bytes_ = std::string(300000, 'n') + "end";
  Stamp old_{}, source_{};
};

TEST_F(CopyTest, CopiesBytesModeAndTimesToTheNanosecond) {
  const CopyReport r = CopyReplacing(src_.c_str(), dst_.c_str());
  EXPECT_EQ(r.status, kOk);
  EXPECT_TRUE(r.replaced);
  ExpectCopied();
  const std::string fresh = dir_ / "new.txt";
  EXPECT_EQ(CopyReplacing(src_.c_str(), fresh.c_str()).status, kOk);  // no destination yet
  EXPECT_EQ(ReadFile(fresh), new_bytes_);
}

// A failure at any call before the rename leaves the destination exactly as
// it was and no temporary file behind; its errno reaches the report. So
// with an unnamed temporary file as with a named one (a file system without
// unnamed files), whose close is checked before it takes its name.
// An open that a signal cuts short is made again: the folder's, the
// source's and the new file's.
TEST_F(CopyTest, AnOpenCutShortByASignalIsMadeAgain) {
  for (const char* part : {"/src.txt", "", "/."}) {
    SCOPED_TRACE(part);
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
    const std::string path = dir_.path() + part;
    ScopedFaults faults([path, seen = std::make_shared<int>(0)](const InjectedCall& c) {
      const bool that = std::strcmp(c.call, "open") == 0 && c.path != nullptr && path == c.path;
      return that && ++*seen == 1 ? EINTR : 0;
    });
    const CopyReport r = CopyReplacing(src_.c_str(), dst_.c_str());
    EXPECT_EQ(r.status, kOk) << CopyProblemText(r);
    EXPECT_EQ(ReadFile(dst_), new_bytes_);
  }
}

TEST_F(CopyTest, AFailedCallLeavesTheDestinationAsItWas) {
  struct Case {
    const char* call;
    int error;
    StatusWord status;
    bool named_only;
  } cases[] = {
      {"copy_file_range", ENOSPC, kFailure, false},
      {"write", EIO, kFailure, false},
      {"fchmod", EIO, kFailure, false},
      {"futimens", EIO, kFailure, false},
      {"fsync", EIO, kFailure, false},
      {"linkat", ENOSPC, kFailure, false},
      {"close", EIO, kFailure, true},
      {"rename", EACCES, kErrPermissionDenied, false},
      {"open", EACCES, kErrPermissionDenied, false},
  };
  for (const bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      if (c.named_only && unnamed) continue;
      SCOPED_TRACE(std::string(c.call) + " " + std::strerror(c.error) +
                   (unnamed ? " unnamed" : " named"));
      CopyReport r{};
      {
        // "open" fails for the temporary file only: the source opens first.
        // Writes fail once the kernel's copy is not there.
        // A close fails for the temporary file only: the source is closed first.
        FaultRule fail = FailNth(c.call, std::string(c.call) == "open" ? 2 : 1, c.error,
                                 std::string(c.call) == "close" ? "/.dst.txt." : nullptr);
        FaultRule rule = [fail, write = std::string(c.call) == "write"](const InjectedCall& call) {
          if (write && std::strcmp(call.call, "copy_file_range") == 0) return EXDEV;
          return fail(call);
        };
        ScopedFaults faults(unnamed ? rule : NoUnnamedFiles(rule));
        r = CopyReplacing(src_.c_str(), dst_.c_str());
      }
      if (unnamed && std::string(c.call) == "linkat") {
        EXPECT_EQ(r.status, c.status);
      } else if (!unnamed && std::string(c.call) == "linkat") {
        EXPECT_EQ(r.status, kOk);  // a named temporary file is never linked
        ASSERT_TRUE(WriteFile(dst_, "old bytes"));
        SetTimes(dst_, 1400000000000000001LL, 1400000000000000002LL);
        ASSERT_EQ(chmod(dst_.c_str(), 0644), 0);
        old_ = StampOf(dst_);
        continue;
      }
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.problem, CopyProblem::kSystem);
      EXPECT_EQ(r.error, c.error);
      EXPECT_FALSE(r.replaced);
      EXPECT_FALSE(r.source_on_error);
      ExpectUntouched();
    }
  }
  // Disk full in the middle of the bytes, on the fallback's writes.
  ScopedFaults faults([](const InjectedCall& c) {
    if (std::strcmp(c.call, "copy_file_range") == 0) return EXDEV;
    static int writes = 0;
    return std::strcmp(c.call, "write") == 0 && ++writes == 2 ? ENOSPC : 0;
  });
  EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).error, ENOSPC);
  ExpectUntouched();
}

// A failure names the file it lies with: a source that cannot be read is
// the source's, also when the kernel's copy fails without saying which file
// failed (its buffer fallback then tells); a full disk is the copy's.
TEST_F(CopyTest, AFailureNamesTheFileItLiesWith) {
  const std::string src = src_;
  struct Case {
    const char* name;
    FaultRule rule;
    int error;
    bool source;
  } cases[] = {
      {"read fails", FailNth("read", 1, EIO, src.c_str()), EIO, true},
      {"the kernel's copy fails, then its read",
       [src](const InjectedCall& c) {
         if (std::strcmp(c.call, "copy_file_range") == 0) return EIO;
         return std::strcmp(c.call, "read") == 0 && PathOfFd(c.fd) == src ? EIO : 0;
       },
       EIO, true},
      {"the kernel's copy fills the disk", FailNth("copy_file_range", 1, ENOSPC), ENOSPC, false},
      {"the statx of the open source fails",
       [src](const InjectedCall& c) {
         return std::strcmp(c.call, "statx") == 0 && c.path != nullptr && c.path[0] == '\0' &&
                        PathOfFd(c.fd) == src
                    ? EIO
                    : 0;
       },
       EIO, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyReport r{};
    {
      ScopedFaults faults(c.rule);
      r = CopyReplacing(src_.c_str(), dst_.c_str());
    }
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.source_on_error, c.source);
    ExpectUntouched();
  }
  // The kernel's copy failing alone, where reading and writing work, is no
  // failure: the fallback copies every byte.
  source_ = StampOf(src_);  // reading the source moved its access time
  {
    ScopedFaults faults(FailNth("copy_file_range", 1, EIO));
    EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
  }
  ExpectCopied();
}

// A file system that keeps no permission bits (FAT, exFAT) refuses fchmod:
// the copy goes in with its bytes and times all the same. Any other failure
// of fchmod still stops it.
TEST_F(CopyTest, ADriveWithoutPermissionBitsTakesTheCopy) {
  for (const int error : {EPERM, ENOSYS, EOPNOTSUPP}) {
    SCOPED_TRACE(std::strerror(error));
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
    CopyReport r{};
    {
      ScopedFaults faults(FailNth("fchmod", 1, error));
      r = CopyReplacing(src_.c_str(), dst_.c_str());
    }
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(ReadFile(dst_), new_bytes_);
    EXPECT_EQ(StampOf(dst_).mtime_ns, source_.mtime_ns);
  }
  ASSERT_TRUE(WriteFile(dst_, "old bytes"));
  old_ = StampOf(dst_);
  ScopedFaults faults(FailNth("fchmod", 1, EIO));
  EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).error, EIO);
  ExpectUntouched();
}

// Where the kernel cannot copy by itself, the bytes go through a buffer,
// from where it stopped, and come out the same.
TEST_F(CopyTest, WithoutKernelCopiesTheFallbackGivesTheSameBytes) {
  for (int error : {EXDEV, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(std::strerror(error));
    ASSERT_TRUE(WriteFile(dst_, "old"));
    source_ = StampOf(src_);
    {
      ScopedFaults faults(FailNth("copy_file_range", 1, error));
      EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
    }
    ExpectCopied();
  }
}

TEST_F(CopyTest, ASourceThatChangesWhileCopiedIsNotPutInPlace) {
  const std::string src = src_;
  ScopedFaults faults([src, appended = false](const InjectedCall& c) mutable {
    if (std::strcmp(c.call, "copy_file_range") == 0 && !appended) {
      appended = true;
      // Someone writes to the file meanwhile.
      FILE* f = std::fopen(src.c_str(), "a");
      std::fputs("more", f);
      std::fclose(f);
    }
    return 0;
  });
  const CopyReport r = CopyReplacing(src_.c_str(), dst_.c_str());
  EXPECT_EQ(r.problem, CopyProblem::kSourceChanged);
  EXPECT_EQ(r.status, kErrFileIO);
  ExpectUntouched();
}

// A rewrite of the source in place (same size, a new time) is caught too;
// a copy in place whose folder cannot be flushed says so, and says it is in
// place.
TEST_F(CopyTest, ASameSizeRewriteAndAnUnflushedFolderAreReported) {
  const std::string src = src_;
  const std::string bytes = new_bytes_;
  {
    ScopedFaults faults([src, bytes, done = false](const InjectedCall& c) mutable {
      if (std::strcmp(c.call, "copy_file_range") == 0 && !done) {
        done = true;
        WriteFile(src, std::string(bytes.size(), 'r'));  // same size, new bytes and time
        struct timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        utimensat(AT_FDCWD, src.c_str(), later, 0);
      }
      return 0;
    });
    EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).problem, CopyProblem::kSourceChanged);
  }
  ExpectUntouched();
  ASSERT_TRUE(WriteFile(src_, new_bytes_));
  source_ = StampOf(src_);
  const std::string folder = dir_.path();
  ScopedFaults faults([folder](const InjectedCall& c) {
    // The folder's flush (through its descriptor), not the file's.
    return std::strcmp(c.call, "fsync") == 0 && PathOfFd(c.fd) == folder ? EIO : 0;
  });
  const CopyReport r = CopyReplacing(src_.c_str(), dst_.c_str());
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.problem, CopyProblem::kFolderNotFlushed);
  EXPECT_NE(r.status, kOk);
  EXPECT_EQ(ReadFile(dst_), new_bytes_);
}

// Only regular files are copied, never onto themselves, never over a folder
// or a file its owner may not write; a link at the destination is replaced,
// never written through. Each refusal is known before anything is touched.
TEST_F(CopyTest, RefusalsTouchNothing) {
  const std::string fifo = dir_ / "fifo", folder = dir_ / "folder", link = dir_ / "link";
  const std::string hard = dir_ / "hard", alias = dir_ / "alias";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::link(src_.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(dir_.path().c_str(), alias.c_str()), 0);
  struct Case {
    std::string from, to;
    CopyProblem problem;
    StatusWord status;
  } cases[] = {
      {fifo, dst_, CopyProblem::kSourceNotRegular, kErrBadInputData},
      {folder, dst_, CopyProblem::kSourceNotRegular, kErrBadInputData},
      {src_, folder, CopyProblem::kDestinationFolder, kErrBadInputData},
      {src_, fifo, CopyProblem::kDestinationSpecial, kErrBadInputData},
      {src_, src_, CopyProblem::kSameFile, kErrBadInputData},
      {src_, hard, CopyProblem::kSameFile, kErrBadInputData},
      {src_, alias + "/src.txt", CopyProblem::kSameFile, kErrBadInputData},
      {dir_ / "missing", dst_, CopyProblem::kSystem, kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    for (const CopyReport& r :
         {CheckCopy(c.from.c_str(), c.to.c_str()), CopyReplacing(c.from.c_str(), c.to.c_str())}) {
      EXPECT_EQ(r.problem, c.problem);
      EXPECT_EQ(r.status, c.status);
      EXPECT_FALSE(r.replaced);
    }
  }
  EXPECT_EQ(ReadFile(src_), new_bytes_);
  EXPECT_EQ(ReadFile(dst_), "old bytes");
  EXPECT_EQ(Names(dir_.path()),
            (std::set<std::string>{"src.txt", "dst.txt", "fifo", "folder", "hard", "alias"}));

  // Read-only: refused.
  ASSERT_EQ(chmod(dst_.c_str(), 0444), 0);
  const CopyReport read_only = CopyReplacing(src_.c_str(), dst_.c_str());
  EXPECT_EQ(read_only.problem, CopyProblem::kDestinationReadOnly);
  EXPECT_EQ(read_only.status, kErrPermissionDenied);
  EXPECT_EQ(ReadFile(dst_), "old bytes");
  ASSERT_EQ(chmod(dst_.c_str(), 0644), 0);

  // A link at the destination: the link is replaced, what it named stays.
  const std::string named = dir_ / "named";
  ASSERT_TRUE(WriteFile(named, "named bytes"));
  ASSERT_EQ(symlink(named.c_str(), link.c_str()), 0);
  EXPECT_EQ(CopyReplacing(src_.c_str(), link.c_str()).status, kOk);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(link), new_bytes_);
  EXPECT_EQ(ReadFile(named), "named bytes");
}

// A copy under a name where nothing stood goes in without replacing what
// may have come meanwhile: an unnamed copy takes the name by a link that
// fails on a name in use; a named one by renameat2's no-replace, or on file
// systems without it (NFS, some FUSE ones) by a link, or where links fail
// too, by a look just before the rename. Whatever is left over is reported.
TEST_F(CopyTest, ANewNameIsTakenOnlyWhileItIsFree) {
  const std::string fresh = dir_ / "fresh.txt";
  const PathState absent{};
  struct Case {
    const char* name;
    int link_error, unlink_error;  // injected after renameat2 gave EINVAL
    bool taken;                    // someone else's file is there before the copy goes in
    CopyProblem problem;
  } cases[] = {
      {"by a link", 0, 0, false, CopyProblem::kNone},
      {"by a link, taken", 0, 0, true, CopyProblem::kDestinationChanged},
      {"by a link, the temporary name stays", 0, EIO, false, CopyProblem::kSystem},
      {"without links", EPERM, 0, false, CopyProblem::kNone},
      {"without links, taken", EPERM, 0, true, CopyProblem::kDestinationChanged},
  };
  {
    SCOPED_TRACE("unnamed");
    int links = 0;
    ScopedFaults faults([&](const InjectedCall& call) {
      if (std::strcmp(call.call, "linkat") == 0 && ++links == 1) WriteFile(fresh, "theirs");
      return 0;
    });
    const CopyReport r = CopyReplacing(src_.c_str(), fresh.c_str(), &absent);
    EXPECT_EQ(r.problem, CopyProblem::kDestinationChanged);
    EXPECT_EQ(ReadFile(fresh), "theirs");
    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"src.txt", "dst.txt", "fresh.txt"}));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(fresh);
    int renames = 0;
    ScopedFaults faults(NoUnnamedFiles([&](const InjectedCall& call) {
      const std::string path = call.path != nullptr ? call.path : "";
      if (std::strcmp(call.call, "rename") == 0 && path == fresh && ++renames == 1) {
        // Someone else's file comes just as the copy is about to go in.
        if (c.taken) WriteFile(fresh, "theirs");
        return EINVAL;  // renameat2 cannot keep what is there from being replaced
      }
      if (std::strcmp(call.call, "link") == 0) return c.link_error;
      if (std::strcmp(call.call, "unlink") == 0 && path.find("/.fresh.txt.") != std::string::npos) {
        return c.unlink_error;
      }
      return 0;
    }));
    const CopyReport r = CopyReplacing(src_.c_str(), fresh.c_str(), &absent);
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(ReadFile(fresh), c.taken ? "theirs" : new_bytes_);
    EXPECT_EQ(r.replaced, !c.taken);
    EXPECT_EQ(r.temp_left, c.unlink_error != 0);
    std::size_t temps = 0;
    for (const std::string& name : Names(dir_.path())) temps += name.rfind(".fresh.txt.", 0) == 0;
    EXPECT_EQ(temps, c.unlink_error != 0 ? 1u : 0u);
    for (const std::string& name : Names(dir_.path())) {
      if (name.rfind(".fresh.txt.", 0) == 0) std::filesystem::remove(dir_ / name);
    }
  }
}

// A device is never opened (opening one can act on it); a failed copy whose
// temporary file cannot be removed says so.
TEST_F(CopyTest, ADeviceIsNeverOpenedAndALeftoverIsReported) {
  bool opened = false;
  {
    ScopedFaults faults([&opened](const InjectedCall& c) {
      if (std::strcmp(c.call, "open") == 0 && c.path != nullptr &&
          std::strcmp(c.path, "/dev/null") == 0) {
        opened = true;
      }
      return 0;
    });
    EXPECT_EQ(CopyReplacing("/dev/null", dst_.c_str()).problem, CopyProblem::kSourceNotRegular);
  }
  EXPECT_FALSE(opened);
  ExpectUntouched();
  CopyReport r{};
  {
    ScopedFaults faults(NoUnnamedFiles([](const InjectedCall& c) {
      if (std::strcmp(c.call, "fsync") == 0) return EIO;
      return std::strcmp(c.call, "unlink") == 0 ? EIO : 0;
    }));
    r = CopyReplacing(src_.c_str(), dst_.c_str());
  }
  EXPECT_EQ(r.error, EIO);
  EXPECT_TRUE(r.temp_left);
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(ReadFile(dst_), "old bytes");
}

// Killed at any platform call, the destination holds its old bytes or the
// whole new copy, never a mix and never nothing. An unnamed copy leaves
// nothing behind, but for the one moment a replacing copy has a name of its
// own before the rename; a named one (without unnamed files) may leave its
// temporary file. What is left is of the copies' pattern, never listed, and
// the next sweep of the folder removes it: all of it but a named file killed
// between its making and its mark, which no sweep can tell from a user's.
TEST_F(CopyTest, KilledAtAnyCallTheDestinationIsOldOrNew) {
  const std::string fresh = dir_ / "fresh.txt";
  for (const bool unnamed : {true, false}) {
    for (const bool replacing : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (replacing ? " over" : " new"));
      const std::string to = replacing ? dst_ : fresh;
      int n = 1;
      int leftovers = 0, unmarked = 0;
      for (; n < 200; ++n) {
        ASSERT_TRUE(WriteFile(dst_, "old bytes"));
        std::filesystem::remove(fresh);
        const bool killed = KilledAtCall(
            n, [this, &to] { (void)CopyReplacing(src_.c_str(), to.c_str()); },
            unnamed ? FaultRule{} : NoUnnamedFiles());
        const std::string now = ReadFile(to);
        EXPECT_TRUE(now == (replacing ? "old bytes" : "<missing>") || now == new_bytes_)
            << "killed at call " << n;
        std::size_t left = 0, marked = 0;
        for (const std::string& name : Names(dir_.path())) {
          if (name == "src.txt" || name == "dst.txt" || name == "fresh.txt") continue;
          EXPECT_TRUE(IsCopyTempName(name)) << name;
          ++left;
          char value[8];
          marked += getxattr((dir_ / name).c_str(), kOwnLeftoverMark, value, sizeof value) > 0;
        }
        leftovers += static_cast<int>(left);
        unmarked += static_cast<int>(left - marked);
        EXPECT_EQ(RemoveLeftoverCopies(dir_.path().c_str(), nullptr), marked);
        for (const std::string& name : Names(dir_.path())) {
          if (IsCopyTempName(name)) std::filesystem::remove(dir_ / name);
        }
        if (!killed) break;
      }
      EXPECT_GT(n, 5);    // the copy took several calls, each one a kill point
      EXPECT_LT(n, 200);  // and it finished once no kill came
      EXPECT_EQ(ReadFile(to), new_bytes_);
      // Only the lock and the mark of a named file come between its making
      // and its mark.
      EXPECT_LE(unmarked, unnamed ? 0 : 2);
      if (unnamed) {
        EXPECT_EQ(leftovers, replacing ? 1 : 0);
      }
    }
  }
}

// A copy under a free name never replaces anything: names in use are
// passed over, and one taken while the copy is made sends the whole copy
// to the next name.
TEST_F(CopyTest, AFreeNameIsTakenExclusively) {
  struct Names3 {
    std::string folder;
  } names{dir_.path()};
  const NameCandidate candidate = [](void* context, int n, std::string* path) {
    *path = static_cast<Names3*>(context)->folder + "/b" + std::to_string(n);
    return n <= 3;
  };
  ASSERT_TRUE(WriteFile(dir_ / "b1", "first"));
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    std::filesystem::remove(dir_ / "b2");
    std::filesystem::remove(dir_ / "b3");
    std::string placed;
    CopyReport r{};
    {
      // Someone takes b2 just as the copy is about to take it.
      const std::string b2 = dir_ / "b2";
      FaultRule rule = [b2](const InjectedCall& c) {
        if ((std::strcmp(c.call, "linkat") == 0 || std::strcmp(c.call, "rename") == 0) &&
            c.path != nullptr && b2 == c.path && !std::filesystem::exists(b2)) {
          WriteFile(b2, "theirs");
        }
        return 0;
      };
      ScopedFaults faults(unnamed ? rule : NoUnnamedFiles(rule));
      r = CopyToFreeName(src_.c_str(), candidate, &names, nullptr, &placed);
    }
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(placed, dir_ / "b3");
    EXPECT_EQ(ReadFile(dir_ / "b1"), "first");
    EXPECT_EQ(ReadFile(dir_ / "b2"), "theirs");
    EXPECT_EQ(ReadFile(dir_ / "b3"), new_bytes_);
  }
  // No name left: nothing is replaced, nothing is left behind.
  std::string placed;
  const CopyReport full = CopyToFreeName(src_.c_str(), candidate, &names, nullptr, &placed);
  EXPECT_EQ(full.problem, CopyProblem::kNoFreeName);
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"src.txt", "dst.txt", "b1", "b2", "b3"}));
}

// Only the file the caller was shown is copied: one replaced, rewritten or
// truncated since is left alone.
TEST_F(CopyTest, OnlyTheFileTheCallerWasShownIsCopied) {
  FileState shown{};
  ASSERT_TRUE(ReadFileState(src_.c_str(), &shown).ok());
  FileState other = shown;
  other.size += 1;
  const CopyReport r = CopyReplacing(src_.c_str(), dst_.c_str(), nullptr, &other);
  EXPECT_EQ(r.problem, CopyProblem::kSourceNotAsShown);
  EXPECT_TRUE(r.source_on_error);
  ExpectUntouched();
  EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str(), nullptr, &shown).status, kOk);
  ExpectCopied();
}

}  // namespace

namespace {

// A large source copied in steps, with the thread's meter counting them.
class MeteredCopyTest : public CopyTest {
 protected:
  void SetUp() override {
    CopyTest::SetUp();
    ASSERT_TRUE(WriteFile(src_, std::string(kSteps * kStep + 12345, 'B')));
    previous_ = SetThreadMeter(&meter_);
  }
  void TearDown() override { SetThreadMeter(previous_); }
  static constexpr std::size_t kStep = std::size_t{4} << 20;  // the copy's step
  static constexpr std::size_t kSteps = 5;
  WorkMeter meter_;
  WorkMeter* previous_ = nullptr;
};

TEST_F(MeteredCopyTest, ACancelInsideAFileLeavesTheDestinationAsItWas) {
  // The cancel comes while the second step is copied: by the kernel's copy,
  // or through the buffer where the kernel cannot copy; into an unnamed new
  // file, or a named one where the file system has none.
  struct Case {
    const char* name;
    const char* call;  // the call during whose n-th the user cancels
    int nth;
    bool kernel, unnamed;
  };
  const Case cases[] = {
      {"kernel copy, unnamed file", "copy_file_range", 2, true, true},
      {"kernel copy, named file", "copy_file_range", 2, true, false},
      {"buffer, unnamed file", "read", 40, false, true},
      {"buffer, named file", "read", 40, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meter_.bytes = 0;
    meter_.cancelled = false;
    int seen = 0;
    FaultRule rule = [&](const InjectedCall& call) {
      if (!c.kernel && std::strcmp(call.call, "copy_file_range") == 0) return EXDEV;
      if (std::strcmp(call.call, c.call) == 0 && ++seen == c.nth) meter_.cancelled = true;
      return 0;
    };
    CopyReport report{};
    {
      ScopedFaults faults(c.unnamed ? rule : NoUnnamedFiles(rule));
      report = CopyReplacing(src_.c_str(), dst_.c_str());
    }
    EXPECT_EQ(report.status, kErrUserCanceled);
    EXPECT_EQ(report.problem, CopyProblem::kCancelled);
    EXPECT_FALSE(report.replaced);
    EXPECT_STREQ(CopyProblemText(report),
                 "is as it was: the copy was cancelled before it was whole");
    ExpectUntouched();
    // It stopped at the step after the cancel, having counted what it moved.
    EXPECT_GT(meter_.bytes.load(), 0u);
    EXPECT_LE(meter_.bytes.load(), 2 * kStep);
  }
}

TEST_F(MeteredCopyTest, EveryByteIsCountedAndALargeCopyIsWrittenBehind) {
  int write_behind = 0;
  {
    ScopedFaults faults([&](const InjectedCall& call) {
      write_behind += std::strcmp(call.call, "sync_file_range") == 0 ? 1 : 0;
      return 0;
    });
    ASSERT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
  }
  EXPECT_EQ(meter_.bytes.load(), kSteps * kStep + 12345);
  EXPECT_EQ(ReadFile(dst_), std::string(kSteps * kStep + 12345, 'B'));
  // Each step after the first is handed to the disk as the next is written.
  EXPECT_GE(write_behind, static_cast<int>(kSteps - 1));
  // A failing write-behind changes nothing: the final flush still decides.
  {
    ScopedFaults faults([](const InjectedCall& call) {
      return std::strcmp(call.call, "sync_file_range") == 0 ? EIO : 0;
    });
    ASSERT_TRUE(WriteFile(dst_, "old"));
    EXPECT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
  }
  EXPECT_EQ(ReadFile(dst_), std::string(kSteps * kStep + 12345, 'B'));
}

}  // namespace

namespace {

// A file system that clones: FICLONE stands for the bytes (here it copies
// them, as the test's file system cannot share them).
int CloneByCopy(int dest, int src) {
  struct stat st {};
  if (fstat(src, &st) != 0) return -1;
  off_t in = 0, out = 0;
  for (off_t left = st.st_size; left > 0;) {
    const ssize_t n = copy_file_range(src, &in, dest, &out, static_cast<std::size_t>(left), 0);
    if (n <= 0) return -1;
    left -= n;
  }
  return 0;
}

// Where the file system can clone, the clone stands for the bytes: no byte
// goes through the copy's own steps, and every guarantee holds, a kill at
// any call included.
TEST_F(CopyTest, ACloneStandsForTheBytesWhereTheFileSystemCanMakeOne) {
  OsCalls cloning = Os();
  cloning.ficlone = &CloneByCopy;
  ScopedOsCalls clones(cloning);
  int steps = 0;
  {
    ScopedFaults counting([&](const InjectedCall& c) {
      steps += std::strcmp(c.call, "copy_file_range") == 0 || std::strcmp(c.call, "read") == 0;
      return 0;
    });
    ASSERT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
  }
  EXPECT_EQ(steps, 0);
  ExpectCopied();
  // A clone refused (another file system, no space for it) falls back to the copy.
  ASSERT_TRUE(WriteFile(dst_, "old bytes"));
  source_ = StampOf(src_);
  {
    ScopedFaults refused(FailNth("ficlone", 1, EXDEV));
    ASSERT_EQ(CopyReplacing(src_.c_str(), dst_.c_str()).status, kOk);
  }
  ExpectCopied();
  int n = 1;
  for (; n < 200; ++n) {
    ASSERT_TRUE(WriteFile(dst_, "old bytes"));
    const bool killed =
        KilledAtCall(n, [this] { (void)CopyReplacing(src_.c_str(), dst_.c_str()); });
    const std::string now = ReadFile(dst_);
    EXPECT_TRUE(now == "old bytes" || now == new_bytes_) << "killed at call " << n;
    (void)RemoveLeftoverCopies(dir_.path().c_str(), nullptr);
    if (!killed) break;
  }
  EXPECT_GT(n, 5);
  EXPECT_LT(n, 200);
}

}  // namespace
