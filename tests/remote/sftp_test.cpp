// The SFTP client through ssh to the tests' own sshd (its internal-sftp
// subsystem) and the relay that delays every chunk 25 ms each way: a
// fixture folder listed through it is the local listing, a 5 MiB file
// read by pipelined READs has the same bytes, and a path that is not there
// is an error naming it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "compare/sftp_listing.h"
#include "platform/os/sftp_client.h"
#include "support/sftp_fixture.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace {

struct ReportRun {
  int status;
  std::string out, err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The report run with the arguments (each quoted).
ReportRun Report(const std::vector<std::string>& args) {
  TempDir capture;
  std::string cmd = "TZ=UTC XDG_DATA_HOME=" + Quoted(capture.path()) + " " VANTORO_COMPARE;
  for (const std::string& a : args) cmd += " " + Quoted(a);
  cmd += " >" + capture / "out" + " 2>" + capture / "err";
  const int raw = std::system(cmd.c_str());
  return ReportRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(capture / "out"),
                   ReadFile(capture / "err")};
}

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
    FarAddress far;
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

// The report with --sftp: the far folder read through ssh's SFTP
// subsystem gives the local report's rows and status (the fixture's times
// are whole seconds), one level and the whole tree, either side far.
TEST_F(SftpRemoteTest, TheReportThroughSftpGivesTheLocalReportsRowsAndStatus) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
  const std::string l = MakeSftpFixture(dir / "a"), r = MakeSftpFixture(dir / "b");
  ASSERT_TRUE(WriteFile(r + "/right only", "r"));
  ASSERT_TRUE(SetModified(r + "/plain.txt", 1800000000));
  ASSERT_TRUE(WriteFile(l + "/sub/deeper/left only", "l"));
  const std::string host = TestSshd::Host();
  for (const bool recursive : {false, true}) {
    std::vector<std::string> local;
    if (recursive) local.push_back("--recursive");
    local.insert(local.end(), {l, r});
    const ReportRun expected = Report(local);
    ASSERT_EQ(expected.status, 1) << expected.err;
    for (const auto& [left, right] : {std::pair{l, host + ":" + r}, std::pair{host + ":" + l, r}}) {
      SCOPED_TRACE(left + " " + right);
      std::vector<std::string> args = {"--ssh-command", sshd_->SshCommand(), "--sftp"};
      if (recursive) args.push_back("--recursive");
      args.insert(args.end(), {left, right});
      const ReportRun far = Report(args);
      EXPECT_EQ(far.status, expected.status) << far.err;
      EXPECT_EQ(far.out, expected.out);
      EXPECT_EQ(far.err, expected.err);
    }
  }
  // A far folder that is not there is said so, naming it.
  const ReportRun missing =
      Report({"--ssh-command", sshd_->SshCommand(), "--sftp", l, host + ":" + (dir / "none")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(dir / "none"), std::string::npos) << missing.err;
}

}  // namespace
