#include "actions/viewing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "actions/process_runner.h"
#include "actions/registry.h"
#include "platform/os/checked_calls.h"
#include "platform/os/dir_entries.h"
#include "platform/os/work_meter.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "runtime/text/format.h"
#include "runtime/text/lists.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/strings.h"

namespace {

constexpr char kDoubleQuote = '"';
constexpr StrDesc kBlank = Lit(" ");
constexpr StrDesc kHere = Lit("./");

// A command being built around files: its text, and the files that no pair
// of quotes can enclose (a name holding both ' and "), which follow the
// text's words as exact words. Once one file is exact the later ones are too,
// so the program gets the files in their order.
constexpr std::uint16_t kMaxFiles = 2;
struct FileCommand {
  StrDesc text;
  StrDesc exact[kMaxFiles];
  std::uint16_t exact_count;
};
static_assert(std::is_trivially_copyable_v<FileCommand>);

ExactWords ExactOf(const FileCommand& command) {
  return ExactWords{command.exact, command.exact_count};
}

bool Holds(StrDesc text, char c) {
  return text.len != 0 && std::memchr(text.ptr, c, text.len) != nullptr;
}

// The path as a program is to read it: "./" put before one that starts with
// "-", so that no program takes it for an option.
StrDesc NoOption(StrDesc path) {
  return path.len != 0 && path.ptr[0] == '-' ? Concat(kHere, path) : path;
}

// Adds the file as the command's next argument word: quoted in the text when
// a pair of quotes can enclose it, else as an exact word (either on the
// area). 0; or kErrBadInputData for a path holding a NUL byte, which no
// program can be given, or the area's status, with the path added to the
// DetailLog.
StatusWord AddFile(FileCommand* command, StrDesc path) {
  if (DescStatus(path) != kOk) return DescStatus(path);
  StatusWord status = Holds(path, '\0') ? kErrBadInputData : kOk;
  if (status == kOk && command->exact_count == 0 && !(Holds(path, '\'') && Holds(path, '"'))) {
    const StrDesc word = FileArgument(path);
    const StrDesc parts[] = {command->text, kBlank, word};
    const StrDesc text = word.ptr != nullptr ? ConcatParts(parts, 3) : word;
    status = DescStatus(text);
    if (status == kOk) command->text = text;
  } else if (status == kOk) {
    const StrDesc word =
        command->exact_count < kMaxFiles ? NoOption(path) : ErrorDesc(kErrInternalError);
    status = DescStatus(word);
    if (status == kOk) command->exact[command->exact_count++] = word;
  }
  if (status != kOk) (void)AddDetail(status, path, true);
  return status;
}

// Whether the exact path names a regular file (no wildcard is interpreted).
bool IsRegularFile(StrDesc path) {
  const std::string c(path.ptr, path.len);
  if (c.find('\0') != std::string::npos) return false;
  DirectoryEntry entry;
  return QueryPath(c.c_str(), &entry) == kOk && (entry.attributes & kAttrArchive) != 0;
}

// The comparer's command on both files (on the area). 0, or AddFile's status.
StatusWord ComparerCommand(StrDesc left, StrDesc right, FileCommand* command) {
  // Only the comparer's own text is expanded: a "%" in a file's name stays.
  *command = FileCommand{ExpandPathVariables(kComparer), {}, 0};
  if (command->text.ptr == nullptr) return DescStatus(command->text);
  const StatusWord added = AddFile(command, left);
  return added == kOk ? AddFile(command, right) : added;
}

// The report file of a comparison over several rows, written in turn: its
// path, and its last byte so far (each part starts on a line of its own).
struct ReportSink {
  StrDesc path;
  char last;
};

StatusWord AppendToReport(void* context, const char* bytes, std::uint16_t count) {
  auto* sink = static_cast<ReportSink*>(context);
  if (count == 0) return kOk;
  sink->last = bytes[count - 1];
  return AppendToFile(&sink->path, bytes, count);
}

// Appends the text, on a line of its own, with a blank line before it when
// the report holds something already.
StatusWord AppendLine(ReportSink* sink, const std::string& text) {
  std::string line;
  if (sink->last != '\0') line = sink->last == '\n' ? "\n" : "\n\n";
  line += text + "\n";
  return AppendToReport(sink, line.data(), static_cast<std::uint16_t>(line.size()));
}

// The name as a heading or a line of the report shows it (at most a line's worth).
std::string ShownLine(const std::string& name) {
  const AreaScope scope;
  const StrDesc shown = ShownName(MakeDesc(name.data(), std::min<std::size_t>(name.size(), 4096)));
  return shown.ptr != nullptr ? std::string(shown.ptr, shown.len) : std::string("?");
}

// Adds the pair's comparison to the report: a heading naming the file, then
// the comparer's output. 0; the comparer's failure (*why says it, the
// heading then stays without a report); the write's status.
StatusWord AppendPair(StrDesc left_folder, StrDesc right_folder, const LinePair& pair,
                      ReportSink* sink, std::string* why) {
  const AreaScope scope;
  const StrDesc name = MakeDesc(pair.name.data(), pair.name.size());
  const StrDesc right_name = MakeDesc(pair.right_name.data(), pair.right_name.size());
  const StrDesc left = JoinPath(left_folder, name);
  const StrDesc right = JoinPath(right_folder, right_name.len != 0 ? right_name : name);
  if (left.ptr == nullptr || right.ptr == nullptr) {
    *why = "its path is too long";
    return kOk;
  }
  if (!IsRegularFile(left) || !IsRegularFile(right)) {
    *why = !IsRegularFile(left) ? "the left file is not there any more"
                                : "the right file is not there any more";
    return kOk;
  }
  FileCommand command{};
  if (ComparerCommand(left, right, &command) != kOk) {
    *why = "its name cannot be handed to the comparer";
    (void)AddDetail(kOk, EmptyDesc(), false);
    return kOk;
  }
  std::string heading = "==== " + ShownLine(pair.name);
  if (!pair.right_name.empty()) heading += "  (right: " + ShownLine(pair.right_name) + ")";
  StatusWord status = AppendLine(sink, heading + " ====");
  if (status != kOk) return status;
  status = RunCaptured(command.text, sink, &AppendToReport, ExactOf(command));
  if (status == kRunWriteFailed || status == kErrUserCanceled) return status;
  if (status != kOk) {
    // Said in the report's last part; the log is not the window's to show.
    const StrDesc text = ErrorText(status);
    *why = text.ptr != nullptr ? std::string(text.ptr, text.len) : "the comparer failed";
    (void)AddDetail(kOk, EmptyDesc(), false);
  }
  return kOk;
}

}  // namespace

