#include "compare/listing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "runtime/files/file_queries.h"
#include "platform/os/file_copy.h"
#include "platform/os/own_leftovers.h"
#include "platform/os/work_meter.h"
#include "runtime/files/paths.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/lists.h"
#include "runtime/text/strings.h"

namespace {

// The entries a snapshot makes room for before it reads a folder.
constexpr std::size_t kSnapshotRoom = 8192;

std::string_view ViewOf(StrDesc s) { return std::string_view(s.ptr, s.len); }

// Pushes the items joined by sep as one new string; kErrStringTooLong past 65,535 bytes.
StrDesc PushJoined(const std::vector<std::string_view>& items, char sep) {
  std::uint32_t total = 0;
  for (std::string_view item : items) total += static_cast<std::uint32_t>(item.size()) + 1;
  if (total != 0) --total;
  if (total > 65535u) return ErrorDesc(kErrStringTooLong);
  const AreaMark mark = MarkArea();
  char* out = ReserveTopPtr(static_cast<std::uint16_t>(total), kNoFill);
  if (out == nullptr) return ErrorDesc(kErrOutOfMemory);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) *out++ = sep;
    std::memcpy(out, items[i].data(), items[i].size());
    out += items[i].size();
  }
  (void)mark;
  return TopString();
}

std::vector<std::string_view> Items(StrDesc list, char sep) {
  std::vector<std::string_view> items;
  const std::uint16_t count = ItemCount(list, sep);
  items.reserve(count);
  ListCursor cursor{list, sep};
  for (std::uint16_t i = 0; i < count; ++i) items.push_back(ViewOf(NextItem(&cursor)));
  return items;
}

void StableSort(std::vector<std::string_view>* items) {
  std::stable_sort(items->begin(), items->end(),
                   [](std::string_view a, std::string_view b) { return PaddedCompare(a, b) < 0; });
}

// Eight bytes of a name from offset on, blank-padded past its end, as a
// number that orders as the bytes do.
std::uint64_t KeyAt(std::string_view name, std::size_t offset) {
  unsigned char bytes[8];
  std::memset(bytes, ' ', 8);
  if (offset < name.size())
    std::memcpy(bytes, name.data() + offset, std::min<std::size_t>(8, name.size() - offset));
  std::uint64_t key;
  std::memcpy(&key, bytes, 8);
  return __builtin_bswap64(key);
}

// A name's place before the sort, with the eight bytes of it that decide
// its place at the step of the sort at hand.
using Keyed = ListingScratch::Keyed;
using KeptNames = std::vector<std::pair<std::string_view, std::uint32_t>>;

// Sorts the names of [begin, end) by their bytes from offset on, blank
// padded, equal names by their place before: eight bytes at a time, as one
// number, and names still equal there by their next eight bytes (as long as
// any of them has more).
void SortFrom(std::vector<Keyed>::iterator begin, std::vector<Keyed>::iterator end,
              std::size_t offset, const KeptNames& names) {
  for (auto it = begin; it != end; ++it) it->key = KeyAt(names[it->at].first, offset);
  std::sort(begin, end, [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.at < b.at;
  });
  for (auto run = begin; run != end;) {
    auto next = run + 1;
    bool longer = names[run->at].first.size() > offset + 8;
    for (; next != end && next->key == run->key; ++next) {
      longer = longer || names[next->at].first.size() > offset + 8;
    }
    if (next - run > 1 && longer) SortFrom(run, next, offset + 8, names);
    run = next;
  }
}

