// Runtime bytes as the window shows them. DisplayText converts every byte
// (a NUL included) the way the runtime converts text for display;
// ShownText first makes the characters that would move or break a line
// visible stand-ins (ShownName), so that a line break or a direction
// override in a name can neither cut a row or a label nor turn it round.
// The exact bytes stay with the rows and the folders; these are only shown.
#pragma once

#include <QString>
#include <string_view>

#include "runtime/memory/str_desc.h"

[[nodiscard]] QString DisplayText(StrDesc text);
[[nodiscard]] QString ShownText(StrDesc text);
[[nodiscard]] QString ShownText(std::string_view bytes);
// A name or path exactly as it is, for the places that tell it in full (the
// status area, the tooltips): every valid UTF-8 character as itself (no
// letter folded), the characters ShownName replaces as its stand-ins, and a
// byte of no valid sequence as "\xHH", so that two names that differ never
// read alike.
[[nodiscard]] QString ExactText(std::string_view bytes);
