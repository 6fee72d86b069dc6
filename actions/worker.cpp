/*
 * Runs one body at a time on a thread of its own, in a runtime copied from the thread that called
 * Start, with the worker's meter set as that thread's meter while the body runs. Afterwards it
 * takes the detail log, ends the runtime and calls `finished` there; the step report sits behind a
 * mutex so any thread may read it.
 */
#include "actions/worker.h"

#include <system_error>
#include <utility>

#include "runtime/core/thread_runtime.h"

Worker::~Worker() {
  Cancel();
  Join();
}

bool Worker::Start(std::function<void()> body, Finished finished) {
  // A finished but unjoined thread still counts as running, so Join must come before the next
  // Start.
  if (thread_.joinable()) return false;
  meter_.bytes.store(0);
  meter_.more.store(0);
  meter_.files.store(0);
  meter_.cancelled.store(false);
  SetStep(0, {});
  // Taken here, on the caller's thread, because the work's runtime copies the caller's.
  RuntimeSnapshot snapshot = SnapshotThisThread();
  try {
    thread_ = std::thread([this, snapshot = std::move(snapshot), body = std::move(body),
                           finished = std::move(finished)] {
      const StatusWord started = StartRuntimeFrom(snapshot);
      std::string log;
      if (started == kOk) {
        WorkMeter* const previous = SetThreadMeter(&meter_);
        body();
        SetThreadMeter(previous);
        log = DetailLogText();
        (void)EndThreadRuntime();
      }
      // Runs even when the runtime could not start, then with an empty log.
      if (finished) finished(started, log);
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the caller says so
  }
  return true;
}

void Worker::Join() {
  // Skipped on the worker's own thread, since a thread joining itself throws.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Worker::SetStep(std::uint32_t files_done, std::string_view file) {
  const std::lock_guard<std::mutex> hold(step_lock_);
  step_.files_done = files_done;
  step_.file.assign(file);
}

WorkStep Worker::Step() const {
  const std::lock_guard<std::mutex> hold(step_lock_);
  return step_;
}
