/*
 * Starts and stops the runtime. Startup records the instance pointer, runs a start callback and
 * stores the command line as a settings variable. Shutdown frees the blocks recorded in a typed
 * list, destroys the typed lists and then releases the remaining block owners in a fixed order.
 * CommandLineFromArgs joins argv into one quoted UTF-16 line for the full start-up entry, which
 * must size the string area before anything is allocated.
 */
#include "runtime/core/startup.h"

#include <cstring>

#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/conversions.h"
#include "runtime/text/lists.h"
#include "runtime/text/strings.h"
#include "runtime/text/utf8.h"

namespace {

// Only set here and handed back by RuntimeInstance; the full start-up entry sets it to null.
void* g_instance = nullptr;

// UTF-8 bytes to UTF-16 (a byte outside a valid sequence taken as Latin-1).
std::u16string Widen(const std::string& bytes) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t length = 0;
    const char32_t c = Utf8Decode(s + i, n - i, &length);
    // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D, then 0xDE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    // The loop moves on only because Utf8Decode reports a length of at least one byte.
    i += length;
  }
  return out;
}

}  // namespace

void* RuntimeInstance() { return g_instance; }

StatusWord RuntimeStartup(void* instance, const char16_t* command_line, StartupCallback callback) {
  g_instance = instance;
  if (callback != nullptr) {
    // A failing callback ends startup before the command line is stored, and its status is
    // returned as is.
    if (const StatusWord st = callback(); st != kOk) return st;
  }
  if (command_line == nullptr) return kOk;
  const AreaScope scope;
  const StrDesc text = ToRuntimeText(command_line);
  if (text.ptr == nullptr) return DescStatus(text);
  // Each quote, two spaces, quote becomes quote, space, quote, so "a"  "b" is stored as "a" "b".
  const StrDesc joined = ReplaceAll(text, Lit("\"  \""), Lit("\" \""), kPlain);
  if (joined.ptr == nullptr) return DescStatus(joined);
  return SetVariable(kGroupSettings, kItemCommandLine, joined);
}

StatusWord RuntimeShutdown() {
  // Blocks recorded in typed list 6, last to first, until one cannot be freed.
  if (const TypedList* list = ListAt(kShutdownBlocksList); list != nullptr) {
    // i-- > 0 counts from element_count - 1 down to 0 without the unsigned index wrapping, and an
    // empty list runs no pass.
    for (std::uint16_t i = list->element_count; i-- > 0;) {
      void* block = nullptr;
      // Each element holds a pointer's bytes; memcpy reads them without relying on the element's
      // alignment.
      std::memcpy(&block, ElementAt(kShutdownBlocksList, i), sizeof block);
      if (FreeBlock(kOwnerShutdownBlocks, block) != kOk) break;
    }
  }
  DestroyTypedLists();
  const OwnerTag left = ReleaseAllBlocks(false);
  // Any owner tag other than the variable store ends shutdown here, returned as the status. The
  // store and the string area are released only after the first pass reports the store.
  if (left != kOwnerVariableStore) return left;
  (void)ReleaseVariableStore();
  (void)ReleaseStringArea();
  return ReleaseAllBlocks(true);
}

std::u16string CommandLineFromArgs(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i] != nullptr ? argv[i] : "";
    // A word with a space, or an empty one, gets quotes: a b becomes "a b", an empty word becomes
    // "", and say "hi" becomes 'say "hi"'.
    if (word.find(' ') != std::string::npos || word.empty()) {
      const bool has_double = word.find('"') != std::string::npos;
      const bool has_single = word.find('\'') != std::string::npos;
      if (!has_double) {
        word = "\"" + word + "\"";
      } else if (!has_single) {
        word = "'" + word + "'";
      }  // a word holding both quotes cannot be quoted; it goes as it is
    }
    if (i != 0) line += ' ';
    line += word;
  }
  return Widen(line);
}

StatusWord StartVantoroRuntime(const std::u16string& command_line, StartupCallback callback) {
  constexpr std::uint16_t kAreaKiB = 512;
  constexpr StrDesc kSupportedLanguages = Lit("EN,ES,FR,DE,IT");
  // The string area is sized before the runtime allocates it.
  ConfigureRuntimeMemory(kAreaKiB, kKeepCurrent);
  const StatusWord st = RuntimeStartup(nullptr, command_line.c_str(),
                                       callback != nullptr ? callback : &InitVariableStore);
  if (st != kOk) return st;
  (void)CreateTypedLists();
  (void)SetVariable(kGroupSettings, kItemLanguage, Item(kSupportedLanguages, kComma, 1));
  return kOk;
}
