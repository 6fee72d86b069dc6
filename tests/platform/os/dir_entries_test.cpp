#include "platform/os/dir_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/os/os_calls.h"
#include "support/temp_dir.h"

namespace {

bool Collect(const DirectoryEntry& e, void* context) {
  (*static_cast<std::map<std::string, DirectoryEntry>*>(context))[e.name] = e;
  return true;
}

std::map<std::string, DirectoryEntry> Find(const std::string& pattern, StatusWord* st) {
  std::map<std::string, DirectoryEntry> found;
  *st = FindEntries(pattern.c_str(), &Collect, &found);
  return found;
}

TEST(DirEntries, WildcardsFollowTheEnumerationRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},  {"*.*", "a.b", true},     {"*.*", ".", true},
      {"*", "x", true},         {"*.txt", "a.txt", true}, {"*.txt", "a.TXT", false},
      {"a?c", "abc", true},     {"a?c", "ac", false},     {"*b*", "abc", true},
      {"a*c*e", "abcde", true}, {"a*c*e", "abcd", false}, {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(DirEntries, AttributesTellFilesFromEverythingElse) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "file.txt", "abc"));
  ASSERT_TRUE(WriteFile(dir / ".hidden", ""));
  ASSERT_TRUE(WriteFile(dir / "locked", "x"));
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (dir / "link").c_str()), 0);
  StatusWord st;
  auto found = Find(dir / "*.*", &st);
  ASSERT_EQ(st, kOk);
  struct Expect {
    const char* name;
    std::uint32_t attributes;
  } expected[] = {{"file.txt", kAttrArchive},
                  {".hidden", kAttrArchive | kAttrHidden},
                  {"locked", kAttrArchive | kAttrReadOnly},
                  {"sub", kAttrFolder},
                  {"fifo", 0},
                  {"dangling", 0},
                  {"link", kAttrArchive},
                  {".", kAttrFolder},
                  {"..", kAttrFolder}};
  for (const Expect& e : expected) {
    ASSERT_TRUE(found.count(e.name)) << e.name;
    EXPECT_EQ(found[e.name].attributes, e.attributes) << e.name;
  }
  EXPECT_EQ(found.size(), 9u);
  EXPECT_EQ(found["file.txt"].size, 3u);
}

TEST(DirEntries, APlainPathIsOneQueryNeverAScan) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "a.txt", "abc"));
  OsCalls calls = Os();
  calls.opendir = [](const char*) -> DIR* {
    ADD_FAILURE() << "the folder was scanned";
    return nullptr;
  };
  ScopedOsCalls scoped(calls);
  StatusWord st;
  auto found = Find(dir / "a.txt", &st);
  EXPECT_EQ(st, kOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first, "a.txt");
  Find(dir / "missing", &st);
  EXPECT_EQ(st, kErrFileNotFound);
  calls.statx = [](int, const char*, int, unsigned int, struct statx*) {
    errno = EACCES;
    return -1;
  };
  {
    // A path that cannot be queried says why; it is not "not found".
    ScopedOsCalls denied(calls);
    Find(dir / "a.txt", &st);
    EXPECT_EQ(st, kErrPermissionDenied);
  }
  found = Find(dir.path() + "/", &st);  // the folder itself
  EXPECT_EQ(st, kOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->second.attributes & kAttrFolder, kAttrFolder);
}

TEST(DirEntries, StampsAndSizesAreSixtyFourBits) {
  TempDir dir;
  const std::string path = dir / "big";
  ASSERT_TRUE(WriteFile(path, ""));
  ASSERT_EQ(truncate(path.c_str(), 5LL * 1024 * 1024 * 1024), 0);  // sparse: no disk used
  const std::int64_t year_2040 = 2208988800;                       // 2040-01-01 00:00 UTC
  ASSERT_TRUE(SetModified(path, year_2040));
  StatusWord st;
  auto found = Find(path, &st);
  ASSERT_EQ(st, kOk);
  EXPECT_EQ(found["big"].size, 5ULL * 1024 * 1024 * 1024);
  EXPECT_EQ(found["big"].modified, year_2040);
  EXPECT_EQ(found["big"].accessed, year_2040);
}

