// The headless report run as a program on fixture folders.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/comparison_rules.h"
#include "platform/os/own_leftovers.h"
#include "support/rules_cases.h"
#include "support/temp_dir.h"

namespace {

struct ReportRun {
  int status;
  std::string out, err;
};

// Runs the report with the arguments; redirect, when given, replaces the
// capture of standard output (">/dev/full", ">&-"). As root, the report runs
// as the user nobody, so that folder permissions hold for it, from "/"; an
// action that writes files runs as the test's user, in the folder cwd. The
// report's data folder is made in a fresh XDG_DATA_HOME (or data_home).
ReportRun Report(const std::string& args, const std::string& redirect = "",
                 const std::string& cwd = "", const std::string& data_home = "") {
  TempDir capture;
  const bool as_nobody = geteuid() == 0 && cwd.empty();
  const std::string as_user =
      as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string in = cwd.empty() ? (as_nobody ? "cd / && " : "") : "cd '" + cwd + "' && ";
  std::string home = data_home;
  if (home.empty()) {
    home = capture / "data";
    EXPECT_EQ(chmod(capture.path().c_str(), 0755), 0);
    EXPECT_EQ(mkdir(home.c_str(), 0777), 0);
    EXPECT_EQ(chmod(home.c_str(), 0777), 0);
  }
  const std::string cmd = in + "TZ=UTC XDG_DATA_HOME='" + home + "' " + as_user + VANTORO_COMPARE +
                          " " + args + " " +
                          (redirect.empty() ? ">" + capture / "out" : redirect) + " 2>" +
                          capture / "err";
  const int raw = std::system(cmd.c_str());
  return ReportRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(capture / "out"),
                   ReadFile(capture / "err")};
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // reachable for the user nobody
    ASSERT_EQ(mkdir(left().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(right().c_str(), 0755), 0);
  }
  std::string left() const { return dir_ / "left"; }
  std::string right() const { return dir_ / "right"; }
  void Put(const std::string& path, std::int64_t stamp) {
    ASSERT_TRUE(WriteFile(path, "x"));
    ASSERT_TRUE(SetModified(path, stamp));
  }
  TempDir dir_;
};

TEST_F(ReportTest, PrintsEveryRowAndSaysWhetherAllAreEqual) {
  const std::int64_t t = 1489573353;  // 2017-03-15 10:22:33 UTC
  Put(left() + "/a.txt", t);
  Put(left() + "/b.txt", t);
  Put(right() + "/b.txt", t);
  Put(right() + "/c.txt", t);
  const ReportRun run = Report(Quoted(left()) + " " + Quoted(right()));
  EXPECT_EQ(run.status, 1);
  const std::string pad(33, ' ');
  const std::string a = " a.txt" + pad + "      1  03-15-17  10:22  ++ ";
  const std::string b = " b.txt" + pad + "      1  03-15-17  10:22  == ";
  const std::string c = " c.txt" + pad + "      1  03-15-17  10:22  XX ";
  EXPECT_EQ(run.out, a + "\t\n" + b + "\t" + b + "\n\t" + c + "\n");
  EXPECT_EQ(run.err, "");

  ASSERT_EQ(std::remove((left() + "/a.txt").c_str()), 0);
  ASSERT_EQ(std::remove((right() + "/c.txt").c_str()), 0);
  const ReportRun equal = Report(Quoted(left()) + " " + Quoted(right()));
  EXPECT_EQ(equal.status, 0);
  EXPECT_EQ(equal.out, b + "\t" + b + "\n");
}

TEST_F(ReportTest, UsageErrorsAndRefusedFolders) {
  struct Case {
    std::string args;
    int status;
    std::string err_part;
  } cases[] = {
      {"", 2, "two folders"},
      {Quoted(left()), 2, "two folders"},
      {Quoted(left()) + " " + Quoted(dir_ / "missing"), 2, "is not a folder"},
      {Quoted(left()) + " " + Quoted(left() + "/../left"), 0, ""},
  };
  for (const Case& c : cases) {
    const ReportRun run = Report(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
  }
  const ReportRun help = Report("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: vantoro-compare [--start-folder DIR] [--no-journal] "
                           "[--recursive] [--compare-contents]\n",
                           0),
            0u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(WriteFile(right() + "/a-rather-long-file-name-" + std::to_string(i), ""));
  }
  // Names past the 65,535 bytes of one runtime string: every row printed.
  const ReportRun many = Report(Quoted(left()) + " " + Quoted(right()));
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 5000);
  EXPECT_EQ(many.err, "");
}

