// vantoro-compare LEFT RIGHT: the rows of the side-by-side view without a
// window. Each row prints as the left line, a TAB, the right line and a
// newline. The lines' bytes are the runtime's own, with control bytes (C1
// controls included) and the backslash escaped, so that one row is always
// one output line with exactly one TAB in it. Exit status: 0 when every row
// is " == ", 1 when any row differs, 2 for a usage error, a folder that
// cannot be compared or searched for adapted copies, or output that could
// not be written.
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "actions/backup_tree.h"
#include "actions/bulk_passes.h"
#include "actions/content_cache.h"
#include "actions/folders.h"
#include "actions/pass_table.h"
#include "actions/serve.h"
#include "actions/file_services.h"
#include "actions/journal.h"
#include "actions/tree_passes.h"
#include "actions/undo.h"
#include "compare/comparison_rules.h"
#include "compare/content_pass.h"
#include "compare/remote_listing.h"
#include "compare/sftp_bridge.h"
#include "compare/row_set.h"
#include "compare/tree_scan.h"
#include "compare/view_rows.h"
#include "platform/os/checked_calls.h"
#include "platform/os/data_folder.h"
#include "platform/os/file_copy.h"
#include "platform/os/far_address.h"
#include "platform/os/sftp_client.h"
#include "platform/os/ssh_link.h"
#include "runtime/core/startup.h"
#include "runtime/core/typed_lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "vantoro_version.h"

