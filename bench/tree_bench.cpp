// Several whole processes timed in turns on the same input: each round runs
// every command once, the round's first command rotating (so that a busy
// moment of the machine, or the cache one run leaves to the next, falls on
// each alike). Printed: each command's medians of wall time, of CPU time
// (user and system, from wait4) and its peak memory, then the last
// command's ratio to each other one: the ratio of the medians and the
// median of the rounds' own ratios. Standard output of the commands goes to
// /dev/null.
//
//   vantoro-tree-bench RUNS -- NAME PROGRAM ARGS... [-- NAME PROGRAM ARGS...]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::vector<char*> argv;  // null-terminated
  std::vector<double> wall_ms, cpu_ms;
  long max_rss_kib = 0;
};

// One run of the command, standard output to /dev/null.
void RunOnce(Command* c, bool record) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, c->argv[0], &actions, nullptr, c->argv.data(), environ) != 0) {
    std::perror(c->argv[0]);
    std::exit(2);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s: ended with status %d\n", c->name.c_str(), status);
    std::exit(2);
  }
  if (!record) return;
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  c->wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  c->cpu_ms.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
  c->max_rss_kib = std::max(c->max_rss_kib, usage.ru_maxrss);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      if (i + 2 >= argc) break;
      commands.push_back(Command{argv[i + 1], {}, {}, {}, 0});
      ++i;
      continue;
    }
    if (!commands.empty()) commands.back().argv.push_back(argv[i]);
  }
  if (argc < 4 || commands.size() < 2) {
    std::fputs("usage: vantoro-tree-bench RUNS -- NAME PROGRAM ARGS... -- NAME PROGRAM ARGS...\n",
               stderr);
    return 2;
  }
  for (Command& c : commands) {
    if (c.argv.empty()) {
      std::fprintf(stderr, "%s: no program\n", c.name.c_str());
      return 2;
    }
    c.argv.push_back(nullptr);
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::size_t k = commands.size();
  for (int round = 0; round < std::min(runs, 3); ++round) {  // warm the caches
    for (Command& c : commands) RunOnce(&c, false);
  }
  for (int round = 0; round < runs; ++round) {
    for (std::size_t j = 0; j < k; ++j) RunOnce(&commands[(round + j) % k], true);
  }
  std::printf("%-24s %10s %10s %12s\n", "median", "wall ms", "cpu ms", "peak KiB");
  for (const Command& c : commands) {
    std::printf("%-24s %10.2f %10.2f %12ld\n", c.name.c_str(), Median(c.wall_ms), Median(c.cpu_ms),
                c.max_rss_kib);
  }
  const Command& last = commands.back();
  for (std::size_t j = 0; j + 1 < k; ++j) {
    const Command& other = commands[j];
    std::vector<double> paired;
    for (int round = 0; round < runs; ++round) {
      paired.push_back(last.wall_ms[round] / other.wall_ms[round]);
    }
    std::printf("%s / %s: wall %.2f (paired %.2f), cpu %.2f\n", last.name.c_str(),
                other.name.c_str(), Median(last.wall_ms) / Median(other.wall_ms), Median(paired),
                Median(last.cpu_ms) / Median(other.cpu_ms));
  }
  std::printf("report peak memory: %ld KiB\n", last.max_rss_kib);
  return 0;
}