// Control bytes (the C1 controls' UTF-8 pairs among them) and the backslash
// are escaped, so that every row is one output line with exactly one TAB and
// no terminal acts on a name; the names themselves are untouched, and other
// UTF-8 characters stay readable.
TEST_F(ReportTest, ControlBytesAreEscapedOneRowALine) {
  const std::int64_t t = 1489573353;
  Put(left() + "/a\nb", t);
  Put(left() + "/c\td\x1b[31m", t);
  Put(left() + "/e\\f\x7f", t);
  Put(left() + "/g0123456789\xc2\x9b" + std::string("2J\xc2\x80"), t);  // CSI, past eight bytes
  Put(left() + "/h\xc2\xa9 caf\xc3\xa9", t);  // a copyright sign, an accent: as they are
  Put(right() + "/a\nb", t);
  const ReportRun run = Report(Quoted(left()) + " " + Quoted(right()));
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < run.out.size();) {
    const std::size_t end = run.out.find('\n', from);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(run.out.substr(from, end - from));
    from = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line.find('\x7f'), std::string::npos);
    EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);
  }
  EXPECT_EQ(lines[0].substr(0, 5), " a\\nb");
  EXPECT_EQ(lines[1].substr(0, 13), " c\\td\\x1b[31m");
  EXPECT_EQ(lines[2].substr(0, 9), " e\\\\f\\x7f");
  EXPECT_EQ(lines[3].substr(0, 30), " g0123456789\\xc2\\x9b2J\\xc2\\x80");
  EXPECT_EQ(lines[4].substr(0, 10), " h\xc2\xa9 caf\xc3\xa9");
  const ReportRun help = Report("--help");
  EXPECT_NE(help.out.find("\\xHH"), std::string::npos);
  EXPECT_NE(help.out.find("\\xc2\\xHH"), std::string::npos);
}

