/*
 * Looks up message texts by four-digit code and turns error codes into names and reports. Texts
 * come from a language module file, loaded once per thread into the kItemModuleText variable and
 * indexed by g_module_index, or else from the built-in catalog sections. LoadLanguageModule fills
 * that buffer and the index together, and ModuleMessageText reads a code's slice back through the
 * end offsets. Every public function takes a mark on entry and returns through KeepResult, so the
 * caller gets one new area string and every intermediate string is dropped.
 */
#include "runtime/messages/catalog.h"

#include <cstdio>
#include <cstring>

#include "runtime/files/file_queries.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/files/streams.h"
#include "runtime/memory/error_state.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/format.h"
#include "runtime/text/lists.h"
#include "runtime/text/search.h"
#include "runtime/text/strings.h"

// Zero-initialised, so each thread starts in kModuleNotTried and its first MessageText call loads
// the module.
thread_local ModuleIndex g_module_index = {};

namespace {

// The built-in catalog in three sections (codes below 0040, 0040 to 0089,
// 0090 and above): TAB, code, one blank, text, for each entry.
constexpr StrDesc kSectionLow =
    Lit("\t0005 Process Completed Succesfully"
        "\t0008 Warning "
        "\t0009 Error "
        "\t0011 Yy,Nn"
        "\t0012 Information Message"
        "\t0013 Fatal Error Ocurred"
        "\t0014 Information Request");
// BuiltInMessageText returns the 0076 entry's %s fields unfilled.
constexpr StrDesc kSectionMiddle =
    Lit("\t0049 Choose Selection"
        "\t0075 About Box"
        "\t0076 Vantoro %s%s\r\nVersion %s.%s  Language %s%s\r\nRuntime %s\r\nProgram: %s\r\n"
        "Start folder: %s\r\nData folder: %s");
// No entries of 0090 and above are built in, so any such code finds no key and gives empty text.
constexpr StrDesc kSectionHigh = Lit("\t");

// Read by Item with a 1-based position, so no name may contain a comma, or every later code would
// shift.
constexpr StrDesc kErrorNames = Lit(
    "User Canceled,Null Expression,Undef.Warning,Type Warning,Bad user data,Out of Data,"
    "Type Mismatch,Loop Failure,Disk I/O,File I/O,Procedure Execution,PRCSTCKERROR,TRANSUPERROR,"
    "VARHANDLERROR,DISKREADERROR,DISKWRITERROR,DISKOPENERROR,NETACCESERROR,BADEXPRESION,"
    "INTERNALERROR,FARHEAPINIERR,Screen Environ,INDEXCMDERROR,OUTOFMEMORY,STRINGTOOLONG,"
    "SINTAXERROR,FEATUREREMOVED,DIMSTRUCERROR,BADSTRINGTYPE,BADFILENUMBER,FORMATFAILURE,"
    "STRCONCATERR,MEMORYALLOCERR,EXPCALCERROR,LOADSTRERROR,VARNAMEERROR,BADCOMMANDLINE,"
    "STROUTBOUND,MEMTESTERROR,FILEOUTBOUND,SQLERROR,BADINPUTDATA,File Not Found,File Exist,"
    "File Opening,CHILDEXECERROR,DATAOUTBOUND,FILENOTINIT,COMMONCTLERROR,DEVICETIMEOUT,"
    "DEVICEIOERROR,SYSTEMCMDERROR,User Check Fail,Permission Denied,StructMemError,"
    "ScreenStructErr,Memory Leaks,Windows Control Error,Memory Overflow,Variable ScreenField,"
    "Undefined,Data Already exist,Only Local Access,Graphic Support Low");
// Codes 122 to 185 map onto kErrorNames as code - 121: 122 gives item 1, "User Canceled", and 185
// the sixty-fourth and last item.
constexpr std::uint16_t kFirstNamedCode = 122;
constexpr std::uint16_t kLastNamedCode = 185;
constexpr StrDesc kUndefined = Lit("Undefined");

// The item position is the subsystem number; SubsystemName handles 0 before it gets here.
constexpr StrDesc kSubsystemNames =
    Lit("STRINGINIT,STRINGASSIGN,STRCONCAT,VARNMASSIGN,SQLCONNECT,SQLEXEC,EXEC_COMPILER,"
        "Malloc-MemAcums,ExecRunTime,VarStruct,ExpExec,Sort,BufferFld,DynStrings,StructFuncs,"
        "FormatStrings,Streams,DataFile,LocalLists,Screens,Devices,HtmlScan");

constexpr std::uint16_t kModuleNameLimit = 15;

// The value of the first four characters of a code text.
std::uint16_t CodeValue(StrDesc code) {
  // Only the first four characters are read, so "0012 default text" gives 12. A negative result
  // counts as 0, which every caller treats as no code.
  const std::int16_t v = ToInt(Substring(code, 0, 4));
  return v < 0 ? 0 : static_cast<std::uint16_t>(v);
}

StrDesc SectionFor(StrDesc code) {
  // Compared as text against the section bounds: "0075" is not less than "0040" but is less than
  // "0090", so it takes the middle section.
  if (CompareText(code, Lit("0090")) != kLess) return kSectionHigh;
  if (CompareText(code, Lit("0040")) != kLess) return kSectionMiddle;
  return kSectionLow;
}

}  // namespace

