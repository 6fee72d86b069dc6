// The one warning box of both windows: what happened, then one line for
// each file it concerns ("file: reason"), each line's control characters
// made visible and its own line breaks kept.
#pragma once

#include <QString>
#include <string>
#include <vector>

void ShowWarningWithLines(const QString& text, const std::vector<std::string>& lines);
