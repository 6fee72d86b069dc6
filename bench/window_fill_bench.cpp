// The window's time from choosing a pair of folders to the first rows
// painted, against vantoro-compare as a whole process on the same pair: the
// two in turns, RUNS times each, medians of the wall times and their ratio.
// With --tree, the whole tree shown (View > Whole Tree): from choosing the
// pair to the tree's first rows painted, and to the whole tree painted (the
// first rows' time while the tree was taken only once listed whole), each
// run giving both; medians, the median of the runs' own ratios, and the
// longest the window's thread went without answering a timer.
// Runs on the offscreen platform (QT_QPA_PLATFORM=offscreen).
//
//   vantoro-window-bench RUNS REPORT LEFT RIGHT
//   vantoro-window-bench --tree RUNS LEFT RIGHT
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

void WaitWhileBusy(CVantoroDlg* dialog) {
  while (dialog->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One run of the whole tree: the window emptied first (a pair of no
// folders), then the pair chosen; wall ms to its first tree rows painted
// and to the whole tree painted, and the longest gap between two ticks of
// a 5 ms timer of the window's thread meanwhile.
struct TreeRun {
  double first_ms, whole_ms, longest_gap_ms;
  double gap_end_ms;  // when the longest gap ended, from the choice
};

TreeRun FillTree(CVantoroDlg* dialog, const std::string& left, const std::string& right) {
  dialog->FillViews(Lit(""), Lit(""));
  WaitWhileBusy(dialog);
  QApplication::processEvents();
  QElapsedTimer since_tick;
  double longest = 0, gap_end = 0;
  QTimer ticks;
  ticks.setInterval(5);
  const auto start = Clock::now();
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const double gap = static_cast<double>(since_tick.nsecsElapsed()) / 1e6;
    if (gap > longest) {
      longest = gap;
      gap_end = Since(start);
    }
    since_tick.restart();
  });
  since_tick.start();
  ticks.start();
  dialog->FillViews(MakeDesc(left.data(), left.size()), MakeDesc(right.data(), right.size()));
  // The views show the tree's model: its first rows are there once it has any.
  while (dialog->LeftList()->model()->rowCount() == 0 && dialog->Busy()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  dialog->LeftList()->repaint();
  dialog->RightList()->repaint();
  const double first = Since(start);
  WaitWhileBusy(dialog);
  dialog->LeftList()->repaint();
  dialog->RightList()->repaint();
  const double whole = Since(start);
  QApplication::processEvents();  // the last tick after the work's end
  ticks.stop();
  return TreeRun{first, whole, longest, gap_end};
}

// The window over a start folder of its own, shown; then body; then gone.
int WithWindow(int argc, char** argv, const std::function<void(CVantoroDlg*)>& body) {
  QApplication app(argc, argv);
  if (StartVantoroRuntime(u"vantoro-window-bench") != kOk) return 2;
  char start_folder[] = "/tmp/vantoro-window-bench-XXXXXX";
  if (mkdtemp(start_folder) == nullptr) return 2;
  (void)SetVariable(kGroupSettings, kItemStartFolder, DescFromCString(start_folder));
  {
    CVantoroDlg dialog;
    dialog.Create();
    dialog.show();
    QApplication::processEvents();
    body(&dialog);
    dialog.hide();
  }
  (void)RuntimeShutdown();
  const std::string view_ini = std::string(start_folder) + "/view.ini";
  unlink(view_ini.c_str());
  rmdir(start_folder);
  return 0;
}

int TreeBench(int argc, char** argv) {
  const int runs = std::atoi(argv[2]);
  const std::string left = argv[3], right = argv[4];
  return WithWindow(argc, argv, [&](CVantoroDlg* dialog) {
    WaitWhileBusy(dialog);  // the opening's own listing, if any
    // On (the choice may be remembered on already).
    if (dynamic_cast<TreeModel*>(dialog->LeftList()->model()) == nullptr) {
      (void)dialog->Dispatch(kIdWholeTree, Notify::kCommand);
      WaitWhileBusy(dialog);
    }
    if (dynamic_cast<TreeModel*>(dialog->LeftList()->model()) == nullptr) {
      std::fputs("the window does not show the whole tree\n", stderr);
      std::exit(2);
    }
    FillTree(dialog, left, right);  // warms the caches
    std::vector<double> first, whole, ratio, gap;
    for (int i = 0; i < runs; ++i) {
      const TreeRun run = FillTree(dialog, left, right);
      first.push_back(run.first_ms);
      whole.push_back(run.whole_ms);
      ratio.push_back(run.first_ms / run.whole_ms);
      gap.push_back(run.longest_gap_ms);
      std::printf(
          "run %d: first rows %.1f ms, whole tree %.1f ms, longest gap %.1f ms (ended at %.1f "
          "ms)\n",
          i + 1, run.first_ms, run.whole_ms, run.longest_gap_ms, run.gap_end_ms);
    }
    std::printf("%-8s %14s %14s %8s %16s\n", "median", "first rows ms", "whole tree ms", "ratio",
                "longest gap ms");
    std::printf("%-8s %14.1f %14.1f %8.3f %16.1f (largest %.1f)\n", "wall", Median(first),
                Median(whole), Median(ratio), Median(gap),
                *std::max_element(gap.begin(), gap.end()));
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--tree") return TreeBench(argc, argv);
  if (argc != 5) {
    std::fputs(
        "usage: vantoro-window-bench RUNS REPORT LEFT RIGHT\n"
        "       vantoro-window-bench --tree RUNS LEFT RIGHT\n",
        stderr);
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
