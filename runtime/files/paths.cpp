/*
 * Builds and takes apart POSIX path text on the string area, and resolves the application's named
 * folders and %NAME% references. Functions that build helper strings mark the area first and end
 * in Keep, so only their result stays above the caller's mark. ApplicationFolder draws on the
 * settings variables, the command line and the current folder. The two expanders replace one
 * reference name per round.
 */
#include "runtime/files/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/os/checked_calls.h"
#include "platform/os/errors.h"
#include "platform/os/os_calls.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/lists.h"
#include "runtime/text/search.h"
#include "runtime/text/strings.h"

namespace {

constexpr char kSep = '/';
constexpr StrDesc kSepText{"/", 1};

// The 1-based position of a name is the number ApplicationFolder receives: APPPATH_RUNPATH is 1
// (kFolderRunPath) and APPPATH_BACKREL is 7 (kFolderBackRel).
constexpr StrDesc kFolderNames =
    Lit("APPPATH_RUNPATH,APPPATH_DEFAULT,APPPATH_DATA,APPPATH_DOCS,APPPATH_HELP,APPPATH_BACKUP,"
        "APPPATH_BACKREL");
constexpr StrDesc kEnvironmentNames =
    Lit("ALLUSERSPROFILE,APPDATA,CommonProgramFiles,HOMEDRIVE,HOMEPATH,ProgramFiles,SYSTEMDRIVE,"
        "SystemRoot,TEMP,USERPROFILE");
constexpr StrDesc kRuntimeNames =
    Lit("COMMANDLINE,APNAME,APDESCRIP,LANGMODULE.DOCPATH,DATAPATH,HELPPATH");
constexpr StrDesc kDatabaseNames =
    Lit("DATABASE_HOST,DATABASE_DBNAME,DATABASE_USER,DATABASE_PASSW");
// This setting holds comma-separated fields: a kDatabaseNames position d reads field d, and
// kFolderBackRel uses fields 1 and 2.
constexpr std::uint16_t kItemServerDatabase = kItemServerDescription;

// Expansion rounds before giving up: a value that holds its own reference
// would otherwise be replaced for ever.
constexpr int kMaxExpansions = 64;

StrDesc Keep(AreaMark mark, StrDesc s) { return KeepResult(mark, s); }

// ASCII letters are folded to lower case and lengths must be equal, so "Temp" matches "TEMP" but
// not "TEMP ".
bool SameLower(StrDesc a, StrDesc b) {
  if (a.len != b.len) return false;
  for (std::uint16_t i = 0; i < a.len; ++i) {
    char x = a.ptr[i], y = b.ptr[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The reference written in the text: "%", the name, "%".
StrDesc Reference(StrDesc name) { return Wrap(name, '%'); }

// Replaces every "%name%" by value; one new string.
StrDesc ReplaceReference(StrDesc text, StrDesc name, StrDesc value) {
  const AreaMark mark = MarkArea();
  return Keep(mark, ReplaceAll(text, Reference(name), value, kPlain));
}

}  // namespace

// Error descriptors pass through, first before second. "a"+"b" gives "a/b", ""+"b" gives "b", and
// "a/"+"/b" gives "a//b": a separator is only added, never removed.
StrDesc JoinPath(StrDesc first, StrDesc second) {
  if (DescStatus(first) != kOk) return first;
  if (DescStatus(second) != kOk) return second;
  const bool need_sep = first.len != 0 && first.ptr[first.len - 1] != kSep && second.len != 0 &&
                        second.ptr[0] != kSep;
  const StrDesc parts[] = {first, need_sep ? kSepText : EmptyDesc(), second};
  return ConcatParts(parts, 3);
}

std::string JoinedPathOf(StrDesc folder, std::string_view name) {
  const AreaScope scope;
  const StrDesc joined = JoinPath(folder, ViewOf(name));
  std::string path;
  // A null pointer means JoinPath failed, and a NUL would cut the path short in a system call;
  // both give "". The copy is made before the AreaScope releases the joined text.
  if (joined.ptr != nullptr && std::memchr(joined.ptr, '\0', joined.len) == nullptr) {
    path.assign(joined.ptr, joined.len);
  }
  return path;
}

StrDesc JoinWithDot(StrDesc first, StrDesc second) { return Join(first, Lit("."), second); }

// Only the last "/" and the last "." matter. For "dir/x.tar.gz", kPartNameExtension gives
// "x.tar.gz", kPartName gives "x.tar", and kPartExtension alone gives "gz" with no dot. kPartDrive
// selects nothing.
StrDesc PathPart(StrDesc path, std::uint16_t parts) {
  if (DescStatus(path) != kOk) return path;
  const std::uint16_t slash = FindLastChar(path, kSep, kPlain);
  std::uint16_t dot = FindLastChar(path, '.', kPlain);
  if (dot != kNotFound && slash != kNotFound && dot < slash) dot = kNotFound;
  StrDesc folder = EmptyDesc(), name = EmptyDesc(), ext = EmptyDesc();
  if ((parts & kPartFolder) && slash != kNotFound) {
    folder = slash == 0 ? kSepText : StrDesc{path.ptr, slash};
  }
  const std::uint16_t name_from = slash == kNotFound ? 0 : static_cast<std::uint16_t>(slash + 1);
  const std::uint16_t name_end = dot == kNotFound ? path.len : dot;
  if (parts & kPartName)
    name = StrDesc{path.ptr + name_from, static_cast<std::uint16_t>(name_end - name_from)};
  const bool has_ext = (parts & kPartExtension) && dot != kNotFound;
  if (has_ext) ext = StrDesc{path.ptr + dot + 1, static_cast<std::uint16_t>(path.len - dot - 1)};
  const bool sep_before_name =
      (parts & kPartName) && folder.len != 0 && folder.ptr[folder.len - 1] != kSep;
  const bool dot_before_ext = has_ext && ext.len != 0 && (folder.len != 0 || name.len != 0);
  const StrDesc pieces[] = {folder, sep_before_name ? kSepText : EmptyDesc(), name,
                            dot_before_ext ? Lit(".") : EmptyDesc(), ext};
  return ConcatParts(pieces, 5);
}

// For base "/a/b" and "../../c", the first step climbs to "/a" and the second to "/" (PathPart of
// "/a" yields the root). Then "/" joined with "c" gives "/c".
StrDesc ResolveRelativePath(StrDesc base, StrDesc relative) {
  if (DescStatus(base) != kOk) return base;
  if (DescStatus(relative) != kOk) return relative;
  const AreaMark mark = MarkArea();
  StrDesc rest = relative;
  // Only whole leading ".." steps are climbed; "..x", or a ".." after another name, stays in the
  // joined text.
  while (rest.len >= 2 && rest.ptr[0] == '.' && rest.ptr[1] == '.' &&
         (rest.len == 2 || rest.ptr[2] == kSep)) {
    base = PathPart(base, kPartDriveFolder);
    if (base.ptr == nullptr) return Keep(mark, base);
    const std::uint16_t step = rest.len == 2 ? 2 : 3;
    rest = StrDesc{rest.ptr + step, static_cast<std::uint16_t>(rest.len - step)};
  }
  const StrDesc joined = JoinPath(base, rest);
  return Keep(mark, ReplaceAll(joined, Lit("/./"), kSepText, kPlain));
}

bool ProgramDriveFOrLater() { return false; }  // POSIX paths carry no drive letter

// kWordSecond picks word 2 instead of 1. kWordFolderOnly then keeps only the folder, so a first
// word "/opt/app/run" gives "/opt/app".
StrDesc CommandLineWord(std::uint16_t flags) {
  const AreaMark mark = MarkArea();
  const StrDesc line = Copy(GetVariable(kGroupSettings, kItemCommandLine));
  StrDesc word = Unquote(Trim(Item(line, ' ', (flags & kWordSecond) ? 2 : 1), kTrimBoth));
  if ((flags & kWordSecond) && word.len != 0 && word.ptr[0] == '-') word = EmptyDesc();
  if (flags & kWordFolderOnly) word = PathPart(word, kPartDriveFolder);
  return Keep(mark, word);
}

StrDesc EnvironmentText(StrDesc name) {
  if (DescStatus(name) != kOk || name.len == 0) return EmptyDesc();
  const std::string key(name.ptr, name.len);
  // The key reaches getenv as a C string, where a NUL inside would look up a shorter name; such a
  // key gives empty text.
  if (key.find('\0') != std::string::npos) return EmptyDesc();
  const char* value = std::getenv(key.c_str());
  return value == nullptr ? EmptyDesc() : DescFromCString(value);
}

StrDesc TempFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // A set but empty variable is skipped, so TMPDIR or "/tmp" is used instead.
    if (value != nullptr && value[0] != '\0') return DescFromCString(value);
  }
  return Lit("/tmp");
}

StrDesc CurrentFolder() {
  char buffer[PATH_MAX + 1];
  const AreaMark mark = MarkArea();
  if (Os().getcwd(buffer, sizeof buffer) == nullptr) return Keep(mark, EmptyDesc());
  return Keep(mark, DescFromCString(buffer));
}

StrDesc TempFileName(StrDesc extension) {
  thread_local std::uint32_t counter = 0;
  thread_local std::mt19937 random{std::random_device{}()};
  char name[64];
  // The name joins the process id, a per-thread call counter and 24 random bits, all in hex.
  // JoinWithDot then adds "." and the extension when the extension is non-empty.
  std::snprintf(name, sizeof name, "vantoro-%x-%x-%06x", static_cast<unsigned>(getpid()), ++counter,
                static_cast<unsigned>(random() & 0xFFFFFF));
  const AreaMark mark = MarkArea();
  return Keep(mark, JoinWithDot(DescFromCString(name), extension));
}

StrDesc TempFilePath(StrDesc extension) {
  const AreaMark mark = MarkArea();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Each attempt first releases the previous attempt's strings, so retries do not pile up on the
    // area.
    ReleaseArea(mark);
    const StrDesc path = JoinPath(TempFolder(), TempFileName(extension));
    if (path.ptr == nullptr) return Keep(mark, path);
    const std::string c(path.ptr, path.len);
    int fd = -1;
    // O_EXCL makes the open fail on an existing file instead of reusing or truncating it. Only
    // that failure leads to another name; any other failure returns its status at once, and 100
    // collisions give kFailure.
    const OsError error = OpenPath(c.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &fd);
    if (error.ok()) {
      Os().close(fd);
      return Keep(mark, path);
    }
    if (!error.exists()) return Keep(mark, ErrorDesc(error.status()));
  }
  return Keep(mark, ErrorDesc(kFailure));
}