StrDesc BuiltInMessageText(StrDesc code) {
  const AreaMark mark = MarkArea();
  // Fewer than four characters cannot form a key, and an ErrorDescriptor code also gives empty
  // text, never an error.
  if (DescStatus(code) != kOk || code.len < 4) return KeepResult(mark, EmptyDesc());
  const StrDesc section = SectionFor(code);
  // The entry itself: TAB, the four digits and the blank, so that a code never
  // matches inside another entry's text.
  char key[6] = {'\t', code.ptr[0], code.ptr[1], code.ptr[2], code.ptr[3], ' '};
  const std::uint16_t at = FindText(section, StrDesc{key, 6}, kPlain);
  if (at == kNotFound) return KeepResult(mark, EmptyDesc());
  // The text starts right after the six-character key and runs to the next entry's TAB or the
  // section's end; for "0011" that is "Yy,Nn".
  const StrDesc rest = Substring(section, static_cast<std::int16_t>(at + 6), kToEnd);
  const std::uint16_t tab = FindChar(rest, '\t', kPlain);
  return KeepResult(mark, Substring(rest, 0, tab == kNotFound ? rest.len : tab));
}

void ResetLanguageModule() { g_module_index = ModuleIndex{}; }

void LoadLanguageModule() {
  ModuleIndex& m = g_module_index;
  // The state is set to built-in before any step that can fail, so a missing or unreadable module
  // is not tried again: MessageText loads only in kModuleNotTried.
  m = ModuleIndex{};
  m.state = kModuleBuiltIn;
  std::uint16_t before = 0;
  std::uint16_t lines = 0;
  {
    const AreaScope scope;
    StrDesc language = Copy(GetVariable(kGroupSettings, kItemLanguage));
    if (language.len == 0) language = Lit("*");
    const StrDesc name = FormatText(kModuleNameLimit, "QV_LANG_%s.MSJ", {language});
    // A failed format gives a null pointer, and loading stops in the built-in state.
    if (name.ptr == nullptr) return;
    const StrDesc path = JoinPath(GetVariable(kGroupSettings, kItemStartFolder), name);
    if (ListMatchingNames(path) != kOk) return;
    // The first matching name is read before anything else is pushed: the
    // list is the top string only until then.
    const StrDesc first_name = Item(TopString(), kNul, 1);
    const StrDesc found = JoinPath(GetVariable(kGroupSettings, kItemStartFolder), first_name);
    // The queue may hold lines of an earlier reader; the module's are appended after them.
    before = VariableCount(kGroupLineQueue);
    lines = ReadLinesToQueue(found);
  }
  // Every area string of the block above is released by now; only before and lines survive. A
  // count of 0, kNotFound or over 255 rejects the module, and the lines it appended are removed so
  // the queue is as it was.
  if (lines == 0 || lines == kNotFound || lines > kModuleMaxLines) {
    while (VariableCount(kGroupLineQueue) > before) (void)DeleteVariable(kGroupLineQueue, before);
    return;
  }
  (void)SetVariable(kGroupMessages, kItemModuleText, EmptyDesc());
  std::uint16_t end_offset = 0;
  bool stored = true;
  // Each pass removes the queue entry at index before, so all of the module's lines leave the
  // queue even after storing stops.
  for (std::uint16_t i = 0; i < lines; ++i) {
    const AreaScope line_scope;
    const StrDesc raw = Copy(GetVariable(kGroupLineQueue, before));
    (void)DeleteVariable(kGroupLineQueue, before);
    if (!stored) continue;
    // Literal backslash-n sequences in a line become CR LF line breaks.
    const StrDesc line = ReplaceAll(raw, Lit("\\n"), Lit("\r\n"), kPlain);
    const std::uint16_t value = CodeValue(line);
    // Lines whose first four characters give no positive value are skipped.
    if (line.ptr == nullptr || value == 0) continue;
    // Codes must ascend: one out of order or repeated would take another
    // code's entry, so it is skipped.
    if (m.state == kModuleLoaded && value <= m.last_code) continue;
    // The first stored line fixes first_code; the index slot of code v is v - first_code.
    if (m.state != kModuleLoaded) m.first_code = value;
    m.last_code = value;
    // Codes skipped between stored ones get the previous end offset, so their slices are empty.
    // With first_code 10, storing 10 and then 13 writes slot 0 for 10, slots 1 and 2 with 10's end
    // for 11 and 12, and slot 3 for 13.
    while (m.filled < value - m.first_code && m.filled < kModuleIndexSize) {
      m.end_offsets[m.filled++] = end_offset;
    }
    // The four digits and the separator after them are dropped, so the text starts at offset 5.
    const StrDesc text = Substring(line, 5, kToEnd);
    const StrDesc buffer = GetVariable(kGroupMessages, kItemModuleText);
    const StrDesc joined = Concat(buffer, text);
    // When Concat or SetVariable fails, the buffer stays as it was, so every offset already
    // indexed still lies inside it.
    if (joined.ptr == nullptr || SetVariable(kGroupMessages, kItemModuleText, joined) != kOk) {
      // The buffer is full: keep what is indexed so far, all of it in bounds.
      stored = false;
      continue;
    }
    // Once all 256 slots are used, later codes are still appended to the buffer but get no slot.
    if (m.filled < kModuleIndexSize) {
      end_offset = joined.len;
      m.end_offsets[m.filled++] = end_offset;
    }
    m.state = kModuleLoaded;
  }
  // last_code is cut back to the last indexed slot, so ModuleMessageText never reads past
  // end_offsets.
  if (m.last_code - m.first_code >= kModuleIndexSize) {
    m.last_code = static_cast<std::uint16_t>(m.first_code + kModuleIndexSize - 1);
  }
}

