/*
 * Keeps the process's one prompt service in a global table that starts out filled with entries
 * that show nothing: boxes answer kNone, the folder chooser is cancelled and item lists return -1.
 * SetPromptService swaps the whole table and hands back the old one, so the caller can restore it.
 */
#include "platform/ui/prompt_service.h"

namespace {

PromptButton NoBox(void*, const std::u16string&, const std::u16string&, std::uint8_t,
                   const std::u16string&, const std::u16string&) {
  return PromptButton::kNone;
}

FolderChoice NoChooser(void*, const std::u16string&, const std::u16string&, std::string*,
                       std::u16string*) {
  return FolderChoice::kCancelled;
}

// -1 is the cancelled answer of choose_item.
int NoItem(void*, const std::u16string&, const std::vector<std::u16string>&) { return -1; }

PromptButton NoCheckedBox(void*, const std::u16string&, const std::u16string&, bool*) {
  return PromptButton::kNone;
}

PromptService g_service = {&NoBox, &NoChooser, &NoItem, &NoCheckedBox, nullptr};

}  // namespace

const PromptService& Prompts() { return g_service; }

PromptService SetPromptService(const PromptService& service) {
  PromptService previous = g_service;
  g_service = service;
  return previous;
}
