// The prompt service on Qt Widgets: QMessageBox with the buttons and icon of
// each kind, and QFileDialog choosing an existing folder. Both run modal
// without an owner window, after the input queued before them is discarded.
#pragma once

#include <QString>
#include <string>

#include "platform/ui/prompt_service.h"

// The Qt service (a QApplication must exist while it is in force).
[[nodiscard]] PromptService QtPromptService();

// Drops the input events (keys, mouse, touch) that are waiting, so that
// input typed ahead does not answer the next box. Other events are
// delivered; the flush is bounded and ends even when events keep coming.
void DiscardQueuedInput();

// The exact bytes of the absolute path that the folder chooser shows as
// shown: each component is the one entry of its parent folder that shows as
// that text. Names can show alike (bytes that are not valid UTF-8, a leading
// byte order mark), so a text's own bytes are never taken on trust: in a
// folder that cannot be listed they serve only when no other name can show
// so. False when a component matches no entry or more than one, cannot be
// traced that way, or the path is not absolute.
[[nodiscard]] bool ExactPathOf(const QString& shown, std::string* exact);
