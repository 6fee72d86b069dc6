/*
 * Shows one warning message box: the text first, then each given line after a CRLF break, all
 * passed through ShownLines.
 */
#include "app/warning_box.h"

#include "platform/ui/prompt_service.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/shown_names.h"

void ShowWarningWithLines(const QString& text, const std::vector<std::string>& lines) {
  std::string box = text.toStdString();
  // An empty list leaves the box with the text alone.
  for (const std::string& line : lines) box += "\r\n" + line;
  const AreaScope area;
  (void)ShowMessageBox(ShownLines(MakeDesc(box.data(), box.size())), EmptyDesc(), kBoxWarning);
}
