#include "compare/listing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "compare/view_rows.h"
#include "platform/os/file_copy.h"
#include "platform/os/os_calls.h"
#include "platform/os/own_leftovers.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/lists.h"
#include "support/os_faults.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

namespace {

using ListingTest = RuntimeTest;

std::vector<std::string> Names(StrDesc list) {
  std::vector<std::string> names;
  ListCursor cursor{list, kNul};
  while (cursor.rest.len != 0) names.push_back(Text(NextItem(&cursor)));
  return names;
}

std::vector<std::string> Listed(const std::string& folder, ListOutcome* outcome = nullptr) {
  const AreaMark mark = MarkArea();
  const StrDesc list = ListFolder(View(folder), kArchiveMask, outcome);
  EXPECT_TRUE(OneNewString(mark, list));
  std::vector<std::string> names = Names(list);
  ReleaseArea(mark);
  return names;
}

TEST_F(ListingTest, NamesSortByBytesAsIfBlankPadded) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> listed;
  } cases[] = {
      {{"b.txt", "A.txt", "a.txt", "B.TXT"}, {"A.txt", "B.TXT", "a.txt", "b.txt"}},
      {{"abc", "ab.txt", "ab"}, {"ab", "ab.txt", "abc"}},
      {{"\xc3\xa9t\xc3\xa9", "zeta", "'quoted'"}, {"'quoted'", "zeta", "\xc3\xa9t\xc3\xa9"}},
      {{"trail", "trail ", ".hidden"}, {".hidden", "trail", "trail "}},  // names kept whole
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) ASSERT_TRUE(WriteFile(dir / f, "x"));
    std::vector<std::string> listed = Listed(dir.path());
    // "trail" and "trail " are equal when padded, so their order is the folder's.
    if (c.files[0] == "trail") std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.listed);
  }
}

// Many names that share long prefixes, differ past eight bytes, or only by
// trailing blanks come out as a stable sort by PaddedCompare of the order
// the folder gave them in.
TEST_F(ListingTest, TheListIsAStableSortOfWhatTheFolderGave) {
  TempDir dir;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  static constexpr char kAlphabet[] = {'a', 'b', ' ', '\x7f', '\xc3', '\xa9', '\xff', '.'};
  for (int i = 0; i < 400; ++i) {
    std::string name = i % 3 == 0 ? "shared-prefix-of-twenty" : i % 3 == 1 ? "s" : "t";
    for (std::uint32_t n = 1 + next() % 20; n-- > 0;) name += kAlphabet[next() % 8];
    ASSERT_TRUE(WriteFile(dir / name, "x")) << name;
  }
  FolderSnapshot snapshot;
  const AreaMark mark = MarkArea();
  const std::vector<std::string> listed =
      Names(ListFolder(View(dir.path()), kArchiveMask, nullptr, &snapshot));
  ReleaseArea(mark);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
    if ((snapshot.entries[i].attributes & kArchiveMask) != 0) {
      expected.emplace_back(snapshot.Name(i));
    }
  }
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const std::string& a, const std::string& b) { return PaddedCompare(a, b) < 0; });
  EXPECT_EQ(listed, expected);
  EXPECT_GT(listed.size(), 300u);
}

TEST_F(ListingTest, OnlyEntriesWithTheArchiveBitAreListed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "file", "x"));
  ASSERT_TRUE(WriteFile(dir / "empty", ""));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  ListOutcome outcome;
  FolderSnapshot snapshot;
  const AreaMark mark = MarkArea();
  const StrDesc list = ListFolder(View(dir.path()), kArchiveMask, &outcome, &snapshot);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"empty", "file", "link"}));
  EXPECT_EQ(outcome, ListOutcome::kListed);
  EXPECT_EQ(snapshot.entries.size(), 8u);  // everything read, also what the mask drops
  std::size_t sub = 0;
  while (sub < snapshot.entries.size() && snapshot.Name(sub) != "sub") ++sub;
  ASSERT_LT(sub, snapshot.entries.size());
  EXPECT_EQ(snapshot.entries[sub].attributes & kAttrFolder, kAttrFolder);
  ReleaseArea(mark);
  // The folder mask lists sub-folders and "." and "..".
  const StrDesc folders = ListFolder(View(dir.path()), kAttrFolder);
  EXPECT_EQ(Names(folders), (std::vector<std::string>{".", "..", "sub"}));
  ReleaseArea(mark);
}

