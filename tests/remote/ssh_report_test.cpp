// The report with a far folder, through the tests' own sshd and a relay
// that delays every chunk 25 ms each way: the rows and the exit status are
// the local report's of the same folders; what does not work over ssh yet
// is refused; ssh's own words say why a far side cannot be reached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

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

// The report run with the arguments (each quoted), the far side's program
// the one of this build.
ReportRun Report(const std::vector<std::string>& args) {
  TempDir capture;
  std::string cmd = "TZ=UTC XDG_DATA_HOME=" + Quoted(capture.path()) + " " VANTORO_COMPARE;
  for (const std::string& a : args) cmd += " " + Quoted(a);
  cmd += " >" + capture / "out" + " 2>" + capture / "err";
  const int raw = std::system(cmd.c_str());
  return ReportRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(capture / "out"),
                   ReadFile(capture / "err")};
}

class SshReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd_ = new TestSshd(VANTORO_TEST_RELAY, 25); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  void SetUp() override {
    if (!sshd_->skip().empty()) GTEST_SKIP() << sshd_->skip();
  }
  // The options that reach the far side through the tests' sshd.
  static std::vector<std::string> Far(bool known_key = true) {
    return {"--ssh-command", sshd_->SshCommand(known_key), "--remote-command", VANTORO_COMPARE};
  }
  static std::string At(const std::string& path) {
    return std::string(TestSshd::Host()) + ":" + path;
  }
  static TestSshd* sshd_;
};

TestSshd* SshReportTest::sshd_ = nullptr;

// Two folders with a row of every marker, names with blanks, quotes, a
// newline and bytes that are not UTF-8, and a sub-folder.
void MakeFixture(const TempDir& dir) {
  const std::string l = dir / "left", r = dir / "right";
  ASSERT_EQ(mkdir(l.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
  const std::int64_t t = 1700000000;
  struct File {
    std::string name;
    const char* left;
    std::int64_t left_time;
    const char* right;
    std::int64_t right_time;
  } files[] = {
      {"same.txt", "abc", t, "abc", t},
      {"left newer.txt", "new", t + 100, "old", t},
      {"right \"newer\".txt", "old", t, "new", t + 100},
      {"it's differing", "one", t, "three", t},
      {"left only", "x", t, nullptr, 0},
      {"right only", nullptr, 0, "y", t},
      {"new\nline", "n", t, "n", t},
      {"\xff\xfe bytes", "b", t, "b", t + 3600},
  };
  for (const File& f : files) {
    if (f.left != nullptr) {
      ASSERT_TRUE(WriteFile(l + "/" + f.name, f.left));
      ASSERT_TRUE(SetModified(l + "/" + f.name, f.left_time));
    }
    if (f.right != nullptr) {
      ASSERT_TRUE(WriteFile(r + "/" + f.name, f.right));
      ASSERT_TRUE(SetModified(r + "/" + f.name, f.right_time));
    }
  }
  for (const std::string& side : {l, r}) {
    ASSERT_EQ(mkdir((side + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(side + "/sub/inside.txt", "i"));
    ASSERT_TRUE(SetModified(side + "/sub/inside.txt", t));
  }
  ASSERT_TRUE(WriteFile(l + "/sub/only here", "o"));
}

TEST_F(SshReportTest, AFarFolderGivesTheLocalReportsRowsAndStatus) {
  TempDir dir;
  MakeFixture(dir);
  const std::string l = dir / "left", r = dir / "right";
  struct Case {
    std::vector<std::string> options;
    std::string left, right;
    int status;
  } cases[] = {
      {{}, l, r, 1},
      {{"--recursive"}, l, r, 1},
      {{}, l + "/sub", r + "/sub", 1},
      {{}, r + "/sub", r + "/sub/", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> local = c.options;
    local.insert(local.end(), {c.left, c.right});
    const ReportRun expected = Report(local);
    ASSERT_EQ(expected.status, c.status) << expected.err;
    ASSERT_FALSE(expected.out.empty());
    // The right far, the left far, both far (the far home folder is "/"
    // relative paths aside: these are absolute), the ssh:// form.
    const std::pair<std::string, std::string> sides[] = {
        {c.left, At(c.right)},
        {At(c.left), c.right},
        {At(c.left), At(c.right)},
        {c.left, "ssh://" + std::string(TestSshd::Host()) + c.right},
    };
    for (const auto& [left, right] : sides) {
      SCOPED_TRACE(left + " " + right);
      std::vector<std::string> args = Far();
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {left, right});
      const ReportRun far = Report(args);
      EXPECT_EQ(far.status, expected.status) << far.err;
      EXPECT_EQ(far.out, expected.out);
      EXPECT_EQ(far.err, expected.err);
    }
  }
}

TEST_F(SshReportTest, WhatDoesNotWorkOverSshYetIsRefused) {
  TempDir dir;
  MakeFixture(dir);
  const std::string l = dir / "left", r = dir / "right";
  ASSERT_EQ(mkdir((dir / "adapted").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "adapted/Adap").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--all-files-right", l, At(r)}, "--all-files-right is not available over SSH yet"},
      {{"--export-equals", (dir / "x"), At(l), r}, "--export-equals is not available over SSH yet"},
      {{"--compare-contents", l, At(r)}, "--compare-contents is not available over SSH yet"},
      {{l, At(dir / "adapted")}, "looking for adapted copies is not available over SSH yet"},
      {{"--recursive", l, At(dir.path())}, "looking for adapted copies is not available over SSH"},
      {{l, At(dir / "none")}, "is not a folder"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = Far();
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ReportRun run = Report(args);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos);
    if (c.args[0].rfind("--", 0) == 0 && c.args[0] != "--recursive") {
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(SshReportTest, AFarSideNotReachedIsSaidInSshsOwnWords) {
  TempDir dir;
  MakeFixture(dir);
  const std::string l = dir / "left", r = dir / "right";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      // A port where nothing listens: the relay (ssh's way there) says so.
      {[&] {
         std::vector<std::string> a = Far();
         a.insert(a.end(), {l, "ssh://" + std::string(TestSshd::Host()) + ":1" + r});
         return a;
       }(),
       "Connection refused"},
      // A host key not known: ssh refuses it.
      {[&] {
         std::vector<std::string> a = Far(false);
         a.insert(a.end(), {l, At(r)});
         return a;
       }(),
       "Host key verification failed"},
      // A far command that is not there: the far shell says so.
      {{"--ssh-command", sshd_->SshCommand(), "--remote-command", dir / "no such program", l,
        At(r)},
       "no such program"},
      // An ssh that cannot be started at all.
      {{"--ssh-command", dir / "no-ssh", l, At(r)}, "cannot be started"},
  };
  for (const Case& c : cases) {
    const ReportRun run = Report(c.args);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos);
  }
}

}  // namespace