StrDesc ApplicationFolder(std::uint16_t number) {
  const AreaMark mark = MarkArea();
  const StrDesc start = GetVariable(kGroupSettings, kItemStartFolder);
  switch (number) {
    case kFolderRunPath:
      return Keep(mark, CommandLineWord(kWordFolderOnly));
    case kFolderDefault:
      return Keep(mark, start);
    case kFolderData: {
      // ProgramDriveFOrLater is always false here, so the data folder sits beside the documents
      // folder: docs "/home/u/Docs" gives "/home/u/data".
      const StrDesc base = ProgramDriveFOrLater() ? Copy(start) : ApplicationFolder(kFolderDocs);
      return Keep(mark, ResolveRelativePath(base, Lit("../data")));
    }
    case kFolderDocs: {
      const StrDesc docs = GetVariable(kGroupSettings, kItemDocumentsFolder);
      return Keep(mark, docs.len != 0 ? docs : CurrentFolder());
    }
    case kFolderHelp: {
      const StrDesc help = GetVariable(kGroupSettings, kItemHelpFolder);
      if (help.len != 0) return Keep(mark, help);
      return Keep(mark, ResolveRelativePath(Copy(start), Lit("Help")));
    }
    case kFolderBackup:
      // Unlike kFolderDocs, this has no fallback: an empty documents setting gives the relative
      // path "Backups".
      return Keep(mark, ResolveRelativePath(Copy(GetVariable(kGroupSettings, kItemDocumentsFolder)),
                                            Lit("Backups")));
    case kFolderBackRel: {
      const StrDesc server = Copy(GetVariable(kGroupSettings, kItemServerDatabase));
      // The result is "<current folder>/Backups/<field 1>/<field 2>" of the server setting, with
      // each field passed through NormaliseToken.
      StrDesc path = JoinPath(CurrentFolder(), Lit("Backups"));
      path = JoinPath(path, NormaliseToken(Item(server, ',', 1)));
      return Keep(mark, JoinPath(path, NormaliseToken(Item(server, ',', 2))));
    }
    default:
      return Keep(mark, EmptyDesc());
  }
}

