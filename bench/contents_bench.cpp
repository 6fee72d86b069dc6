// Whole processes timed in paired rounds, each run after steps of its own
// that are not timed (dropping the files' page cache, forgetting the
// content checks): each round runs every command once, the round's first
// command rotating. A command is one or more programs run one after
// another and timed together. Printed: each command's medians of wall time
// and CPU time (user and system, from wait4), then each command's ratio to
// each one before it: the ratio of the medians and the median of the
// rounds' own ratios. Standard output of every program goes to /dev/null; a program
// ending with a status above 1 stops the benchmark.
//
//   vantoro-contents-bench RUNS WARM COMMAND...
//   COMMAND: -- NAME [--before PROGRAM ARGS...]... --run PROGRAM ARGS... [--run PROGRAM ARGS...]...
//
// WARM rounds run first, untimed (their before steps too).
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

struct Program {
  std::vector<char*> argv;  // null-terminated once read
};

struct Command {
  std::string name;
  std::vector<Program> before, run;
  std::vector<double> wall_ms, cpu_ms;
};

// Runs one program to its end; false when it could not start or ended
// above status 1. Its CPU time is added to *cpu_ms.
bool RunProgram(Program& p, double* cpu_ms) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, p.argv[0], &actions, nullptr, p.argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) {
    std::fprintf(stderr, "%s: %s\n", p.argv[0], std::strerror(e));
    return false;
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  *cpu_ms += ms(usage.ru_utime) + ms(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s: ended with status %d\n", p.argv[0], status);
    return false;
  }
  return true;
}

void RunOnce(Command* c, bool record) {
  double ignored = 0;
  for (Program& p : c->before) {
    if (!RunProgram(p, &ignored)) std::exit(2);
  }
  double cpu = 0;
  const auto start = std::chrono::steady_clock::now();
  for (Program& p : c->run) {
    if (!RunProgram(p, &cpu)) std::exit(2);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!record) return;
  c->wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  c->cpu_ms.push_back(cpu);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Command> commands;
  std::vector<Program>* into = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      if (i + 1 >= argc) break;
      commands.push_back(Command{argv[++i], {}, {}, {}, {}});
      into = nullptr;
    } else if (!commands.empty() && std::strcmp(argv[i], "--before") == 0) {
      commands.back().before.emplace_back();
      into = &commands.back().before;
    } else if (!commands.empty() && std::strcmp(argv[i], "--run") == 0) {
      commands.back().run.emplace_back();
      into = &commands.back().run;
    } else if (into != nullptr) {
      into->back().argv.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "vantoro-contents-bench: %s: --before or --run first\n", argv[i]);
      return 2;
    }
  }
  bool usable = argc >= 4 && commands.size() >= 2;
  for (Command& c : commands) {
    usable = usable && !c.run.empty();
    for (auto* list : {&c.before, &c.run}) {
      for (Program& p : *list) {
        usable = usable && !p.argv.empty();
        p.argv.push_back(nullptr);
      }
    }
  }
  if (!usable) {
    std::fputs(
        "usage: vantoro-contents-bench RUNS WARM -- NAME [--before PROGRAM ARGS...]... --run "
        "PROGRAM ARGS... [--run ...] -- NAME ...\n",
        stderr);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const int warm = std::max(0, std::atoi(argv[2]));
  const std::size_t k = commands.size();
  for (int round = 0; round < warm; ++round) {
    for (Command& c : commands) RunOnce(&c, false);
  }
  for (int round = 0; round < runs; ++round) {
    for (std::size_t j = 0; j < k; ++j) RunOnce(&commands[(round + j) % k], true);
  }
  std::printf("%-28s %10s %10s\n", "median", "wall ms", "cpu ms");
  for (const Command& c : commands) {
    std::printf("%-28s %10.2f %10.2f\n", c.name.c_str(), Median(c.wall_ms), Median(c.cpu_ms));
  }
  for (std::size_t i = 1; i < k; ++i) {
    const Command& later = commands[i];
    for (std::size_t j = 0; j < i; ++j) {
      const Command& other = commands[j];
      std::vector<double> paired;
      for (int round = 0; round < runs; ++round) {
        paired.push_back(later.wall_ms[round] / other.wall_ms[round]);
      }
      std::printf("%s / %s: wall %.3f (paired %.3f), cpu %.3f\n", later.name.c_str(),
                  other.name.c_str(), Median(later.wall_ms) / Median(other.wall_ms), Median(paired),
                  Median(later.cpu_ms) / Median(other.cpu_ms));
    }
  }
  return 0;
}