// The report never hides its own failures: output that cannot be written,
// a folder that cannot be read or searched, a path the system refuses.
TEST_F(ReportTest, ItsOwnFailuresExitTwoAndSaySo) {
  Put(left() + "/a.txt", 1489573353);
  const std::string both = Quoted(left()) + " " + Quoted(right());
  for (const char* redirect : {">/dev/full", ">&-"}) {
    const ReportRun run = Report(both, redirect);
    EXPECT_EQ(run.status, 2) << redirect;
    EXPECT_NE(run.err.find("the report cannot be written"), std::string::npos) << run.err;
  }
  const std::string locked = dir_ / "locked", unsearchable = dir_ / "unsearchable";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(unsearchable.c_str(), 0755), 0);
  Put(unsearchable + "/a.txt", 1489573353);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(unsearchable.c_str(), 0444), 0);
  const std::string long_path = "/" + std::string(5000, 'p');
  struct Case {
    std::string args, err;
  } cases[] = {
      {Quoted(left()) + " " + Quoted(locked), locked + " cannot be read"},
      {Quoted(unsearchable) + " " + Quoted(right()), unsearchable + " cannot be read"},
      {Quoted(left()) + " " + Quoted(long_path), "longer than the system allows"},
      {Quoted(dir_ / "none") + " " + Quoted(dir_ / "none"), dir_ / "none is not a folder\n"},
      {Quoted(locked) + " " + Quoted(dir_.path() + "/./locked"), locked + " cannot be read\n"},
      {Quoted(dir_ / "no\x1b[2J") + " " + Quoted(right()), dir_ / "no\\x1b[2J is not a folder"},
  };
  for (const Case& c : cases) {
    const ReportRun run = Report(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // Named once, even when both arguments name it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  ASSERT_EQ(chmod(unsearchable.c_str(), 0755), 0);

  // A folder of adapted copies that cannot be searched: the row that may
  // have a copy there shows " ## " (never " >> ", which a copy would take
  // up), and the report names the folder.
  Put(right() + "/a.txt", 1489573353 - 86400);
  const std::string adapted = right() + "/Adap";
  ASSERT_EQ(mkdir(adapted.c_str(), 0755), 0);
  Put(adapted + "/a.txt", 1489573353 - 86400);
  ASSERT_EQ(chmod(adapted.c_str(), 0), 0);
  const ReportRun unsure = Report(both);
  // With an action the rows are printed all the same, and nothing is copied.
  const ReportRun unsure_action = Report("--all-files-right " + both);
  ASSERT_EQ(chmod(adapted.c_str(), 0755), 0);
  EXPECT_EQ(unsure_action.status, 2);
  EXPECT_EQ(unsure_action.out, unsure.out);
  EXPECT_NE(unsure_action.err.find("no action was run"), std::string::npos) << unsure_action.err;
  EXPECT_EQ(unsure.status, 2);
  EXPECT_NE(unsure.err.find(adapted + " cannot be read"), std::string::npos) << unsure.err;
  ASSERT_GE(unsure.out.size(), 5u);
  EXPECT_EQ(unsure.out.substr(unsure.out.size() - 5), " ## \n");
  EXPECT_EQ(Report(both).out, unsure.out);  // searchable: the copy is there
}

// The window's passes from the command line: the rows as they stand after
// the pass, the backups below the current folder, exit 2 when a copy failed
// or was refused, each such file named with its reason.
TEST_F(ReportTest, ActionsRunThePassesAndSayWhatFailed) {
  const std::int64_t t = 1489573353;
  const auto reset = [&] {
    Put(left() + "/nl", t + 100);
    Put(right() + "/nl", t);
    ASSERT_TRUE(WriteFile(right() + "/nl", "old"));
    ASSERT_TRUE(SetModified(right() + "/nl", t));
    Put(left() + "/nr", t);
    Put(right() + "/nr", t + 100);
  };
  reset();
  TempDir work;
  const std::string both = Quoted(left()) + " " + Quoted(right());
  const std::string start = "--start-folder " + Quoted(work.path()) + " ";
  const ReportRun right_run = Report(start + "--all-files-right " + both, "", work.path());
  EXPECT_EQ(right_run.status, 1) << right_run.err;  // nr still differs
  EXPECT_EQ(ReadFile(right() + "/nl"), "x");
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  std::strftime(today, sizeof today, "%m-%d-%y", gmtime_r(&now, &utc));
  EXPECT_EQ(ReadFile(work.path() + "/Backups" + right() + "/Backup(" + today + ")/nl"), "old");
  EXPECT_NE(right_run.out.find("nl"), std::string::npos);
  EXPECT_EQ(std::count(right_run.out.begin(), right_run.out.end(), '\n'), 2);
  const ReportRun left_run = Report("--all-files-left " + both, "", work.path());
  EXPECT_EQ(left_run.status, 0) << left_run.err;  // every row equal now
  EXPECT_EQ(left_run.err, "");

  // A refused copy: exit 2, the file and the reason on standard error.
  reset();
  ASSERT_EQ(chmod((right() + "/nl").c_str(), 0444), 0);
  const ReportRun refused = Report("--all-files-right " + both, "", work.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(right() + "/nl: is read-only"), std::string::npos) << refused.err;
  ASSERT_EQ(chmod((right() + "/nl").c_str(), 0644), 0);

  // Exports: into a folder of their own, never into the left folder itself.
  TempDir target;
  const ReportRun exported =
      Report("--export-not-equals " + Quoted(target.path()) + " " + both, "", work.path());
  EXPECT_EQ(exported.status, 1) << exported.err;
  EXPECT_EQ(ReadFile(target / "nl"), "x");
  EXPECT_EQ(ReadFile(target / "nr"), "<missing>");  // the same bytes: an equal file
  const ReportRun into_left =
      Report("--export-equals " + Quoted(left()) + " " + both, "", work.path());
  EXPECT_EQ(into_left.status, 2);
  EXPECT_NE(into_left.err.find("is the left folder itself"), std::string::npos);
  const ReportRun unknown = Report("--all-files-up " + both, "", work.path());
  EXPECT_EQ(unknown.status, 2);
  const ReportRun help = Report("--help");
  EXPECT_NE(help.out.find("--restore-equals"), std::string::npos);
}

// The report's start folder is Vantoro's per-user data folder (or the one
// --start-folder names), not the folder it runs in: run from inside a
// compared folder, its differing rows are " >> ", never " ## " for the
// current folder's own files, and its backups land in the data folder,
// made with mode 0700 when missing. A leftover of a killed copy is never a
// row, and the action removes it.
TEST_F(ReportTest, TheStartFolderIsTheDataFolder) {
  const std::int64_t t = 1489573353;
  Put(left() + "/a", t + 100);
  Put(right() + "/a", t);
  ASSERT_TRUE(WriteFile(right() + "/a", "old"));
  ASSERT_TRUE(SetModified(right() + "/a", t));
  const std::string leftover = right() + "/.a.vantoro-0123456789ab.tmp";
  ASSERT_TRUE(WriteFile(leftover, "a killed copy's"));
  ASSERT_EQ(setxattr(leftover.c_str(), kOwnLeftoverMark, "1", 1, 0), 0);  // as a copy marks it
  TempDir home;
  const std::string data = home / "vantoro";
  const std::string both = Quoted(left()) + " " + Quoted(right());
  const ReportRun seen = Report(both, "", left(), home.path());
  EXPECT_EQ(seen.status, 1) << seen.err;
  EXPECT_EQ(seen.out.substr(seen.out.size() - 5), " >> \n");
  EXPECT_EQ(std::count(seen.out.begin(), seen.out.end(), '\n'), 1);  // no row for the leftover
  struct stat st {};
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const ReportRun copied = Report("--all-files-right " + both, "", left(), home.path());
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(ReadFile(right() + "/a"), "x");
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  std::strftime(today, sizeof today, "%m-%d-%y", gmtime_r(&now, &utc));
  EXPECT_EQ(ReadFile(data + "/Backups" + right() + "/Backup(" + today + ")/a"), "old");
  EXPECT_FALSE(std::filesystem::exists(left() + "/Backups"));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  // A start folder given, and one that cannot be.
  TempDir elsewhere;
  Put(left() + "/a", t + 200);
  const ReportRun given = Report("--start-folder " + Quoted(elsewhere.path()) +
                                     " --all-files-right " + both,
                                 "", left(), home.path());
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(ReadFile(elsewhere.path() + "/Backups" + right() + "/Backup(" + today + ")/a"), "x");
  const ReportRun none = Report("--start-folder " + Quoted(dir_ / "none") + " " + both);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("the start folder " + dir_ / "none is not a folder"),
            std::string::npos)
      << none.err;
  ASSERT_TRUE(WriteFile(home / "file", ""));
  const ReportRun unmade = Report(both, "", left(), home / "file");
  EXPECT_EQ(unmade.status, 2);
  EXPECT_NE(unmade.err.find("cannot be made"), std::string::npos) << unmade.err;
}

