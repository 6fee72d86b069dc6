// The window's file actions against the same actions of vantoro-compare, on
// the same folders, in turns, RUNS times each; the medians of the wall
// times and their ratio:
//  1. "All Files >>" over 2,000 files, 200 of them newer on the left (four
//     of 8 MiB, the rest 4 KiB): the window from choosing the pair through
//     its count, its question (answered Yes) and its pass on the worker to
//     the rows shown, against `vantoro-compare --all-files-right`;
//  2. one ">>" of a 1 GiB file over its older copy (so with its backup):
//     the window from choosing the pair to the copy done, against
//     `vantoro-compare --all-files-right` on that pair.
// Before each run the right files are made older again and the backups
// removed, and the disk is flushed, so no run pays for the one before.
// Runs on the offscreen platform (QT_QPA_PLATFORM=offscreen).
//
//   vantoro-window-pass-bench RUNS REPORT [BIG_MIB]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/vantoro_dlg.h"
#include "platform/ui/scripted_prompts.h"
#include "runtime/core/startup.h"
#include "runtime/core/variable_store.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;
constexpr int kNewer = 200;  // every tenth file
constexpr int kLarge = 4;    // of the newer ones, 8 MiB each
constexpr std::int64_t kOld = 1489573353;

const std::string kRoot = (fs::temp_directory_path() / "vantoro-bench" / "window-pass").string();

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vantoro-window-pass-bench: %s\n", what.c_str());
  std::exit(1);
}

void SetStamp(const std::string& path, std::int64_t stamp) {
  const struct timespec times[2] = {{static_cast<time_t>(stamp), 0},
                                    {static_cast<time_t>(stamp), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("cannot stamp " + path);
}

void Write(const std::string& path, std::uint64_t size, char fill, std::int64_t stamp) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot write " + path);
  const std::string block(std::size_t{1} << 20, fill);
  for (std::uint64_t left = size; left != 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) Fail("cannot write " + path);
    left -= n;
  }
  close(fd);
  SetStamp(path, stamp);
}

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "file-%05d.dat", i);
  return name;
}

bool Newer(int i) { return i % (kFiles / kNewer) == 0; }

struct Pair {
  std::string left, right;
  std::vector<std::string> newer;  // the names whose right copy is made older before each run
};

Pair MakePass() {
  Pair pair{kRoot + "/pass/left", kRoot + "/pass/right", {}};
  const bool made = fs::exists(kRoot + "/pass/done");
  if (!made) {
    fs::remove_all(kRoot + "/pass");
    fs::create_directories(pair.left);
    fs::create_directories(pair.right);
  }
  int large = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Name(i);
    const std::uint64_t size = Newer(i) && large++ < kLarge ? std::uint64_t{8} << 20 : 4096;
    if (Newer(i)) pair.newer.push_back(name);
    if (made) continue;
    Write(pair.left + "/" + name, size, Newer(i) ? 'n' : 'e', kOld + (Newer(i) ? 3600 : 0));
    Write(pair.right + "/" + name, size, Newer(i) ? 'o' : 'e', kOld);
  }
  if (!made) Write(kRoot + "/pass/done", 0, 0, kOld);
  return pair;
}

Pair MakeBig(std::uint64_t mib) {
  const std::string folder = kRoot + "/big-" + std::to_string(mib);
  Pair pair{folder + "/left", folder + "/right", {"big.dat"}};
  if (fs::exists(folder + "/done")) return pair;
  fs::remove_all(folder);
  fs::create_directories(pair.left);
  fs::create_directories(pair.right);
  Write(pair.left + "/big.dat", mib << 20, 'n', kOld + 3600);
  Write(pair.right + "/big.dat", mib << 20, 'o', kOld);
  Write(folder + "/done", 0, 0, kOld);
  return pair;
}

// The newer files' right copies older again, no backups, everything on disk.
void Reset(const Pair& pair, const std::string& start) {
  for (const std::string& name : pair.newer) SetStamp(pair.right + "/" + name, kOld);
  fs::remove_all(start + "/Backups");
  sync();
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double RunReport(const char* program, const Pair& pair, const std::string& start) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string flag = "--start-folder";
  std::vector<std::string> words = {program,   flag,      start, "--all-files-right",
                                    pair.left, pair.right};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto begin = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) Fail(program);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Since(begin);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) Fail("the report's pass failed");
  return ms;
}

