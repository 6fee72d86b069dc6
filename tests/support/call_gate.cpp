#include "support/call_gate.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/os_calls.h"
#include "support/os_faults.h"

namespace {

// One gate at a time; its state outlives the object, so that a call still
// leaving the gate when the test ends reads nothing freed.
struct GateState {
  std::mutex lock;
  std::condition_variable changed;
  std::string call;
  std::string path_prefix;
  std::thread::id owner;  // the thread whose calls always go on
  OsCalls previous{};     // the table the gate was put over
  int granted = 0;        // counted calls allowed to go on so far
  int passed = 0;         // counted calls that went on
  int waiting = 0;        // calls waiting at the gate now
  bool open = false;
};

GateState& State() {
  static GateState state;
  return state;
}

// Whether a call of this name (on a descriptor with this path, or on this
// path) is one the gate counts; then waits until it may go on.
void Pass(const char* call, int fd, const char* path = nullptr) {
  GateState& s = State();
  if (std::this_thread::get_id() == s.owner || s.call != call) return;
  if (!s.path_prefix.empty() &&
      (path != nullptr ? std::string(path) : PathOfFd(fd)).rfind(s.path_prefix, 0) != 0) {
    return;
  }
  std::unique_lock<std::mutex> hold(s.lock);
  ++s.waiting;
  s.changed.notify_all();
  s.changed.wait(hold, [&s] { return s.open || s.passed < s.granted; });
  --s.waiting;
  ++s.passed;
  s.changed.notify_all();
}

ssize_t GatedCopy(int in, off_t* in_off, int out, off_t* out_off, size_t n, unsigned int flags) {
  Pass("copy_file_range", out);
  return State().previous.copy_file_range(in, in_off, out, out_off, n, flags);
}

int GatedPoll(struct pollfd* fds, nfds_t n, int timeout_ms) {
  Pass("poll", -1);
  return State().previous.poll(fds, n, timeout_ms);
}

ssize_t GatedRead(int fd, void* buffer, size_t n) {
  Pass("read", fd);
  return State().previous.read(fd, buffer, n);
}

DIR* GatedOpendir(const char* path) {
  Pass("opendir", -1, path);
  return State().previous.opendir(path);
}

}  // namespace

CallGate::CallGate(const char* call, int free_calls, std::string path_prefix) {
  GateState& s = State();
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    s.call = call;
    s.path_prefix = std::move(path_prefix);
    s.owner = std::this_thread::get_id();
    s.granted = free_calls;
    s.passed = 0;
    s.waiting = 0;
    s.open = false;
    s.previous = Os();
  }
  OsCalls gated = s.previous;
  gated.copy_file_range = &GatedCopy;
  gated.poll = &GatedPoll;
  gated.opendir = &GatedOpendir;
  gated.read = &GatedRead;
  SetOsCalls(gated);
}

CallGate::~CallGate() {
  Open();
  SetOsCalls(State().previous);
}

bool CallGate::Held() const {
  GateState& s = State();
  const std::lock_guard<std::mutex> hold(s.lock);
  return s.waiting > 0;
}

bool CallGate::WaitHeld() const {
  GateState& s = State();
  std::unique_lock<std::mutex> hold(s.lock);
  return s.changed.wait_for(hold, std::chrono::minutes(1), [&s] { return s.waiting > 0; });
}

void CallGate::Let() {
  GateState& s = State();
  const std::lock_guard<std::mutex> hold(s.lock);
  ++s.granted;
  s.changed.notify_all();
}

void CallGate::Open() {
  GateState& s = State();
  const std::lock_guard<std::mutex> hold(s.lock);
  s.open = true;
  s.changed.notify_all();
}

int CallGate::Passed() const {
  GateState& s = State();
  const std::lock_guard<std::mutex> hold(s.lock);
  return s.passed;
}
