// "All Files >>" over two folders of 2,000 files, 200 of them newer on the
// left (four of 8 MiB, the rest small), four ways: vantoro-compare
// --all-files-right as a whole process (its journal, its backups, every
// guarantee) against rsync -a --update --fsync --backup --backup-dir on
// fresh copies of the same folders, the pass in process, and a plain loop
// that does the same work directly (each old destination copied into a
// backup folder, then the fail-safe copy: temporary file, copy_file_range,
// fsync, rename). Then one ">>" of a large file over an older one of the
// same size, with its backup: vantoro-compare against cp of the old file to
// a backup folder, cp of the new one over it and sync of both. Each round
// starts from the same folders with the disk flushed; the two compared take
// turns at going first; the medians of the rounds are printed.
//
//   vantoro-bulk-bench [ROUNDS [REPORT [BIG_MIB]]]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "actions/bulk_passes.h"
#include "actions/file_services.h"
#include "compare/view_rows.h"
#include "platform/os/os_calls.h"
#include "runtime/core/startup.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr int kNewer = 200;  // every tenth file
constexpr int kLarge = 4;    // of the newer ones, 8 MiB each
constexpr std::size_t kLargeSize = std::size_t{8} << 20;
constexpr std::size_t kSmallSize = 4096;
constexpr std::int64_t kOld = 1489573353;

const std::string kRoot = (fs::temp_directory_path() / "vantoro-bench" / "bulk").string();

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vantoro-bulk-bench: %s\n", what.c_str());
  std::exit(1);
}

void Write(const std::string& path, std::size_t size, char fill, std::int64_t stamp) {
  const std::string bytes(size, fill);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Fail("cannot write " + path);
  }
  close(fd);
  struct timespec times[2] = {{static_cast<time_t>(stamp), 0}, {static_cast<time_t>(stamp), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "file-%05d.dat", i);
  return name;
}

bool Newer(int i) { return i % (kFiles / kNewer) == 0; }

// The left folder and the pristine right folder each round starts from.
void MakeFolders() {
  if (fs::exists(kRoot + "/done")) return;
  fs::remove_all(kRoot);
  fs::create_directories(kRoot + "/left");
  fs::create_directories(kRoot + "/pristine");
  int large = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Name(i);
    if (Newer(i)) {
      const std::size_t size = large++ < kLarge ? kLargeSize : kSmallSize;
      Write(kRoot + "/left/" + name, size, 'n', kOld + 3600);
      Write(kRoot + "/pristine/" + name, size, 'o', kOld);
    } else {
      Write(kRoot + "/left/" + name, kSmallSize, 'e', kOld);
      Write(kRoot + "/pristine/" + name, kSmallSize, 'e', kOld);
    }
  }
  Write(kRoot + "/done", 0, 0, kOld);
}

// A fresh right folder and no backups; then everything on disk, so that
// no round pays for the writes of the one before.
void Reset() {
  fs::remove_all(kRoot + "/right");
  fs::remove_all(kRoot + "/Backups");
  fs::remove_all(kRoot + "/rsync-backup");
  const std::string command = "cp -a '" + kRoot + "/pristine' '" + kRoot + "/right'";
  if (std::system(command.c_str()) != 0) Fail("cannot copy the right folder");
  sync();
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void StartRuntime() {
  ConfigureRuntimeMemory(512, kKeepCurrent);
  if (RuntimeStartup(nullptr, u"vantoro-bulk-bench", &InitVariableStore) != kOk) {
    Fail("the runtime could not start");
  }
  (void)CreateTypedLists();
  (void)SetVariable(kGroupSettings, kItemLanguage, Lit("EN"));
  // The backups go below the bench folder.
  (void)SetVariable(kGroupSettings, kItemStartFolder, MakeDesc(kRoot.data(), kRoot.size()));
}

// The window's command: the rows as the view holds them (not timed), then
// the count pass and the copy pass.
double BulkPass() {
  const std::string left = kRoot + "/left", right = kRoot + "/right";
  RowSet set;
  const RowPass filled =
      FillRowSet(MakeDesc(left.data(), left.size()), MakeDesc(right.data(), right.size()), &set);
  if (filled.status != kOk) Fail("the rows could not be built");
  const PassRows rows{MakeDesc(left.data(), left.size()), MakeDesc(right.data(), right.size()),
                      &set};
  const auto start = std::chrono::steady_clock::now();
  PassOutcome outcome{};
  const std::uint32_t count = BulkCopy(kAllFilesRightCount, rows, nullptr, &outcome);
  outcome = PassOutcome{};
  (void)BulkCopy(kAllFilesRightCopy, rows, nullptr, &outcome);
  const double seconds = Seconds(start);
  if (count != kNewer || outcome.copied != kNewer || outcome.failed != 0) {
    Fail("the pass copied " + std::to_string(outcome.copied) + " of " + std::to_string(count) +
         ": " + PassFailureList(outcome));
  }
  return seconds;
}

// The fail-safe copy without any check: a temporary file beside the
// destination, the bytes, the times, fsync, rename.
void PlainCopy(const std::string& source, const std::string& folder, const std::string& name) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) Fail("cannot open " + source);
  const std::string temp = folder + "/." + name + ".tmp";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) Fail("cannot create " + temp);
  for (off_t left = st.st_size; left > 0;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
    if (n <= 0) Fail("cannot copy " + source);
    left -= n;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0 || fsync(out) != 0) {
    Fail("cannot finish " + temp);
  }
  close(out);
  close(in);
  if (rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) Fail("cannot rename " + temp);
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) Fail("cannot flush " + folder);
  close(fd);
}