// The order a stable sort by PaddedCompare gives the names, into *keyed,
// found by comparing eight bytes at a time as numbers instead of byte by
// byte.
void SortedOrder(const KeptNames& kept, std::vector<Keyed>* order) {
  std::vector<Keyed>& keyed = *order;
  keyed.resize(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keyed[i].at = static_cast<std::uint32_t>(i);
  if (kept.size() < 2) return;
  // Bytes every name shares decide nothing: the sort starts after them.
  const std::string_view first = kept[0].first;
  std::size_t common = first.size();
  for (std::size_t k = 1; k < kept.size() && common != 0; ++k) {
    const std::string_view name = kept[k].first;
    const std::size_t n = std::min(common, name.size());
    std::size_t i = 0;
    while (i < n && name[i] == first[i]) ++i;
    common = i;
  }
  SortFrom(keyed.begin(), keyed.end(), common, kept);
}

// Entries read between two looks at the work's cancel: some twenty looks a
// batch of getdents64 (some 6,000 entries), each far cheaper than the
// statx of one entry.
constexpr std::uint32_t kEntriesBetweenCancelLooks = 256;

// Where a reading of a folder puts its entries, whether it met a name of
// the copies' pattern among the entries the mask keeps, and whether it
// stopped for the work's cancel.
struct Reading {
  std::vector<SnapshotEntry>* entries;
  std::string* names;
  std::uint16_t mask;
  bool copy_names = false;
  bool cancelled = false;
  std::uint32_t until_look = 0;  // entries left before the next look at the cancel
};

bool Collect(const ListedEntry& entry, void* context) {
  auto* reading = static_cast<Reading*>(context);
  if (reading->until_look-- == 0) {
    reading->until_look = kEntriesBetweenCancelLooks - 1;
    if (WorkCancelled()) {
      reading->cancelled = true;
      return false;  // the reading stops here; the listing says it was cancelled
    }
  }
  reading->entries->push_back(SnapshotEntry{
      entry.attributes, entry.modified_nsec, entry.modified, entry.size, entry.dev, entry.ino,
      reading->names->size(), static_cast<std::uint16_t>(entry.name_length), entry.changed_nsec,
      entry.changed});
  reading->names->append(entry.name, entry.name_length);
  if ((entry.attributes & reading->mask) != 0 &&
      IsCopyTempName(std::string_view(entry.name, entry.name_length))) {
    reading->copy_names = true;
  }
  return true;
}

// Reads every entry of the folder (its exact bytes, "" the current one),
// "." and ".." when with_dots. A folder holding a name of the copies'
// pattern is read again with them: its own entry "." proves which folder
// its leftovers were found in.
StatusWord ReadFolder(std::string_view folder, bool with_dots, Reading* reading,
                      ListingBuffer* buffer) {
  // The folder as the pattern "folder/*.*" of a search of it names it.
  std::string path(folder);
  if (path.empty()) {
    path = ".";
  } else if (path.back() == '/' && path.size() > 1) {
    path.pop_back();
  }
  const StatusWord read = ReadListedEntries(path.c_str(), buffer, with_dots, &Collect, reading);
  if (read != kOk || with_dots || !reading->copy_names || reading->cancelled) return read;
  reading->entries->clear();
  reading->names->clear();
  return ReadListedEntries(path.c_str(), buffer, true, &Collect, reading);
}

// The names of the copies' pattern among the entries the mask keeps that
// prove to be leftovers of this program, proven in the folder that was read
// (its own entry "." tells it).
std::vector<std::string> ProvenLeftoversOf(std::string_view folder, std::uint16_t mask,
                                           const FolderSnapshot& snapshot) {
  std::vector<std::string> candidates;
  const SnapshotEntry* self = nullptr;
  for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
    const std::string_view name = snapshot.Name(i);
    if (name == ".") self = &snapshot.entries[i];
    if ((snapshot.entries[i].attributes & mask) != 0 && IsCopyTempName(name)) {
      candidates.emplace_back(name);
    }
  }
  if (candidates.empty() || self == nullptr) return {};
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  return ProvenLeftovers(path.c_str(), self->dev, self->ino, candidates);
}

}  // namespace

int PaddedCompare(std::string_view a, std::string_view b) {
  // The common length bytewise (eight bytes a step, as big-endian words, so
  // that the first differing byte decides), then the longer text's rest
  // against the blanks the shorter one is padded with.
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  const int sign = a.size() > n ? 1 : -1;
  for (const char ch : rest) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != ' ') return c > ' ' ? sign : -sign;
  }
  return 0;
}

StrDesc SortList(StrDesc list, std::uint8_t options) {
  if (DescStatus(list) != kOk) return list;
  const char sep = (options & kSortNulSeparated) ? kNul : kComma;
  std::vector<std::string_view> items = Items(list, sep);
  StableSort(&items);
  std::vector<std::string_view> kept;
  kept.reserve(items.size());
  for (std::string_view item : items) {
    if (options & kSortTrimTrailing) {
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    }
    if (!item.empty()) kept.push_back(item);  // an empty text adds nothing to the join
  }
  const AreaMark mark = MarkArea();
  const StrDesc sorted = PushJoined(kept, sep);
  return KeepResult(mark, sorted.ptr != nullptr ? sorted : EmptyDesc());
}

StrDesc FilterByAttribute(StrDesc folder, StrDesc list, std::uint16_t mask) {
  const AreaMark mark = MarkArea();
  std::vector<std::string_view> kept;
  for (std::string_view item : Items(list, kNul)) {
    const AreaScope item_scope;
    const StrDesc path = JoinPath(folder, MakeDesc(item.data(), item.size()));
    // The exact name: a "*" or "?" in it must not match another entry.
    DirectoryEntry entry;
    const bool found = path.ptr != nullptr && std::memchr(path.ptr, '\0', path.len) == nullptr &&
                       QueryPath(std::string(path.ptr, path.len).c_str(), &entry) == kOk;
    if (found && (entry.attributes & mask) != 0 && !item.empty()) kept.push_back(item);
  }
  const StrDesc filtered = PushJoined(kept, kNul);
  return KeepResult(mark, filtered);
}

