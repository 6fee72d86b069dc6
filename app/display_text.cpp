#include "app/display_text.h"

#include <algorithm>

#include "runtime/memory/string_area.h"
#include "runtime/messages/conversions.h"
#include "runtime/text/shown_names.h"

QString DisplayText(StrDesc text) {
  const AreaMark mark = MarkArea();
  const char16_t* wide = ToWideText(text);
  // The wide copy is the top string: its length counts a NUL inside it too.
  const qsizetype units = wide != nullptr ? TopString().len / 2 - 1 : 0;
  QString shown = wide != nullptr ? QString::fromUtf16(wide, units) : QString();
  ReleaseArea(mark);
  return shown;
}

QString ShownText(StrDesc text) {
  const AreaMark mark = MarkArea();
  QString shown = DisplayText(ShownName(text));
  ReleaseArea(mark);
  return shown;
}

QString ShownText(std::string_view bytes) {
  return ShownText(MakeDesc(bytes.data(), std::min<std::size_t>(bytes.size(), 65535)));
}