namespace {

constexpr int kExitEqual = 0;
constexpr int kExitDiffers = 1;
constexpr int kExitTrouble = 2;
constexpr const char* kUsage =
    "usage: vantoro-compare [--start-folder DIR] [--no-journal] [--recursive] [--compare-contents]\n"
    "                       [RULE...] [ACTION] LEFT RIGHT\n"
    "       vantoro-compare [--ssh-command CMD] [--remote-command PATH] ... LEFT RIGHT\n"
    "       vantoro-compare --help | --version\n"
    "Compares the files of two folders as Vantoro's window does and prints one row a line:\n"
    "the left line, a TAB, the right line. In each line the bytes below 0x20, the byte 0x7F\n"
    "and the backslash are written as \\t, \\n, \\r, \\\\ and \\xHH (two lowercase hex digits)\n"
    "for the others, so that a row is always one line with exactly one TAB; the C1 control\n"
    "characters U+0080..U+009F (bytes C2 80..C2 9F) are written as \\xc2\\xHH. Every other\n"
    "byte, those of UTF-8 names among them, is written as it is.\n"
    "--recursive compares the whole trees below the two folders: a row per file and per\n"
    "folder of either tree, a folder first, then its own files in the one-level order, then\n"
    "each of its sub-folders (sorted by name) with what is in it. Each line starts with the\n"
    "row's path relative to the compared folder, in full (a folder's ending in \"/\"); a\n"
    "folder's line then says \"folder\" (or \"unreadable\", \"link\" for a link to a folder,\n"
    "which is not followed, or \"loop\" for a folder already on its own path, which is not\n"
    "walked again) and its marker: \" == \" when everything\n"
    "inside is equal, \" ++ \" / \" XX \" on one side only, \" <> \" when something inside\n"
    "differs. Links are never followed into another folder. An action with --recursive\n"
    "runs its pass over every folder of the tree; an export keeps each file's path below\n"
    "its folder.\n"
    "--compare-contents compares the bytes of every pair of files of one size (pairs of\n"
    "different sizes are never read): equal bytes read \" == \" whatever the times, different\n"
    "bytes of one time \" != \"; a pair read whole and found equal has its files' hashes kept\n"
    "in the start folder's contents.sqlite, so that a file not changed since is not read again\n"
    "(--forget-content-checks forgets them). Copies of one time (within 2 s) whose sizes differ\n"
    "are always \" != \" (same time, different bytes): never equal, and no pass copies them.\n"
    "Rules for real media (any of them, in any order):\n"
    "  --tolerance SECONDS      times at most this far apart are one time (2 by default;\n"
    "                           0 to 86400, fractions allowed: 0.5)\n"
    "  --ignore-hour-shifts H   copies of one size whose times are exactly H whole hours\n"
    "                           apart (within the tolerance) are equal; H is 1, or a list\n"
    "                           such as 1,2 (a FAT card or camera across a clock change)\n"
    "  --match-unicode-forms    a name in composed form (NFC) and the same name decomposed\n"
    "                           (NFD, as macOS writes it) are one file\n"
    "  --ignore-case            names that differ only in case are one file (FAT, exFAT,\n"
    "                           SMB)\n"
    "A pair matched by a rule shows each side's exact name, and its right line ends in\n"
    "\"  [rule: ...]\" saying which rule matched it; two names of one side that a rule\n"
    "would make one are both shown, each as it is, flagged \"[rule: another name on this\n"
    "side is the same name under the rules]\", and never matched.\n"
    "An action runs one of the window's passes on the rows first, as if its question had\n"
    "been answered Yes, then prints the rows as they stand:\n"
    "  --all-files-right        copy every \" >> \" row's file from LEFT to RIGHT\n"
    "  --all-files-left         copy every \" << \" row's file from RIGHT to LEFT\n"
    "  --restore-equals         copy RIGHT over LEFT for \" >> \" rows of equal bytes\n"
    "  --export-equals DIR      copy LEFT's files that equal their RIGHT copies into DIR\n"
    "  --export-not-equals DIR  copy LEFT's files that differ from their RIGHT copies into DIR\n"
    "Each action is recorded in the start folder's journal (journal.sqlite), as the\n"
    "window's are, before it changes a file; when the journal cannot record it (locked by\n"
    "another program, read-only) the action does not run, and exits 2, unless --no-journal\n"
    "is given (it then runs, and undo will not know it). Two commands take no folders:\n"
    "  --undo                   put back the last action of the window or of this program\n"
    "                           (each file it replaced or removed copied back from its\n"
    "                           backup, each file it created removed; a file changed since\n"
    "                           is left alone and named)\n"
    "  --forget-content-checks  forget every file's hash kept by --compare-contents\n"
    "  --list-backups           print every backup, newest first: the time it was made, its\n"
    "                           size, the file it was saved from, the backup, the action\n"
    "                           (TAB between them, each escaped as the rows are)\n"
    "Every file a copy replaces is first saved in the start folder's backup tree, in\n"
    "Backups/<its folder>/Backup(MM-DD-YY)/<name> (a later backup of the same name that day\n"
    "takes <name> (2), (3)...); a file that cannot be saved is not replaced. A file that\n"
    "changed since its row was compared is left alone and named.\n"
    "Either folder may be on another machine, reached with the system's ssh:\n"
    "[user@]host:/path (host: alone is the far home folder) or\n"
    "ssh://[user@]host[:port]/path. The far side runs vantoro-compare --serve FOLDER\n"
    "(found on its PATH, or --remote-command PATH) and serves only that folder.\n"
    "  --ssh-command CMD        the ssh program and its options, split at blanks (quotes\n"
    "                           as a shell reads them, nothing else): \"ssh -F conf\"\n"
    "  --remote-command PATH    the far side's vantoro-compare\n"
    "  --sftp                   read the far folder through ssh's SFTP subsystem instead\n"
    "                           (a far side without vantoro-compare; times in whole seconds)\n"
    "The actions, --compare-contents and folders holding \"Adap\" are not available over\n"
    "SSH yet (exit 2).\n"
    "The start folder is Vantoro's per-user data folder, $XDG_DATA_HOME/vantoro or\n"
    "~/.local/share/vantoro (made with mode 0700 when missing), or DIR of --start-folder;\n"
    "it holds the backup tree and is the folder searched for adapted copies beside \"Adap\".\n"
    "Exit status 0 when every row is equal (\" == \"), 1 when any row differs, 2 when an\n"
    "argument is missing or not a folder, a folder cannot be read or holds too many files\n"
    "to compare, a folder of adapted copies (\"Adap\" of either side, or the start folder)\n"
    "cannot be searched for a row (that row shows \" ## \" and no action runs), the output\n"
    "cannot be written, or a copy failed or was refused (each such file is named on\n"
    "standard error with the reason). --undo and --list-backups exit 0 when done, 2 when\n"
    "there is nothing to undo, a file was left alone, or the journal or the backup tree\n"
    "cannot be read.\n";

// What the command does besides printing the rows.
enum class Action : std::uint8_t {
  kNone,
  kPass,         // one of the passes (the pass table's entry in Arguments::pass)
  kUndo,         // no folders: put back the last action
  kListBackups,  // no folders: print the backup tree
  kForget,       // no folders: forget every content check
};

struct Arguments {
  Action action;
  const PassEntry* pass;  // the pass of kPass
  const char* start_folder;  // --start-folder's, or null: the per-user data folder
  const char* target;        // the export folder
  const char* left;
  const char* right;
  bool no_journal;  // --no-journal: the action runs even when the journal cannot record it
  bool recursive;   // --recursive: the whole trees
  bool contents;    // --compare-contents: pairs of one size compared by their bytes
  ComparisonRules rules;  // the comparison rules' options
  const char* bad_rule;   // the rule option whose value is wrong, or null
};

// The comparison rules' options at argv[*next] on, in any order, into
// *rules; false (with the option in *bad) for a value that is not one.
bool ParseRuleOptions(int argc, char** argv, int* next, ComparisonRules* rules, const char** bad) {
  while (*next < argc) {
    const char* option = argv[*next];
    if (std::strcmp(option, "--match-unicode-forms") == 0) {
      rules->unicode_forms = true;
    } else if (std::strcmp(option, "--ignore-case") == 0) {
      rules->ignore_case = true;
    } else if (std::strcmp(option, "--tolerance") == 0 ||
               std::strcmp(option, "--ignore-hour-shifts") == 0) {
      const bool tolerance = option[2] == 't';
      const bool valid =
          *next + 1 < argc &&
          (tolerance ? ParseToleranceSeconds(argv[*next + 1], &rules->tolerance_ms)
                     : ParseHourShifts(argv[*next + 1], &rules->hour_shifts));
      if (!valid) {
        *bad = option;
        return false;
      }
      ++*next;
    } else {
      return true;
    }
    ++*next;
  }
  return true;
}

// The action and folders of the command line; false for a usage error.
bool ParseArguments(int argc, char** argv, Arguments* args) {
  *args = Arguments{Action::kNone, nullptr, nullptr, nullptr, nullptr, nullptr,
                    false,        false,   false,   ComparisonRules{}, nullptr};
  int next = 1;
  if (next + 1 < argc && std::strcmp(argv[next], "--start-folder") == 0) {
    args->start_folder = argv[next + 1];
    next += 2;
  }
  if (next < argc && std::strcmp(argv[next], "--no-journal") == 0) {
    args->no_journal = true;
    ++next;
  }
  if (next < argc && std::strcmp(argv[next], "--recursive") == 0) {
    args->recursive = true;
    ++next;
  }
  if (next < argc && std::strcmp(argv[next], "--compare-contents") == 0) {
    args->contents = true;
    ++next;
  }
  if (!ParseRuleOptions(argc, argv, &next, &args->rules, &args->bad_rule)) return false;
  // The commands without folders.
  if (next + 1 == argc &&
      (std::strcmp(argv[next], "--undo") == 0 || std::strcmp(argv[next], "--list-backups") == 0)) {
    args->action = std::strcmp(argv[next], "--undo") == 0 ? Action::kUndo : Action::kListBackups;
    return true;
  }
  if (next + 1 == argc && std::strcmp(argv[next], "--forget-content-checks") == 0) {
    args->action = Action::kForget;
    return true;
  }
  if (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
    args->pass = PassOfOption(argv[next]);
    if (args->pass == nullptr) return false;
    args->action = Action::kPass;
    // An export takes the folder it copies into.
    if (args->pass->exports) {
      if (next + 1 >= argc) return false;
      args->target = argv[next + 1];
      ++next;
    }
    ++next;
  }
  if (argc - next != 2) return false;
  args->left = argv[next];
  args->right = argv[next + 1];
  return true;
}

// The bytes a line shows as they are: all but those below 0x20, 0x7F, "\\"
// and 0xC2, the lead byte of the C1 controls U+0080..U+009F (whose second
// byte decides).
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != 0x7F && c != '\\' && c != 0xC2;
  }
};
constexpr PlainBytes kPlain;

bool Plain(unsigned char c) { return kPlain.plain[c]; }

// True when none of the eight bytes is below 0x20, 0x7F, "\\" or 0xC2.
bool PlainWord(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below_blank = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
  return !below_blank && !has_zero(w ^ (kOnes * 0x7F)) && !has_zero(w ^ (kOnes * '\\')) &&
         !has_zero(w ^ (kOnes * 0xC2));
}