ListOutcome ListFolderEntries(std::string_view folder, std::uint16_t mask, FolderSnapshot* snapshot,
                              ListingScratch* scratch) {
  snapshot->entries.clear();
  snapshot->names.clear();
  snapshot->listed.clear();
  snapshot->leftovers.clear();
  // A folder text holding a NUL byte would be read cut short, as another folder.
  if (folder.find('\0') != std::string_view::npos) return ListOutcome::kNoFolder;
  ListingScratch local;
  ListingScratch& work = scratch != nullptr ? *scratch : local;
  try {
    // One pass over the folder gives every name with its attributes: the
    // filter needs no second query per name. With scratch, the entries are
    // read into it and the snapshot takes them at their size; without, the
    // snapshot makes room for a large folder at once: growing by doubling
    // would copy the entries read so far again and again, into memory
    // touched for the first time each time (room never written costs
    // nothing).
    Reading reading{scratch != nullptr ? &work.entries : &snapshot->entries,
                    scratch != nullptr ? &work.names : &snapshot->names, mask};
    reading.entries->clear();
    reading.names->clear();
    if (scratch == nullptr) {
      snapshot->entries.reserve(kSnapshotRoom);
      snapshot->names.reserve(kSnapshotRoom * 32);
    }
    const StatusWord found = ReadFolder(folder, scratch == nullptr, &reading, &work.buffer);
    if (found != kOk || reading.cancelled) {
      snapshot->entries.clear();
      snapshot->names.clear();
      if (reading.cancelled) return ListOutcome::kCancelled;
      return found == kErrFileNotFound ? ListOutcome::kNoFolder : ListOutcome::kUnreadable;
    }
    if (scratch != nullptr) {
      snapshot->entries.assign(work.entries.begin(), work.entries.end());
      snapshot->names.assign(work.names);
    }
    // A name of the copies' pattern is a leftover only when the file proves
    // to be one a killed copy of this program left (a user's file may bear
    // such a name too): only those are left out, and kept for the sweep.
    std::vector<std::string> proven;
    if (reading.copy_names) proven = ProvenLeftoversOf(folder, mask, *snapshot);
    // The kept names with their entries, sorted together.
    KeptNames& kept = work.kept;
    kept.clear();
    kept.reserve(snapshot->entries.size());
    for (std::size_t i = 0; i < snapshot->entries.size(); ++i) {
      const SnapshotEntry& e = snapshot->entries[i];
      const std::string_view name = snapshot->Name(i);
      // Names are kept whole: on this file system a trailing blank is part of
      // the name, and a stripped name would stand for another file or none.
      if ((e.attributes & mask) == 0 || name.empty()) continue;
      if (!proven.empty() && IsCopyTempName(name) &&
          std::find(proven.begin(), proven.end(), name) != proven.end()) {
        snapshot->leftovers.emplace_back(name);
        continue;
      }
      kept.emplace_back(name, static_cast<std::uint32_t>(i));
    }
    SortedOrder(kept, &work.keyed);
    snapshot->listed.reserve(kept.size());
    for (const Keyed& k : work.keyed) snapshot->listed.push_back(kept[k.at].second);
    kept.clear();
  } catch (const std::bad_alloc&) {
    // The machine has not the memory for the listing: said as such, never
    // taken for an empty folder.
    snapshot->entries.clear();
    snapshot->names.clear();
    snapshot->listed.clear();
    return ListOutcome::kOutOfMemory;
  }
  return ListOutcome::kListed;
}

StrDesc ListFolder(StrDesc folder, std::uint16_t mask, ListOutcome* outcome,
                   FolderSnapshot* snapshot) {
  ListOutcome local_outcome;
  if (outcome == nullptr) outcome = &local_outcome;
  FolderSnapshot local_snapshot;
  if (snapshot == nullptr) snapshot = &local_snapshot;
  const AreaMark mark = MarkArea();
  if (DescStatus(folder) != kOk) {
    *outcome = ListOutcome::kNoFolder;
    return KeepResult(mark, EmptyDesc());
  }
  *outcome = ListFolderEntries(std::string_view(folder.ptr, folder.len), mask, snapshot);
  if (*outcome != ListOutcome::kListed) return KeepResult(mark, EmptyDesc());
  // As the runtime's text: the names joined by NUL, in one string.
  std::uint64_t total = 0;
  for (const std::uint32_t entry : snapshot->listed) {
    total += snapshot->entries[entry].name_length + 1u;
  }
  if (total != 0) --total;
  char* out = total <= 65535u ? ReserveTopPtr(static_cast<std::uint16_t>(total), kNoFill) : nullptr;
  if (out == nullptr) {
    *outcome = total > 65535u ? ListOutcome::kTooLarge : ListOutcome::kOutOfMemory;
    return KeepResult(mark, EmptyDesc());
  }
  for (std::size_t i = 0; i < snapshot->listed.size(); ++i) {
    if (i != 0) *out++ = kNul;
    const std::string_view name = snapshot->Name(snapshot->listed[i]);
    std::memcpy(out, name.data(), name.size());
    out += name.size();
  }
  const StrDesc list = TopString();
  *outcome = ListOutcome::kListed;
  return KeepResult(mark, list);
}
