// The one reader of UTF-8 in the program: what a byte sequence is as UTF-8.
// A valid sequence is 1 to 4 bytes of the shortest form (no overlong form),
// no surrogate (U+D800..U+DFFF) and nothing past U+10FFFF; any other byte
// stands for itself, one byte long (the window shows it as Latin-1). Every
// user (the display conversion, the shown names, the masks' characters, the
// wildcard "?", the command line, cut names) reads through it. Depends on
// nothing, so that the platform layer may use it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/memory/str_desc.h"

// The length of the sequence at s, of the n >= 1 bytes there: 1 to 4 for a
// valid one, 1 for a byte that starts none.
[[nodiscard]] std::size_t Utf8Length(const unsigned char* s, std::size_t n);

// The code point at s (n >= 1 bytes there) and its length: a valid
// sequence's code point, or the byte itself (as Latin-1), one byte long.
[[nodiscard]] char32_t Utf8Decode(const unsigned char* s, std::size_t n, std::size_t* length);

// The code point at text[*pos] (pos < text.len), and *pos moved past it.
[[nodiscard]] char32_t DecodeUtf8(StrDesc text, std::uint32_t* pos);

// The longest prefix of the n bytes at s of at most limit bytes that ends
// where a character ends (a byte of no valid sequence is a character).
[[nodiscard]] std::size_t Utf8PrefixBytes(const unsigned char* s, std::size_t n, std::size_t limit);
