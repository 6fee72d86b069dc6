// What the main window's source files share: the few constants and
// helpers its commands, its work and its status area all use. Only the
// window's own sources include it.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "app/display_text.h"
#include "resources/resources.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/str_desc.h"

namespace dialog_parts {

inline constexpr std::uint16_t kQuestionLimit = 384;
inline constexpr int kStatusLines = 3;        // the selected row: left, right, what differs

// The commands that copy or delete between the two sides: the buttons
// (clicked) and the passes of the menu (commands).
inline constexpr int kPairButtons[] = {kIdCopyRight, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight};
inline constexpr int kPairCommands[] = {kIdAllFilesRight, kIdAllFilesLeft, kIdRestoreEquals};

inline StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

// The detail log as one line of the status bar.
inline QString ShownLog() {
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  std::string text(log.ptr != nullptr ? log.ptr : "", log.ptr != nullptr ? log.len : 0);
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "; ");
  }
  return ExactText(text);
}

}  // namespace dialog_parts
