#include "actions/process_runner.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/checked_calls.h"
#include "platform/os/os_calls.h"
#include "platform/os/work_meter.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/files/streams.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/format.h"
#include "runtime/text/search.h"
#include "runtime/text/strings.h"

namespace {

constexpr char kBlank = ' ';
constexpr StrDesc kTextExtension = Lit("txt");
constexpr std::uint16_t kDetailLimit = 1024;

std::atomic<std::uint32_t> g_capture_limit_ms{kCaptureLimitMs};

// How long one wait for a captured program's output lasts at most, so that
// a cancel of the work is heard within it.
constexpr std::int64_t kCancelCheckMs = 100;

// The programs started without waiting that have not been reaped yet. When
// more than this many still run, a further one is not tracked: it is reaped
// by the system once this process has ended.
constexpr std::uint16_t kMaxStartedPrograms = 256;
struct StartedPrograms {
  pid_t pid[kMaxStartedPrograms];
  std::uint16_t count;
};
static_assert(std::is_trivially_copyable_v<StartedPrograms>);
StartedPrograms g_started{};
// The window's thread and a worker both start programs: one at a time
// reads or changes the list.
std::mutex g_started_lock;

// Reaps the listed programs that have ended; how many still run. The
// caller holds the lock.
std::uint16_t ReapLocked() {
  std::uint16_t i = 0;
  while (i < g_started.count) {
    const pid_t pid = g_started.pid[i];
    pid_t r = -1;
    const OsError error = WaitChild(pid, nullptr, WNOHANG, &r);
    if (r == pid || error.no_child()) {
      g_started.pid[i] = g_started.pid[--g_started.count];
    } else {
      ++i;
    }
  }
  return g_started.count;
}

void Track(pid_t pid) {
  const std::lock_guard<std::mutex> hold(g_started_lock);
  if (ReapLocked() < kMaxStartedPrograms) g_started.pid[g_started.count++] = pid;
}

// Waits for the program to end and reaps it; false when the wait fails.
bool Reap(pid_t pid, int* wait_status) {
  pid_t ended = -1;
  return WaitChild(pid, wait_status, 0, &ended).ok() && ended == pid;
}

// Stops the program (it may have ended already) and reaps it.
void StopAndReap(pid_t pid) {
  (void)Os().kill(pid, SIGKILL);
  int ignored = 0;
  (void)Reap(pid, &ignored);
}

std::int64_t NowMs() {
  struct timespec now {};
  if (Os().clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The program's name as the text gives it (empty when it has no word).
StrDesc ProgramWord(StrDesc command) {
  WordCursor cursor{command};
  StrDesc word = EmptyDesc();
  return NextCommandWord(&cursor, &word) ? word : EmptyDesc();
}

// 0 for a word that can be an argument; its status for an error descriptor,
// kRunBadCommand when it holds a NUL byte (which would end it early).
StatusWord WordStatus(StrDesc word) {
  if (DescStatus(word) != kOk) return DescStatus(word);
  return word.len != 0 && std::memchr(word.ptr, '\0', word.len) != nullptr ? kRunBadCommand : kOk;
}

// Copies the word, NUL-terminated, to *out and points the next argument at it.
void PutArgument(StrDesc word, char** out, std::vector<char*>* argv) {
  argv->push_back(*out);
  if (word.len != 0) std::memcpy(*out, word.ptr, word.len);
  (*out)[word.len] = '\0';
  *out += word.len + 1;
}

// The argument words of the command, then its exact words, as NUL-terminated
// copies in one new string on the area, and the argument vector over them.
// 0; kRunStartFailed when the text has no word; kRunBadCommand when a word
// holds a NUL byte; the area's status.
StatusWord BuildArguments(StrDesc command, ExactWords exact, std::vector<char*>* argv) {
  StatusWord status = WordStatus(command);
  for (std::uint16_t i = 0; status == kOk && i < exact.count; ++i)
    status = WordStatus(exact.words[i]);
  if (status != kOk) return status;
  std::uint32_t bytes = 0;
  std::size_t words = 0;
  WordCursor cursor{command};
  StrDesc word = EmptyDesc();
  while (NextCommandWord(&cursor, &word)) {
    bytes += word.len + 1u;
    ++words;
  }
  if (words == 0) return kRunStartFailed;
  for (std::uint16_t i = 0; i < exact.count; ++i) bytes += exact.words[i].len + 1u;
  if (bytes > 65535) return kErrStringTooLong;
  char* out = ReserveTopPtr(static_cast<std::uint16_t>(bytes), kNoFill);
  if (out == nullptr) return kErrOutOfMemory;
  argv->clear();
  argv->reserve(words + exact.count + 1);
  cursor = WordCursor{command};
  while (NextCommandWord(&cursor, &word)) PutArgument(word, &out, argv);
  for (std::uint16_t i = 0; i < exact.count; ++i) PutArgument(exact.words[i], &out, argv);
  argv->push_back(nullptr);
  return kOk;
}

// Starts the command's program; *pid on success. 0, or BuildArguments'
// statuses, or kRunStartFailed with the program's name added to the DetailLog.
StatusWord Spawn(StrDesc command, ExactWords exact, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, pid_t* pid) {
  const AreaScope scope;
  std::vector<char*> argv;
  StatusWord status = BuildArguments(command, exact, &argv);
  if (status == kOk &&
      Os().posix_spawnp(pid, argv[0], actions, attributes, argv.data(), environ) != 0) {
    status = kRunStartFailed;
  }
  if (status == kRunStartFailed) (void)AddDetail(status, ProgramWord(command), true);
  return status;
}

// Reads one chunk of output and hands it to the sink; *drained at the end of
// the output. 0, kRunWaitFailed when the read fails, the area's or the sink's status.
StatusWord ReadChunk(int out, void* context, OutputSink sink, bool* drained) {
  const AreaScope scope;
  char* chunk = ReserveTopPtr(kCaptureChunk, kNoFill);
  if (chunk == nullptr) return kErrOutOfMemory;
  StatusWord status = kOk;
  std::size_t n = 0;
  if (const OsError error = ReadSome(out, chunk, kCaptureChunk, &n); !error.ok()) {
    if (!error.interrupted()) status = kRunWaitFailed;
  } else if (n == 0) {
    *drained = true;
  } else if (sink != nullptr) {
    status = sink(context, chunk, static_cast<std::uint16_t>(n));
  }
  return status;
}

// Adds "PROGRAM did not end within N s and was stopped" to the DetailLog.
void NoteTimeout(StrDesc command) {
  const AreaScope scope;
  const std::int64_t seconds = (static_cast<std::int64_t>(g_capture_limit_ms) + 999) / 1000;
  const StrDesc program = ProgramWord(command);
  const StrDesc limit = WholeToText(seconds);
  const StrDesc text =
      FormatText(kDetailLimit, "%s did not end within %s s and was stopped", {program, limit});
  if (text.ptr != nullptr) (void)AddDetail(kRunTimedOut, text, true);
}

// Adds "PROGRAM was stopped: the work was cancelled" to the DetailLog.
void NoteCancel(StrDesc command) {
  const AreaScope scope;
  const StrDesc text =
      FormatText(kDetailLimit, "%s was stopped: the work was cancelled", {ProgramWord(command)});
  if (text.ptr != nullptr) (void)AddDetail(kErrUserCanceled, text, true);
}

// Collects the running program's output from out until it has ended and the
// output is drained, or the time limit passes; then reaps it. A program that
// ended while a program of its own still holds the output open is not waited
// for beyond what is already written.
StatusWord Collect(StrDesc command, pid_t pid, int out, void* context, OutputSink sink) {
  const int ended_fd = Os().pidfd_open(pid, 0);
  if (ended_fd < 0) {
    StopAndReap(pid);
    return kRunWaitFailed;
  }
  const std::int64_t deadline = NowMs() + g_capture_limit_ms;
  bool ended = false, drained = false;
  StatusWord status = kOk;
  while (status == kOk && !(ended && drained)) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) {
      status = kRunTimedOut;
      break;
    }
    if (WorkCancelled()) {
      status = kErrUserCanceled;
      break;
    }
    struct pollfd fds[2] = {{drained ? -1 : out, POLLIN, 0}, {ended ? -1 : ended_fd, POLLIN, 0}};
    // Once the program has ended, only what is already written is read.
    const int timeout = ended ? 0 : static_cast<int>(std::min(left, kCancelCheckMs));
    int ready = 0;
    if (const OsError error = PollFds(fds, 2, timeout, &ready); !error.ok()) {
      if (!error.interrupted()) status = kRunWaitFailed;
      continue;
    }
    if (ready == 0) {
      if (ended) drained = true;
      continue;
    }
    if (fds[1].revents != 0) ended = true;
    if (fds[0].revents != 0) status = ReadChunk(out, context, sink, &drained);
  }
  Os().close(ended_fd);
  if (status != kOk) {
    if (status == kRunTimedOut) NoteTimeout(command);
    if (status == kErrUserCanceled) NoteCancel(command);
    StopAndReap(pid);
    return status;
  }
  int wait_status = 0;
  return Reap(pid, &wait_status) ? kOk : kRunWaitFailed;
}

// RunToTempFile's sink: AppendToFile, counting the bytes.
struct TempOutput {
  StrDesc path;
  std::uint32_t bytes;
};

StatusWord AppendCounting(void* context, const char* bytes, std::uint16_t count) {
  auto* output = static_cast<TempOutput*>(context);
  output->bytes += count;
  return AppendToFile(&output->path, bytes, count);
}

}  // namespace