// How many of the n bytes from p on show as they are, counted up to 16 at
// a time (sixteen where the processor compares them so): 0 only when the
// first byte must be escaped.
std::size_t PlainPrefix(const unsigned char* p, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below_blank = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i others =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)))));
    const int hits = _mm_movemask_epi8(_mm_or_si128(below_blank, others));
    return hits == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  if (n >= 8 && PlainWord(p)) return 8;
  std::size_t k = 0;
  while (k < n && k < 8 && Plain(p[k])) ++k;
  return k;
}

// Appends a line's bytes, control bytes and the backslash escaped: \t, \n,
// \r, \\, \xHH for the other bytes below 0x20 and 0x7F, and \xc2\xHH for
// the two bytes of a C1 control (C2 80..C2 9F; C2 9B is a terminal's CSI).
// Every other byte, those of UTF-8 names among them, goes out as it is. Runs
// of plain bytes go in whole: nearly every line is one such run.
void AppendEscaped(std::string* out, StrDesc line) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.ptr);
  std::size_t i = 0;
  while (i < line.len) {
    std::size_t run = i;
    for (std::size_t plain = 1; plain != 0 && run < line.len;) {
      plain = PlainPrefix(bytes + run, line.len - run);
      run += plain;
    }
    out->append(line.ptr + i, run - i);
    if (run == line.len) break;
    const unsigned char c = bytes[run];
    if (c == 0xC2) {
      const bool c1 = run + 1 < line.len && bytes[run + 1] >= 0x80 && bytes[run + 1] <= 0x9F;
      if (!c1) {
        out->push_back(static_cast<char>(c));  // starts no C1 control: as it is
        i = run + 1;
        continue;
      }
      const unsigned char second = bytes[run + 1];
      const char escaped[8] = {
          '\\', 'x', 'c', '2', '\\', 'x', kHex[second >> 4], kHex[second & 0xF]};
      out->append(escaped, 8);
      i = run + 2;
      continue;
    }
    const char escaped[4] = {'\\',
                             c == '\t'   ? 't'
                             : c == '\n' ? 'n'
                             : c == '\r' ? 'r'
                             : c == '\\' ? '\\'
                                         : 'x',
                             kHex[c >> 4], kHex[c & 0xF]};
    out->append(escaped, escaped[1] == 'x' ? 4 : 2);
    i = run + 1;
  }
}

// A folder argument as a message shows it: escaped as the rows are, so that
// no byte of a name reaches the terminal as a control.
std::string Shown(StrDesc path) {
  std::string shown;
  AppendEscaped(&shown, path);
  return shown;
}

std::string Shown(const char* path) { return Shown(DescFromCString(path)); }

// The text with every character that turns the direction of a terminal's
// text (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) written as
// its bytes in \xHH, so that a name cannot make a message read otherwise.
std::string WithoutDirectionMarks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    const unsigned a = byte(i), b = byte(i + 1), c = byte(i + 2);
    const bool arabic_mark = a == 0xD8 && b == 0x9C;
    const bool general = a == 0xE2 && b == 0x80 && (c == 0x8E || c == 0x8F || (c >= 0xAA && c <= 0xAE));
    const bool isolate = a == 0xE2 && b == 0x81 && c >= 0xA6 && c <= 0xA9;
    const std::size_t n = arabic_mark ? 2 : (general || isolate) ? 3 : 0;
    if (n == 0) {
      out.push_back(text[i]);
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned v = byte(i + k);
      out += "\\x";
      out.push_back(kHex[v >> 4]);
      out.push_back(kHex[v & 0xF]);
    }
    i += n - 1;
  }
  return out;
}

void Complain(const std::string& text) {
  const std::string line = "vantoro-compare: " + WithoutDirectionMarks(text) + "\n";
  (void)WriteAllTo(STDERR_FILENO, line.data(), line.size());
}

// A folder's identity: its device and inode.
struct Identity {
  std::uint64_t dev = 0, ino = 0;
  bool operator==(const Identity&) const = default;
};

// Why a folder argument cannot be compared, or "" when it can be listed.
// *identity receives which folder it is.
std::string FolderTrouble(const char* path, Identity* identity) {
  EntryKind kind;
  const OsError looked = LookAt(path, true, &kind);
  if (looked.too_long()) return Shown(path) + ": the path is longer than the system allows";
  if (looked.denied()) return Shown(path) + " cannot be reached: permission denied";
  if (!looked.ok() && !looked.missing()) {
    return Shown(path) + " cannot be reached: " + looked.reason();
  }
  if (!kind.folder) return Shown(path) + " is not a folder";
  if (const OsError id = IdentityOf(path, &identity->dev, &identity->ino); !id.ok()) {
    return Shown(path) + " cannot be reached: " + id.reason();
  }
  return "";
}

// The report as it is written: rows gather in a buffer that goes out
// whenever it holds 64 KiB, so that memory stays small whatever the folders.
struct Output {
  std::string buffer;
  bool failed = false;
  OsError error;
};

StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

constexpr std::size_t kOutputChunk = 1 << 16;

void Flush(Output* out) {
  if (!out->failed) {
    out->error = WriteAllTo(STDOUT_FILENO, out->buffer.data(), out->buffer.size());
    out->failed = !out->error.ok();
  }
  out->buffer.clear();
}

// The report's rows as they are written: both lines rendered from the row
// record, escaped, a TAB between them.
struct Report {
  Output out;
  LineCache cache;
  std::string left, right;  // the lines of the row at hand
  StatusWord status = kOk;  // a line that could not be rendered
};

// Whether a row's two lines are one text: both shown, with files of one
// size and one second (the name and the marker are the row's own).
bool SameLines(const Row& row) {
  return row.right_name_length == 0 && row.rule == 0 && row.left_shown && row.right_shown && row.left.present == row.right.present &&
         row.left.size == row.right.size && row.left.mtime_sec == row.right.mtime_sec;
}