// Only a temporary file that a killed copy of this program left is kept out
// of the listing, for the next action in the folder to remove. A user's
// files named like one, or nearly, are rows like any other, and no sweep
// takes them, whether it is given their names or reads the folder.
TEST_F(ListingTest, OnlyAKilledCopysLeftoverIsNeverListed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "a.txt", "new"));
  ASSERT_TRUE(WriteFile(dir / "b.txt", "old"));
  // A copy over b.txt killed at its rename leaves its temporary name.
  ASSERT_TRUE(KilledAtCall(
      1 << 30, [&dir] { (void)CopyReplacing((dir / "a.txt").c_str(), (dir / "b.txt").c_str()); },
      [](const InjectedCall& c) {
        return std::strcmp(c.call, "rename") == 0 ? raise(SIGKILL) : 0;
      }));
  std::string leftover;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != "a.txt" && name != "b.txt") leftover = name;
  }
  ASSERT_TRUE(IsCopyTempName(leftover)) << leftover;
  const std::vector<std::string> users = {
      ".report.vantoro-abc123def456.tmp",
      ".x.vantoro-000000000000.tmp",
      ".my notes.txt.vantoro-zzzzzzzzzzzz.tmp",
      ".b.txt.vantoro-0123456789AB.tmp",  // a tag with capitals
      "b.txt.vantoro-0123456789ab.tmp",   // no leading dot
      ".b.txt.0123456789ab.tmp",          // no mark
      ".b.txt.vantoro-0123456789a.tmp",   // a tag one short
      ".vantoro-0123456789ab.tmp",        // no name of its own
  };
  for (const std::string& name : users) ASSERT_TRUE(WriteFile(dir / name, "theirs " + name));
  std::set<std::string> rows(users.begin(), users.end());
  rows.insert({"a.txt", "b.txt"});
  const auto listed = [&dir](std::vector<std::string>* leftovers) {
    FolderSnapshot snapshot;
    EXPECT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &snapshot), ListOutcome::kListed);
    std::set<std::string> names;
    for (const std::uint32_t e : snapshot.listed) names.emplace(snapshot.Name(e));
    *leftovers = snapshot.leftovers;
    return names;
  };
  std::vector<std::string> leftovers;
  EXPECT_EQ(listed(&leftovers), rows);
  EXPECT_EQ(leftovers, std::vector<std::string>{leftover});
  // Sweeps: given the users' names, then reading the folder, then again.
  EXPECT_EQ(RemoveLeftoverCopies(dir.path().c_str(), &users), 0u);
  EXPECT_EQ(RemoveLeftoverCopies(dir.path().c_str(), nullptr), 1u);
  EXPECT_EQ(RemoveLeftoverCopies(dir.path().c_str(), nullptr), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / leftover));
  for (const std::string& name : users) EXPECT_EQ(ReadFile(dir / name), "theirs " + name);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "old");
  EXPECT_EQ(listed(&leftovers), rows);
  EXPECT_TRUE(leftovers.empty());
}

// A listing holds every file, however many: names filling the 65,535 bytes
// of one runtime string exactly, one byte more, and 100,000 short names. The
// runtime's text of a listing (ListFolder) holds what fits and says when the
// names do not; the rows take every name either way.
TEST_F(ListingTest, AListingHasNoSizeLimit) {
  struct Case {
    const char* what;
    std::size_t files;
    std::size_t extra;  // bytes added to the last name
    ListOutcome as_text;
  } cases[] = {
      // 4,681 names of 13 bytes and their separators: 65,533 bytes, and two more.
      {"exactly 65,535 bytes", 4681, 2, ListOutcome::kListed},
      {"one byte more", 4681, 3, ListOutcome::kTooLarge},
      {"100,000 short names", 100000, 0, ListOutcome::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, c.files > 10000 ? "%06zu" : "name-%08zu", i);
      names.emplace_back(name);
    }
    names.back() += std::string(c.extra, 'x');
    for (const std::string& name : names) {
      const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    FolderSnapshot snapshot;
    ASSERT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &snapshot), ListOutcome::kListed);
    ASSERT_EQ(snapshot.listed.size(), c.files);
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < c.files; i += 997) {
      EXPECT_EQ(snapshot.Name(snapshot.listed[i]), names[i]);
    }
    EXPECT_EQ(snapshot.Name(snapshot.listed.back()), names.back());
    ListOutcome outcome;
    const AreaMark mark = MarkArea();
    const StrDesc text = ListFolder(View(dir.path()), kArchiveMask, &outcome);
    EXPECT_EQ(outcome, c.as_text);
    EXPECT_EQ(text.len, c.as_text == ListOutcome::kListed ? 65535u : 0u);
    ReleaseArea(mark);
    // The rows of the folder against an empty one: one a file.
    TempDir empty;
    RowSet rows;
    const RowPass pass = FillRowSet(View(dir.path()), View(empty.path()), &rows);
    EXPECT_EQ(pass.rows, c.files);
    ASSERT_EQ(rows.Count(), c.files);
    EXPECT_EQ(rows.Name(rows.Count() - 1), names.back());
    EXPECT_EQ(rows.rows.back().marker, kMarkerLeftOnly);
  }
}

