// The SFTP listing against OpenSSH's own sftp-server, started over a
// socket pair (no ssh, no network): a fixture folder and its tree listed
// through it are the local listings where SFTP can tell, and a folder that
// is not there is said so, naming it.
#include "compare/sftp_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "compare/remote_listing.h"
#include "compare/sftp_bridge.h"
#include "support/sftp_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

class SftpListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSftpServer, X_OK) != 0) GTEST_SKIP() << kSftpServer << " is not installed";
    ASSERT_TRUE(StartSshLink({kSftpServer}, &link_).ok());
    const SftpError started = SftpStart(&client_, &link_.channel);
    ASSERT_TRUE(started.ok()) << started.message;
  }
  void TearDown() override {
    if (link_.pid < 0) return;
    std::string said;
    bool clean = false;
    EndSshLink(&link_, &said, &clean);
  }
  SshLink link_;
  SftpClient client_;
};

TEST_F(SftpListingTest, AFolderListsAsTheLocalListingDoes) {
  TempDir dir;
  const std::string top = MakeSftpFixture(dir.path());
  FolderSnapshot local, far;
  ASSERT_EQ(ListFolderEntries(top, kArchiveMask, &local), ListOutcome::kListed);
  std::string trouble;
  ASSERT_EQ(ListSftpFolder(&client_, top, kArchiveMask, &far, &trouble), ListOutcome::kListed)
      << trouble;
  ExpectSameListing(local, far);
  // With folders kept too, as a local listing keeps them.
  const std::uint16_t all = kArchiveMask | kAttrFolder;
  ASSERT_EQ(ListFolderEntries(top, all, &local), ListOutcome::kListed);
  ASSERT_EQ(ListSftpFolder(&client_, top, all, &far, &trouble), ListOutcome::kListed) << trouble;
  ExpectSameListing(local, far);
}

TEST_F(SftpListingTest, ATreeListsEachFolderAsTheWalkDoes) {
  TempDir dir;
  const std::string top = MakeSftpFixture(dir.path());
  std::map<std::string, std::unique_ptr<FolderSnapshot>> folders;
  std::string trouble;
  ASSERT_TRUE(ListSftpTree(
      &client_, top, kArchiveMask,
      [&](const std::string& path, std::unique_ptr<FolderSnapshot> s, ListOutcome outcome,
          const std::string& why) {
        EXPECT_EQ(outcome, ListOutcome::kListed) << path << ": " << why;
        EXPECT_EQ(folders.count(path), 0u);
        folders[path] = std::move(s);
      },
      &trouble))
      << trouble;
  // The folders, never the link to one.
  std::vector<std::string> paths;
  for (const auto& [path, s] : folders) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "sub", "sub/deeper"}));
  ListingScratch scratch;
  for (const auto& [path, far] : folders) {
    SCOPED_TRACE("folder \"" + path + "\"");
    FolderSnapshot local;
    ASSERT_EQ(
        ListFolderEntries(path.empty() ? top : top + "/" + path, kArchiveMask, &local, &scratch),
        ListOutcome::kListed);
    ExpectSameListing(local, *far);
  }
}

TEST_F(SftpListingTest, AFolderNotThereIsSaidNamingIt) {
  TempDir dir;
  const std::string top = MakeSftpFixture(dir.path());
  struct Case {
    std::string path;
    ListOutcome outcome;
  } cases[] = {
      {dir / "no such", ListOutcome::kNoFolder},
      {top + "/plain.txt", ListOutcome::kNoFolder},  // a file, not a folder
  };
  for (const Case& c : cases) {
    FolderSnapshot far;
    std::string trouble;
    EXPECT_EQ(ListSftpFolder(&client_, c.path, kArchiveMask, &far, &trouble), c.outcome);
    EXPECT_EQ(trouble.rfind(c.path + ": ", 0), 0u) << trouble;
    EXPECT_TRUE(far.listed.empty());
  }
  // A tree whose top is not there: the top said missing, the session whole.
  std::string trouble;
  std::vector<ListOutcome> outcomes;
  EXPECT_TRUE(ListSftpTree(
      &client_, dir / "no such", kArchiveMask,
      [&](const std::string&, std::unique_ptr<FolderSnapshot>, ListOutcome o, const std::string&) {
        outcomes.push_back(o);
      },
      &trouble));
  EXPECT_EQ(outcomes, std::vector<ListOutcome>{ListOutcome::kNoFolder});
  EXPECT_FALSE(client_.broken);
}

// Served through the bridge, the far side's protocol gives the same
// listings: the one-level one, and each folder of the tree.
TEST_F(SftpListingTest, ThroughTheBridgeAFarFolderReadsAsAFarSidesWould) {
  TempDir dir;
  const std::string top = MakeSftpFixture(dir.path());
  // The bridge makes its own session, over a server of its own.
  SshLink own;
  ASSERT_TRUE(StartSshLink({kSftpServer}, &own).ok());
  SftpBridge bridge;
  ASSERT_TRUE(StartSftpBridge(&bridge, &own.channel, top));
  RemoteFolder far;
  far.text = "far:" + top;
  far.link.channel = &bridge.near;
  std::string why;
  ASSERT_TRUE(GreetFarSide(&far, kWireVersion, &why)) << why;
  FolderSnapshot local, listed;
  ASSERT_EQ(ListFolderEntries(top, kArchiveMask, &local), ListOutcome::kListed);
  ASSERT_EQ(ListRemoteFolder(&far, &listed), ListOutcome::kListed) << far.trouble;
  ExpectSameListing(local, listed, true);
  ASSERT_TRUE(StartRemoteTree(&far)) << far.trouble;
  ListingScratch scratch;
  for (const std::string path : {"", "sub", "sub/deeper"}) {
    SCOPED_TRACE("folder \"" + path + "\"");
    FolderSnapshot here, there;
    ASSERT_EQ(TakeRemoteTreeFolder(&far, path, &there), ListOutcome::kListed) << far.trouble;
    ASSERT_EQ(
        ListFolderEntries(path.empty() ? top : top + "/" + path, kArchiveMask, &here, &scratch),
        ListOutcome::kListed);
    ExpectSameListing(here, there, true);
  }
  EndRemoteTree(&far);
  EXPECT_EQ(far.trouble, "");
  EndSftpBridge(&bridge);
  std::string said;
  bool clean = false;
  EndSshLink(&own, &said, &clean);
  EXPECT_TRUE(clean) << said;
}

}  // namespace