// Prints one row: the two lines, escaped, a TAB between them; with
// whole_name each line's name is written in full (a path in the tree). The
// right line shows right_name when it is given (a pair a name rule
// matched), and a row a rule matched or flagged ends in "  [rule: ...]".
void PrintRowLines(const Row& row, std::string_view name, Report* report, bool whole_name,
                   std::string_view right_name = {}) {
  Output* out = &report->out;
  report->left.clear();
  StatusWord st =
      AppendRowLine(row, name, kSideLeft, &report->cache, &report->left, whole_name);
  const bool same = SameLines(row);
  if (!same) {
    report->right.clear();
    if (st == kOk) {
      st = AppendRowLine(row, right_name.empty() ? name : right_name, kSideRight,
                         &report->cache, &report->right, whole_name);
    }
    if (row.rule != 0) report->right += "  [rule: " + RuleWords(row.rule) + "]";
  }
  if (st != kOk && report->status == kOk) report->status = st;
  const std::size_t left_at = out->buffer.size();
  AppendEscaped(&out->buffer, Bytes(report->left));
  const std::size_t left_end = out->buffer.size();
  out->buffer.push_back('\t');
  if (same) {
    // One line twice: rendered and escaped once, copied.
    const std::size_t n = left_end - left_at;
    out->buffer.resize(left_end + 1 + n);
    std::memcpy(&out->buffer[left_end + 1], &out->buffer[left_at], n);
  } else {
    AppendEscaped(&out->buffer, Bytes(report->right));
  }
  out->buffer.push_back('\n');
  if (out->buffer.size() >= kOutputChunk) Flush(out);
}

void PrintRow(const Row& row, std::string_view name, std::string_view right_name,
              void* context) {
  PrintRowLines(row, name, static_cast<Report*>(context), /*whole_name=*/false, right_name);
}

// Prints the rows as they stand; true when every row is " == ".
bool PrintRows(const RowSet& rows, Report* report) {
  bool all_equal = true;
  for (const Row& row : rows.rows) {
    if (row.marker != kMarkerEqual) all_equal = false;
    PrintRow(row, rows.Name(row), rows.SideName(row, false), report);
  }
  return all_equal;
}

// A folder row of the tree: on each side where the folder stands, its
// path ending in "/", what it is, and its marker.
void PrintFolderRow(const TreeFolder& folder, Report* report) {
  Output* out = &report->out;
  static constexpr const char* kMarkers[8] = {"", " == ", " >> ", " << ",
                                              " ## ", " ++ ", " XX ", " <> "};
  for (int side = 0; side < 2; ++side) {
    if (side == 1) out->buffer.push_back('\t');
    if (!folder.on[side]) continue;
    std::string line = " " + folder.path + "/ ";
    line += folder.link[side]                                  ? "link"
            : folder.loop[side]                                ? "loop"
            : folder.outcome[side] == ListOutcome::kUnreadable ? "unreadable"
                                                               : "folder";
    line += kMarkers[folder.marker <= kMarkerDiffersInside ? folder.marker : 0];
    AppendEscaped(&out->buffer, Bytes(line));
  }
  out->buffer.push_back('\n');
  if (out->buffer.size() >= kOutputChunk) Flush(out);
}

// Prints the tree: each folder's row (the compared pair's own has none),
// then its files' rows, their names the paths below the compared folders.
void PrintTree(const TreeScan& tree, Report* report) {
  std::string path, right_path;
  for (std::size_t i = 0; i < tree.folders.size(); ++i) {
    const TreeFolder& folder = tree.folders[i];
    if (i != 0) PrintFolderRow(folder, report);
    for (const Row& row : folder.files.rows) {
      path = folder.path;
      if (!path.empty()) path += '/';
      right_path.clear();
      if (row.right_name_length != 0) right_path = path + std::string(folder.files.SideName(row, false));
      path += folder.files.Name(row);
      PrintRowLines(row, path, report, /*whole_name=*/true, right_path);
    }
  }
}

// Says which folders of the tree could not be read or were not walked; the
// exit status they leave.
int TellTreeTrouble(const Arguments& args, const TreeScan& tree, int status) {
  if (tree.status != kOk) {
    Complain("the rows could not be built (status " + std::to_string(tree.status) + ")");
    status = kExitTrouble;
  }
  const char* tops[2] = {args.left, args.right};
  for (const TreeFolder& folder : tree.folders) {
    for (int side = 0; side < 2; ++side) {
      if (!folder.on[side]) continue;
      const std::string path = TreeSidePath(tops[side], folder);
      if (ListingRefused(folder.outcome[side])) {
        Complain(Shown(Bytes(path)) +
                 " cannot be compared: the memory to list its files could not be had");
        status = kExitTrouble;
      } else if (folder.outcome[side] == ListOutcome::kUnreadable) {
        std::string below;
        RemoteFolder* far = RemoteFolderAbove(path, &below);
        const std::string trouble = far != nullptr ? RemoteFolderTrouble(far, below) : "";
        Complain(Shown(Bytes(path)) +
                 (!trouble.empty() ? ": " + trouble : std::string(" cannot be read")));
        status = kExitTrouble;
      } else if (folder.loop[side]) {
        Complain(Shown(Bytes(path)) + " is a folder already on its own path; not walked again");
      }
    }
    if (folder.unsure) {
      Complain(Shown(Bytes(TreeSidePath(tops[0], folder))) +
               ": a folder of adapted copies cannot be searched: rows whose adapted copy may be "
               "there show \" ## \"");
      status = kExitTrouble;
    }
  }
  return status;
}

// Names each file a pass could not copy, with the reason.
void TellFailure(void*, const Problem& problem) {
  std::string shown;
  AppendEscaped(&shown, ViewOf(ProblemLine(problem)));
  Complain(shown);
}

// Runs the action's pass on the rows; the outcome says what failed.
// The action's words in the journal.
std::string ActionWords(const Arguments& args) {
  const std::string to = AbsolutePath(args.target != nullptr ? args.target : args.right);
  return PassWords(*args.pass, AbsolutePath(args.left), to);
}

PassOutcome RunArgumentsPass(const Arguments& args, RowSet* set, TreeScan* tree) {
  const PassListener listener{nullptr, nullptr, &TellFailure, nullptr};
  PassOutcome outcome{};
  const StrDesc target = args.target != nullptr ? DescFromCString(args.target) : EmptyDesc();
  if (tree != nullptr) {
    (void)RunTreePass(*args.pass, /*count_only=*/false, target, DescFromCString(args.left),
                      DescFromCString(args.right), tree, &listener, &outcome);
    return outcome;
  }
  const PassRows rows{DescFromCString(args.left), DescFromCString(args.right), set};
  (void)RunPass(*args.pass, /*count_only=*/false, target, rows, &listener, &outcome);
  return outcome;
}

