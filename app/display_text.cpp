/*
 * Converts runtime byte strings to QString for the window. DisplayText goes through the runtime's
 * wide conversion and keeps every unit of it. ShownText first passes the bytes through ShownName.
 * ExactText decodes the ShownName result itself and writes any byte that starts no valid sequence
 * as \xHH.
 */
#include "app/display_text.h"

#include <algorithm>

#include "runtime/memory/string_area.h"
#include "runtime/messages/conversions.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/utf8.h"

QString DisplayText(StrDesc text) {
  const AreaScope area;
  const char16_t* wide = ToWideText(text);
  // The wide copy is the top string: its length counts a NUL inside it too.
  const qsizetype units = wide != nullptr ? TopString().len / 2 - 1 : 0;
  return wide != nullptr ? QString::fromUtf16(wide, units) : QString();
}

QString ShownText(StrDesc text) {
  const AreaScope area;
  return DisplayText(ShownName(text));
}

QString ShownText(std::string_view bytes) {
  // The length is capped at 65535 bytes before the descriptor is made, so bytes past that point
  // are not shown.
  return ShownText(MakeDesc(bytes.data(), std::min<std::size_t>(bytes.size(), 65535)));
}

QString ExactText(std::string_view bytes) {
  const AreaScope area;
  const StrDesc shown =
      ShownName(MakeDesc(bytes.data(), std::min<std::size_t>(bytes.size(), 65535)));
  QString text;
  if (shown.ptr != nullptr) {
    const auto* s = reinterpret_cast<const unsigned char*>(shown.ptr);
    for (std::size_t i = 0; i < shown.len;) {
      std::size_t length = 0;
      const char32_t c = Utf8Decode(s + i, shown.len - i, &length);
      // A one-byte step over a byte of 0x80 or above means no valid sequence started there; a lone
      // 0xE9, for example, becomes \xe9.
      if (length == 1 && s[i] >= 0x80) {
        text += QStringLiteral("\\x%1").arg(s[i], 2, 16, QLatin1Char('0'));
      } else {
        text += QString::fromUcs4(&c, 1);
      }
      i += length;
    }
  }
  return text;
}
