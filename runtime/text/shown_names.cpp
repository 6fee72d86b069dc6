#include "runtime/text/shown_names.h"

#include <cstdint>

#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at text[*pos] and the position after it, as the display
// decodes it: a byte that starts no valid UTF-8 sequence is a Latin-1 character.
char32_t DecodeAt(StrDesc text, std::uint32_t* pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.ptr);
  const std::uint32_t i = *pos;
  const unsigned char b = s[i];
  auto cont = [&](std::uint32_t k) { return i + k < text.len && (s[i + k] & 0xC0) == 0x80; };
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
  return b;
}

// The format characters (general category Cf) and the two separators.
struct Range {
  char32_t first, last;
};
constexpr Range kHidden[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The stand-in shown for c, or 0 when c is shown as it is.
char32_t StandIn(char32_t c) {
  if (c < 0x20) return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  if (c >= 0x80 && c < 0xA0) return kReplacement;
  for (const Range& r : kHidden) {
    if (c >= r.first && c <= r.last) return kReplacement;
  }
  return 0;
}

// Every stand-in lies in U+0800..U+FFFF: three bytes of UTF-8.
void PutStandIn(char32_t c, char* out) {
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
}

StrDesc Shown(StrDesc text, bool keep_crlf) {
  const AreaMark mark = MarkArea();
  if (DescStatus(text) != kOk) return KeepResult(mark, text);
  // A CR LF kept at pos, when the text's line breaks are its own.
  auto kept_break = [&](std::uint32_t pos) {
    return keep_crlf && pos + 1 < text.len && text.ptr[pos] == '\r' && text.ptr[pos + 1] == '\n';
  };
  // First the length, then the bytes.
  std::uint32_t total = 0;
  for (std::uint32_t pos = 0; pos < text.len;) {
    if (kept_break(pos)) {
      total += 2;
      pos += 2;
      continue;
    }
    const std::uint32_t start = pos;
    total += StandIn(DecodeAt(text, &pos)) != 0 ? 3 : pos - start;
  }
  if (total > 65535) return KeepResult(mark, ErrorDesc(kErrStringTooLong));
  char* out = ReserveTopPtr(static_cast<std::uint16_t>(total), kNoFill);
  if (out == nullptr) return KeepResult(mark, ErrorDesc(kErrOutOfMemory));
  for (std::uint32_t pos = 0; pos < text.len;) {
    if (kept_break(pos)) {
      *out++ = '\r';
      *out++ = '\n';
      pos += 2;
      continue;
    }
    const std::uint32_t start = pos;
    const char32_t stand_in = StandIn(DecodeAt(text, &pos));
    if (stand_in != 0) {
      PutStandIn(stand_in, out);
      out += 3;
    } else {
      for (std::uint32_t k = start; k < pos; ++k) *out++ = text.ptr[k];
    }
  }
  return KeepResult(mark, TopString());
}

}  // namespace

StrDesc ShownName(StrDesc text) { return Shown(text, false); }

StrDesc ShownLines(StrDesc text) { return Shown(text, true); }