// A folder that is not there matches nothing (kErrFileNotFound); one that is
// there but cannot be read or searched whole says why, never passing for an
// empty one. A link whose target is not there (or loops) is a dangling entry;
// one whose target cannot be reached may stand for a file, so the folder is not
// whole.
TEST(DirEntries, AMissingFolderMatchesNothingAnUnreadableOneSaysWhy) {
  StatusWord st;
  Find("/nonexistent-folder-for-vantoro/*.*", &st);
  EXPECT_EQ(st, kErrFileNotFound);
  TempDir dir;
  Find(dir / "*.none", &st);
  EXPECT_EQ(st, kErrFileNotFound);
  ASSERT_TRUE(WriteFile(dir / "a.txt", "abc"));
  ASSERT_EQ(symlink("a.txt", (dir / "link").c_str()), 0);
  static int g_errno;
  enum Where { kOpen, kEveryQuery, kLinkTarget };
  struct Case {
    const char* what;
    Where where;
    int error;
    StatusWord status;
  } cases[] = {
      {"opendir EACCES", kOpen, EACCES, kErrPermissionDenied},
      {"opendir EIO", kOpen, EIO, kFailure},
      {"statx EACCES", kEveryQuery, EACCES, kErrPermissionDenied},
      {"statx EIO", kEveryQuery, EIO, kFailure},
      {"statx ENOENT (removed meanwhile)", kEveryQuery, ENOENT, kErrFileNotFound},
      {"link target EACCES", kLinkTarget, EACCES, kErrPermissionDenied},
      {"link target EIO", kLinkTarget, EIO, kFailure},
      {"link target ENOENT (dangling)", kLinkTarget, ENOENT, kOk},
      {"link target ENOTDIR (dangling)", kLinkTarget, ENOTDIR, kOk},
      {"link target ELOOP (dangling)", kLinkTarget, ELOOP, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_errno = c.error;
    OsCalls calls = Os();
    switch (c.where) {
      case kOpen:
        calls.opendir = [](const char*) -> DIR* {
          errno = g_errno;
          return nullptr;
        };
        break;
      case kEveryQuery:
        calls.statx = [](int, const char*, int, unsigned int, struct statx*) {
          errno = g_errno;
          return -1;
        };
        break;
      case kLinkTarget:
        // Only a query that follows a link fails: a plain file is read by
        // the one query that does not.
        calls.statx = [](int dirfd, const char* path, int flags, unsigned int mask,
                         struct statx* out) {
          if ((flags & AT_SYMLINK_NOFOLLOW) == 0) {
            errno = g_errno;
            return -1;
          }
          return RealOsCalls().statx(dirfd, path, flags, mask, out);
        };
        break;
    }
    ScopedOsCalls scoped(calls);
    auto found = Find(dir / "*.*", &st);
    EXPECT_EQ(st, c.status);
    if (c.status == kOk) {
      ASSERT_TRUE(found.count("link"));
      EXPECT_EQ(found["link"].attributes, 0u);  // neither a folder nor a file
      EXPECT_EQ(found["a.txt"].attributes, kAttrArchive);
    }
  }
  // The same holds for a single path: kErrFileNotFound only when nothing can be
  // there.
  OsCalls calls = Os();
  calls.statx = [](int, const char*, int, unsigned int, struct statx*) {
    errno = g_errno;
    return -1;
  };
  ScopedOsCalls scoped(calls);
  DirectoryEntry entry;
  for (const auto& [error, status] :
       {std::pair{ENOENT, kErrFileNotFound}, std::pair{ENOTDIR, kErrFileNotFound},
        std::pair{EACCES, kErrPermissionDenied}, std::pair{EIO, kFailure}}) {
    g_errno = error;
    EXPECT_EQ(QueryPath((dir / "a.txt").c_str(), &entry), status) << error;
  }
}

// The listing's reader: what FindEntries reads of every entry ("." and ".."
// only when asked for), however few records each getdents64 call brings.
bool CollectListed(const ListedEntry& e, void* context) {
  (*static_cast<std::map<std::string, ListedEntry>*>(context))[std::string(e.name, e.name_length)] =
      e;
  return true;
}

std::map<std::string, ListedEntry> ReadListed(const std::string& folder, StatusWord* st,
                                              bool with_dots = false) {
  std::map<std::string, ListedEntry> found;
  ListingBuffer buffer;
  *st = ReadListedEntries(folder.c_str(), &buffer, with_dots, &CollectListed, &found);
  for (auto& [name, e] : found) e.name = nullptr;  // valid only during the visit
  return found;
}

TEST(DirEntries, TheListingReadsWhatFindEntriesReads) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "file.txt", "abc"));
  ASSERT_TRUE(WriteFile(dir / ".hidden", ""));
  ASSERT_TRUE(WriteFile(dir / "locked", "x"));
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "folder link").c_str()), 0);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(WriteFile(dir / ("many " + std::to_string(i)), std::string(i, 'x')));
  }
  StatusWord st;
  const auto every = Find(dir / "*.*", &st);
  ASSERT_EQ(st, kOk);
  // A getdents64 that brings one or two records a call.
  OsCalls calls = Os();
  calls.getdents64 = [](int fd, void* buffer, size_t) {
    return RealOsCalls().getdents64(fd, buffer, 64);
  };
  for (const bool few_a_call : {false, true}) {
    for (const bool with_dots : {false, true}) {
      SCOPED_TRACE(std::string(few_a_call ? "few records a call" : "one call") +
                   (with_dots ? ", with the dots" : ""));
      std::map<std::string, ListedEntry> listed;
      {
        OsCalls in_force = few_a_call ? calls : Os();
        ScopedOsCalls scoped(in_force);
        listed = ReadListed(dir.path(), &st, with_dots);
      }
      ASSERT_EQ(st, kOk);
      EXPECT_EQ(listed.size() + (with_dots ? 0 : 2), every.size());
      for (const auto& [name, e] : every) {
        if (!with_dots && (name == "." || name == "..")) continue;
        ASSERT_TRUE(listed.count(name)) << name;
        const ListedEntry& l = listed.at(name);
        EXPECT_EQ(l.attributes, e.attributes | (e.link ? kAttrLink : 0u)) << name;
        // ".." is the shared temporary folder: other programs change its
        // size and times between the two readings.
        if (name == "..") continue;
        EXPECT_EQ(l.size, e.size) << name;
        EXPECT_EQ(l.modified, e.modified) << name;
        EXPECT_EQ(l.modified_nsec, e.modified_nsec) << name;
        EXPECT_EQ(l.dev, e.dev) << name;
        EXPECT_EQ(l.ino, e.ino) << name;
        EXPECT_EQ(l.name_length, name.size());
      }
    }
  }
  EXPECT_EQ(ReadListed(dir / "sub", &st).size(), 0u);
  EXPECT_EQ(st, kOk);  // an empty folder is read whole
  ReadListed(dir / "missing", &st);
  EXPECT_EQ(st, kErrFileNotFound);
  ReadListed(dir / "file.txt", &st);
  EXPECT_EQ(st, kErrFileNotFound);
}

