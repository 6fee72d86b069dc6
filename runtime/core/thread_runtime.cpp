#include "runtime/core/thread_runtime.h"

#include <cstring>

#include "runtime/core/startup.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/runtime_memory.h"

RuntimeSeed SeedFromThisThread() {
  RuntimeSeed seed;
  if (g_variable_store.block == nullptr) return seed;
  seed.area_size = g_runtime_memory.area_size;
  seed.block_capacity = g_runtime_memory.block_capacity;
  seed.variables.assign(g_variable_store.block, g_variable_store.block + kVarBlockSize);
  seed.slots_in_use = g_variable_store.slots_in_use;
  seed.text_in_use = g_variable_store.text_in_use;
  seed.text_capacity = g_variable_store.text_capacity;
  if (const TypedList* list = ListAt(kSettingsList); list != nullptr) {
    for (std::uint16_t i = 0; i < list->element_count; ++i) seed.settings.push_back(GetSetting(i));
  }
  seed.module_index = g_module_index;
  seed.usable = true;
  return seed;
}

StatusWord StartSeededRuntime(const RuntimeSeed& seed) {
  if (!seed.usable || seed.variables.size() != kVarBlockSize) return kErrBadInputData;
  ConfigureRuntimeMemory(seed.area_size, seed.block_capacity);
  if (const StatusWord st = InitVariableStore(); st != kOk) {
    (void)RuntimeShutdown();
    return st;
  }
  std::memcpy(g_variable_store.block, seed.variables.data(), kVarBlockSize);
  g_variable_store.slots_in_use = seed.slots_in_use;
  g_variable_store.text_in_use = seed.text_in_use;
  g_variable_store.text_capacity = seed.text_capacity;
  if (const StatusWord st = CreateTypedLists(); st != kOk) {
    (void)RuntimeShutdown();
    return st;
  }
  for (std::uint16_t i = 0; i < seed.settings.size(); ++i) {
    if (SetSetting(i, seed.settings[i]) != seed.settings[i]) {
      (void)RuntimeShutdown();
      return kErrOutOfMemory;
    }
  }
  g_module_index = seed.module_index;
  return kOk;
}

StatusWord EndSeededRuntime() {
  const StatusWord st = RuntimeShutdown();
  g_module_index = ModuleIndex{};
  return st;
}

std::string DetailLogText() {
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  return log.ptr != nullptr ? std::string(log.ptr, log.len) : std::string();
}

void AdoptDetailLog(const std::string& text) {
  if (text.empty()) {
    (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  } else {
    (void)SetVariable(kGroupMessages, kItemDetailLog, MakeDesc(text.data(), text.size()));
  }
}
