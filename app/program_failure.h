// How the windows tell that a program they started failed (the opener on a
// file, the viewer of a comparison, the file manager on a folder): one plain
// line for the box and the status line, and the program's own output in the
// box's details, its terminal escapes taken out and its control characters
// made visible. The programs are watched for a while after they start,
// since most of them fail only once they have looked at the file.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/process_runner.h"

// How long a started program is watched for a failure of its own.
inline constexpr qint64 kWatchStartedForMs = 10000;

// What a watched program was started for.
struct StartedFor {
  enum class Kind : std::uint8_t { kOpenFile, kShowComparison, kOpenFolder };
  Kind kind = Kind::kOpenFile;
  std::string bytes;  // the file's name or the folder's path (exact bytes); empty for a comparison
};

// What the box and the status line say of a failure.
struct FailureWords {
  QString line;                      // one plain line
  std::vector<std::string> details;  // the program's output, a line each
};

// The words for a program that ended with exit_code (-1: a signal stopped
// it) after writing output. The opener's exit statuses are read as
// xdg-open(1) documents them: 2 a file that is not there, 3 no program for
// it ("No program is set to open .odd files.").
[[nodiscard]] FailureWords FailureOf(const StartedFor& started, int exit_code,
                                     const std::string& output);

// The warning box of a failure: its line, the output in its details.
void ShowFailure(const FailureWords& words);

// Watches a program a window started, for for_ms at most, with a timer of
// the owner's: when it fails, failed(exit_code, output) runs on the owner's
// thread. Once it has ended or the time is over (or the owner goes), it is
// watched no more (StopWatching).
void WatchProgram(QObject* owner, const WatchedProgram& program, qint64 for_ms,
                  std::function<void(int exit_code, const std::string& output)> failed);
