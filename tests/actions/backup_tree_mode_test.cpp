// The backup tree keeps other users out whatever the umask: every folder a
// copy makes below the start folder's Backups is mode 0700, and a backup
// keeps the mode of the file it saves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "actions/line_actions.h"
#include "runtime/memory/string_area.h"
#include "support/folder_pair_fixture.h"

namespace {

namespace fs = std::filesystem;

// Sets the process's umask for the lifetime of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class BackupTreeModeTest : public FolderPairTest {};

TEST_F(BackupTreeModeTest, AnOpenUmaskStillMakesPrivateFoldersAndKeepsTheFilesMode) {
  const ScopedUmask open_mask(0);
  Put(left_ + "/a.txt", "new", t_ + 100);
  Put(right_ + "/a.txt", "old", t_);
  ASSERT_EQ(chmod((right_ + "/a.txt").c_str(), 0640), 0);
  Fill();
  ASSERT_EQ(Mark(0), " >> ");
  ASSERT_FALSE(fs::exists(start_ / "Backups"));
  const LineAction a =
      CopyLineFile(View(left_), View(right_), &rows_, 0, CopyWay::kLeftToRight);
  EXPECT_EQ(MarkArea(), 0);
  ASSERT_EQ(a.status(), kOk) << ProblemLine(a.problem);
  EXPECT_EQ(ReadFile(right_ + "/a.txt"), "new");
  const std::string backup = Backup(right_, "a.txt");
  ASSERT_EQ(ReadFile(backup), "old");
  EXPECT_EQ(ModeOf(backup), 0640u) << std::oct << ModeOf(backup);

  // Backups itself, each folder of the right folder's path below it, and
  // the dated folder.
  int folders = 0;
  EXPECT_EQ(ModeOf(start_ / "Backups"), 0700u) << std::oct << ModeOf(start_ / "Backups");
  for (const auto& entry : fs::recursive_directory_iterator(start_ / "Backups")) {
    if (!entry.is_directory()) continue;
    ++folders;
    const std::string path = entry.path().string();
    EXPECT_EQ(ModeOf(path), 0700u) << path << ": " << std::oct << ModeOf(path);
  }
  // As many as the path's components, and the dated folder.
  const fs::path right_path(right_);
  const int depth = static_cast<int>(std::distance(right_path.begin(), right_path.end())) - 1;
  EXPECT_EQ(folders, depth + 1);
}

}  // namespace