std::uint32_t SetCaptureLimit(std::uint32_t milliseconds) {
  return g_capture_limit_ms.exchange(milliseconds);
}

bool NextCommandWord(WordCursor* cursor, StrDesc* word) {
  const StrDesc rest = cursor->rest;
  if (DescStatus(rest) != kOk) return false;
  std::uint16_t start = 0;
  while (start < rest.len && rest.ptr[start] == kBlank) ++start;
  if (start == rest.len) {
    cursor->rest = MakeDesc(rest.ptr + rest.len, 0);
    return false;
  }
  std::uint16_t end = FindCharFrom(rest, start, kBlank, kQuoteAware);
  if (end == kNotFound) end = rest.len;
  *word = Unquote(MakeDesc(rest.ptr + start, end - start));
  cursor->rest = MakeDesc(rest.ptr + end, rest.len - end);
  return true;
}

StatusWord RunCaptured(StrDesc command, void* context, OutputSink sink, ExactWords exact) {
  (void)ReapStartedPrograms();
  int pipe_fds[2];
  if (Os().pipe2(pipe_fds, O_CLOEXEC) != 0) return kRunPipeFailed;
  // Standard output and standard error go into the pipe; standard input is
  // /dev/null, so a program that reads it sees its end at once.
  posix_spawn_file_actions_t actions;
  const bool prepared = posix_spawn_file_actions_init(&actions) == 0;
  StatusWord status = kRunPipeFailed;
  if (prepared && posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO) == 0 &&
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0) {
    status = kOk;
  }
  pid_t pid = 0;
  if (status == kOk) status = Spawn(command, exact, &actions, nullptr, &pid);
  if (prepared) (void)posix_spawn_file_actions_destroy(&actions);
  Os().close(pipe_fds[1]);  // the program holds its own copy: the end of output shows
  if (status == kOk) status = Collect(command, pid, pipe_fds[0], context, sink);
  Os().close(pipe_fds[0]);
  return status;
}

