// The window's time from choosing a pair of folders to the first rows
// painted, against vantoro-compare as a whole process on the same pair: the
// two in turns, RUNS times each, medians of the wall times and their ratio.
// Runs on the offscreen platform (QT_QPA_PLATFORM=offscreen).
//
//   vantoro-window-bench RUNS REPORT LEFT RIGHT
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/vantoro_dlg.h"
#include "runtime/core/startup.h"
#include "runtime/core/variable_store.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One run of the report on the pair, its output to /dev/null: wall ms.
double RunReport(const char* program, char* left, char* right) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), left, right, nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
    std::perror(program);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return Since(start);
}

// The window shows the pair and paints its first rows: wall ms. The window
// is emptied first (a pair of no folders), as choosing another pair would.
double FillWindow(CVantoroDlg* dialog, const std::string& left, const std::string& right) {
  dialog->FillViews(Lit(""), Lit(""));
  while (dialog->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  const auto start = Clock::now();
  dialog->FillViews(MakeDesc(left.data(), left.size()), MakeDesc(right.data(), right.size()));
  // Listed on the worker: the rows are there once its work has ended.
  while (dialog->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  dialog->LeftList()->repaint();
  dialog->RightList()->repaint();
  return Since(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: vantoro-window-bench RUNS REPORT LEFT RIGHT\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  if (StartVantoroRuntime(u"vantoro-window-bench") != kOk) return 2;
  char start_folder[] = "/tmp/vantoro-window-bench-XXXXXX";
  if (mkdtemp(start_folder) == nullptr) return 2;
  (void)SetVariable(kGroupSettings, kItemStartFolder, DescFromCString(start_folder));
  CVantoroDlg dialog;
  dialog.Create();
  dialog.show();
  QApplication::processEvents();
  const int runs = std::atoi(argv[1]);
  const std::string left = argv[3], right = argv[4];
  std::vector<double> window, report;
  for (int i = 0; i < 3; ++i) {  // warm the caches
    FillWindow(&dialog, left, right);
    RunReport(argv[2], argv[3], argv[4]);
  }
  for (int i = 0; i < runs; ++i) {
    window.push_back(FillWindow(&dialog, left, right));
    report.push_back(RunReport(argv[2], argv[3], argv[4]));
  }
  const double w = Median(window), r = Median(report);
  std::printf("%-8s %12s %12s %8s\n", "median", "report ms", "window ms", "ratio");
  std::printf("%-8s %12.2f %12.2f %8.2f\n", "wall", r, w, w / r);
  dialog.hide();
  (void)RuntimeShutdown();
  rmdir(start_folder);
  return 0;
}