// Restore Equals and the exports from the command line, each on fixture
// folders of its own: what lands where, what is left alone, the exit status
// the rows (or a failed copy) give, and the failed file on standard error.
TEST_F(ReportTest, RestoreAndExportsFromTheCommandLine) {
  const std::int64_t t = 1489573353;
  struct File {
    const char* path;  // below the case's folder: left/, right/ or dir/ (the export's)
    const char* bytes;
    std::int64_t age;  // seconds before t
    bool read_only;
  };
  struct Case {
    const char* what;
    const char* action;  // an export's folder (dir) follows it
    std::vector<File> files;
    int status;
    std::vector<File> after;  // bytes, and the time unless age < 0
    const char* err;          // a part of standard error ("": empty)
  };
  const std::vector<File> pairs = {
      {"left/same", "s", 0, false},   {"right/same", "s", 100, false},    // " >> ", equal bytes
      {"left/diff", "new", 0, false}, {"right/diff", "old", 100, false},  // " >> ", differing
      {"left/eq", "e", 0, false},     {"right/eq", "e", 0, false},        // " == "
  };
  std::vector<File> locked = pairs;
  locked.push_back({"dir/eq", "mine", 0, true});
  const Case cases[] = {
      {"restore equals",
       "--restore-equals",
       pairs,
       1,
       // The equal pair gets the right file's time back; the differing one stays newer.
       {{"left/same", "s", 100, false}, {"left/diff", "new", 0, false}},
       ""},
      {"export equals",
       "--export-equals",
       pairs,
       1,
       {{"dir/eq", "e", -1, false},
        {"dir/same", "s", -1, false},
        {"dir/diff", "<missing>", -1, false}},
       ""},
      {"export equals, every row equal",
       "--export-equals",
       {{"left/eq", "e", 0, false}, {"right/eq", "e", 0, false}},
       0,
       {{"dir/eq", "e", -1, false}},
       ""},
      {"export equals over a read-only file",
       "--export-equals",
       locked,
       2,
       {{"dir/eq", "mine", -1, false}, {"dir/same", "s", -1, false}},
       "/dir/eq: is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root, work;
    for (const char* folder : {"left", "right", "dir"}) {
      ASSERT_EQ(mkdir((root / folder).c_str(), 0755), 0);
    }
    for (const File& f : c.files) {
      ASSERT_TRUE(WriteFile(root / f.path, f.bytes));
      ASSERT_TRUE(SetModified(root / f.path, t - f.age));
      if (f.read_only) {
        ASSERT_EQ(chmod((root / f.path).c_str(), 0444), 0);
      }
    }
    const bool exporting = std::string(c.action).rfind("--export", 0) == 0;
    const std::string args = std::string(c.action) + (exporting ? " " + Quoted(root / "dir") : "") +
                             " " + Quoted(root / "left") + " " + Quoted(root / "right");
    const ReportRun run = Report(args, "", work.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err[0] == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(root.path() + c.err), std::string::npos) << run.err;
    }
    for (const File& f : c.after) {
      EXPECT_EQ(ReadFile(root / f.path), f.bytes) << f.path;
      struct stat st {};
      if (f.age >= 0 && stat((root / f.path).c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mtime, t - f.age) << f.path;
      }
    }
    // The rows as they stand after the pass: the restored pair is equal now.
    if (std::string(c.action) == "--restore-equals") {
      EXPECT_NE(run.out.find(" same"), std::string::npos);
      const std::size_t same = run.out.find(" same");
      EXPECT_EQ(run.out.substr(run.out.find('\n', same) - 4, 4), " == ") << run.out;
    }
  }
}

}  // namespace

