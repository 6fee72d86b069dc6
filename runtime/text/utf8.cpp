#include "runtime/text/utf8.h"

char32_t DecodeUtf8(StrDesc text, std::uint32_t* pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.ptr);
  const std::uint32_t i = *pos;
  const unsigned char b = s[i];
  auto cont = [&](std::uint32_t k) { return i + k < text.len && (s[i + k] & 0xC0) == 0x80; };
  if (b < 0x80) {
    *pos = i + 1;
    return b;
  }
  if (b >= 0xC2 && b <= 0xDF && cont(1)) {
    *pos = i + 2;
    return (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
    const char32_t c =
        (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      *pos = i + 3;
      return c;
    }
  }
  if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
                       (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      *pos = i + 4;
      return c;
    }
  }
  *pos = i + 1;
  return b;  // Latin-1
}