// A reading that breaks off midway, or a folder that cannot be searched
// (an empty one too, which has no entry of its own to query), says why:
// never a shorter or an empty folder.
TEST(DirEntries, TheListingSaysWhyAFolderCannotBeReadWhole) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(WriteFile(dir / ("f" + std::to_string(i)), ""));
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
  static int g_errno;
  static int g_calls;
  enum Where { kSecondRead, kFirstRead, kQuery };
  struct Case {
    const char* what;
    Where where;
    const char* folder;
    int error;
    StatusWord status;
  } cases[] = {
      {"the second read EIO", kSecondRead, "", EIO, kFailure},
      {"the second read EACCES", kSecondRead, "", EACCES, kErrPermissionDenied},
      {"the first read EIO", kFirstRead, "", EIO, kFailure},
      {"a query EACCES", kQuery, "", EACCES, kErrPermissionDenied},
      {"every query ENOENT (all removed meanwhile)", kQuery, "", ENOENT, kErrFileNotFound},
      {"an empty folder's own query EACCES", kQuery, "empty", EACCES, kErrPermissionDenied},
      {"an empty folder's own query EIO", kQuery, "empty", EIO, kFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_errno = c.error;
    g_calls = 0;
    OsCalls calls = Os();
    if (c.where == kQuery) {
      calls.statx = [](int, const char*, int, unsigned int, struct statx*) {
        errno = g_errno;
        return -1;
      };
    } else {
      static Where g_where;
      g_where = c.where;
      // The first read brings a few records; the folder holds more.
      calls.getdents64 = [](int fd, void* buffer, size_t) -> ssize_t {
        if (++g_calls == (g_where == kFirstRead ? 1 : 2)) {
          errno = g_errno;
          return -1;
        }
        return RealOsCalls().getdents64(fd, buffer, 128);
      };
    }
    ScopedOsCalls scoped(calls);
    StatusWord st;
    const auto listed = ReadListed(dir / c.folder, &st);
    EXPECT_EQ(st, c.status);
    EXPECT_TRUE(listed.empty() || c.where == kSecondRead);
  }
}

}  // namespace
