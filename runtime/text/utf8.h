// Decoding the runtime's text as the window shows it: UTF-8, with a byte
// that starts no valid sequence taken as one Latin-1 character.
#pragma once

#include <cstdint>

#include "runtime/memory/str_desc.h"

// The code point at text[*pos] (pos < text.len), and *pos moved past it: a
// valid UTF-8 sequence (no overlong form, no surrogate) gives its code
// point; any other byte gives itself as a Latin-1 character, one byte long.
[[nodiscard]] char32_t DecodeUtf8(StrDesc text, std::uint32_t* pos);