// Runs the action as one journaled action; false when it did not run
// because the journal could not record it (and --no-journal was not given).
bool RunAction(const Arguments& args, RowSet* set, TreeScan* tree, const std::string& start,
               PassOutcome* outcome) {
  *outcome = PassOutcome{};
  std::string problem, notice;
  const bool ran = RunJournaled(
      start, args.pass->journal_kind, ActionWords(args),
      [&] { *outcome = RunArgumentsPass(args, set, tree); }, &problem,
      JournalChoice{!args.no_journal, &notice});
  if (!notice.empty()) Complain(notice);
  if (!ran) {
    Complain("the journal: " + problem +
             "; nothing was done (--no-journal runs the action without the journal, and undo "
             "will not know it)");
    return false;
  }
  if (!problem.empty()) Complain("the journal: " + problem + "; undo will not know this action");
  return true;
}

// --undo: the last action put back; what was done on standard output.
int UndoLastAction(const std::string& start) {
  Journal journal;
  if (!journal.Open(start)) {
    Complain("the journal: " + journal.error());
    return kExitTrouble;
  }
  if (const std::string notice = JournalNotice(journal); !notice.empty()) Complain(notice);
  const UndoOutcome undo = UndoLast(&journal, false);
  if (undo.action == 0) {
    Complain(undo.journal_problem.empty() ? "nothing to undo"
                                          : "the journal: " + undo.journal_problem);
    return kExitTrouble;
  }
  std::string text = "undone: ";
  AppendEscaped(&text, MakeDesc(undo.what.data(), undo.what.size()));
  text += ": " + std::to_string(undo.put_back) + (undo.put_back == 1 ? " file" : " files") +
          " put back";
  if (undo.interrupted) text += " (the action had been cut short: only the files it changed)";
  if (undo.resumed) text += " (finishing an undo that had been cut short)";
  text += "\n";
  (void)WriteAllTo(STDOUT_FILENO, text.data(), text.size());
  for (const std::string& why : undo.left_alone) Complain(Shown(why.c_str()));
  if (!undo.journal_problem.empty()) Complain("the journal: " + undo.journal_problem);
  return undo.left_alone.empty() && undo.journal_problem.empty() ? kExitEqual : kExitTrouble;
}

// --list-backups: one backup a line.
int ListBackupTree(const std::string& start, Output* out) {
  Journal journal;
  (void)journal.Open(start);
  OsError error;
  const std::vector<BackupEntry> backups = ListBackups(BackupsRoot(), &journal, &error);
  for (const BackupEntry& b : backups) {
    char when[32] = "";
    const time_t t = static_cast<time_t>(b.time);
    struct tm local {};
    if (localtime_r(&t, &local) != nullptr)
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    out->buffer += when;
    out->buffer += '\t' + std::to_string(b.size) + '\t';
    AppendEscaped(&out->buffer, MakeDesc(b.original.data(), b.original.size()));
    out->buffer += '\t';
    AppendEscaped(&out->buffer, MakeDesc(b.backup.data(), b.backup.size()));
    out->buffer += '\t';
    AppendEscaped(&out->buffer, MakeDesc(b.action.data(), b.action.size()));
    out->buffer += '\n';
    if (out->buffer.size() >= kOutputChunk) Flush(out);
  }
  if (!error.ok() && !error.missing()) {
    Complain(std::string("the backup tree cannot be read whole: ") + error.reason());
    return kExitTrouble;
  }
  return kExitEqual;
}

}  // namespace

namespace {

// --help and --version: their text on standard output. -1 when the command
// line asks for neither.
int HelpOrVersion(int argc, char** argv) {
  if (argc != 2) return -1;
  std::string text;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    text = kUsage;
  } else if (std::strcmp(argv[1], "--version") == 0) {
    text = std::string("vantoro-compare ") + VANTORO_VERSION + "\n";
  } else {
    return -1;
  }
  if (const OsError error = WriteAllTo(STDOUT_FILENO, text.data(), text.size()); !error.ok()) {
    Complain(std::string("the text cannot be written: ") + error.reason());
    return kExitTrouble;
  }
  return kExitEqual;
}

// The folders of the command line checked: both compared folders (a folder
// named twice, by one text or two paths to it, is reported once) and the
// export's folder, never the left folder itself. *same: one folder twice.
bool FoldersUsable(const Arguments& args, bool* same) {
  Identity folders[2];
  const char* names[2] = {args.left, args.right};
  *same = std::strcmp(args.left, args.right) == 0;
  for (int i = 0; i < (*same ? 1 : 2); ++i) {
    // A far folder is looked at by its far side, when the link is made.
    FarAddress address;
    std::string why;
    if (ParseFolderAddress(names[i], &address, &why) == AddressKind::kRemote) {
      folders[i] = Identity{~0ull, static_cast<std::uint64_t>(i)};
      continue;
    }
    const std::string trouble = FolderTrouble(names[i], &folders[i]);
    if (!trouble.empty()) {
      Complain(trouble);
      return false;
    }
  }
  *same = *same || folders[0] == folders[1];
  if (args.target == nullptr) return true;
  Identity target;
  const std::string trouble = FolderTrouble(args.target, &target);
  if (!trouble.empty()) {
    Complain(trouble);
    return false;
  }
  if (target == folders[0]) {
    // Every file would be copied onto itself.
    Complain(Shown(args.target) + " is the left folder itself; nothing was exported");
    return false;
  }
  return true;
}

// The start folder: --start-folder's, which must be a folder, or the
// per-user data folder, made when missing. "" after saying why there is none.
std::string StartFolder(const Arguments& args) {
  if (args.start_folder != nullptr) {
    Identity identity;
    const std::string trouble = FolderTrouble(args.start_folder, &identity);
    if (!trouble.empty()) {
      Complain("the start folder " + trouble);
      return "";
    }
    return AbsolutePath(args.start_folder);
  }
  const std::string data = DataFolderPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (data.empty()) {
    Complain(
        "neither XDG_DATA_HOME nor HOME is an absolute path: there is no data folder "
        "(give one with --start-folder)");
    return "";
  }
  if (const OsError error = MakeDataFolder(data); !error.ok()) {
    Complain("the data folder " + Shown(data.c_str()) + " cannot be made: " + error.reason() +
             " (give another with --start-folder)");
    return "";
  }
  return data;
}

