/*
 * Turns a started program's exit status and output into words, and watches such a program with a
 * timer of its own. FailureOf first picks, for the kind of start, what was tried and what statuses
 * 2 and 3 mean, then picks the reason from the exit code. ProgramWatch checks the program every
 * 100 ms. It ends once the program has stopped or the time is over, and calls the callback only
 * when the check reports a failure.
 */
#include "app/program_failure.h"

#include <QElapsedTimer>
#include <QTimer>
#include <utility>

#include "app/display_text.h"
#include "platform/ui/prompt_service.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"

namespace {

// xdg-open's exit statuses.
constexpr int kExitFileMissing = 2;
constexpr int kExitNoProgram = 3;

// A failure is seen at most about one interval after it happens.
constexpr int kCheckIntervalMs = 100;

// The extension of a file's name, as the opener reads it ("" when none).
std::string ExtensionOf(const std::string& name) {
  const AreaScope area;
  const StrDesc extension = PathPart(MakeDesc(name.data(), name.size()), kPartExtension);
  return extension.ptr != nullptr ? std::string(extension.ptr, extension.len) : std::string();
}

// A program a window watches, with a timer of its own; it goes once the
// program has ended, the time is over, or the owner goes.
class ProgramWatch : public QObject {
 public:
  ProgramWatch(QObject* owner, const WatchedProgram& program, qint64 for_ms,
               std::function<void(int, const std::string&)> failed)
      : QObject(owner), program_(program), for_ms_(for_ms), failed_(std::move(failed)) {
    since_.start();
    timer_.setInterval(kCheckIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
    timer_.start();
  }
  // This runs both after Check's deleteLater and when the owner is deleted, so either way the
  // program is watched no more.
  ~ProgramWatch() override { StopWatching(&program_); }
  ProgramWatch(const ProgramWatch&) = delete;
  ProgramWatch& operator=(const ProgramWatch&) = delete;

 private:
  void Check() {
    int exit_code = 0;
    std::string output;
    const WatchState state = CheckWatched(&program_, &exit_code, &output);
    // A program still running when the time is over ends the watch without a callback, since only
    // kFailed calls it.
    if (state == WatchState::kRunning && since_.elapsed() < for_ms_) return;
    timer_.stop();
    if (state == WatchState::kFailed && failed_) failed_(exit_code, output);
    // deleteLater, not delete, because Check runs inside the timeout of timer_, a member of this
    // object.
    deleteLater();
  }

  WatchedProgram program_;
  qint64 for_ms_;
  std::function<void(int, const std::string&)> failed_;
  QElapsedTimer since_;
  QTimer timer_;
};

}  // namespace

FailureWords FailureOf(const StartedFor& started, int exit_code, const std::string& output) {
  FailureWords words;
  // The output goes into the details whatever the exit status is.
  words.details = OutputLines(output);
  const QString subject = ExactText(started.bytes);
  QString what, missing, no_program;
  switch (started.kind) {
    case StartedFor::Kind::kOpenFile: {
      what = QStringLiteral("open ") + subject;
      missing = QStringLiteral("the file is not there any more");
      const std::string extension = ExtensionOf(started.bytes);
      // For a file, status 3 has a sentence of its own and returns here, so no_program stays empty
      // for this kind. For example, "notes.odt" gives "No program is set to open .odt files."
      if (exit_code == kExitNoProgram) {
        words.line =
            extension.empty()
                ? QStringLiteral("No program is set to open %1.").arg(subject)
                : QStringLiteral("No program is set to open .%1 files.").arg(ExactText(extension));
        return words;
      }
      break;
    }
    case StartedFor::Kind::kShowComparison:
      what = QStringLiteral("show the comparison");
      missing = QStringLiteral("its report is not there any more");
      no_program = QStringLiteral("no program is set to show text files");
      break;
    case StartedFor::Kind::kOpenFolder:
      what = QStringLiteral("open the folder ") + subject;
      missing = QStringLiteral("it is not there any more");
      no_program = QStringLiteral("no program is set to open folders");
      break;
  }
  QString why;
  // A negative code means a signal stopped the program. As an example, kShowComparison with status
  // 2 gives "Could not show the comparison: its report is not there any more."
  if (exit_code < 0) {
    why = QStringLiteral("the program was stopped");
  } else if (exit_code == kExitFileMissing) {
    why = missing;
  } else if (exit_code == kExitNoProgram && !no_program.isEmpty()) {
    why = no_program;
  } else {
    why = QStringLiteral("the program ended with status %1").arg(exit_code);
  }
  words.line = QStringLiteral("Could not %1: %2.").arg(what, why);
  return words;
}

void ShowFailure(const FailureWords& words) {
  const std::string line = words.line.toStdString();
  (void)ShowMessageBox(MakeDesc(line.data(), line.size()), EmptyDesc(), kBoxWarning, words.details);
}

void WatchProgram(QObject* owner, const WatchedProgram& program, qint64 for_ms,
                  std::function<void(int exit_code, const std::string& output)> failed) {
  // The owner is the QObject parent, so Qt deletes the watch with the owner and no pointer needs
  // keeping.
  new ProgramWatch(owner, program, for_ms, std::move(failed));
}