// The same work done directly: for each newer file, its old copy into the
// backup folder, then the new one over it; each folder flushed once at the end.
double PlainLoop() {
  const auto start = std::chrono::steady_clock::now();
  const std::string backups = kRoot + "/Backups/plain";
  fs::create_directories(backups);
  const std::string left = kRoot + "/left", right = kRoot + "/right";
  for (int i = 0; i < kFiles; i += kFiles / kNewer) {
    const std::string name = Name(i);
    PlainCopy(right + "/" + name, backups, name);
    PlainCopy(left + "/" + name, right, name);
  }
  SyncFolder(backups);
  SyncFolder(right);
  return Seconds(start);
}

double Rsync() {
  const std::string command = "rsync -a --update --fsync --backup --backup-dir='" + kRoot +
                              "/rsync-backup' '" + kRoot + "/left/' '" + kRoot + "/right/'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) Fail("rsync failed");
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// vantoro-compare's pass as a whole process, its start folder (journal and
// backups) below the bench folder.
double Report(const std::string& report, const std::string& left, const std::string& right) {
  const std::string command = "'" + report + "' --start-folder '" + kRoot +
                              "/start' --all-files-right '" + left + "' '" + right + "' >/dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) Fail("vantoro-compare's pass failed");
  return seconds;
}

// The large file: left newer, right older, the same size.
void MakeBig(std::uint64_t mib) {
  const std::string folder = kRoot + "/big-" + std::to_string(mib);
  if (fs::exists(folder + "/done")) return;
  fs::remove_all(folder);
  fs::create_directories(folder + "/left");
  fs::create_directories(folder + "/right");
  const std::string block(std::size_t{1} << 20, 'n');
  for (const char* side : {"/left/big", "/right/big"}) {
    const int fd = open((folder + side).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::uint64_t i = 0; i < mib; ++i) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        Fail("cannot write the large file");
      }
    }
    close(fd);
  }
  Write(folder + "/done", 0, 0, kOld);
}

void ResetBig(std::uint64_t mib) {
  const std::string folder = kRoot + "/big-" + std::to_string(mib);
  const struct timespec old[2] = {{kOld, 0}, {kOld, 0}},
                        newer[2] = {{kOld + 3600, 0}, {kOld + 3600, 0}};
  utimensat(AT_FDCWD, (folder + "/right/big").c_str(), old, 0);
  utimensat(AT_FDCWD, (folder + "/left/big").c_str(), newer, 0);
  fs::remove_all(kRoot + "/start/Backups");
  fs::remove_all(kRoot + "/cp-backup");
  sync();
}

double CopyWithCp(std::uint64_t mib) {
  const std::string folder = kRoot + "/big-" + std::to_string(mib);
  const std::string backups = kRoot + "/cp-backup";
  const std::string command = "mkdir -p '" + backups + "' && cp -p '" + folder + "/right/big' '" +
                              backups + "/big' && cp -p '" + folder + "/left/big' '" + folder +
                              "/right/big' && sync '" + backups + "/big' '" + folder +
                              "/right/big'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) Fail("cp failed");
  return Seconds(start);
}

// A slow device: every call that writes or flushes waits first, as on a
// USB stick where each request costs a round trip.
std::atomic<int> g_delay_us{0};
OsCalls g_fast;

void Wait() { std::this_thread::sleep_for(std::chrono::microseconds(g_delay_us.load())); }