// The same start-up as the window's, with start as the start folder.
bool StartRuntime(int argc, char** argv, const std::string& start) {
  if (StartVantoroRuntime(CommandLineFromArgs(argc, argv)) != kOk) {
    Complain("the runtime could not start");
    return false;
  }
  (void)SetVariable(kGroupSettings, kItemStartFolder, Bytes(start));
  return true;
}

// The far sides of the comparison (null where a side is local), for the
// messages that name what went wrong there.
struct FarSide;
FarSide* g_far_sides[2] = {nullptr, nullptr};
std::string FarTrouble(const char* name);

// Says what of the listings and of the adapted-copy search failed; the exit
// status they leave (kExitTrouble, or status as it was).
int TellListingTrouble(const Arguments& args, const RowPass& pass, bool same, int status) {
  const char* names[2] = {args.left, args.right};
  if (pass.status != kOk) {
    Complain("the rows could not be built (status " + std::to_string(pass.status) + ")");
    status = kExitTrouble;
  }
  for (int i = 0; i < (same ? 1 : 2); ++i) {
    const ListOutcome outcome = i == 0 ? pass.left_outcome : pass.right_outcome;
    if (ListingRefused(outcome)) {
      Complain(Shown(names[i]) +
               " cannot be compared: the memory to list its files could not "
               "be had");
      status = kExitTrouble;
    } else if (outcome == ListOutcome::kUnreadable) {
      const std::string trouble = FarTrouble(names[i]);
      Complain(Shown(names[i]) +
               (!trouble.empty() ? ": " + trouble : std::string(" cannot be read")));
      status = kExitTrouble;
    }
  }
  // A folder of adapted copies that a row's lookup could not search: that
  // row shows " ## " (a copy may exist there), and the report says it is not
  // sure of it. One folder is named once.
  for (int i = 0; i < 3; ++i) {
    const AdaptedOutcome& a = pass.adapted[i];
    if (a.outcome != ListOutcome::kUnreadable) continue;
    if (i == 1 && pass.adapted[0].outcome == ListOutcome::kUnreadable &&
        (same || a.folder == pass.adapted[0].folder)) {
      continue;
    }
    Complain((i == 2 ? "the start folder " + Shown(Bytes(a.folder)) : Shown(Bytes(a.folder))) +
             " cannot be read: rows whose adapted copy may be there show \" ## \"");
    status = kExitTrouble;
  }
  return status;
}

// Whether the rows are whole: both folders listed and every row built.
bool RowsWhole(const RowPass& pass) {
  return pass.status == kOk && !ListingRefused(pass.left_outcome) &&
         !ListingRefused(pass.right_outcome) && pass.left_outcome != ListOutcome::kUnreadable &&
         pass.right_outcome != ListOutcome::kUnreadable;
}

// Runs the action on rows that are whole and sure, then prints them; rows
// that are whole but not sure (a " ## " the adapted search could not rule
// out) are printed as they are, and no action runs. The exit status.
int ActAndPrint(const Arguments& args, const RowPass& pass, RowSet* rows, Report* report,
                int status, const std::string& start) {
  if (status != kExitTrouble) {
    // Temporary files that killed copies left in the folders go first.
    (void)RemoveProvenLeftovers(args.left, &pass.leftovers[0]);
    (void)RemoveProvenLeftovers(args.right, &pass.leftovers[1]);
    if (args.target != nullptr) (void)RemoveProvenLeftovers(args.target, nullptr);
    PassOutcome outcome{};
    const bool ran =
        args.action == Action::kNone || RunAction(args, rows, nullptr, start, &outcome);
    const bool all_equal = PrintRows(*rows, report);
    if (!ran) return kExitTrouble;
    return outcome.failed != 0 ? kExitTrouble : (all_equal ? kExitEqual : kExitDiffers);
  }
  if (RowsWhole(pass)) {
    Complain("no action was run");
    (void)PrintRows(*rows, report);
  }
  return status;
}

// --compare-contents over the tree: each folder's pairs of one size
// compared by their bytes; a file that cannot be read is said.
// The cache of content checks of the start folder, opened once (null when
// it cannot be: every file is then read); a damaged one set aside is said.
const HashStore* ContentStore(const std::string& start) {
  static ContentCache cache;
  static HashStore store;
  static bool opened = false;
  if (!opened) {
    opened = true;
    if (!cache.Open(start)) return nullptr;
    if (!cache.set_aside().empty()) {
      Complain("the cache of content checks could not be read; it was set aside as " +
               Shown(Bytes(cache.set_aside())) + " and a new one begun");
    }
    store = cache.Store();
  }
  return store.find != nullptr ? &store : nullptr;
}

void CompareTreeContents(const Arguments& args, TreeScan* tree, const std::string& start) {
  for (TreeFolder& folder : tree->folders) {
    if (!folder.Walked(0) || !folder.Walked(1)) continue;
    const std::string l = TreeSidePath(args.left, folder), r = TreeSidePath(args.right, folder);
    ContentsOutcome outcome;
    CompareRowContents(Bytes(l), Bytes(r), &folder.files, &outcome, ContentStore(start));
    if (!outcome.first_failure.empty()) Complain(Shown(Bytes(outcome.first_failure)));
  }
  RecountTree(tree);
}

// --recursive: the trees listed, the action run over them when they are
// whole, then every row printed. The exit status.
int CompareTrees(const Arguments& args, Report* report, const std::string& start) {
  const StrDesc left = DescFromCString(args.left), right = DescFromCString(args.right);
  TreeScan tree = ScanTrees(left, right);
  for (const char* top : {args.left, args.right}) {
    if (RemoteFolder* far = RemoteFolderOf(top)) EndRemoteTree(far);
  }
  if (args.contents) CompareTreeContents(args, &tree, start);
  int status = TellTreeTrouble(args, tree, tree.AllEqual() ? kExitEqual : kExitDiffers);
  if (args.action == Action::kNone) {
    PrintTree(tree, report);
    return status;
  }
  if (status == kExitTrouble) {
    Complain("no action was run");
    PrintTree(tree, report);
    return status;
  }
  PassOutcome outcome{};
  if (args.target != nullptr) (void)RemoveProvenLeftovers(args.target, nullptr);
  if (!RunAction(args, nullptr, &tree, start, &outcome)) {
    PrintTree(tree, report);
    return kExitTrouble;
  }
  // The rows as they stand after the action: each folder's files, the
  // folders' counts and markers as a fresh look would give them.
  tree = ScanTrees(left, right);
  if (args.contents) CompareTreeContents(args, &tree, start);
  PrintTree(tree, report);
  if (outcome.failed != 0) return kExitTrouble;
  return tree.AllEqual() ? kExitEqual : kExitDiffers;
}

