#include "runtime/messages/prompts.h"

#include <algorithm>
#include <string>

#include "platform/ui/prompt_service.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "runtime/messages/conversions.h"
#include "runtime/text/lists.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/strings.h"

namespace {

constexpr StrDesc kDefaultCaptions[kBoxKinds] = {
    kMsgRequestCaption,     kMsgInformationCaption, kMsgRequestCaption, kMsgFatalCaption,
    kMsgInformationCaption, kMsgRequestCaption,     kMsgRequestCaption};

// The display text of a runtime text ("" when it cannot be converted).
std::u16string Wide(StrDesc text, bool path = false) {
  const AreaScope scope;
  const char16_t* w = path ? ToWidePath(text) : ToWideText(text);
  return w != nullptr ? std::u16string(w, WideLength(w)) : std::u16string();
}

struct AnswerLetters {
  std::uint16_t yes, no;
};

// The first character of an item as an unsigned byte, 0 when it is empty.
std::uint16_t FirstByte(StrDesc item) {
  return item.ptr != nullptr && item.len != 0 ? static_cast<unsigned char>(item.ptr[0]) : 0;
}

// The first characters of the two items of an answer-letter text (0 when missing).
AnswerLetters LettersOf(StrDesc text) {
  return AnswerLetters{FirstByte(Item(text, kComma, 1)), FirstByte(Item(text, kComma, 2))};
}

// The current language's Yes and No letters. Letters that are missing, empty,
// equal to each other or equal to the Cancel answer cannot tell the answers
// apart (a No or a Cancel would read as Yes), so the built-in letters serve.
AnswerLetters CurrentAnswerLetters() {
  const AreaScope scope;
  AnswerLetters letters = LettersOf(MessageText(kMsgAnswerLetters));
  // The answer 3 stands for Cancel and for no box at all: never a letter.
  if (letters.yes == 0 || letters.no == 0 || letters.yes == letters.no ||
      letters.yes == kAnswerCancel || letters.no == kAnswerCancel) {
    letters = LettersOf(BuiltInMessageText(kMsgAnswerLetters));
  }
  return letters;
}

}  // namespace

std::uint16_t ShowMessageBox(StrDesc text, StrDesc caption, std::uint8_t kind) {
  return ShowMessageBox(text, caption, kind, {});
}

std::uint16_t ShowMessageBox(StrDesc text, StrDesc caption, std::uint8_t kind,
                             const std::vector<std::string>& details) {
  return ShowMessageBox(text, caption, kind, details, std::string());
}

std::uint16_t ShowMessageBox(StrDesc text, StrDesc caption, std::uint8_t kind,
                             const std::vector<std::string>& details,
                             const std::string& informative) {
  AnswerLetters letters{};
  std::u16string wide_text, wide_caption, wide_details, wide_informative;
  {
    const AreaScope scope;
    letters = CurrentAnswerLetters();
    if (kind >= kBoxKinds) kind = kBoxInfo;
    const StrDesc shown_caption =
        caption.ptr != nullptr && caption.len != 0 ? caption : MessageText(kDefaultCaptions[kind]);
    wide_text = Wide(text);
    wide_caption = Wide(shown_caption);
    for (const std::string& line : details) {
      const AreaScope line_scope;
      const StrDesc bytes = MakeDesc(line.data(), std::min<std::size_t>(line.size(), 65535));
      if (!wide_details.empty()) wide_details += u'\n';
      wide_details += Wide(ShownName(bytes));
    }
    // The informative text's own line breaks stay; each line is shown as
    // names are (its control characters made visible).
    for (std::size_t at = 0; at < informative.size();) {
      std::size_t end = informative.find('\n', at);
      if (end == std::string::npos) end = informative.size();
      const AreaScope line_scope;
      const StrDesc bytes =
          MakeDesc(informative.data() + at, std::min<std::size_t>(end - at, 65535));
      if (at != 0) wide_informative += u'\n';
      wide_informative += Wide(ShownName(bytes));
      at = end + 1;
    }
  }
  const PromptService& service = Prompts();
  switch (service.show_box(service.context, wide_text, wide_caption, kind, wide_details,
                           wide_informative)) {
    case PromptButton::kOk:
    case PromptButton::kRetry:
    case PromptButton::kYes:
      return letters.yes;
    case PromptButton::kNo:
      return letters.no;
    default:
      return kAnswerCancel;  // Cancel, Abort, Ignore, or no box at all
  }
}

bool AskYesNo(StrDesc text) {
  return ShowMessageBox(text, EmptyDesc(), kBoxYesNo) == CurrentAnswerLetters().yes;
}

bool AskYesNoChecked(const std::string& text, const std::string& check, bool* checked) {
  std::u16string wide_text, wide_check;
  {
    const AreaScope scope;
    wide_text = Wide(MakeDesc(text.data(), std::min<std::size_t>(text.size(), 65535)));
    wide_check = Wide(MakeDesc(check.data(), std::min<std::size_t>(check.size(), 65535)));
  }
  const PromptService& service = Prompts();
  return service.ask_checked(service.context, wide_text, wide_check, checked) == PromptButton::kYes;
}

bool AskYesNo(StrDesc text, const std::string& informative,
              const std::vector<std::string>& details) {
  return ShowMessageBox(text, EmptyDesc(), kBoxYesNo, details, informative) ==
         CurrentAnswerLetters().yes;
}

void ShowErrorBox(std::uint16_t code) {
  const AreaScope scope;
  const bool warning = code < kFirstRecordedCode;
  const StrDesc caption = MessageText(warning ? kMsgInformationCaption : kMsgFatalCaption);
  // The report ends with the detail log, whose entries name files and
  // programs: their control characters are made visible, and the CR LF
  // between two entries stays the line break it is.
  (void)ShowMessageBox(ShownLines(ErrorText(code)), caption, warning ? kBoxWarning : kBoxStop);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
}

StrDesc ChooseFolder(StrDesc initial, StrDesc title) {
  const AreaMark mark = MarkArea();
  const StrDesc start = initial.ptr != nullptr && initial.len != 0 ? initial : CurrentFolder();
  const StrDesc shown_title =
      title.ptr != nullptr && title.len != 0 ? title : MessageText(kMsgChooseFolderTitle);
  const std::u16string wide_start = Wide(start, true);
  const std::u16string wide_title = Wide(shown_title);
  std::string chosen;
  std::u16string shown;
  const PromptService& service = Prompts();
  const FolderChoice choice =
      service.choose_folder(service.context, wide_start, wide_title, &chosen, &shown);
  if (choice == FolderChoice::kUnmatched) {
    // Never act on a folder guessed from its display text: it may be another one.
    ReleaseArea(mark);
    const StrDesc parts[] = {
        Lit("The folder "), ShownName(ToRuntimeText(shown.c_str())),
        Lit(" cannot be traced back to its exact name on disk; choose another.")};
    (void)ShowMessageBox(ConcatParts(parts, 3), EmptyDesc(), kBoxWarning);
    return KeepResult(mark, EmptyDesc());
  }
  if (choice != FolderChoice::kChosen || chosen.size() > 65535)
    return KeepResult(mark, EmptyDesc());
  return KeepResult(mark, MakeDesc(chosen.data(), chosen.size()));
}