StrDesc FileInApplicationFolder(StrDesc name, std::uint16_t number) {
  const AreaMark mark = MarkArea();
  return Keep(mark, JoinPath(ApplicationFolder(number), name));
}

StrDesc ExpandRuntimeVariables(StrDesc text) {
  if (DescStatus(text) != kOk) return text;
  const AreaMark mark = MarkArea();
  // Each round takes the first "%name%" and replaces every reference to that name, so the next
  // round meets another name. An unknown name gets empty text, so its references vanish.
  for (int round = 0; round < kMaxExpansions; ++round) {
    const StrDesc name = Bracketed(text, '%', kPlain);
    if (name.len == 0) break;
    StrDesc value = EmptyDesc();
    if (const std::uint16_t n = ItemIndex(kRuntimeNames, name, ','); n != 0) {
      value = Copy(GetVariable(kGroupSettings, n));
      if (n == kItemAppName) {
        const std::uint16_t colon = FindChar(value, ':', kPlain);
        // APNAME is cut at its first ":" and then to two characters, so "XY12:5" gives "XY".
        value = Substring(Substring(value, 0, colon == kNotFound ? value.len : colon), 0, 2);
      }
    } else if (const std::uint16_t d = ItemIndex(kDatabaseNames, name, ','); d != 0) {
      value = NormaliseToken(Item(Copy(GetVariable(kGroupSettings, kItemServerDatabase)), ',', d));
    }
    text = ReplaceReference(text, name, value);
    if (text.ptr == nullptr) return Keep(mark, text);
  }
  return Keep(mark, text);
}

