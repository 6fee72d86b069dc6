/*
 * Classifies and decodes UTF-8 one sequence at a time. Utf8Length alone decides how many bytes
 * form a valid sequence, and decoding and prefix cutting build on that decision, so any byte it
 * refuses is a one-byte character.
 */
#include "runtime/text/utf8.h"

std::size_t Utf8Length(const unsigned char* s, std::size_t n) {
  const unsigned b0 = s[0];
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Only E0, ED, F0 and F4 narrow this range. For example, E0 80 80 is refused as an overlong form
  // because 0x80 < 0xA0.
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) low = 0x90;   // no overlong forms
    if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  // A sequence cut short by the end of the n bytes counts as its first byte alone.
  if (n < need || s[1] < low || s[1] > high) return 1;
  for (std::size_t k = 2; k < need; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 1;
  }
  return need;
}

char32_t Utf8Decode(const unsigned char* s, std::size_t n, std::size_t* length) {
  *length = Utf8Length(s, n);
  switch (*length) {
    case 2:
      // For example, C3 A9 decodes as (0x03 << 6) | 0x29 = 0xE9.
      return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    case 3:
      return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    case 4:
      return (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
             (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    default:
      return s[0];  // ASCII, or a byte of no sequence as Latin-1
  }
}

char32_t DecodeUtf8(StrDesc text, std::uint32_t* pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.ptr) + *pos;
  std::size_t length = 0;
  const char32_t c = Utf8Decode(s, text.len - *pos, &length);
  *pos += static_cast<std::uint32_t>(length);
  return c;
}

std::size_t Utf8PrefixBytes(const unsigned char* s, std::size_t n, std::size_t limit) {
  std::size_t at = 0;
  while (at < n) {
    const std::size_t length = Utf8Length(s + at, n - at);
    // The loop stops before a character that would cross limit: for bytes 61 C3 A9 and limit 2 the
    // result is 1.
    if (at + length > limit) break;
    at += length;
  }
  return at;
}
