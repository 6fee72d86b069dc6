/*
 * Finds the first existing path among a name and that name joined with each comma-separated
 * folder. Exists probes inside an AreaScope, so only the string FindAlongFolders returns stays
 * above the mark it takes.
 */
#include "runtime/files/folder_search.h"

#include "runtime/files/file_queries.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/lists.h"

namespace {

// Whether the pattern matches any entry; leaves nothing on the area.
bool Exists(StrDesc candidate) {
  const AreaScope scope;
  return ListMatchingNames(candidate) == kOk;
}

}  // namespace

StrDesc FindAlongFolders(StrDesc folders, StrDesc name) {
  const AreaMark mark = MarkArea();
  if (DescStatus(name) != kOk) return KeepResult(mark, name);
  if (Exists(name)) return KeepResult(mark, name);
  const std::uint16_t count = ItemCount(folders, kComma);
  ListCursor cursor{folders, kComma};
  for (std::uint16_t i = 0; i < count; ++i) {
    const StrDesc candidate = JoinPath(NextItem(&cursor), name);
    // A null pointer marks an error from JoinPath; it is passed back rather than probed.
    if (candidate.ptr == nullptr) return KeepResult(mark, candidate);
    if (Exists(candidate)) return KeepResult(mark, candidate);
  }
  return KeepResult(mark, EmptyDesc());
}