// The window: the pair chosen, then the command given as the user gives it,
// until its work has ended and its result is shown.
double RunWindow(CVantoroDlg* dialog, ScriptedPrompts* prompts, const Pair& pair, bool one_copy) {
  dialog->FillViews(Lit(""), Lit(""));
  while (dialog->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  const auto begin = Clock::now();
  dialog->FillViews(MakeDesc(pair.left.data(), pair.left.size()),
                    MakeDesc(pair.right.data(), pair.right.size()));
  // Listed on the worker: the command is taken once its work has ended.
  while (dialog->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (one_copy) {
    QTreeView* list = dialog->LeftList();
    list->setCurrentIndex(list->model()->index(0, 0));  // the left name
    dialog->Dispatch(kIdCopyRight, Notify::kClicked);
  } else {
    prompts->Answer(PromptButton::kYes);
    dialog->Dispatch(kIdAllFilesRight, Notify::kCommand);
  }
  while (dialog->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double ms = Since(begin);
  // Every file copied: no row is newer on the left any more.
  for (const Row& row : dialog->Rows().rows) {
    if (row.marker == kMarkerLeftNewer) Fail("the window left a newer file uncopied");
  }
  if (!prompts->boxes().empty() && prompts->boxes().back().kind != kBoxYesNo) {
    Fail("the window's pass said: " +
         QString::fromStdU16String(prompts->boxes().back().text).toStdString());
  }
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Compare(const char* title, int runs, const char* report, CVantoroDlg* dialog,
             ScriptedPrompts* prompts, const Pair& pair, bool one_copy, const std::string& start) {
  std::vector<double> window, command_line;
  for (int i = 0; i < runs + 1; ++i) {  // the first pair of runs warms the caches
    // Each goes first in every other pair, so that neither pays for the
    // disk's work after the other.
    double w = 0, c = 0;
    for (int turn = 0; turn < 2; ++turn) {
      Reset(pair, start);
      if ((turn == 0) == (i % 2 == 0)) {
        w = RunWindow(dialog, prompts, pair, one_copy);
      } else {
        c = RunReport(report, pair, start);
      }
    }
    if (i == 0) continue;
    window.push_back(w);
    command_line.push_back(c);
  }
  const double w = Median(window), c = Median(command_line);
  std::printf("%s, %d paired runs:\n", title, runs);
  std::printf("%-8s %16s %12s %8s\n", "median", "command line ms", "window ms", "ratio");
  std::printf("%-8s %16.1f %12.1f %8.3f\n", "wall", c, w, w / c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vantoro-window-pass-bench RUNS REPORT [BIG_MIB]\n", stderr);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::uint64_t big_mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1024;
  QApplication app(argc, argv);
  if (StartVantoroRuntime(u"vantoro-window-pass-bench") != kOk) Fail("the runtime could not start");
  const std::string start = kRoot + "/start";
  fs::create_directories(start);
  // The window's start folder is the folder it starts in (the launcher
  // starts it in the data folder): there go its journal and its backups, as
  // the report's go to its --start-folder.
  if (chdir(start.c_str()) != 0) Fail("cannot enter " + start);
  ScriptedPrompts prompts;
  CVantoroDlg dialog;
  dialog.Create();
  dialog.show();
  QApplication::processEvents();
  const Pair pass = MakePass();
  const Pair big = MakeBig(big_mib);
  Compare("\"All Files >>\", 200 of 2,000 files newer", runs, argv[2], &dialog, &prompts, pass,
          false, start);
  const std::string title =
      "one \">>\" of a " + std::to_string(big_mib) + " MiB file with its backup";
  Compare(title.c_str(), std::max(5, runs / 3), argv[2], &dialog, &prompts, big, true, start);
  dialog.hide();
  fs::remove_all(start + "/Backups");
  (void)RuntimeShutdown();
  return 0;
}