namespace {

// Undo from the command line puts back the last pass, whichever program ran
// it; the backups are listed one a line.
TEST_F(ReportTest, UndoAndTheListOfBackups) {
  const std::int64_t t = 1489573353;
  ASSERT_TRUE(WriteFile(left() + "/a", "new\tone"));
  ASSERT_TRUE(SetModified(left() + "/a", t + 100));
  ASSERT_TRUE(WriteFile(right() + "/a", "old"));
  ASSERT_TRUE(SetModified(right() + "/a", t));
  TempDir home;
  const std::string both = Quoted(left()) + " " + Quoted(right());
  ASSERT_EQ(Report("--all-files-right " + both, "", left(), home.path()).status, 0);
  ASSERT_EQ(ReadFile(right() + "/a"), "new\tone");
  const ReportRun listed = Report("--list-backups", "", left(), home.path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::string backup = home / ("vantoro/Backups" + right());
  EXPECT_NE(listed.out.find("\t3\t" + right() + "/a\t" + backup), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\tAll Files >> " + left() + " to " + right() + "\n"),
            std::string::npos)
      << listed.out;
  const ReportRun undone = Report("--undo", "", left(), home.path());
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.out, "undone: All Files >> " + left() + " to " + right() + ": 1 file put back\n");
  EXPECT_EQ(ReadFile(right() + "/a"), "old");
  // Nothing further back: said, exit 2.
  const ReportRun nothing = Report("--undo", "", left(), home.path());
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err, "vantoro-compare: nothing to undo\n");
  // The commands take no folders.
  EXPECT_EQ(Report("--undo " + both, "", left(), home.path()).status, 2);
}

}  // namespace

namespace {

// Copies of one time with different sizes are " != ": never equal (exit 1),
// and "All Files >>" copies neither over the other.
TEST_F(ReportTest, SameTimeDifferentSizesIsNeverEqual) {
  const std::int64_t t = 1489573353;  // 2017-03-15 10:22:33 UTC
  ASSERT_TRUE(WriteFile(left() + "/f", "six b."));
  ASSERT_TRUE(SetModified(left() + "/f", t));
  ASSERT_TRUE(WriteFile(right() + "/f", "a larger copy"));
  ASSERT_TRUE(SetModified(right() + "/f", t + 1));
  const std::string both = Quoted(left()) + " " + Quoted(right());
  const ReportRun run = Report(both);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, " f                                           6  03-15-17  10:22  != \t"
                     " f                                          13  03-15-17  10:22  != \n");
  TempDir home;
  const ReportRun copied = Report("--all-files-right " + both, "", left(), home.path());
  EXPECT_EQ(copied.status, 1) << copied.err;
  EXPECT_EQ(ReadFile(right() + "/f"), "a larger copy");
}

