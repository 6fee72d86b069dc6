// A runtime for a worker thread. Every piece of the runtime's state (the
// block registry and string area, the error state, the variables, the
// settings, the streams, the message index) belongs to the thread that uses
// it, so work moved off the window's thread shares none of it. A worker's
// runtime starts as a copy of the variables and settings of the thread that
// starts the work (its folders, language, options and start folder), taken
// there before the work begins; what the worker then changes (its detail
// log, its errors) stays its own until the result is handed back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/memory/status.h"
#include "runtime/messages/catalog.h"

struct RuntimeSnapshot {
  std::uint16_t area_size = 0;           // the string area's KiB
  std::uint16_t block_capacity = 0;      // the block registry's slots
  std::vector<unsigned char> variables;  // the variable store's block, byte for byte
  std::uint16_t slots_in_use = 0;
  std::uint32_t text_in_use = 0, text_capacity = 0;
  std::vector<std::uint16_t> settings;  // the settings list, element by element
  ModuleIndex module_index{};           // offsets into the copied module text
  bool usable = false;                  // the thread had a runtime to copy
};

// A copy of this thread's runtime variables and settings (usable false when
// it has none). Call it on the starting thread.
[[nodiscard]] RuntimeSnapshot SnapshotThisThread();

// Starts this thread's own runtime as a copy of the snapshot: 0, or the
// status of the first step that failed (then nothing is left started).
[[nodiscard]] StatusWord StartRuntimeFrom(const RuntimeSnapshot& snapshot);

// Gives back the runtime StartRuntimeFrom started on this thread
// (RuntimeShutdown); 0, or the owner tag of a block left behind.
StatusWord EndThreadRuntime();

// The text of this thread's detail log (the "file: reason" lines the work
// left for the error box), to hand back with a result.
[[nodiscard]] std::string DetailLogText();

// Puts a detail log handed back by a worker in place of this thread's.
void AdoptDetailLog(const std::string& text);
