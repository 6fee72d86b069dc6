/*
 * Holds each thread's meter in a thread-local pointer, so the work's helpers reach it without
 * being handed it; every count and the cancel check do nothing while that pointer is null.
 */
#include "platform/os/work_meter.h"

namespace {

thread_local WorkMeter* t_meter = nullptr;

}  // namespace

WorkMeter* SetThreadMeter(WorkMeter* meter) {
  WorkMeter* previous = t_meter;
  // A caller puts the returned meter back when its work ends, as the two-lane runner does on its
  // second thread.
  t_meter = meter;
  return previous;
}

WorkMeter* CurrentThreadMeter() { return t_meter; }

bool WorkCancelled() {
  return t_meter != nullptr && t_meter->cancelled.load(std::memory_order_relaxed);
}

void CountWorkBytes(std::uint64_t n) {
  if (t_meter != nullptr) t_meter->bytes.fetch_add(n, std::memory_order_relaxed);
}

void CountMoreWork(std::uint64_t n) {
  if (t_meter != nullptr) t_meter->more.fetch_add(n, std::memory_order_relaxed);
}

void CountWorkFiles(std::uint64_t n) {
  if (t_meter != nullptr) t_meter->files.fetch_add(n, std::memory_order_relaxed);
}