// --compare-contents: pairs of one size are compared by their bytes: the
// same bytes are " == " whatever the times, different bytes of one time
// " != "; in the tree too.
TEST_F(ReportTest, CompareContentsDecidesByTheBytes) {
  const std::int64_t t = 1489573353;
  namespace fs = std::filesystem;
  for (const std::string& top : {left(), right()}) fs::create_directories(top + "/sub");
  const auto put = [](const std::string& path, const std::string& bytes, std::int64_t when) {
    ASSERT_TRUE(WriteFile(path, bytes));
    ASSERT_TRUE(SetModified(path, when));
  };
  for (const std::string& folder : {std::string(), std::string("/sub")}) {
    put(left() + folder + "/moved", "same bytes", t + 3600);  // touched, not changed
    put(right() + folder + "/moved", "same bytes", t);
    put(left() + folder + "/edited", "AAAA", t);  // one time, other bytes
    put(right() + folder + "/edited", "BBBB", t);
  }
  const std::string both = Quoted(left()) + " " + Quoted(right());
  const ReportRun by_time = Report(both);
  EXPECT_EQ(by_time.status, 1);
  EXPECT_NE(by_time.out.find(">> \t"), std::string::npos) << by_time.out;
  const ReportRun run = Report("--compare-contents " + both);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
  // The marker that ends the row (the right line) that names the file.
  const auto marker_of = [](const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name);
    if (at == std::string::npos) return std::string("<none>");
    const std::size_t end = out.find('\n', at);
    return out.substr(end - 4, 4);
  };
  EXPECT_EQ(marker_of(run.out, " edited "), " != ") << run.out;
  EXPECT_EQ(marker_of(run.out, " moved "), " == ") << run.out;
  const ReportRun tree = Report("--recursive --compare-contents " + both);
  EXPECT_EQ(tree.status, 1) << tree.err;
  EXPECT_EQ(marker_of(tree.out, " sub/moved "), " == ") << tree.out;
  EXPECT_EQ(marker_of(tree.out, " sub/edited "), " != ") << tree.out;
  EXPECT_NE(tree.out.find(" sub/ folder <> "), std::string::npos) << tree.out;
  // With only the touched files, everything is equal by its bytes.
  for (const std::string& folder : {std::string(), std::string("/sub")}) {
    put(right() + folder + "/edited", "AAAA", t);
  }
  EXPECT_EQ(Report("--recursive --compare-contents " + both).status, 0);
}

// --recursive: a row per file and per folder in the tree's order, each
// named by its whole path below the compared folders; an action over the
// tree copies nested files with their backups and undoes as one; an export
// keeps each file's path; a folder that cannot be read exits 2.
TEST_F(ReportTest, RecursiveRowsActionsAndUndoOverTheTree) {
  const std::int64_t t = 1489573353;  // 2017-03-15 10:22:33 UTC
  namespace fs = std::filesystem;
  const std::string deep = std::string(200, 'd');  // no 38-character cut
  for (const std::string& side : {left(), right()}) {
    fs::create_directories(side + "/a/" + deep);
    Put(side + "/top", t);
  }
  Put(left() + "/a/" + deep + "/f", t + 100);
  ASSERT_TRUE(WriteFile(right() + "/a/" + deep + "/f", "old"));
  ASSERT_TRUE(SetModified(right() + "/a/" + deep + "/f", t));
  fs::create_directories(left() + "/only");
  Put(left() + "/only/g", t);
  ASSERT_EQ(symlink("a", (right() + "/alias").c_str()), 0);
  const std::string both = Quoted(left()) + " " + Quoted(right());
  const ReportRun listed = Report("--recursive " + both);
  EXPECT_EQ(listed.status, 1) << listed.err;
  const std::string f = "a/" + deep + "/f";
  EXPECT_EQ(listed.out,
            " top       1  03-15-17  10:22  == \t top       1  03-15-17  10:22  == \n"
            " a/ folder <> \t a/ folder <> \n"
            " a/" + deep + "/ folder <> \t a/" + deep + "/ folder <> \n"
            " " + f + "       1  03-15-17  10:24  >> \t " + f + "       3  03-15-17  10:22  >> \n"
            "\t alias/ link XX \n"
            " only/ folder ++ \t\n"
            " only/g       1  03-15-17  10:22  ++ \t\n");

  TempDir home;
  const ReportRun copied = Report("--recursive --all-files-right " + both, "", left(), home.path());
  EXPECT_EQ(copied.status, 1) << copied.err;  // only/ and alias/ still differ
  EXPECT_EQ(ReadFile(right() + "/" + f), "x");
  EXPECT_EQ(ReadFile(right() + "/only/g"), "<missing>");  // one side only: not a newer file
  EXPECT_NE(copied.out.find(" a/ folder == "), std::string::npos) << copied.out;
  const ReportRun undone = Report("--undo", "", left(), home.path());
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_NE(undone.out.find("1 file put back"), std::string::npos) << undone.out;
  EXPECT_EQ(ReadFile(right() + "/" + f), "old");

  TempDir target;
  const ReportRun exported = Report(
      "--recursive --export-not-equals " + Quoted(target.path()) + " " + both, "", left(),
      home.path());
  EXPECT_EQ(exported.status, 1) << exported.err;
  EXPECT_EQ(ReadFile(target / f), "x");
  EXPECT_EQ(ReadFile(target / "top"), "<missing>");  // equal bytes

  ASSERT_EQ(chmod((left() + "/only").c_str(), 0), 0);
  const ReportRun unreadable = Report("--recursive " + both);
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_NE(unreadable.err.find(left() + "/only cannot be read"), std::string::npos)
      << unreadable.err;
  EXPECT_NE(unreadable.out.find(" only/ unreadable ++ "), std::string::npos) << unreadable.out;
  ASSERT_EQ(chmod((left() + "/only").c_str(), 0755), 0);
}

}  // namespace

