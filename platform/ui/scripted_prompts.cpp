/*
 * Stands in for the prompt service while an instance lives: its static entries get the instance
 * back as the table's context pointer. Each entry records what it was asked, then answers by
 * popping the front of a queue filled in advance; when that queue is empty it falls back to a
 * fixed default. Choose turns a text into UTF-8 bytes and queues them through ChooseBytes.
 */
#include "platform/ui/scripted_prompts.h"

// this goes into the table's context, which is how the static entries below find their queues and
// records.
ScriptedPrompts::ScriptedPrompts()
    : previous_(SetPromptService(
          PromptService{&ShowBox, &ChooseFolder, &ChooseListItem, &AskChecked, this})) {}

PromptButton ScriptedPrompts::AskChecked(void* self, const std::u16string& text,
                                         const std::u16string& check, bool* checked) {
  auto* s = static_cast<ScriptedPrompts*>(self);
  s->boxes_.push_back(Box{text, check, kBoxYesNo, {}, {}});
  // Ticks are popped apart from answers: a scripted answer with no scripted tick leaves *checked
  // as the caller passed it.
  if (!s->ticks_.empty()) {
    *checked = s->ticks_.front();
    s->ticks_.pop_front();
  }
  // answers_ is one queue for plain boxes and checked questions alike, so scripted answers are
  // used in the order the prompts appear, whatever their kind.
  if (s->answers_.empty()) return PromptButton::kYes;
  const PromptButton b = s->answers_.front();
  s->answers_.pop_front();
  return b;
}

// Restores the service the constructor replaced, so nested instances must end in the reverse order
// of their start.
ScriptedPrompts::~ScriptedPrompts() { SetPromptService(previous_); }

PromptButton ScriptedPrompts::ShowBox(void* self, const std::u16string& text,
                                      const std::u16string& caption, std::uint8_t kind,
                                      const std::u16string& details,
                                      const std::u16string& informative) {
  auto* s = static_cast<ScriptedPrompts*>(self);
  s->boxes_.push_back(Box{text, caption, kind, details, informative});
  if (s->answers_.empty()) return PromptButton::kOk;
  const PromptButton b = s->answers_.front();
  s->answers_.pop_front();
  return b;
}

void ScriptedPrompts::Choose(std::optional<std::u16string> folder) {
  if (!folder) {
    folders_.push_back(Folder{FolderChoice::kCancelled, {}, {}});
    return;
  }
  // UTF-8 of the text, as the window's own conversion gives it.
  std::string bytes;
  // Surrogate pairs are joined before encoding: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D <<
  // 10) + 0x200 = 0x1F600, which is written as four bytes. A high surrogate in last place stays
  // unpaired and is written as three bytes.
  for (std::size_t i = 0; i < folder->size(); ++i) {
    char32_t c = (*folder)[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < folder->size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + ((*folder)[++i] - 0xDC00);
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  ChooseBytes(std::move(bytes));
}

FolderChoice ScriptedPrompts::ChooseFolder(void* self, const std::u16string& initial,
                                           const std::u16string& title, std::string* chosen,
                                           std::u16string* shown) {
  auto* s = static_cast<ScriptedPrompts*>(self);
  s->choosers_.push_back(Chooser{initial, title});
  // An unscripted chooser leaves *chosen and *shown untouched.
  if (s->folders_.empty()) return FolderChoice::kCancelled;
  const Folder folder = s->folders_.front();
  s->folders_.pop_front();
  *chosen = folder.bytes;
  *shown = folder.shown;
  return folder.choice;
}

int ScriptedPrompts::ChooseListItem(void* self, const std::u16string& title,
                                    const std::vector<std::u16string>& items) {
  auto* s = static_cast<ScriptedPrompts*>(self);
  s->item_lists_.push_back(ItemList{title, items});
  // An unscripted list returns -1, the same as a cancel, but it is still recorded above.
  if (s->items_answers_.empty()) return -1;
  const int index = s->items_answers_.front();
  s->items_answers_.pop_front();
  return index;
}
