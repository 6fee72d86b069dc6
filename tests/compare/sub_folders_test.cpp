/*
 * Tests that SubFoldersOf merges two folders' sub-folders into one name-ordered list that marks
 * each side, and how folder path text is built.
 */
#include "compare/sub_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

TEST(SubFolders, BothSidesInByteOrderWithLinksToFoldersAndNoFiles) {
  TempDir dir;
  const std::string left = dir / "l", right = dir / "r";
  for (const std::string& folder :
       {left, right, left + "/b", right + "/b", left + "/a", right + "/c", dir / "target"}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  ASSERT_TRUE(WriteFile(left + "/file", "x"));
  ASSERT_EQ(symlink((dir / "target").c_str(), (right + "/link").c_str()), 0);
  // The dangling link and the plain file yield no rows, while the link to a real folder does,
  // hence four rows.
  ASSERT_EQ(symlink((dir / "nothing").c_str(), (right + "/dangling").c_str()), 0);
  OsError error;
  const std::vector<SubFolder> subs = SubFoldersOf(left, right, &error);
  EXPECT_TRUE(error.ok());
  ASSERT_EQ(subs.size(), 4u);
  const struct {
    const char* name;
    bool left, right;
  } expected[] = {{"a", true, false}, {"b", true, true}, {"c", false, true}, {"link", false, true}};
  // Rows arrive in byte order of name, matching the table's order.
  for (std::size_t i = 0; i < subs.size(); ++i) {
    EXPECT_EQ(subs[i].name, expected[i].name);
    EXPECT_EQ(subs[i].left, expected[i].left) << subs[i].name;
    EXPECT_EQ(subs[i].right, expected[i].right) << subs[i].name;
  }
  // No folder, and a folder that is not there.
  EXPECT_TRUE(SubFoldersOf("", "").empty());
  // A missing right folder still lists the left's two sub-folders and reports its absence through
  // error.
  EXPECT_EQ(SubFoldersOf(left, dir / "gone", &error).size(), 2u);
  EXPECT_TRUE(error.missing());
}

TEST(SubFolders, TheParentOfAFolderText) {
  const struct {
    const char* folder;
    const char* parent;
  } cases[] = {{"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"},
               {"", ""},       {"b", ""},       {"//", "/"}};
  // A name with no slash has an empty parent, and a trailing slash is dropped first.
  for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.folder), c.parent) << c.folder;
  EXPECT_EQ(SubFolderPath("/a", "b"), "/a/b");
  EXPECT_EQ(SubFolderPath("/", "b"), "/b");
}

}  // namespace