StrDesc ExpandPathVariables(StrDesc text) {
  if (DescStatus(text) != kOk) return text;
  const AreaMark mark = MarkArea();
  // Each round looks up the first reference: application folders first, then environment names in
  // their listed spelling, then the same names in any ASCII case.
  for (int round = 0; round < kMaxExpansions; ++round) {
    const StrDesc name = Bracketed(text, '%', kPlain);
    if (name.len == 0) break;
    StrDesc value{nullptr, 0};
    bool found = false;
    if (const std::uint16_t n = ItemIndex(kFolderNames, name, ','); n != 0) {
      value = ApplicationFolder(n);
      found = true;
    } else if (ItemIndex(kEnvironmentNames, name, ',') != 0) {
      value = EnvironmentText(name);
      found = true;
    } else {
      // The environment names ignore case: look the listed spelling up.
      ListCursor cursor{kEnvironmentNames, ','};
      while (cursor.rest.len != 0 && !found) {
        const StrDesc listed = NextItem(&cursor);
        if (SameLower(listed, name)) {
          value = EnvironmentText(listed);
          found = true;
        }
      }
    }
    // A name found nowhere here sends the whole text to ExpandRuntimeVariables, which replaces
    // this name's references with a runtime or database value, or with empty text.
    text = found ? ReplaceReference(text, name, value) : ExpandRuntimeVariables(text);
    if (text.ptr == nullptr) return Keep(mark, text);
  }
  // Once the rounds run out, one more runtime expansion covers the references still left.
  return Keep(mark, ExpandRuntimeVariables(text));
}