StrDesc ModuleMessageText(std::uint16_t value) {
  const ModuleIndex& m = g_module_index;
  const AreaMark mark = MarkArea();
  // Values outside the indexed range fall back to the built-in text of the same four-digit code;
  // value % 10000 keeps the snprintf output to four digits.
  if (m.state != kModuleLoaded || value < m.first_code || value > m.last_code ||
      value - m.first_code >= m.filled) {
    char code[5];
    std::snprintf(code, sizeof code, "%04u", static_cast<unsigned>(value % 10000));
    return KeepResult(mark, BuiltInMessageText(StrDesc{code, 4}));
  }
  const std::uint16_t index = static_cast<std::uint16_t>(value - m.first_code);
  // A code's own slot ends its text and the slot before it begins it: with end offsets 12 and 30,
  // index 1 is bytes 12 to 30 of the buffer.
  const std::uint16_t from = index == 0 ? 0 : m.end_offsets[index - 1];
  const std::uint16_t to = m.end_offsets[index];
  const StrDesc buffer = GetVariable(kGroupMessages, kItemModuleText);
  // A buffer shorter than the indexed offsets reads as empty text.
  if (from > to || to > buffer.len) return KeepResult(mark, EmptyDesc());
  return KeepResult(mark, StrDesc{buffer.ptr + from, static_cast<std::uint16_t>(to - from)});
}

