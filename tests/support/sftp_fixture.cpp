/*
 * Builds a fixed folder tree for listing tests and compares a listing read over SFTP with the
 * local one, entry by entry. Both report failures through gtest expectations rather than return
 * values.
 */
#include "support/sftp_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "support/temp_dir.h"

std::string MakeSftpFixture(const std::string& dir) {
  const std::string top = dir + "/top";
  const std::int64_t t = 1700000000;
  EXPECT_EQ(mkdir(top.c_str(), 0755), 0);
  EXPECT_EQ(mkdir((top + "/sub").c_str(), 0755), 0);
  EXPECT_EQ(mkdir((top + "/sub/deeper").c_str(), 0755), 0);
  const struct {
    const char* name;
    const char* bytes;
  } files[] = {{"plain.txt", "hello"},
               {"with blanks .txt", "a b c"},
               {"new\nline", "two\nlines\n"},
               {"bytes \xff\xfe", "not UTF-8"},
               {".hidden", "h"},
               {"readonly", "read only"},
               {"sub/inner.txt", "inner"},
               {"sub/deeper/z", "zz"}};
  // Each file is dated 61 s after the one before, starting at t + 61, so no two files share a
  // time.
  std::int64_t at = t;
  for (const auto& f : files) {
    const std::string path = top + "/" + f.name;
    EXPECT_TRUE(WriteFile(path, f.bytes));
    EXPECT_TRUE(SetModified(path, at += 61));
  }
  // The file is made read-only only after its bytes have been written.
  EXPECT_EQ(chmod((top + "/readonly").c_str(), 0444), 0);
  EXPECT_EQ(symlink("plain.txt", (top + "/to file").c_str()), 0);
  EXPECT_EQ(symlink("sub", (top + "/to folder").c_str()), 0);
  EXPECT_EQ(symlink("missing", (top + "/to nothing").c_str()), 0);
  // "loop" points at itself, so following it never reaches a file.
  EXPECT_EQ(symlink("loop", (top + "/loop").c_str()), 0);
  // Folder times are set last, after every file and link inside them exists, because adding
  // entries changes a folder's time.
  for (const char* folder : {"/sub/deeper", "/sub", ""}) {
    EXPECT_TRUE(SetModified(top + folder, t + 5000));
  }
  return top;
}

void ExpectSameListing(const FolderSnapshot& local, const FolderSnapshot& far, bool numbered) {
  std::map<std::string, const SnapshotEntry*> far_entries;
  for (std::size_t i = 0; i < far.entries.size(); ++i) {
    // Far entries are looked up by name, so their order in entries need not match; the order that
    // matters is checked on listed at the end.
    far_entries[std::string(far.Name(i))] = &far.entries[i];
  }
  EXPECT_EQ(far.entries.size(), local.entries.size());
  for (std::size_t i = 0; i < local.entries.size(); ++i) {
    const std::string name(local.Name(i));
    SCOPED_TRACE("entry \"" + name + "\"");
    const auto it = far_entries.find(name);
    // A name missing from far ends the whole check at this point.
    ASSERT_NE(it, far_entries.end());
    const SnapshotEntry& l = local.entries[i];
    const SnapshotEntry& f = *it->second;
    EXPECT_EQ(f.attributes, l.attributes);
    EXPECT_EQ(f.size, l.size);
    EXPECT_EQ(f.modified, l.modified);
    EXPECT_EQ(f.modified_nsec, 0u);
    EXPECT_EQ(f.changed, 0);
    EXPECT_EQ(f.dev, 0u);
    // With numbered, folders must carry a number of their own, while files still show 0.
    if (numbered && (f.attributes & kAttrFolder) != 0) {
      EXPECT_NE(f.ino, 0u);
    } else {
      EXPECT_EQ(f.ino, 0u);
    }
  }
  std::vector<std::string> local_listed, far_listed;
  for (const std::uint32_t e : local.listed) local_listed.emplace_back(local.Name(e));
  for (const std::uint32_t e : far.listed) far_listed.emplace_back(far.Name(e));
  EXPECT_EQ(far_listed, local_listed);
}
