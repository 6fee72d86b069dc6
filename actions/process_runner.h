// Other programs, started from one command text. The text is split into
// argument words at blanks outside quotes, and one pair of enclosing quotes
// (' or ") is taken off each word; the first word names the program, found
// along PATH, and keeps its case. No shell ever reads the text, so nothing in
// a word is interpreted: a file handed over in quotes reaches the program as
// one word holding exactly its bytes. Each call also takes exact words, put
// after the words of the text just as they are: a file that no pair of quotes
// can enclose (it holds both ' and ") is handed over that way.
//
// RunCaptured waits for its program; StartProgram and LaunchCommand return as
// soon as theirs has started. A program that is not waited for is reaped by
// the next call of any of them (or of ReapStartedPrograms), so none is left
// behind as a zombie. Only RunToTempFile leaves a string on the area (its
// path); the others leave nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/memory/str_desc.h"

// Statuses of the runner.
inline constexpr StatusWord kRunPipeFailed = kErrInternalError;  // no pipe for the output
inline constexpr StatusWord kRunStartFailed = kErrFileNotFound;  // the program did not start
inline constexpr StatusWord kRunWaitFailed = kErrUndefWarning;   // waiting or reading failed
inline constexpr StatusWord kRunTimedOut = kErrDeviceTimeout;    // stopped at the time limit
inline constexpr StatusWord kRunBadCommand = kErrBadInputData;   // a NUL byte in a word
inline constexpr StatusWord kRunWriteFailed = kErrFileIO;        // AppendToFile's write failed

// Output moves in chunks of at most this many bytes.
inline constexpr std::uint16_t kCaptureChunk = 1024;

// A captured run that has not ended and been drained after this long is
// stopped, so that a program that never ends cannot freeze the window. The
// program always runs with this limit; tests lower it with SetCaptureLimit.
inline constexpr std::uint32_t kCaptureLimitMs = 60000;
// Sets the limit in milliseconds and returns the one it replaces.
std::uint32_t SetCaptureLimit(std::uint32_t milliseconds);

// StartProgram's flags, combined by OR.
inline constexpr std::uint16_t kStartNoWait = 0x01;      // return once started...
inline constexpr std::uint16_t kStartDetached = 0x02;    // in a session of its own
inline constexpr std::uint16_t kStartWaitAnyway = 0x04;  // ...unless this is set too

// Receives the captured output, chunk by chunk, in order; a non-zero status
// stops the collection and becomes RunCaptured's result.
using OutputSink = StatusWord (*)(void* context, const char* bytes, std::uint16_t count);

// Walks the argument words of a command text.
struct WordCursor {
  StrDesc rest;
};
static_assert(std::is_trivially_copyable_v<WordCursor>);

// Argument words handed over exactly as they are, with no splitting and no
// quotes removed, after the words of a command text.
struct ExactWords {
  const StrDesc* words;
  std::uint16_t count;
};
static_assert(std::is_trivially_copyable_v<ExactWords>);
inline constexpr ExactWords kNoExactWords{nullptr, 0};

// The next word at the cursor, blanks before it skipped, one pair of
// enclosing quotes removed (a view of the text); false when none is left.
[[nodiscard]] bool NextCommandWord(WordCursor* cursor, StrDesc* word);

// Runs the command (its exact words after the text's) with /dev/null as its
// standard input and hands everything it writes to standard output and
// standard error to sink (which may be null) until it has ended and its
// output is drained. Its exit code is not returned. 0, or kRunPipeFailed,
// kRunStartFailed (the program's name added to the DetailLog),
// kRunWaitFailed, kRunBadCommand (a NUL byte in the text or an exact word),
// kRunTimedOut (the program is stopped; the DetailLog says so),
// kErrUserCanceled (the thread's work was cancelled: the program is stopped
// within a tenth of a second; the DetailLog says so), the area's status
// (kErrOutOfMemory) or the sink's. On every failure the program is stopped
// and reaped; no descriptor stays open.
[[nodiscard]] StatusWord RunCaptured(StrDesc command, void* context, OutputSink sink,
                                     ExactWords exact = kNoExactWords);

// The sink whose context is a const StrDesc* naming a file: appends the bytes
// at its end (creating it when missing). 0, or kRunWriteFailed.
[[nodiscard]] StatusWord AppendToFile(void* context, const char* bytes, std::uint16_t count);

// Runs the command (with its exact words) once, its output collected in a
// fresh temporary .txt file, and returns the file's path (one new string). A
// run that writes nothing leaves no file, and its path is returned all the
// same. When the run fails, the ErrorDescriptor of RunCaptured's status (or
// TempFilePath's), and no file.
[[nodiscard]] StrDesc RunToTempFile(StrDesc command, ExactWords exact = kNoExactWords);

// Starts the command's program with every word of the text, then every exact
// word, as an argument. With kStartNoWait (and not kStartWaitAnyway) 0 once it
// has started; otherwise waits and returns its exit code (65535 when a signal
// ended it), or kRunWaitFailed when the wait fails. kRunStartFailed (the
// name added to the DetailLog) when it cannot be started, kRunBadCommand for
// a NUL byte in the text or an exact word, kErrOutOfMemory when the area is
// full.
[[nodiscard]] StatusWord StartProgram(StrDesc command, std::uint16_t flags,
                                      ExactWords exact = kNoExactWords);

// Starts the command's program (with its exact words) and returns at once: 0,
// or StartProgram's statuses for a program that cannot be started.
[[nodiscard]] StatusWord LaunchCommand(StrDesc command, ExactWords exact = kNoExactWords);

// Reaps the started programs that have ended; returns how many still run.
std::uint16_t ReapStartedPrograms();

// A program started without waiting whose first moments are watched: its
// standard output and standard error go into a temporary file (standard
// input is /dev/null), so that when it fails at once (the opener finds no
// program for a file's type, a viewer cannot show the file) its own message
// can be shown.
struct WatchedProgram {
  int pid = 0;
  std::string output;  // the temporary file its output goes to
};
enum class WatchState : std::uint8_t { kRunning, kSucceeded, kFailed };

// Starts the command's program (with its exact words) watched: 0, or
// StartProgram's statuses (nothing then runs and no file is left).
[[nodiscard]] StatusWord StartWatched(StrDesc command, ExactWords exact, WatchedProgram* program);
// Whether the watched program still runs, ended well (exit status 0), or
// failed (another exit status, or a signal): then *message holds the start
// of its output (at most 4 KiB, ends of lines trimmed) and *exit_code its
// exit status (-1 for a signal), and it is watched no more.
[[nodiscard]] WatchState CheckWatched(WatchedProgram* program, int* exit_code,
                                      std::string* message);
// Stops watching: a program that still runs goes on and is reaped with the
// other started programs; its output file is removed.
void StopWatching(WatchedProgram* program);
// Keeps the program watched for its end only: its output file is removed
// (what it writes later is kept by nobody), and CheckWatched then tells its
// end with an empty message.
void DropWatchedOutput(WatchedProgram* program);

// A program's output as lines for a box: terminal escape sequences (colours,
// cursor moves, window titles) taken out, each line without its line break
// (LF, CR LF or CR), the last empty line dropped. Other control characters
// stay, for the box to make visible.
[[nodiscard]] std::vector<std::string> OutputLines(std::string_view output);
