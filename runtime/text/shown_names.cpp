#include "runtime/text/shown_names.h"

#include <cstdint>

#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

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
    total += StandIn(DecodeUtf8(text, &pos)) != 0 ? 3 : pos - start;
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
    const char32_t stand_in = StandIn(DecodeUtf8(text, &pos));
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
