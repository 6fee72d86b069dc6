// The SFTP client through ssh to the tests' own sshd (its internal-sftp
// subsystem) and the relay that delays every chunk 25 ms each way: a
// fixture folder listed through it is the local listing, a 5 MiB file
// read by pipelined READs has the same bytes, and a path that is not there
// is an error naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/sftp_listing.h"
#include "platform/os/sftp_client.h"
#include "support/sftp_fixture.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace {

class SftpRemoteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = new TestSshd(VANTORO_TEST_RELAY, 25); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  void SetUp() override {
    if (!sshd_->skip().empty()) GTEST_SKIP() << sshd_->skip();
    std::vector<std::string> ssh;
    ASSERT_TRUE(SplitCommandWords(sshd_->SshCommand(), &ssh));
    RemoteSpec far;
    far.host = TestSshd::Host();
    ASSERT_TRUE(StartSshLink(SftpSshArguments(ssh, far), &link_).ok());
    const SftpError started = SftpStart(&client_, &link_.channel);
    ASSERT_TRUE(started.ok()) << started.message << " / ssh: " << link_.channel.err_text;
  }
  void TearDown() override {
    if (link_.pid < 0) return;
    std::string said;
    bool clean = false;
    EndSshLink(&link_, &said, &clean);
  }
  static TestSshd* sshd_;
  SshLink link_;
  SftpClient client_;
};

TestSshd* SftpRemoteTest::sshd_ = nullptr;

TEST_F(SftpRemoteTest, AFolderListsAsTheLocalListingDoes) {
  EXPECT_TRUE(SftpHasExtension(client_, "posix-rename@openssh.com"));
  TempDir dir;
  const std::string top = MakeSftpFixture(dir.path());
  FolderSnapshot local, far;
  ASSERT_EQ(ListFolderEntries(top, kArchiveMask, &local), ListOutcome::kListed);
  std::string trouble;
  ASSERT_EQ(ListSftpFolder(&client_, top, kArchiveMask, &far, &trouble), ListOutcome::kListed)
      << trouble;
  ExpectSameListing(local, far);
}

TEST_F(SftpRemoteTest, AFileReadInPipelinedChunksHasTheSameBytes) {
  TempDir dir;
  std::string bytes(5 * 1024 * 1024 + 3, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(WriteFile(dir / "five MiB", bytes));
  std::string got;
  const SftpError read = SftpReadFile(&client_, dir / "five MiB", [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  });
  ASSERT_TRUE(read.ok()) << read.message;
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST_F(SftpRemoteTest, APathNotThereIsAnErrorNamingIt) {
  TempDir dir;
  const std::string missing = dir / "not here";
  std::string got;
  const SftpError read = SftpReadFile(&client_, missing, [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  });
  EXPECT_EQ(read.status, kErrFileNotFound);
  EXPECT_EQ(read.message.rfind(missing + ": ", 0), 0u) << read.message;
  SftpAttrs attrs;
  const SftpError stat = SftpStat(&client_, missing, true, &attrs);
  EXPECT_EQ(stat.status, kErrFileNotFound);
  EXPECT_EQ(stat.message.rfind(missing + ": ", 0), 0u) << stat.message;
  FolderSnapshot far;
  std::string trouble;
  EXPECT_EQ(ListSftpFolder(&client_, missing, kArchiveMask, &far, &trouble),
            ListOutcome::kNoFolder);
  EXPECT_EQ(trouble.rfind(missing + ": ", 0), 0u) << trouble;
  EXPECT_FALSE(client_.broken);
}

}  // namespace