StrDesc FileArgument(StrDesc path) {
  const AreaMark mark = MarkArea();
  if (DescStatus(path) != kOk) return KeepResult(mark, path);
  const StrDesc safe = NoOption(path);
  return KeepResult(mark, Quote(safe, kDoubleQuote));
}

StatusWord OpenWithAssociated(StrDesc path, std::uint16_t flags, WatchedProgram* watched) {
  const AreaScope scope;
  const StrDesc extension = PathPart(path, kPartExtension);
  const StrDesc list_path = FormatText(kRegistryPathLimit, kOpenWithFormat, {extension});
  const StrDesc listed = ReadRegistryText(list_path);
  if (listed.ptr == nullptr) return kNoAssociatedProgram;
  const StrDesc name = Unquote(listed);
  const StrDesc key_parts[] = {kAppPathsKey, name, Lit("\\")};
  const StrDesc registered = ReadRegistryText(ConcatParts(key_parts, 3));
  // Without a registered path the name itself is started, found along PATH
  // as the system's own programs are.
  const StrDesc program =
      Quote(registered.ptr != nullptr ? Unquote(registered) : name, kDoubleQuote);
  if (program.ptr == nullptr) return DescStatus(program);
  FileCommand command{ExpandPathVariables(program), {}, 0};
  if (command.text.ptr == nullptr) return DescStatus(command.text);
  const StatusWord added = AddFile(&command, path);
  if (added != kOk) return added;
  return watched != nullptr ? StartWatched(command.text, ExactOf(command), watched)
                            : StartProgram(command.text, flags, ExactOf(command));
}

StrDesc ViewerProgram(std::uint16_t n) {
  const AreaMark mark = MarkArea();
  StrDesc viewer = Item(kViewerList, kComma, n);
  if (viewer.len != 0 && viewer.ptr[0] == '.') {
    const StrDesc format = Substring(viewer, 1, kToEnd);
    const StrDesc registered =
        ReadRegistryText(FormatText(kRegistryPathLimit, format, {kAppPathsKey}));
    if (registered.ptr == nullptr) return KeepResult(mark, registered);
    viewer = Quote(Unquote(registered), kDoubleQuote);
  }
  if (viewer.ptr == nullptr) return KeepResult(mark, viewer);
  return KeepResult(mark, ExpandPathVariables(viewer));
}

StatusWord ViewFile(std::uint16_t n, StrDesc path, WatchedProgram* watched) {
  const AreaScope scope;
  const StrDesc viewer = ViewerProgram(n);
  if (viewer.ptr == nullptr) return DescStatus(viewer);
  FileCommand command{viewer, {}, 0};
  const StatusWord added = AddFile(&command, path);
  if (added != kOk) return added;
  return watched != nullptr ? StartWatched(command.text, ExactOf(command), watched)
                            : LaunchCommand(command.text, ExactOf(command));
}