OsCalls SlowCalls() {
  OsCalls c = g_fast;
  c.write = [](int fd, const void* b, size_t n) -> ssize_t {
    Wait();
    return g_fast.write(fd, b, n);
  };
  c.copy_file_range = [](int in, off_t* a, int out, off_t* b, size_t n, unsigned f) -> ssize_t {
    Wait();
    return g_fast.copy_file_range(in, a, out, b, n, f);
  };
  c.fsync = [](int fd) {
    Wait();
    return g_fast.fsync(fd);
  };
  c.syncfs = [](int fd) {
    Wait();
    return g_fast.syncfs(fd);
  };
  c.rename = [](const char* a, const char* b) {
    Wait();
    return g_fast.rename(a, b);
  };
  c.linkat = [](int fa, const char* a, int fb, const char* b, int f) {
    Wait();
    return g_fast.linkat(fa, a, fb, b, f);
  };
  c.unlink = [](const char* a) {
    Wait();
    return g_fast.unlink(a);
  };
  return c;
}

// The pass in process on the slow device, its copies written lanes at once.
double SlowPass(int delay_us, int lanes) {
  Reset();
  g_fast = Os();
  g_delay_us = delay_us;
  const int previous = SetCopyLanes(lanes);
  const OsCalls fast = SetOsCalls(SlowCalls());
  const double seconds = BulkPass();
  SetOsCalls(fast);
  SetCopyLanes(previous);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const std::string report = argc > 2 ? argv[2] : "";
  const std::uint64_t big_mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1024;
  if (rounds < 1) Fail("usage: vantoro-bulk-bench [ROUNDS [REPORT [BIG_MIB]]]");
  MakeFolders();
  StartRuntime();
  fs::create_directories(kRoot + "/start");
  std::vector<double> pass, plain, rsync, whole;
  const bool have_rsync = std::system("rsync --version >/dev/null 2>&1") == 0;
  for (int round = 0; round < rounds; ++round) {
    // vantoro-compare and rsync take turns at going first.
    for (int turn = 0; turn < 2; ++turn) {
      const bool report_now = (turn == 0) == (round % 2 == 0);
      if (report_now && !report.empty()) {
        Reset();
        fs::remove_all(kRoot + "/start/Backups");
        whole.push_back(Report(report, kRoot + "/left", kRoot + "/right"));
      } else if (!report_now && have_rsync) {
        Reset();
        rsync.push_back(Rsync());
      }
    }
    Reset();
    pass.push_back(BulkPass());
    Reset();
    plain.push_back(PlainLoop());
  }
  std::printf("All Files >> over %d files, %d newer on the left (%d of 8 MiB), %d rounds:\n",
              kFiles, kNewer, kLarge, rounds);
  const double p = Median(plain), b = Median(pass);
  std::printf("  plain loop        %8.3f s\n  pass in process   %8.3f s   ratio to the loop %.2f\n",
              p, b, b / p);
  if (have_rsync) {
    const double r = Median(rsync);
    std::printf("  rsync             %8.3f s\n", r);
    if (!whole.empty()) {
      const double w = Median(whole);
      std::printf("  vantoro-compare   %8.3f s   ratio to rsync %.2f\n", w, w / r);
    }
  }
  if (!report.empty()) {
    MakeBig(big_mib);
    std::vector<double> ours, cp;
    for (int round = 0; round < std::max(3, rounds / 3); ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        ResetBig(big_mib);
        if ((turn == 0) == (round % 2 == 0)) {
          const std::string folder = kRoot + "/big-" + std::to_string(big_mib);
          ours.push_back(Report(report, folder + "/left", folder + "/right"));
        } else {
          cp.push_back(CopyWithCp(big_mib));
        }
      }
    }
    const double o = Median(ours), c = Median(cp);
    std::printf("one >> of a %llu MiB file over an older one, with its backup, %zu rounds:\n",
                static_cast<unsigned long long>(big_mib), ours.size());
    std::printf("  cp, cp, sync      %8.3f s\n  vantoro-compare   %8.3f s   ratio %.2f\n", c, o,
                o / c);
  }
  // A slow, latency-bound device: 2 ms a write or flush call. One lane
  // against two.
  std::vector<double> one, two;
  for (int round = 0; round < std::max(3, rounds / 3); ++round) {
    one.push_back(SlowPass(2000, 1));
    two.push_back(SlowPass(2000, 2));
  }
  std::printf("the pass in process on a slow device (2 ms a write or flush call), %zu rounds:\n",
              one.size());
  std::printf("  one copy at a time  %8.3f s\n  two at a time       %8.3f s   ratio %.2f\n",
              Median(one), Median(two), Median(two) / Median(one));
  fs::remove_all(kRoot + "/right");
  fs::remove_all(kRoot + "/Backups");
  fs::remove_all(kRoot + "/rsync-backup");
  fs::remove_all(kRoot + "/start/Backups");
  (void)RuntimeShutdown();
  return 0;
}
