// Names as they are shown to a person. A file or folder name keeps its exact
// bytes for every file action; only the text shown of it is changed, so that
// no character in a name can break a line, hide what follows it or turn it
// round where the name is shown (a row, a menu item, a message box).
#pragma once

#include "runtime/memory/str_desc.h"

// The text with each character that would move, hide or break what follows
// it made visible: a control character (below 0x20, and 0x7F) becomes its
// control picture (U+2400 + c, U+2421), and a C1 control, a format character
// (direction marks and overrides, zero-width marks, the byte order mark) or a
// line or paragraph separator becomes U+FFFD. Other bytes are kept, those of
// no valid UTF-8 sequence too (the display shows them as Latin-1; one that
// would show as a C1 control is replaced). One new string, or an
// ErrorDescriptor (the text's own status, 146 past 65,535 bytes, 145).
[[nodiscard]] StrDesc ShownName(StrDesc text);

// The same for a text made of lines whose breaks are its own (a detail log
// of entries joined by CR LF): each CR LF stays, every other control
// character is replaced as ShownName replaces it.
[[nodiscard]] StrDesc ShownLines(StrDesc text);
