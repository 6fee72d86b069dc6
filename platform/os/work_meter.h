// The meter of the work a thread runs: the bytes its copies and comparisons
// have moved so far, and whether the user asked it to stop. The work's byte
// loops count into it and stop at the next step once it is cancelled; the
// thread that started the work reads the count and sets the cancel. A
// thread without a meter counts nothing and is never cancelled.
#pragma once

#include <atomic>
#include <cstdint>

struct WorkMeter {
  std::atomic<std::uint64_t> bytes{0};
  // Bytes the work found it must move beyond what it planned: a backup that
  // has to be copied (one made by a second link moves none), or the bytes a
  // listing's comparison of contents will compare once its pairs are known.
  std::atomic<std::uint64_t> more{0};
  std::atomic<bool> cancelled{false};
  // Entries a listing has read so far (files and folders).
  std::atomic<std::uint64_t> files{0};
};

// Sets this thread's meter (null: none) and returns the one it replaces.
WorkMeter* SetThreadMeter(WorkMeter* meter);

// This thread's meter (null: none), to hand to a helper thread of its work.
[[nodiscard]] WorkMeter* CurrentThreadMeter();

// Whether the work of this thread was cancelled.
[[nodiscard]] bool WorkCancelled();

// Counts n bytes moved by this thread's work.
void CountWorkBytes(std::uint64_t n);

// Counts n bytes more for this thread's work to move than it planned.
void CountMoreWork(std::uint64_t n);

// Counts n entries read by this thread's listing.
void CountWorkFiles(std::uint64_t n);