// The report's end: its rows written out, the runtime shut down; the exit
// status (kExitTrouble when a line could not be built or written).
int EndReport(Report* report, int status) {
  if (report->status != kOk) {
    Complain("a row's line could not be built (status " + std::to_string(report->status) + ")");
    status = kExitTrouble;
  }
  Flush(&report->out);
  (void)RuntimeShutdown();
  if (report->out.failed) {
    Complain(std::string("the report cannot be written: ") + report->out.error.reason());
    return kExitTrouble;
  }
  return status;
}

// --undo or --list-backups, the runtime started.
int UndoOrList(const Arguments& args, const std::string& start) {
  Output out;
  std::string problem;
  const int status =
      args.action == Action::kUndo          ? UndoLastAction(start)
      : args.action == Action::kListBackups ? ListBackupTree(start, &out)
      : ForgetContentChecks(start, &problem)
          ? kExitEqual
          : (Complain("the content checks cannot be forgotten: " + problem), kExitTrouble);
  Flush(&out);
  (void)RuntimeShutdown();
  if (out.failed) {
    Complain(std::string("the list cannot be written: ") + out.error.reason());
    return kExitTrouble;
  }
  return status;
}

// The options of far folders, taken out of the command line before the
// rest is read: --ssh-command CMD and --remote-command PATH.
struct FarOptions {
  std::vector<std::string> ssh_words;  // empty: "ssh"
  std::string remote_command = "vantoro-compare";
  bool sftp = false;  // --sftp: the far folders read through SFTP
  std::string bad;    // what is wrong with them, or ""
};

// The command line without the far folders' options (read into *options).
std::vector<char*> WithoutFarOptions(int argc, char** argv, FarOptions* options) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const bool ssh = std::strcmp(argv[i], "--ssh-command") == 0;
    const bool far = std::strcmp(argv[i], "--remote-command") == 0;
    if (i != 0 && std::strcmp(argv[i], "--sftp") == 0) {
      options->sftp = true;
      continue;
    }
    if (i == 0 || (!ssh && !far)) {
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) {
      options->bad = std::string(argv[i]) + " needs a value (see --help)";
      break;
    }
    if (ssh && !SplitCommandWords(argv[i + 1], &options->ssh_words)) {
      options->bad = "--ssh-command: not a command (an unclosed quote, or no word)";
    }
    if (far) {
      options->remote_command = argv[i + 1];
      if (options->remote_command.empty()) options->bad = "--remote-command: an empty path";
    }
    ++i;
  }
  rest.push_back(nullptr);
  return rest;
}

// A far side of the comparison: its ssh and the folder it serves.
struct FarSide {
  FarAddress address;
  SshLink ssh;
  SftpBridge bridge;  // with --sftp: the far side served from ssh's SFTP session
  RemoteFolder folder;
};

// Ends the side's ssh (its SFTP bridge first, which reads through it).
void EndFarLink(FarSide* side, std::string* said, bool* clean) {
  EndSftpBridge(&side->bridge);
  EndSshLink(&side->ssh, said, clean);
}

std::string FarTrouble(const char* name) {
  for (FarSide* side : g_far_sides) {
    if (side == nullptr || side->folder.text != name || side->folder.trouble.empty()) continue;
    std::string trouble = side->folder.trouble;
    // A far side that never answered: ssh's own words say why.
    if (!side->folder.greeted) {
      std::string said;
      bool clean = false;
      EndFarLink(side, &said, &clean);
      if (!said.empty()) trouble += "; ssh said: " + said;
    }
    return trouble;
  }
  return "";
}

// Ends the far sides' links (their far programs see the end of their input).
void EndFarSides(std::unique_ptr<FarSide> (&far)[2]) {
  ForgetRemoteFolders();
  for (std::unique_ptr<FarSide>& side : far) {
    if (!side) continue;
    EndRemoteTree(&side->folder);
    std::string said;
    bool clean = false;
    EndFarLink(side.get(), &said, &clean);
    side.reset();
  }
  g_far_sides[0] = g_far_sides[1] = nullptr;
}

// Reads the folder arguments: each far one (host:/path, ssh://...) gets a
// FarSide, after the options that cannot work over ssh yet are refused.
// False after saying what is wrong.
bool ReadFarFolders(const Arguments& args, std::unique_ptr<FarSide> (&far)[2]) {
  const char* names[2] = {args.left, args.right};
  for (int i = 0; i < 2; ++i) {
    FarAddress address;
    std::string why;
    switch (ParseFolderAddress(names[i], &address, &why)) {
      case AddressKind::kLocal:
        continue;
      case AddressKind::kWrong:
        Complain(Shown(names[i]) + ": not a far folder: " + why);
        return false;
      case AddressKind::kRemote:
        break;
    }
    const char* missing = args.action == Action::kPass ? args.pass->option
                          : args.contents              ? "--compare-contents"
                                                       : nullptr;
    if (missing != nullptr) {
      Complain(std::string(missing) + " is not available over SSH yet (" + Shown(names[i]) +
               " is a far folder)");
      return false;
    }
    far[i] = std::make_unique<FarSide>();
    far[i]->address = address;
    far[i]->folder.text = names[i];
    g_far_sides[i] = far[i].get();
  }
  if (far[0] && far[1] && std::strcmp(args.left, args.right) == 0) {
    Complain("the same far folder on both sides: compare it with another");
    return false;
  }
  return true;
}