StatusWord CompareFilesReport(StrDesc left, StrDesc right, std::string* report) {
  const AreaScope scope;
  report->clear();
  FileCommand command{};
  const StatusWord built = ComparerCommand(left, right, &command);
  if (built != kOk) return built;
  const StrDesc path = RunToTempFile(command.text, ExactOf(command));
  if (path.ptr == nullptr) return DescStatus(path);
  report->assign(path.ptr, path.len);
  return kOk;
}

StatusWord CompareFiles(StrDesc left, StrDesc right) {
  std::string report;
  const StatusWord status = CompareFilesReport(left, right, &report);
  if (status != kOk) return status;
  return ViewFile(kViewerText, MakeDesc(report.data(), report.size()));
}

StatusWord CompareSelectedLineReport(StrDesc left_folder, StrDesc right_folder, StrDesc name,
                                     std::string* report, StrDesc right_name) {
  const AreaScope scope;
  report->clear();
  if (DescStatus(name) != kOk) return DescStatus(name);
  // The row's exact name: blanks at its ends belong to it.
  if (name.len == 0) return kErrBadInputData;
  const StrDesc left = JoinPath(left_folder, name);
  if (left.ptr == nullptr) return DescStatus(left);
  const StrDesc right = JoinPath(right_folder, right_name.len != 0 ? right_name : name);
  if (right.ptr == nullptr) return DescStatus(right);
  for (const StrDesc file : {left, right}) {
    if (!IsRegularFile(file)) {
      (void)AddDetail(kErrFileNotFound, file, true);
      return kErrFileNotFound;
    }
  }
  return CompareFilesReport(left, right, report);
}

StatusWord CompareSelectedLine(StrDesc left_folder, StrDesc right_folder, StrDesc name) {
  std::string report;
  const StatusWord status = CompareSelectedLineReport(left_folder, right_folder, name, &report);
  if (status != kOk) return status;
  return ViewFile(kViewerText, MakeDesc(report.data(), report.size()));
}

StatusWord CompareLinesReport(StrDesc left_folder, StrDesc right_folder,
                              const std::vector<LinePair>& pairs,
                              const std::vector<LineLeftOut>& left_out,
                              const PassListener* listener, std::string* report) {
  const AreaScope scope;
  report->clear();
  const StrDesc path = TempFilePath(Lit("txt"));
  if (path.ptr == nullptr) return DescStatus(path);
  ReportSink sink{path, '\0'};
  std::vector<LineLeftOut> not_compared;
  StatusWord status = kOk;
  for (std::uint32_t i = 0; status == kOk && i < pairs.size(); ++i) {
    if (WorkCancelled()) {
      status = kErrUserCanceled;
      break;
    }
    if (listener != nullptr && listener->before_compare != nullptr &&
        !listener->before_compare(listener->context, i, pairs[i].name)) {
      status = kErrUserCanceled;
      break;
    }
    std::string why;
    status = AppendPair(left_folder, right_folder, pairs[i], &sink, &why);
    if (status == kOk && !why.empty()) not_compared.push_back(LineLeftOut{pairs[i].name, why});
  }
  for (const LineLeftOut& row : left_out) not_compared.push_back(row);
  if (status == kOk && !not_compared.empty()) {
    status = AppendLine(&sink, "==== Not compared ====");
    for (std::size_t i = 0; status == kOk && i < not_compared.size(); ++i) {
      const std::string line = ShownLine(not_compared[i].name) + ": " + not_compared[i].why + "\n";
      status = AppendToReport(&sink, line.data(), static_cast<std::uint16_t>(line.size()));
    }
  }
  const std::string made(path.ptr, path.len);
  if (status != kOk) {
    (void)RemoveOneFile(made.c_str());
    return status;
  }
  *report = made;
  return kOk;
}

ReportFile TakeReportFile(const std::string& path) {
  ReportFile report;
  EntryKind kind;
  if (path.empty() || !LookAt(path.c_str(), false, &kind).ok() || !kind.regular) return report;
  if (!StateOf(path.c_str(), &report.state).ok() || !report.state.file) return report;
  report.path = path;
  return report;
}

bool RemoveReportFile(const ReportFile& report) {
  if (report.path.empty()) return false;
  const ReportFile now = TakeReportFile(report.path);
  if (now.path.empty() || !(now.state == report.state)) return false;
  return RemoveOneFile(report.path.c_str()).ok();
}
