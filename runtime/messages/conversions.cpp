/*
 * Converts between the runtime's UTF-8 strings and NUL-terminated UTF-16 text. Both directions
 * measure first and then reserve exactly that many bytes as one new area string, so the result
 * lives on the string area until the caller releases below it. ToRuntimeText returns a StrDesc;
 * ToWideText and ToWidePath return a pointer into the reserved string, and the first of these also
 * folds a few accented letters to plain ASCII.
 */
#include "runtime/messages/conversions.h"

#include <cstdint>
#include <cstring>

#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/utf8.h"

namespace {

// Maps the acute-accented lowercase vowels and n with tilde (upper and lower case) to their plain
// ASCII letters, and passes every other code point through unchanged. Every mapped value stays
// below 0x10000, so folding never changes the UTF-16 length.
char32_t FoldForDisplay(char32_t c) {
  switch (c) {
    case 0xE1:
      return U'a';
    case 0xE9:
      return U'e';
    case 0xED:
      return U'i';
    case 0xF3:
      return U'o';
    case 0xFA:
      return U'u';
    case 0xF1:
      return U'n';
    case 0xD1:
      return U'N';
    default:
      return c;
  }
}

}  // namespace

// Counts char16_t units before the terminating zero; a null pointer counts as 0.
std::size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

StrDesc ToRuntimeText(const char16_t* text) {
  const AreaMark mark = MarkArea();
  if (text == nullptr) return KeepResult(mark, ErrorDesc(kErrBadInputData));
  // First the length, then the bytes.
  const std::size_t units = WideLength(text);
  // A high surrogate followed by a low one forms one code point, so D83D DE00 gives 0x1F600; an
  // unpaired surrogate becomes U+FFFD, which takes 3 bytes.
  auto code_point = [&](std::size_t* i) -> char32_t {
    const char16_t u = text[*i];
    if (u >= 0xD800 && u <= 0xDBFF && *i + 1 < units && text[*i + 1] >= 0xDC00 &&
        text[*i + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[*i + 1] - 0xDC00);
      *i += 2;
      return c;
    }
    *i += 1;
    return (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
  };
  auto width = [](char32_t c) { return c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u; };
  // Summed in 64 bits so that a long input cannot wrap before the 65,535 check.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < units;) total += width(code_point(&i));
  if (total > 65535) return KeepResult(mark, ErrorDesc(kErrStringTooLong));
  // Exactly total bytes are reserved, and the loop below writes the same widths the first pass
  // counted, so it fills the string exactly.
  char* out = ReserveTopPtr(static_cast<std::uint16_t>(total), kNoFill);
  if (out == nullptr) return KeepResult(mark, ErrorDesc(kErrOutOfMemory));
  for (std::size_t i = 0; i < units;) {
    const char32_t c = code_point(&i);
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // The reserved string is already the one new string above mark, so it is returned as it stands.
  return TopString();
}

namespace {

const char16_t* Widen(StrDesc text, bool fold) {
  if (DescStatus(text) != kOk) return nullptr;
  std::uint32_t units = 0;
  // Code points at or above 0x10000 need a surrogate pair of two units.
  for (std::uint32_t pos = 0; pos < text.len;) units += DecodeUtf8(text, &pos) >= 0x10000 ? 2 : 1;
  // One extra unit holds the terminating zero: "ñ" (two UTF-8 bytes) is one unit, so 4 bytes are
  // reserved.
  const std::uint32_t bytes = (units + 1) * 2;
  if (bytes > 65535) return nullptr;
  char* area = ReserveTopPtr(static_cast<std::uint16_t>(bytes), kNoFill);
  if (area == nullptr) return nullptr;
  // Area strings are 4-byte aligned, so the bytes hold char16_t units.
  auto* out = reinterpret_cast<char16_t*>(area);
  std::uint32_t k = 0;
  for (std::uint32_t pos = 0; pos < text.len;) {
    const char32_t decoded = DecodeUtf8(text, &pos);
    const char32_t c = fold ? FoldForDisplay(decoded) : decoded;
    if (c >= 0x10000) {
      out[k++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[k++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[k++] = static_cast<char16_t>(c);
    }
  }
  // The returned pointer stays valid only until the caller releases the area below this string.
  out[k] = 0;
  return out;
}

}  // namespace

const char16_t* ToWideText(StrDesc text) { return Widen(text, true); }

// Paths keep their characters exactly, with no folding.
const char16_t* ToWidePath(StrDesc text) { return Widen(text, false); }