// Starts each far side over ssh and greets it; its listing is asked at
// once, so that the far side lists while this side lists its own folder.
// False after saying why a far side cannot be reached (ssh's own words
// when it ended).
bool ConnectFarSides(const Arguments& args, const FarOptions& options,
                     std::unique_ptr<FarSide> (&far)[2]) {
  for (std::unique_ptr<FarSide>& side : far) {
    if (!side) continue;
    // The far side starts in its home folder: "" and "~" are it, "~/a" is
    // "a" below it (the far shell expands no "~" in a quoted word).
    std::string path = side->address.path;
    if (path == "~" || path.empty()) {
      path = ".";
    } else if (path.rfind("~/", 0) == 0) {
      path = path.size() == 2 ? "." : path.substr(2);
    }
    // With --sftp, ssh starts the far SFTP subsystem and a bridge of ours
    // serves the far folder from it as a far vantoro-compare would.
    const std::vector<std::string> argv =
        options.sftp ? SftpSshArguments(options.ssh_words, side->address)
                     : SshArguments(options.ssh_words, side->address,
                                    {options.remote_command, "--serve", path});
    if (const OsError error = StartSshLink(argv, &side->ssh); !error.ok()) {
      Complain(Shown(argv[0].c_str()) + " cannot be started: " + error.reason());
      return false;
    }
    side->folder.link.channel = &side->ssh.channel;
    if (options.sftp) {
      if (!StartSftpBridge(&side->bridge, &side->ssh.channel, path)) {
        Complain(Shown(side->folder.text.c_str()) + ": no thread to read it through SFTP");
        return false;
      }
      side->folder.link.channel = &side->bridge.near;
    }
    // The one-level listing is asked right behind the greeting and both
    // answers are read when the rows need the listing: the connection is
    // made while this side lists its own folder. The tree's walk starts
    // from the far folder's identity, which the answer to the greeting
    // brings.
    std::string why;
    const bool greeted = SendHello(&side->folder, kWireVersion) &&
                         (!args.recursive || ReadWelcome(&side->folder, &why));
    if (why.empty()) why = side->folder.trouble;
    if (!greeted) {
      std::string said;
      bool clean = false;
      EndFarLink(side.get(), &said, &clean);
      std::string text = Shown(side->folder.text.c_str()) + ": " + why;
      if (!said.empty()) text += "; ssh said: " + said;
      Complain(text);
      return false;
    }
    AddRemoteFolder(&side->folder);
    const bool asked =
        args.recursive ? StartRemoteTree(&side->folder) : AskRemoteListing(&side->folder, 0);
    if (!asked) {
      Complain(Shown(side->folder.text.c_str()) + ": " + side->folder.trouble);
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

int CompareFolders(const Arguments& args, const std::string& start, bool same);

int CompareMain(int argc, char** argv, const FarOptions& far_options) {
  if (const int done = HelpOrVersion(argc, argv); done >= 0) return done;
  Arguments args{};
  if (!ParseArguments(argc, argv, &args)) {
    if (args.bad_rule != nullptr) {
      Complain(std::string(args.bad_rule) +
               (args.bad_rule[2] == 't'
                    ? ": needs a number of seconds from 0 to 86400 (see --help)"
                    : ": needs whole hours from 1 to 24, as 1 or 1,2 (see --help)"));
      return kExitTrouble;
    }
    int first = argc > 2 && std::strcmp(argv[1], "--start-folder") == 0 ? 3 : 1;
    if (argc > first && std::strcmp(argv[first], "--no-journal") == 0) ++first;
    if (argc > first && std::strcmp(argv[first], "--recursive") == 0) ++first;
    if (argc > first && std::strcmp(argv[first], "--compare-contents") == 0) ++first;
    ComparisonRules ignored;
    const char* bad = nullptr;
    (void)ParseRuleOptions(argc, argv, &first, &ignored, &bad);
    Complain(argc > first && std::strncmp(argv[first], "--", 2) == 0
                 ? Shown(argv[first]) + ": not an action, or its folder is missing (see --help)"
                 : "two folders are needed (see --help)");
    return kExitTrouble;
  }
  const bool folderless = args.action == Action::kUndo || args.action == Action::kListBackups ||
                          args.action == Action::kForget;
  std::unique_ptr<FarSide> far[2];
  if (!folderless && !ReadFarFolders(args, far)) return kExitTrouble;
  bool same = false;
  if (!folderless && !FoldersUsable(args, &same)) return kExitTrouble;
  const std::string start = StartFolder(args);
  if (start.empty()) return kExitTrouble;
  if (!ConnectFarSides(args, far_options, far)) {
    EndFarSides(far);
    return kExitTrouble;
  }
  if (!StartRuntime(argc, argv, start)) {
    EndFarSides(far);
    return kExitTrouble;
  }
  if (folderless) return UndoOrList(args, start);
  const int status = CompareFolders(args, start, same);
  EndFarSides(far);
  return status;
}

// The comparison itself, the runtime started and the far sides linked.
int CompareFolders(const Arguments& args, const std::string& start, bool same) {
  SetActiveRules(args.rules);

  // A folder that cannot be read gives no rows at all, never half a report.
  Report report;
  report.out.buffer.reserve(kOutputChunk + 1024);
  if (args.recursive) return EndReport(&report, CompareTrees(args, &report, start));
  RowSet rows;
  const bool acting = args.action != Action::kNone;
  const StrDesc left = DescFromCString(args.left), right = DescFromCString(args.right);
  // Rows held whole (an action, or a comparison of bytes) or printed as they come.
  const bool held = acting || args.contents;
  RowPass pass = held ? FillRowSet(left, right, &rows, /*unreadable_stops=*/true)
                      : FillRows(left, right, &PrintRow, &report, /*unreadable_stops=*/true);
  if (args.contents && RowsWhole(pass)) {
    ContentsOutcome outcome;
    CompareRowContents(left, right, &rows, &outcome, ContentStore(start));
    if (!outcome.first_failure.empty()) Complain(Shown(Bytes(outcome.first_failure)));
    pass.all_equal = true;
    for (const Row& row : rows.rows) pass.all_equal = pass.all_equal && row.marker == kMarkerEqual;
  }
  int status = TellListingTrouble(args, pass, same, pass.all_equal ? kExitEqual : kExitDiffers);
  if (args.contents && !acting && RowsWhole(pass)) (void)PrintRows(rows, &report);
  if (acting) status = ActAndPrint(args, pass, &rows, &report, status, start);
  return EndReport(&report, status);
}

}  // namespace

int main(int argc, char** argv) {
  // The far side of a comparison over ssh: its folders served on its
  // standard input and output.
  if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) {
    PeerChannel channel;
    channel.in = STDIN_FILENO;
    channel.out = STDOUT_FILENO;
    return ServeFolders(&channel, std::vector<std::string>(argv + 2, argv + argc));
  }
  FarOptions far_options;
  std::vector<char*> kept = WithoutFarOptions(argc, argv, &far_options);
  if (!far_options.bad.empty()) {
    Complain(far_options.bad);
    return kExitTrouble;
  }
  argc = static_cast<int>(kept.size()) - 1;
  argv = kept.data();
  const int status = CompareMain(argc, argv, far_options);
  return status;
}