StatusWord AppendToFile(void* context, const char* bytes, std::uint16_t count) {
  const StrDesc path = *static_cast<const StrDesc*>(context);
  return WriteFileAll(path, kEndOfFile, bytes, count) == kOk ? kOk : kRunWriteFailed;
}

StrDesc RunToTempFile(StrDesc command, ExactWords exact) {
  const AreaMark mark = MarkArea();
  TempOutput output{TempFilePath(kTextExtension), 0};
  if (output.path.ptr == nullptr) return KeepResult(mark, output.path);
  const StatusWord status = RunCaptured(command, &output, &AppendCounting, exact);
  if (status != kOk || output.bytes == 0) {
    // Nobody could find the file of a failed run; an empty one is no report.
    const std::string path(output.path.ptr, output.path.len);
    (void)Os().unlink(path.c_str());
  }
  return KeepResult(mark, status == kOk ? output.path : ErrorDesc(status));
}

StatusWord StartProgram(StrDesc command, std::uint16_t flags, ExactWords exact) {
  (void)ReapStartedPrograms();
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return kRunStartFailed;
  if ((flags & kStartDetached) != 0)
    (void)posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const StatusWord status = Spawn(command, exact, nullptr, &attributes, &pid);
  (void)posix_spawnattr_destroy(&attributes);
  if (status != kOk) return status;
  if ((flags & kStartNoWait) != 0 && (flags & kStartWaitAnyway) == 0) {
    Track(pid);
    return kOk;
  }
  int wait_status = 0;
  if (!Reap(pid, &wait_status)) return kRunWaitFailed;
  return WIFEXITED(wait_status) ? static_cast<StatusWord>(WEXITSTATUS(wait_status)) : kFailure;
}