namespace {

// A journal that cannot record the action stops it (exit 2, nothing
// copied, no backup made) unless --no-journal is given; then it runs and
// says undo will not know it. Here another program holds the journal's
// write lock (a file mode would not stop root).
TEST_F(ReportTest, AJournalThatCannotRecordStopsTheActionUnlessAskedNotTo) {
  const std::int64_t t = 1489573353;
  ASSERT_TRUE(WriteFile(left() + "/a", "new"));
  ASSERT_TRUE(SetModified(left() + "/a", t + 100));
  ASSERT_TRUE(WriteFile(right() + "/a", "old"));
  ASSERT_TRUE(SetModified(right() + "/a", t));
  TempDir work;
  const std::string start = "--start-folder " + Quoted(work.path()) + " ";
  const std::string both = Quoted(left()) + " " + Quoted(right());
  // A first run makes the journal (an undo with nothing to undo opens it).
  const ReportRun first = Report(start + "--undo", "", work.path());
  ASSERT_EQ(first.err, "vantoro-compare: nothing to undo\n");
  ASSERT_TRUE(std::filesystem::exists(work / "journal.sqlite"));

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2((work / "journal.sqlite").c_str(), &holder, SQLITE_OPEN_READWRITE,
                            nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const ReportRun refused = Report(start + "--all-files-right " + both, "", work.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the journal: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("locked"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing was done"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(right() + "/a"), "old");
  EXPECT_FALSE(std::filesystem::exists(work / "Backups"));

  const ReportRun forced =
      Report(start + "--no-journal --all-files-right " + both, "", work.path());
  EXPECT_EQ(forced.status, 0) << forced.err;  // every row equal after the copy
  EXPECT_NE(forced.err.find("undo will not know this action"), std::string::npos) << forced.err;
  EXPECT_EQ(ReadFile(right() + "/a"), "new");
  EXPECT_TRUE(std::filesystem::exists(work / "Backups"));
  ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(holder), SQLITE_OK);
}

// A journal file that is no database is set aside, said, and the action
// runs on a new journal.
TEST_F(ReportTest, AJournalThatIsNoDatabaseIsSetAside) {
  const std::int64_t t = 1489573353;
  ASSERT_TRUE(WriteFile(left() + "/a", "new"));
  ASSERT_TRUE(SetModified(left() + "/a", t + 100));
  ASSERT_TRUE(WriteFile(right() + "/a", "old"));
  ASSERT_TRUE(SetModified(right() + "/a", t));
  TempDir work;
  ASSERT_TRUE(WriteFile(work / "journal.sqlite", std::string(8192, 'x')));
  const ReportRun run = Report("--start-folder " + Quoted(work.path()) + " --all-files-right " +
                                   Quoted(left()) + " " + Quoted(right()),
                               "", work.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("set aside as " + work / "journal.sqlite.damaged-"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(right() + "/a"), "new");
  int damaged = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("journal.sqlite.damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      ++damaged;
      EXPECT_EQ(ReadFile(entry.path().string()), std::string(8192, 'x'));
    }
  }
  EXPECT_EQ(damaged, 1);
  // The new journal knows the action: undo puts the file back.
  const ReportRun undone =
      Report("--start-folder " + Quoted(work.path()) + " --undo", "", work.path());
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(ReadFile(right() + "/a"), "old");
}

// A direction mark (U+202E) in a name on standard error is written as its
// bytes, so that it cannot turn the rest of the message around; the usage
// names --no-journal.
TEST_F(ReportTest, DirectionMarksInMessagesAreShownAsBytes) {
  const std::string rlo = "\xe2\x80\xae";
  const ReportRun missing =
      Report(Quoted(dir_ / ("no" + rlo + "txt.exe")) + " " + Quoted(right()));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(dir_ / "no\\xe2\\x80\\xaetxt.exe is not a folder"), std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.err.find(rlo), std::string::npos);

  // A file's name in a failed copy's message.
  const std::int64_t t = 1489573353;
  const std::string name = "b" + rlo + "fdp.sh";
  ASSERT_TRUE(WriteFile(left() + "/" + name, "new"));
  ASSERT_TRUE(SetModified(left() + "/" + name, t + 100));
  ASSERT_TRUE(WriteFile(right() + "/" + name, "old"));
  ASSERT_TRUE(SetModified(right() + "/" + name, t));
  ASSERT_EQ(chmod((right() + "/" + name).c_str(), 0444), 0);
  TempDir work;
  const ReportRun refused = Report("--start-folder " + Quoted(work.path()) +
                                       " --all-files-right " + Quoted(left()) + " " +
                                       Quoted(right()),
                                   "", work.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(right() + "/b\\xe2\\x80\\xaefdp.sh: is read-only"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find(rlo), std::string::npos);
  EXPECT_EQ(ReadFile(right() + "/" + name), "old");

  const ReportRun help = Report("--help");
  EXPECT_NE(help.out.find("--no-journal"), std::string::npos);
  EXPECT_NE(help.out.find("undo will not know"), std::string::npos);
}

}  // namespace

// The rules for real media from the command line: each set of rules gives
// every row of the table as it says (each side's exact name, the marker,
// the rule named at the end of the row), and never a " == " over other bytes.
TEST_F(ReportTest, ComparisonRulesGiveTheTablesRows) {
  ASSERT_TRUE(MakeRulesFixture(left(), right()));
  const auto parse = [](const std::string& out) {
    std::vector<RulesRow> rows;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      std::string line = out.substr(at, end - at);
      at = end + 1;
      RulesRow row;
      const std::size_t note = line.find("  [rule: ");
      if (note != std::string::npos) {
        const std::string words = line.substr(note + 9, line.size() - note - 10);
        for (int bits = 1; bits < 16; ++bits) {
          if (RuleWords(static_cast<std::uint8_t>(bits)) == words) row.rule = static_cast<std::uint8_t>(bits);
        }
        EXPECT_NE(row.rule, 0) << words;
        line.erase(note);
      }
      const std::size_t tab = line.find('\t');
      const std::string sides[2] = {line.substr(0, tab), line.substr(tab + 1)};
      for (int side = 0; side < 2; ++side) {
        const std::string& text = sides[side];
        if (text.empty()) continue;
        (side == 0 ? row.left : row.right) = text.substr(1, text.find("  ", 1) - 1);
        row.marker = text.substr(text.size() - 4);
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::string both = Quoted(left()) + " " + Quoted(right());
  for (const RulesCase& c : RulesCases()) {
    const ReportRun run = Report(c.options + " " + both);
    EXPECT_EQ(run.status, 1) << c.label << ": " << run.err;
    const std::vector<RulesRow> rows = parse(run.out);
    std::string got, want;
    for (const RulesRow& r : rows) got += RowText(r) + "\n";
    for (const RulesRow& r : c.rows) want += RowText(r) + "\n";
    EXPECT_EQ(got, want) << c.label << "\n" << run.out;
    EXPECT_TRUE(FalseEquals(left(), right(), rows).empty()) << c.label;
  }
  // A rule's value that is none is a usage error, said as such.
  for (const char* bad : {"--tolerance x", "--tolerance 90000", "--ignore-hour-shifts 0",
                          "--ignore-hour-shifts 1,", "--ignore-hour-shifts"}) {
    const ReportRun run = Report(std::string(bad) + " " + both);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find(std::string(bad).substr(0, std::string(bad).find(' '))),
              std::string::npos)
        << run.err;
  }
}