TEST_F(ListingTest, EmptyListsSayWhyTheyAreEmpty) {
  ListOutcome outcome;
  EXPECT_TRUE(Listed("/nonexistent-vantoro-folder", &outcome).empty());
  EXPECT_EQ(outcome, ListOutcome::kNoFolder);
  TempDir empty;
  EXPECT_TRUE(Listed(empty.path(), &outcome).empty());
  EXPECT_EQ(outcome, ListOutcome::kListed);
  TempDir many;
  for (int i = 0; i < 5000; ++i)
    ASSERT_TRUE(WriteFile(many / ("a-rather-long-file-name-" + std::to_string(i)), ""));
  EXPECT_TRUE(Listed(many.path(), &outcome).empty());
  EXPECT_EQ(outcome, ListOutcome::kTooLarge);  // never taken for an empty folder
}

// A walk's listing (with its thread's scratch) lists what the one-level
// listing lists, the dots left out and its vectors at their size; a
// reading that breaks off midway is an unreadable folder, never a shorter
// one.
TEST_F(ListingTest, AWalksListingListsTheSameAndABrokenReadingIsUnreadable) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(WriteFile(dir / ("file " + std::to_string(i)), "x"));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  FolderSnapshot whole, walked;
  ListingScratch scratch;
  ASSERT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &whole), ListOutcome::kListed);
  ASSERT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &walked, &scratch), ListOutcome::kListed);
  EXPECT_EQ(walked.entries.size() + 2, whole.entries.size());
  EXPECT_EQ(walked.entries.capacity(), walked.entries.size());
  ASSERT_EQ(walked.listed.size(), 50u);
  ASSERT_EQ(whole.listed.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(walked.Name(walked.listed[i]), whole.Name(whole.listed[i]));
    EXPECT_EQ(walked.entries[walked.listed[i]].ino, whole.entries[whole.listed[i]].ino);
  }
  static int g_reads;
  OsCalls calls = Os();
  // The first read brings a few records, the second fails.
  calls.getdents64 = [](int fd, void* buffer, size_t) -> ssize_t {
    if (++g_reads == 2) {
      errno = EIO;
      return -1;
    }
    return RealOsCalls().getdents64(fd, buffer, 256);
  };
  for (ListingScratch* with : {static_cast<ListingScratch*>(nullptr), &scratch}) {
    g_reads = 0;
    const ScopedOsCalls scoped(calls);
    FolderSnapshot snapshot;
    EXPECT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &snapshot, with),
              ListOutcome::kUnreadable);
    EXPECT_TRUE(snapshot.listed.empty());
    EXPECT_EQ(g_reads, 2);
  }
}

TEST_F(ListingTest, SortListAndFilterByAttribute) {
  const AreaMark mark = MarkArea();
  StrDesc sorted = SortList(Lit("b,a ,c\t"), kSortTrimTrailing);
  EXPECT_TRUE(OneNewString(mark, sorted));
  EXPECT_EQ(Text(sorted), "a,b,c");
  ReleaseArea(mark);
  EXPECT_EQ(Text(SortList(Lit("b\0a"), kSortNulSeparated)), std::string("a\0b", 3));
  ReleaseArea(mark);

  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "keep", "x"));
  ASSERT_EQ(mkdir((dir / "drop").c_str(), 0755), 0);
  const StrDesc kept = FilterByAttribute(View(dir.path()), Lit("drop\0keep\0gone"), kArchiveMask);
  EXPECT_TRUE(OneNewString(mark, kept));
  EXPECT_EQ(Text(kept), "keep");
  ReleaseArea(mark);
}

}  // namespace

namespace {

TEST(PaddedCompare, OrdersAsBlankPaddedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"ab", "ab.txt", -1}, {"ab.txt", "abc", -1}, {"ab", "ab ", 0},    {"ab", "ab\t", 1},
      {"B", "a", -1},       {"\xc3\xa9", "z", 1},  {"", "", 0},         {"", " ", 0},
      {"a", "", 1},         {"ab\x01", "ab", -1},  {"same", "same", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaddedCompare(c.a, c.b), c.order) << c.a << " | " << c.b;
    EXPECT_EQ(PaddedCompare(c.b, c.a), -c.order) << c.b << " | " << c.a;
  }
}

}  // namespace