StatusWord LaunchCommand(StrDesc command, ExactWords exact) {
  return StartProgram(command, kStartNoWait, exact);
}

std::uint16_t ReapStartedPrograms() {
  const std::lock_guard<std::mutex> hold(g_started_lock);
  return ReapLocked();
}

StatusWord StartWatched(StrDesc command, ExactWords exact, WatchedProgram* program) {
  (void)ReapStartedPrograms();
  *program = WatchedProgram{};
  std::string output;
  {
    const AreaScope scope;
    const StrDesc path = TempFilePath(Lit("log"));
    if (path.ptr != nullptr) output.assign(path.ptr, path.len);
  }
  if (output.empty() || output.find('\0') != std::string::npos) return kRunPipeFailed;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kRunPipeFailed;
  StatusWord status = kRunPipeFailed;
  // Opened in the child as its standard output itself: no O_CLOEXEC, which
  // would close it at the program's start.
  if (posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0 &&
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0 &&
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0) {
    status = kOk;
  }
  pid_t pid = 0;
  if (status == kOk) status = Spawn(command, exact, &actions, nullptr, &pid);
  (void)posix_spawn_file_actions_destroy(&actions);
  if (status != kOk) {
    (void)RemoveOneFile(output.c_str());
    return status;
  }
  program->pid = pid;
  program->output = std::move(output);
  return kOk;
}

WatchState CheckWatched(WatchedProgram* program, int* exit_code, std::string* message) {
  if (program->pid <= 0) return WatchState::kSucceeded;
  int wait_status = 0;
  pid_t ended = -1;
  if (!WaitChild(program->pid, &wait_status, WNOHANG, &ended).ok() || ended != program->pid) {
    return WatchState::kRunning;
  }
  program->pid = 0;
  const bool well = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
  *exit_code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  message->clear();
  if (!well && !program->output.empty()) {
    const int fd = OpenRetried(program->output.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
      char buffer[4096];
      std::size_t got = 0;
      (void)ReadSome(fd, buffer, sizeof buffer, &got);
      Os().close(fd);
      message->assign(buffer, got);
      while (!message->empty() && (message->back() == '\n' || message->back() == '\r')) {
        message->pop_back();
      }
    }
  }
  if (!program->output.empty()) (void)RemoveOneFile(program->output.c_str());
  program->output.clear();
  return well ? WatchState::kSucceeded : WatchState::kFailed;
}

void StopWatching(WatchedProgram* program) {
  if (program->pid > 0) Track(program->pid);
  program->pid = 0;
  if (!program->output.empty()) (void)RemoveOneFile(program->output.c_str());
  program->output.clear();
}

void DropWatchedOutput(WatchedProgram* program) {
  if (!program->output.empty()) (void)RemoveOneFile(program->output.c_str());
  program->output.clear();
}

namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// The end of the escape sequence that starts at at (an ESC): after a CSI
// ("ESC [" ... a final byte from @ to ~), an OSC, DCS, SOS, PM or APC string
// (ended by BEL or "ESC \\"), or an ESC with its intermediate bytes and one
// final byte. A sequence cut off by the end of the output runs to the end.
std::size_t EscapeEnd(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= s.size()) return i;
  const char kind = s[i++];
  if (kind == '[') {
    while (i < s.size() && !(s[i] >= '@' && s[i] <= '~')) ++i;
    return std::min(i + 1, s.size());
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    for (; i < s.size(); ++i) {
      if (s[i] == kBell) return i + 1;
      if (s[i] == kEscape && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return i;
  }
  // ESC, intermediate bytes (space to /), one final byte.
  i = at + 1;
  while (i < s.size() && s[i] >= ' ' && s[i] <= '/') ++i;
  return std::min(i + 1, s.size());
}

}  // namespace

std::vector<std::string> OutputLines(std::string_view output) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < output.size();) {
    const char c = output[i];
    if (c == kEscape) {
      i = EscapeEnd(output, i);
    } else if (c == '\n' || c == '\r') {
      // CR LF is one break; a CR alone (a progress line redrawn) is one too.
      i += c == '\r' && i + 1 < output.size() && output[i + 1] == '\n' ? 2 : 1;
      lines.emplace_back();
    } else {
      lines.back() += c;
      ++i;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}
