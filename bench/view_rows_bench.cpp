// The row pass over two synthetic folders against a plain pass that only
// reads both folders and stats every entry. Prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "compare/view_rows.h"
#include "runtime/core/startup.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"

namespace {

// Built folders are kept here between runs: Folders skips any size whose done marker is already
// there.
const std::string kRoot = (std::filesystem::temp_directory_path() / "vantoro-bench").string();

// Every file gets the same 8 bytes, so the sides differ only in which names exist and in their
// times; both the access and the modification time are set to stamp.
void Touch(const std::string& path, std::int64_t stamp) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    (void)!write(fd, "content\n", 8);
    close(fd);
  }
  struct timespec times[2] = {{static_cast<time_t>(stamp), 0}, {static_cast<time_t>(stamp), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Two folders of n names each side: equal, newer on either side, one-sided
// and differing with an adapted copy, in a fixed mix.
std::string Folders(int n) {
  const std::string base = kRoot + "/" + std::to_string(n);
  // The done marker is written last, so a build that was cut short has no marker and is removed
  // and made again.
  if (std::filesystem::exists(base + "/done")) return base;
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base + "/left/Adap");
  std::filesystem::create_directories(base + "/right/Adap");
  const std::int64_t t = 1489573353;
  for (int i = 0; i < n; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "document-%05d.txt", i);
    const std::string l = base + "/left/" + name, r = base + "/right/" + name;
    // Each block of ten names gets one of each case. For n = 250 that is 25 per case: left/ holds
    // 250 document files and Adap with 25 copies; right/ holds 225 document files, 25 other- files
    // and an empty Adap.
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        Touch(l, t);
        // The two stamps differ by only one second.
        Touch(r, t + 1);
        break;  // equal
      case 4:
      case 5:
        Touch(l, t + 3600);
        Touch(r, t);
        break;  // newer left
      case 6:
        Touch(l, t);
        Touch(r, t + 7200);
        break;  // newer right
      case 7:
        Touch(l, t);
        break;   // left only
      // Every name in this case is on both sides; only the other- file exists on just the right.
      case 8: {  // right only
        char other[64];
        std::snprintf(other, sizeof other, "other-%05d.txt", i);
        Touch(base + "/right/" + other, t);
        Touch(r, t);
        Touch(l, t);
        break;
      }
      default:
        Touch(l, t);
        Touch(r, t + 60);
        Touch(base + "/left/Adap/" + name, t);
        break;
    }
  }
  Touch(base + "/done", t);
  return base;
}

void StartRuntime() {
  // BM_RowPass is entered once per argument, and may be entered more than once for each, but the
  // runtime must start only once per process.
  static bool started = false;
  if (started) return;
  started = true;
  ConfigureRuntimeMemory(512, kKeepCurrent);
  if (RuntimeStartup(nullptr, u"vantoro-bench", &InitVariableStore) != kOk) std::abort();
  (void)CreateTypedLists();
  (void)SetVariable(kGroupSettings, kItemLanguage, Lit("EN"));
}

// What the report does with each row but writing it: both lines rendered.
struct Rendered {
  int rows = 0;
  LineCache cache;
  std::string line;
};

// FillRows calls this for each row with the Rendered passed as context. Both sides are rendered
// into one line, and DoNotOptimize keeps that work from being dropped.
void CountRow(const Row& row, std::string_view name, std::string_view /*right_name*/, void* context) {
  auto* r = static_cast<Rendered*>(context);
  ++r->rows;
  r->line.clear();
  (void)AppendRowLine(row, name, kSideLeft, &r->cache, &r->line);
  (void)AppendRowLine(row, name, kSideRight, &r->cache, &r->line);
  benchmark::DoNotOptimize(r->line.data());
}

void BM_RowPass(benchmark::State& state) {
  StartRuntime();
  const std::string base = Folders(static_cast<int>(state.range(0)));
  const std::string left = base + "/left", right = base + "/right";
  Rendered rendered;
  for (auto _ : state) {
    // Reset on each iteration, so the counter reports the rows of a single pass rather than a
    // running total.
    rendered.rows = 0;
    const RowPass pass = FillRows(MakeDesc(left.data(), left.size()),
                                  MakeDesc(right.data(), right.size()), &CountRow, &rendered);
    benchmark::DoNotOptimize(pass);
  }
  state.counters["rows"] = rendered.rows;
}

// What any comparison must do at least: read both folders, stat every entry.
void BM_PlainPass(benchmark::State& state) {
  const std::string base = Folders(static_cast<int>(state.range(0)));
  long entries = 0;
  for (auto _ : state) {
    entries = 0;
    // readdir also returns ".", ".." and Adap. For n = 250 each side gives 253 entries, 506 in
    // all, and fstatat with flag 0 follows links.
    for (const char* side : {"/left", "/right"}) {
      DIR* dir = opendir((base + side).c_str());
      while (struct dirent* d = readdir(dir)) {
        struct stat st;
        if (fstatat(dirfd(dir), d->d_name, &st, 0) == 0) ++entries;
      }
      closedir(dir);
    }
    benchmark::DoNotOptimize(entries);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

// Both benchmarks use the same four sizes, so their names such as BM_PlainPass/250 pair up in
// PrintRatios.
BENCHMARK(BM_PlainPass)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowPass)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Keeps each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // A later run under the same name replaces the earlier time; the value is the time per
    // iteration in milliseconds.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%8s %12s %12s %8s %14s\n", "files", "plain ms", "rows ms", "ratio",
                "rows growth");
    double previous = 0;
    // Growth is this size's row time over the last printed size's row time. Each size doubles the
    // one before, so about 2.00x means the time grows in step with the file count.
    for (int n : {250, 500, 1000, 2000}) {
      const auto plain = times_.find("BM_PlainPass/" + std::to_string(n));
      const auto rows = times_.find("BM_RowPass/" + std::to_string(n));
      if (plain == times_.end() || rows == times_.end()) continue;
      std::printf("%8d %12.3f %12.3f %8.2f", n, plain->second, rows->second,
                  rows->second / plain->second);
      if (previous > 0) std::printf(" %13.2fx", rows->second / previous);
      std::printf("\n");
      previous = rows->second;
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The reporter has to see every run before PrintRatios can print the table.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