StrDesc MessageText(StrDesc code) {
  const AreaMark mark = MarkArea();
  if (DescStatus(code) != kOk) return KeepResult(mark, EmptyDesc());
  const std::uint16_t value = CodeValue(code);
  // Only the first lookup on a thread loads; a failed load leaves the built-in state, so the load
  // runs once.
  if (g_module_index.state == kModuleNotTried) LoadLanguageModule();
  // With a module loaded, its text wins over a default carried in code, and ModuleMessageText
  // falls back to the built-in catalog, not to that default.
  if (value != 0 && g_module_index.state == kModuleLoaded) {
    return KeepResult(mark, ModuleMessageText(value));
  }
  // Without a module, "0012 default text" gives its own text from offset 5, and a bare code goes
  // to the built-in catalog.
  if (value != 0 && code.len > 4) return KeepResult(mark, Substring(code, 5, kToEnd));
  return KeepResult(mark, BuiltInMessageText(code));
}

StrDesc SubsystemName(std::uint16_t number) {
  const AreaMark mark = MarkArea();
  if (number == 0) return KeepResult(mark, EmptyDesc());
  return KeepResult(mark, Item(kSubsystemNames, kComma, number));
}

StrDesc ErrorName(std::uint16_t code) {
  const AreaMark mark = MarkArea();
  // 0xFFFF with nothing recorded stays 0xFFFF and ends as Undefined.
  if (code == 0xFFFF && g_error_state.code != 0) code = g_error_state.code;
  if (code == 0) return KeepResult(mark, MessageText(kMsgSuccess));
  // Codes 1 to 120 all share the warning text of message 0008.
  if (code >= 1 && code <= 120) return KeepResult(mark, MessageText(kMsgWarning));
  // For these codes a non-empty detail log replaces the name; with an empty log they fall through
  // to the later checks.
  if (code == 121 || code == kErrBadUserData) {
    const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
    if (log.len != 0) return KeepResult(mark, log);
  }
  if (code >= kFirstNamedCode && code <= kLastNamedCode) {
    return KeepResult(mark, Item(kErrorNames, kComma, static_cast<std::uint16_t>(code - 121)));
  }
  return KeepResult(mark, kUndefined);
}

StrDesc ErrorText(std::uint16_t code) {
  const AreaMark mark = MarkArea();
  // The name is pushed first and stays above mark until KeepResult copies the finished report and
  // drops it along with every other intermediate.
  const StrDesc name = ErrorName(code);
  std::uint16_t effective = code;
  if (code == 0xFFFF && g_error_state.code != 0) effective = g_error_state.code;
  // Codes below kFirstRecordedCode report the bare name, with no prefix, subsystem or log.
  if (effective < kFirstRecordedCode) return KeepResult(mark, name);
  StrDesc report = Concat(MessageText(kMsgErrorPrefix), name);
  // The subsystem is always the recorded one, even when code names a different error than the
  // ErrorState holds.
  if (g_error_state.subsystem != kSubNone) {
    report = Concat(report, Wrap(SubsystemName(g_error_state.subsystem), '('));
  }
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  if (log.len != 0) {
    // The report runs prefix, name, wrapped subsystem, ": " and log; for example, code 145 names
    // item 24, OUTOFMEMORY.
    const StrDesc parts[] = {report, Lit(": "), log};
    report = ConcatParts(parts, 3);
  }
  return KeepResult(mark, report);
}
