// A gate at one platform call, for tests of work that runs on another
// thread: the work stops at a known call (a step of a copy, a look at a
// running program) and waits there until the test lets it on, so that what
// the test does meanwhile (a cancel, a check of the window) provably lands
// while the work runs. Calls made on the thread that set the gate up (the
// test's, the window's) always go on, so a check of that thread never waits
// for itself. The gate holds no lock of the fault rules (os_faults.h) while
// a call waits: other threads' calls go on.
#pragma once

#include <string>

class CallGate {
 public:
  // Puts the gate in force at the named call ("copy_file_range", "poll",
  // "read" or "opendir"), over the table in force: its first free_calls calls go
  // through, every later one waits until it is let through. With
  // path_prefix, only calls on a descriptor (or, for opendir, a path) that
  // starts with it count (the written file, for copy_file_range). Put it in force before the work starts, one at a time.
  explicit CallGate(const char* call, int free_calls = 0, std::string path_prefix = {});
  // Lets every call through, then puts the previous table back: the work
  // must have ended (as for any table, os_calls.h).
  ~CallGate();
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // Whether a call waits at the gate now.
  [[nodiscard]] bool Held() const;
  // Waits until a call waits at the gate; false when none has after a
  // minute (the test failed: the work never came there).
  [[nodiscard]] bool WaitHeld() const;
  // Lets one more call through (the one waiting, or the next to come).
  void Let();
  // Lets every call through from now on.
  void Open();
  // How many counted calls went on so far (a let-through one once it went).
  [[nodiscard]] int Passed() const;
};
