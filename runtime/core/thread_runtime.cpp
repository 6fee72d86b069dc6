/*
 * Copies one thread's runtime into another. SnapshotThisThread reads the store's block, its
 * bookkeeping, the settings and the module index on the starting thread. StartRuntimeFrom rebuilds
 * a runtime from that copy, and EndThreadRuntime ends it. The detail log travels back as a plain
 * string.
 */
#include "runtime/core/thread_runtime.h"

#include <cstring>

#include "runtime/core/startup.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/runtime_memory.h"

RuntimeSnapshot SnapshotThisThread() {
  RuntimeSnapshot snapshot;
  // Without a store block this thread has no runtime, so the snapshot stays unusable.
  if (g_variable_store.block == nullptr) return snapshot;
  snapshot.area_size = g_runtime_memory.area_size;
  snapshot.block_capacity = g_runtime_memory.block_capacity;
  // The whole block is copied, so counts, lengths and texts stay consistent with each other.
  snapshot.variables.assign(g_variable_store.block, g_variable_store.block + kVarBlockSize);
  snapshot.slots_in_use = g_variable_store.slots_in_use;
  snapshot.text_in_use = g_variable_store.text_in_use;
  snapshot.text_capacity = g_variable_store.text_capacity;
  if (const TypedList* list = ListAt(kSettingsList); list != nullptr) {
    for (std::uint16_t i = 0; i < list->element_count; ++i) {
      snapshot.settings.push_back(GetSetting(i));
    }
  }
  snapshot.module_index = g_module_index;
  snapshot.usable = true;
  return snapshot;
}

StatusWord StartRuntimeFrom(const RuntimeSnapshot& snapshot) {
  if (!snapshot.usable || snapshot.variables.size() != kVarBlockSize) return kErrBadInputData;
  // The sizes are set before InitVariableStore, which creates the block registry.
  ConfigureRuntimeMemory(snapshot.area_size, snapshot.block_capacity);
  if (const StatusWord st = InitVariableStore(); st != kOk) {
    (void)RuntimeShutdown();
    return st;
  }
  // Overwrites the fresh block; the bookkeeping copied below must match it, or slot and text
  // offsets would be wrong.
  std::memcpy(g_variable_store.block, snapshot.variables.data(), kVarBlockSize);
  g_variable_store.slots_in_use = snapshot.slots_in_use;
  g_variable_store.text_in_use = snapshot.text_in_use;
  g_variable_store.text_capacity = snapshot.text_capacity;
  if (const StatusWord st = CreateTypedLists(); st != kOk) {
    (void)RuntimeShutdown();
    return st;
  }
  for (std::uint16_t i = 0; i < snapshot.settings.size(); ++i) {
    // SetSetting returns the value now held, so a mismatch means the list could not grow.
    if (SetSetting(i, snapshot.settings[i]) != snapshot.settings[i]) {
      (void)RuntimeShutdown();
      return kErrOutOfMemory;
    }
  }
  g_module_index = snapshot.module_index;
  return kOk;
}

StatusWord EndThreadRuntime() {
  const StatusWord st = RuntimeShutdown();
  // The module index is cleared along with the runtime it was copied into.
  g_module_index = ModuleIndex{};
  return st;
}

std::string DetailLogText() {
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  // Copied out, because the view is valid only until the store next changes.
  return log.ptr != nullptr ? std::string(log.ptr, log.len) : std::string();
}

void AdoptDetailLog(const std::string& text) {
  if (text.empty()) {
    (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  } else {
    (void)SetVariable(kGroupMessages, kItemDetailLog, MakeDesc(text.data(), text.size()));
  }
}
