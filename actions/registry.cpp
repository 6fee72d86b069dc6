/*
 * Answers registry reads on Linux for two key families only. A path is split into root, subkey and
 * value name. OpenRegistryKey accepts just an extension's Open-with list under the current user
 * and a program's App Paths key under the local machine, and refuses every other key.
 * ReadRegistryText turns those two into the opener's name or a PATH lookup by FindProgramOnPath.
 * Every other path fails the same way, and nothing is left pushed on the area.
 */
#include "actions/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_calls.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/conversions.h"
#include "runtime/text/lists.h"
#include "runtime/text/strings.h"

namespace {

constexpr char kKeySeparator = '\\';
constexpr StrDesc kOpenWithPrefix =
    Lit("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.");
constexpr StrDesc kOpenWithSuffix = Lit("\\OpenWithList");
constexpr StrDesc kOpenWithValue = Lit("a");
constexpr StrDesc kOpener = Lit("xdg-open");
constexpr StrDesc kAppPathsPrefix =
    Lit("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";  // the C library's, for an unset PATH

// Byte comparison, so case counts: a subkey spelt in other case matches neither family.
bool StartsWith(StrDesc text, StrDesc prefix) {
  return text.len >= prefix.len && std::memcmp(text.ptr, prefix.ptr, prefix.len) == 0;
}

bool EndsWith(StrDesc text, StrDesc suffix) {
  return text.len >= suffix.len &&
         std::memcmp(text.ptr + text.len - suffix.len, suffix.ptr, suffix.len) == 0;
}

// Maps RegistryRootIndex's 1-based number to a handle; the cases follow the order of
// kRegistryRoots, and 0 (a name not in the list) or any other number gives kKeyNone.
RegistryKey RootKey(std::uint16_t index) {
  switch (index) {
    case 1:
      return kKeyClassesRoot;
    case 2:
      return kKeyCurrentConfig;
    case 3:
      return kKeyCurrentUser;
    case 4:
      return kKeyLocalMachine;
    case 5:
      return kKeyUsers;
    default:
      return kKeyNone;
  }
}

// The program name of an App Paths subkey (empty when it is not one).
StrDesc AppPathProgram(StrDesc subkey) {
  if (!StartsWith(subkey, kAppPathsPrefix)) return EmptyDesc();
  // The prefix ends in "\", so the program is everything after it: "...App Paths\tool" gives
  // "tool". A subkey that ends right at the prefix gives an empty name, which OpenRegistryKey
  // refuses.
  const StrDesc program =
      MakeDesc(subkey.ptr + kAppPathsPrefix.len, subkey.len - kAppPathsPrefix.len);
  // A further "\" would name a key below the program's.
  return std::memchr(program.ptr, kKeySeparator, program.len) == nullptr ? program : EmptyDesc();
}

// Whether the text fits the value buffer as UTF-16 with its terminating NUL.
bool FitsValueBuffer(StrDesc text) {
  // The scope drops the wide copy on return, since only its length is needed. Two bytes per UTF-16
  // unit plus the NUL: 511 units make 1,024 bytes and fit, 512 make 1,026 and do not. A text that
  // cannot be converted does not fit.
  const AreaScope scope;
  const char16_t* wide = ToWidePath(text);
  return wide != nullptr && (WideLength(wide) + 1) * 2 <= kRegistryValueBytes;
}

// Whether the path names a regular file that someone may execute.
bool IsProgramFile(StrDesc path) {
  if (DescStatus(path) != kOk) return false;
  const std::string c(path.ptr, path.len);
  struct statx st {};
  // statx needs a NUL-terminated name, hence the copy. With flags 0 a symbolic link is followed,
  // so a link to a program file counts as one.
  if (Os().statx(AT_FDCWD, c.c_str(), 0, STATX_TYPE | STATX_MODE, &st) != 0) return false;
  // Any one of the three execute bits is enough; whether the current user may run the file is not
  // checked.
  return S_ISREG(st.stx_mode) && (st.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::uint16_t RegistryRootIndex(StrDesc text) {
  // Only the text before the first "\" is compared, so "HKEY_USERS\x" and "HKEY_USERS" both give
  // 5.
  return ItemIndex(kRegistryRoots, Item(text, kKeySeparator, 1), kComma);
}

RegistryPath ParseRegistryPath(StrDesc path, bool with_value) {
  RegistryPath result{kKeyNone, EmptyDesc(), EmptyDesc(), kRegistryBadRoot};
  if (DescStatus(path) != kOk) return result;
  const StrDesc root = Item(path, kKeySeparator, 1);
  if (with_value) result.value_name = Item(path, kKeySeparator, ItemCount(path, kKeySeparator));
  // Neither the root's "\" nor the one before the value name is part of the subkey.
  const std::int32_t start = root.len + 1 < path.len ? root.len + 1 : path.len;
  std::int32_t length = static_cast<std::int32_t>(path.len) - root.len - result.value_name.len -
                        (with_value ? 1 : 0) - 1;
  // The clamps cover a path that is only the root name: "HKEY_USERS" without a value gives start
  // 10 and length -1, so the subkey is empty.
  if (length > path.len - start) length = path.len - start;
  if (length < 0) length = 0;
  result.subkey = MakeDesc(path.ptr + start, static_cast<std::size_t>(length));
  result.root = RootKey(RegistryRootIndex(path));
  if (result.root != kKeyNone) result.status = kOk;
  return result;
}

RegistryPath OpenRegistryKey(StrDesc path, bool with_value) {
  RegistryPath key = ParseRegistryPath(path, with_value);
  const StrDesc subkey = key.subkey;
  const RegistryKey root = key.root;
  // Start from a failed key, and change root and status only in the two branches below. A bad root
  // (kKeyNone) matches neither branch and ends as kRegistryNoKey.
  key.root = kKeyNone;
  key.status = kRegistryNoKey;
  // The length test asks for at least one byte between prefix and suffix. The prefix, then "txt",
  // then the suffix opens; the prefix and suffix alone do not.
  if (root == kKeyCurrentUser && StartsWith(subkey, kOpenWithPrefix) &&
      EndsWith(subkey, kOpenWithSuffix) && subkey.len > kOpenWithPrefix.len + kOpenWithSuffix.len) {
    key.root = kKeyOpenWithList;  // every extension has the opener in its list
    key.status = kOk;
  } else if (root == kKeyLocalMachine && AppPathProgram(subkey).len != 0) {
    key.root = kKeyAppPath;
    key.status = kOk;
  }
  return key;
}

StrDesc ReadRegistryText(StrDesc path) {
  const AreaMark mark = MarkArea();
  const RegistryPath key = OpenRegistryKey(path, true);
  StrDesc value = ErrorDesc(kFailure);
  if (key.status != kOk) return value;
  // The Open-with list holds only the value "a", and an App Paths key only its default value
  // (empty name). Any other value name leaves value at the failure, and so does an empty
  // FindProgramOnPath result for a program found nowhere.
  if (key.root == kKeyOpenWithList && SameText(key.value_name, kOpenWithValue)) {
    value = Copy(kOpener);
  } else if (key.root == kKeyAppPath && key.value_name.len == 0) {
    const StrDesc found = FindProgramOnPath(AppPathProgram(key.subkey));
    if (found.ptr != nullptr && found.len != 0) value = found;
  }
  // Whatever failed (the area included), the result is the one failure of a lookup.
  if (value.ptr == nullptr || !FitsValueBuffer(value)) return KeepResult(mark, ErrorDesc(kFailure));
  return KeepResult(mark, value);
}

StrDesc FindProgramOnPath(StrDesc program) {
  const AreaMark mark = MarkArea();
  // A name with "/" would be joined under each folder as a path rather than a file name, so it is
  // refused. A NUL would cut short the C string handed to statx.
  if (DescStatus(program) != kOk || program.len == 0 ||
      std::memchr(program.ptr, '/', program.len) != nullptr ||
      std::memchr(program.ptr, '\0', program.len) != nullptr) {
    return KeepResult(mark, EmptyDesc());
  }
  const char* search = std::getenv("PATH");
  const StrDesc folders = DescFromCString(search != nullptr ? search : kDefaultSearchPath);
  std::uint16_t start = 0;
  // Entries are split at ":". A colon at either end, or two in a row, make an empty entry:
  // "/usr/bin::/bin" tries /usr/bin, then the current folder, then /bin. An empty PATH tries only
  // the current folder. The first match in PATH order wins.
  while (start <= folders.len) {
    const char* colon =
        static_cast<const char*>(std::memchr(folders.ptr + start, ':', folders.len - start));
    const std::uint16_t end =
        colon != nullptr ? static_cast<std::uint16_t>(colon - folders.ptr) : folders.len;
    const StrDesc folder = MakeDesc(folders.ptr + start, end - start);
    // inner releases each missed candidate, and the current folder's text, before the next entry,
    // so a long PATH does not fill the area.
    const AreaMark inner = MarkArea();
    // An empty entry is the current folder.
    const StrDesc base = folder.len != 0 ? folder : CurrentFolder();
    const StrDesc candidate = JoinPath(base, program);
    if (IsProgramFile(candidate)) return KeepResult(mark, candidate);
    ReleaseArea(inner);
    if (colon == nullptr) break;
    start = static_cast<std::uint16_t>(end + 1);
  }
  return KeepResult(mark, EmptyDesc());
}
