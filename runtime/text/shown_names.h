// Names as they are shown to a person. A file or folder name keeps its exact
// bytes for every file action; only the text shown of it is changed, so that
// no character in a name can break a line, hide what follows it or turn it
// round where the name is shown (a row, a menu item, a message box).
//
// Which way of showing a name to use where (each layer uses those it may
// include):
// - The report's rows and messages (tools/vantoro_compare.cpp): AppendEscaped
//   for a row, Shown for a folder in a message; control bytes become \t, \n,
//   \xHH escapes, so no byte of a name reaches the terminal as a control.
// - The window's lines (its rows and its two folder paths): ShownText
//   (app/display_text.h), which is ShownName below converted for Qt.
// - The status area and tooltips, which tell a name in full: ExactText
//   (app/display_text.h); a byte of no valid sequence becomes "\xHH", so two
//   names that differ never read alike.
// - Boxes and menu items, from any layer: ShownName for a name within a text,
//   ShownLines for a text of CR LF lines (a detail log) put in a message box.
// DisplayText (app/display_text.h) converts a text that holds no name (a
// label, a catalog message) and makes nothing visible.
#pragma once

#include "runtime/memory/str_desc.h"

// The text with each character that would move, hide or break what follows
// it made visible: a control character (below 0x20, and 0x7F) becomes its
// control picture (U+2400 + c, U+2421), and a C1 control, a format character
// (direction marks and overrides, zero-width marks, the byte order mark) or a
// line or paragraph separator becomes U+FFFD. Other bytes are kept, those of
// no valid UTF-8 sequence too (the display shows them as Latin-1; one that
// would show as a C1 control is replaced). One new string, or an
// ErrorDescriptor (the text's own status, kErrStringTooLong past 65,535
// bytes, kErrOutOfMemory).
[[nodiscard]] StrDesc ShownName(StrDesc text);

// The same for a text made of lines whose breaks are its own (a detail log
// of entries joined by CR LF): each CR LF stays, every other control
// character is replaced as ShownName replaces it.
[[nodiscard]] StrDesc ShownLines(StrDesc text);
