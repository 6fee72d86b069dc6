// Work moved off the calling thread (the window's): one piece at a time
// runs on a thread of its own, in a runtime copied from the caller's
// (runtime/core/thread_runtime.h), with a meter its copies and comparisons
// count their bytes into and stop at once it is cancelled
// (platform/os/work_meter.h). The work tells which file it is on; when it
// has ended, `finished` runs on the worker's thread with the detail log the
// work left (the window posts it to its own thread and joins there).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/os/work_meter.h"
#include "runtime/memory/status.h"

// The file the work is on and how many it has done.
struct WorkStep {
  std::uint32_t files_done = 0;
  std::string file;
};

class Worker {
 public:
  // Told on the worker's thread once the work has ended: 0, or the status of
  // a runtime that could not be started (then the body did not run); and
  // the work's detail log.
  using Finished = std::function<void(StatusWord runtime_status, const std::string& detail_log)>;

  Worker() = default;
  // Cancels the work still running and waits for it.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts body on a thread of its own (the meter at zero); false when work
  // runs already or no thread could be had. Call it on the thread whose
  // runtime the work's is to copy.
  [[nodiscard]] bool Start(std::function<void()> body, Finished finished);
  // Asks the work to stop: it does at its next step, inside a file too.
  void Cancel() { meter_.cancelled.store(true); }
  // Waits for the thread (at once after `finished` has run).
  void Join();

  // The work's own report of where it is (from the worker's thread).
  void SetStep(std::uint32_t files_done, std::string_view file);
  // What it last reported, the bytes its copies and comparisons moved, and
  // whether it was cancelled (from any thread).
  [[nodiscard]] WorkStep Step() const;
  [[nodiscard]] std::uint64_t Bytes() const { return meter_.bytes.load(); }
  // Bytes the work found it must move beyond what it was started with.
  [[nodiscard]] std::uint64_t MoreBytes() const { return meter_.more.load(); }
  // Entries the work's listing has read so far.
  [[nodiscard]] std::uint64_t ListedFiles() const { return meter_.files.load(); }
  [[nodiscard]] bool Cancelled() const { return meter_.cancelled.load(); }
  // True from Start until Join has waited for the thread: the work may have
  // ended already (`finished` run) and still not be joined.
  [[nodiscard]] bool NotYetJoined() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  WorkMeter meter_;
  mutable std::mutex step_lock_;
  WorkStep step_;
};
