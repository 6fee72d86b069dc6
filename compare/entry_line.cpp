#include "compare/entry_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime/files/file_queries.h"
#include "compare/size_field.h"
#include "platform/os/dir_entries.h"
#include "platform/os/os_calls.h"
#include "runtime/files/paths.h"
#include "runtime/memory/blocks.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/dates.h"
#include "runtime/text/format.h"
#include "runtime/text/lists.h"
#include "runtime/core/variable_store.h"
#include "runtime/text/strings.h"

namespace {

constexpr StrDesc kMarkerTexts = Lit(" == , >> , << , ## , ++ , XX ");

std::string_view ViewOf(StrDesc s) { return std::string_view(s.ptr, s.len); }

void SetStamp(std::int64_t stamp, std::int32_t* date, std::int32_t* time) {
  std::uint32_t d = 0, t = 0;
  StampDateTime(stamp, &d, &t);
  *date = static_cast<std::int32_t>(d);
  *time = static_cast<std::int32_t>(t);
}

FileStatus FromEntry(const DirectoryEntry& e) {
  FileStatus fs{};
  fs.status = kOk;
  fs.size = e.size;
  SetStamp(e.created, &fs.created_date, &fs.created_time);
  SetStamp(e.accessed, &fs.accessed_date, &fs.accessed_time);
  SetStamp(e.modified, &fs.modified_date, &fs.modified_time);
  return fs;
}

// Every name of a folder, without a query per name. True when the names
// are known: the folder was read whole, or there is no such folder (no
// names); false when it exists but cannot be read, and each name must be
// looked up by itself.
bool ReadNames(const std::string& folder, OwnedNames* names) {
  names->Clear();
  const OsError read = ReadFolderNames(
      folder.c_str(),
      [](const char* name, int, void* context) {
        static_cast<OwnedNames*>(context)->Add(name);
        return true;
      },
      names);
  names->Index();
  return read.ok() || read.missing();
}

// What a lookup of one name found: an entry, none, or no answer (the folder
// cannot be searched, the disk fails): something may be there.
enum class Presence : std::uint8_t { kAbsent, kThere, kUnknown };

// What stands under folder/name (folder empty: the current folder).
Presence EntryThere(const std::string& folder, StrDesc name) {
  const std::string path =
      (folder.empty() ? std::string() : folder + "/") + std::string(name.ptr, name.len);
  DirectoryEntry entry;
  const StatusWord st = QueryPath(path.c_str(), &entry);
  return st == kOk ? Presence::kThere
                   : (st == kErrFileNotFound ? Presence::kAbsent : Presence::kUnknown);
}

// Whether an adapted copy of the name exists: in the left and in the right
// adapted folder, then the name itself relative to the current folder. Each
// is looked up exactly, the folders one by one (a comma in a folder's path
// must not split it); a folder that could not be read is asked per name.
// When no copy is found and a folder gave no answer, a copy may exist: the
// answer is yes (the row then invites no copy over a file that may have an
// adapted one) and the pass records which folder could not be searched.
bool AdaptedCopyExists(const ComparePass& pass, std::string_view key) {
  const StrDesc name = MakeDesc(key.data(), key.size());
  Presence found[3] = {Presence::kAbsent, Presence::kAbsent, Presence::kAbsent};
  for (int side = 0; side < 2; ++side) {
    const ComparePass::AdaptedFolder& a = pass.adapted_folders[side];
    if (a.path.empty()) continue;
    if (a.read) {
      if (a.names.Contains(key)) return true;
      continue;
    }
    found[side] = EntryThere(a.path, name);
    if (found[side] == Presence::kThere) return true;
  }
  // The name relative to the current folder (where Vantoro started): an
  // entry of that folder exactly when the folder's reading holds it.
  if (pass.current_listed) {
    const OwnedNames& names =
        pass.shared_start != nullptr ? pass.shared_start->names : pass.current_names;
    if (names.Contains(key)) return true;
  } else {
    found[2] = EntryThere(pass.current_folder == "." ? std::string() : pass.current_folder, name);
    if (found[2] == Presence::kThere) return true;
  }
  bool unknown = false;
  for (int side = 0; side < 2; ++side) {
    if (found[side] != Presence::kUnknown) continue;
    pass.adapted_folders[side].unsearched = true;
    unknown = true;
  }
  if (found[2] == Presence::kUnknown) {
    pass.current_unsearched = true;
    unknown = true;
  }
  return unknown;
}

// The state of the copy of name in folder: from the listing's snapshot when
// the pass has one (entry is the name's entry there, kNoEntry when it has
// none), else from the disk. Only a regular file is a copy: a folder, a
// FIFO, a device or a dangling link under the same name counts as no copy
// at all, so the row is one-sided and no copy is ever asked to write a file
// over a folder. A path that cannot be queried counts as no copy too.
FileState SideState(StrDesc folder, std::string_view name, const FolderSnapshot* snapshot,
                    std::uint32_t entry) {
  if (folder.len == 0) return FileState{};
  if (snapshot != nullptr) {
    if (entry == ComparePass::kNoEntry) return FileState{};
    return EntryState(snapshot->entries[entry]);
  }
  std::string path(folder.ptr, folder.len);
  if (!path.empty() && path.back() != '/' && !name.empty()) path += '/';
  path.append(name);
  DirectoryEntry found;
  if (path.find('\0') != std::string::npos || QueryPath(path.c_str(), &found) != kOk) {
    return FileState{};
  }
  return EntryState(found);
}

// The date number of a day counted from 1970-01-01 (the proleptic
// Gregorian calendar, days before 1970 negative).
std::int32_t DateOfDay(std::int64_t day) {
  // Civil from days: eras of 400 years, each 146,097 days.
  const std::int64_t z = day + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return static_cast<std::int32_t>(y * 10000 + m * 100 + d);
}

// The local date and time of day of a stamp. Files written together share
// their stamps, and their hours: a stamp is converted once, and the stamps
// of an hour whose offset from UTC is one and the same are converted by
// arithmetic from that offset. Exactly what StampDateTime gives.
void LocalDateTime(LineCache* cache, std::int64_t stamp, std::int32_t* date, std::int32_t* time) {
  LineCache::StampMemo& memo = cache->stamps[static_cast<std::uint64_t>(stamp) % cache->stamps.size()];
  if (memo.used && memo.stamp == stamp) {
    *date = memo.date;
    *time = memo.time;
    return;
  }
  const std::int64_t hour = stamp >= 0 ? stamp / 3600 : -1;
  LineCache::HourMemo& h = cache->hours[static_cast<std::uint64_t>(hour) % cache->hours.size()];
  if (hour >= 0 && h.state != 0 && h.hour == hour && h.state == 1) {
    // The hour's second stamp: is the offset the same at both its ends?
    std::int64_t first = 0, last = 0;
    const bool known = LocalUtcOffset(hour * 3600, &first) && LocalUtcOffset(hour * 3600 + 3599, &last);
    h.state = known && first == last ? 2 : 3;
    h.offset = first;
  }
  if (hour >= 0 && h.hour == hour && h.state == 2) {
    const std::int64_t local = stamp + h.offset;
    const std::int64_t day = (local >= 0 ? local : local - 86399) / 86400;
    const std::int32_t d = DateOfDay(day);
    if (d > 0 && d <= 99991231) {
      *date = d;
      *time = static_cast<std::int32_t>((local - day * 86400) * 1000);
    } else {
      *date = 0;
      *time = 0;
    }
  } else {
    SetStamp(stamp, date, time);
    if (hour >= 0 && (h.state == 0 || h.hour != hour)) h = LineCache::HourMemo{hour, 1, 0};
  }
  memo.used = true;
  memo.stamp = stamp;
  memo.date = *date;
  memo.time = *time;
}

// The date shown for a date number: from the cache, or formatted once and
// kept there; the empty text for a date the calendar cannot show (before
// 1970, after 9999). Leaves nothing on the area; an ErrorDescriptor when it
// cannot be formatted.
StrDesc ShortDate(LineCache* cache, std::int32_t date) {
  auto known = cache->short_dates.find(date);
  if (known == cache->short_dates.end()) {
    char digits[kDateTextLength];
    if (IsValidDate(date, digits) != kOk) {
      known = cache->short_dates.emplace(date, std::string()).first;
    } else {
      const AreaScope scope;
      const StrDesc shown = FormatDate(DateToText(date), kDateShort);
      if (shown.ptr == nullptr) return shown;
      known = cache->short_dates.emplace(date, std::string(shown.ptr, shown.len)).first;
    }
  }
  return MakeDesc(known->second.data(), known->second.size());
}

}  // namespace

FileStatus QueryFileStatus(StrDesc path) {
  FileStatus fs{};
  const std::string c = path.ptr != nullptr && std::memchr(path.ptr, '\0', path.len) == nullptr
                            ? std::string(path.ptr, path.len)
                            : std::string();
  DirectoryEntry entry;
  fs.status = QueryPath(c.c_str(), &entry);
  if (fs.status == kOk) fs = FromEntry(entry);
  return fs;
}

std::int16_t CompareStamps(std::int32_t date_a, std::int32_t time_a, std::int32_t date_b,
                           std::int32_t time_b, std::int32_t tolerance) {
  if (date_a > date_b) return 1;
  if (date_a < date_b) return -1;
  // 64 bits: the tolerance is added to a time without any risk of overflow.
  if (std::int64_t{time_a} > std::int64_t{time_b} + tolerance) return 1;
  if (std::int64_t{time_a} < std::int64_t{time_b} - tolerance) return -1;
  return 0;
}

void WriteTimeOfDay(std::int32_t milliseconds, char out[5]) {
  const std::int32_t ms = milliseconds < 0 ? 0 : milliseconds;
  const unsigned hours = static_cast<unsigned>(ms / 3600000) % 100;
  const unsigned minutes = static_cast<unsigned>((ms % 3600000) / 60000);
  out[0] = static_cast<char>('0' + hours / 10);
  out[1] = static_cast<char>('0' + hours % 10);
  out[2] = ':';
  out[3] = static_cast<char>('0' + minutes / 10);
  out[4] = static_cast<char>('0' + minutes % 10);
}

StrDesc FormatTimeOfDay(std::int32_t milliseconds) {
  const AreaMark mark = MarkArea();
  char text[5];
  WriteTimeOfDay(milliseconds, text);
  return KeepResult(mark, StrDesc{text, 5});
}

StrDesc MarkerText(StatusMarker marker) {
  // Item n of the marker list, taken once.
  static const StrDesc kTexts[] = {Item(kMarkerTexts, kComma, 1), Item(kMarkerTexts, kComma, 2),
                                   Item(kMarkerTexts, kComma, 3), Item(kMarkerTexts, kComma, 4),
                                   Item(kMarkerTexts, kComma, 5), Item(kMarkerTexts, kComma, 6)};
  if (marker == kMarkerSameTimeDiffers) return Lit(" != ");
  if (marker < kMarkerEqual || marker > kMarkerRightOnly) return EmptyDesc();
  return kTexts[marker - 1];
}

StrDesc LineFileName(StrDesc line) {
  if (DescStatus(line) != kOk || line.len <= 1) return StrDesc{line.ptr, 0};
  // 38 characters from position 2; a character is one whole UTF-8 sequence.
  const StrDesc rest{line.ptr + 1, static_cast<std::uint16_t>(line.len - 1)};
  const StrDesc field = Utf8Prefix(rest, kNameWidth);
  return Trim(field, kTrimTrailing);
}

StatusMarker CompareInstants(const FileState& left, const FileState& right) {
  // Nanoseconds since the epoch, in 128 bits: no stamp a file system can
  // hold overflows it.
  const __int128 a = static_cast<__int128>(left.mtime_sec) * 1000000000 + left.mtime_nsec;
  const __int128 b = static_cast<__int128>(right.mtime_sec) * 1000000000 + right.mtime_nsec;
  constexpr __int128 kTolerance = static_cast<__int128>(kStampTolerance) * 1000000;
  if (a > b + kTolerance) return kMarkerLeftNewer;
  if (a < b - kTolerance) return kMarkerRightNewer;
  return kMarkerEqual;
}

StatusMarker CompareCopies(const FileState& left, const FileState& right) {
  const StatusMarker marker = CompareInstants(left, right);
  return marker == kMarkerEqual && left.size != right.size ? kMarkerSameTimeDiffers : marker;
}

StatusMarker CompareCopies(const FileState& left, const FileState& right,
                           const ComparisonRules& rules, std::uint8_t* rule) {
  const __int128 a = static_cast<__int128>(left.mtime_sec) * 1000000000 + left.mtime_nsec;
  const __int128 b = static_cast<__int128>(right.mtime_sec) * 1000000000 + right.mtime_nsec;
  const __int128 tolerance = static_cast<__int128>(rules.tolerance_ms) * 1000000;
  const __int128 apart = a > b ? a - b : b - a;
  if (apart <= tolerance) {
    return left.size != right.size ? kMarkerSameTimeDiffers : kMarkerEqual;
  }
  // A copy on a FAT card or camera across a clock change keeps its bytes
  // and moves by whole hours: ignored only when the sizes agree.
  if (rules.hour_shifts != 0 && left.size == right.size) {
    constexpr __int128 kHour = static_cast<__int128>(3600) * 1000000000;
    for (int k = 1; k <= kMaxHourShift; ++k) {
      if ((rules.hour_shifts & (1u << (k - 1))) == 0) continue;
      const __int128 off = apart - k * kHour;
      if (off <= tolerance && off >= -tolerance) {
        *rule |= kRuleHourShift;
        return kMarkerEqual;
      }
    }
  }
  return a > b ? kMarkerLeftNewer : kMarkerRightNewer;
}

namespace {

// The local short date (in cache->last_date_text) and time of day of a
// stamp: 0, or the status of a date that could not be formatted.
StatusWord LocalDateOf(LineCache* cache, std::int64_t stamp, std::int32_t* time) {
  std::int32_t date_number = 0;
  LocalDateTime(cache, stamp, &date_number, time);
  if (date_number != cache->last_date) {
    const StrDesc text = ShortDate(cache, date_number);
    if (text.ptr == nullptr) return DescStatus(text);
    cache->last_date = date_number;
    cache->last_date_text.assign(text.ptr, text.len);
  }
  return kOk;
}

}  // namespace

StatusWord AppendRowLine(const Row& row, std::string_view name, std::uint8_t side,
                         LineCache* cache, std::string* out, bool whole_name) {
  const bool left = side == kSideLeft;
  if (!Shown(row, left)) return kOk;
  const FileState& shown = SideState(row, left);
  std::int32_t time = 0;
  std::string_view date;
  if (shown.present) {
    if (const StatusWord st = LocalDateOf(cache, shown.mtime_sec, &time); st != kOk) return st;
    date = cache->last_date_text;
  }
  // The line is put together in place, field by field, and appended in one
  // step: " %s%s  %s  %s %s" of the name, size, date, time and marker.
  constexpr std::size_t kDateRoom = 64;
  char line[1 + kNameFieldRoom + kSizeFieldRoom + 2 + kDateRoom + 2 + 5 + 1 + 4];
  if (date.size() > kDateRoom) date = date.substr(0, kDateRoom);  // no date the masks give is longer
  char* p = line;
  *p++ = ' ';
  if (whole_name) {
    // The name in full, then a blank: the fields after it follow the name.
    out->append(line, 1);
    out->append(name);
    p = line;
    *p++ = ' ';
  } else {
    p += WriteNameField(MakeDesc(name.data(), name.size()), p);
  }
  if (shown.present) {
    p += WriteSizeField(shown.size, p);
  } else {
    std::memset(p, ' ', 7);  // no copy: blanks, never another file's size
    p += 7;
  }
  *p++ = ' ';
  *p++ = ' ';
  if (!date.empty()) {
    std::memcpy(p, date.data(), date.size());
    p += date.size();
    *p++ = ' ';
    *p++ = ' ';
    WriteTimeOfDay(time, p);
    p += 5;
  } else {
    // No copy, or a stamp the calendar cannot show: blanks, never another date.
    std::memset(p, ' ', 8 + 2 + 5);
    p += 8 + 2 + 5;
  }
  *p++ = ' ';
  static constexpr char kMarkers[9][5] = {"",     " == ", " >> ", " << ", " ## ",
                                          " ++ ", " XX ", "",     " != "};
  if (row.marker >= kMarkerEqual && row.marker <= kMarkerSameTimeDiffers &&
      row.marker != kMarkerDiffersInside) {
    std::memcpy(p, kMarkers[row.marker], 4);
    p += 4;
  }
  out->append(line, static_cast<std::size_t>(p - line));
  return kOk;
}

StatusWord RowLineFields(const Row& row, std::uint8_t side, LineCache* cache, LineFields* out) {
  *out = LineFields{};
  const bool left = side == kSideLeft;
  if (!Shown(row, left)) return kOk;
  out->shown = true;
  out->marker = row.marker;
  const FileState& shown = SideState(row, left);
  if (!shown.present) return kOk;
  std::int32_t time = 0;
  if (const StatusWord st = LocalDateOf(cache, shown.mtime_sec, &time); st != kOk) return st;
  out->date = cache->last_date_text;
  char field[kSizeFieldRoom];
  const std::size_t n = WriteSizeField(shown.size, field);
  std::size_t first = 0;
  while (first < n && field[first] == ' ') ++first;
  std::size_t last = n;
  while (last > first && field[last - 1] == ' ') --last;
  out->size.assign(field + first, last - first);
  char hhmm[5];
  WriteTimeOfDay(time, hhmm);
  out->time.assign(hhmm, 5);
  return kOk;
}

namespace {

// The name rules over a listed pass whose exact names are already paired:
// a left name without a partner takes the one right name without a partner
// of its key; every name whose key another name of its side shares is
// flagged and matched by no rule (two files are never made one).
void MatchByNameRules(ComparePass* pass, const std::vector<std::string_view>& right_names,
                      const FolderSnapshot& rs, std::vector<bool>* right_on_left,
                      std::vector<std::uint8_t>* right_rule) {
  const ComparisonRules& rules = pass->rules;
  const std::size_t left_count = pass->left_names.size(), right_count = right_names.size();
  std::vector<std::string> left_keys(left_count), right_keys(right_count);
  std::unordered_map<std::string_view, std::uint32_t> left_seen, right_seen;
  left_seen.reserve(left_count);
  right_seen.reserve(right_count);
  constexpr std::uint32_t kTwice = 0xFFFFFFFFu;
  for (std::size_t a = 0; a < left_count; ++a) left_keys[a] = NameKey(pass->left_names[a], rules);
  for (std::size_t b = 0; b < right_count; ++b) right_keys[b] = NameKey(right_names[b], rules);
  for (std::size_t a = 0; a < left_count; ++a) {
    auto [it, added] = left_seen.emplace(left_keys[a], static_cast<std::uint32_t>(a));
    if (!added) it->second = kTwice;
  }
  for (std::size_t b = 0; b < right_count; ++b) {
    auto [it, added] = right_seen.emplace(right_keys[b], static_cast<std::uint32_t>(b));
    if (!added) it->second = kTwice;
  }
  for (std::size_t a = 0; a < left_count; ++a) {
    if (left_seen[left_keys[a]] == kTwice) pass->left_rule[a] |= kRuleClash;
  }
  for (std::size_t b = 0; b < right_count; ++b) {
    if (right_seen[right_keys[b]] == kTwice) (*right_rule)[b] |= kRuleClash;
  }
  for (std::size_t a = 0; a < left_count; ++a) {
    if (pass->left_on_right[a] || (pass->left_rule[a] & kRuleClash) != 0) continue;
    const auto found = right_seen.find(left_keys[a]);
    if (found == right_seen.end() || found->second == kTwice) continue;
    const std::uint32_t b = found->second;
    if ((*right_on_left)[b]) continue;
    pass->left_on_right[a] = true;
    pass->left_right_entry[a] = rs.listed[b];
    pass->left_right_name[a] = right_names[b];
    pass->left_rule[a] |= NameRuleBetween(pass->left_names[a], right_names[b], rules);
    (*right_on_left)[b] = true;
  }
}

// With the Unicode-form rule off: how many one-sided names would that rule
// pair, so that the user can be told. Only names with bytes past ASCII can
// differ in form.
void CountFormTwins(ComparePass* pass, const std::vector<std::string_view>& right_names,
                    const std::vector<bool>& right_on_left) {
  const auto past_ascii = [](std::string_view name) {
    for (const char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
  };
  ComparisonRules forms;
  forms.unicode_forms = true;
  std::unordered_map<std::string, int> right_keys;
  for (std::size_t b = 0; b < right_names.size(); ++b) {
    if (right_on_left[b] || !past_ascii(right_names[b])) continue;
    ++right_keys[NameKey(right_names[b], forms)];
  }
  if (right_keys.empty()) return;
  for (std::size_t a = 0; a < pass->left_names.size(); ++a) {
    if (pass->left_on_right[a] || !past_ascii(pass->left_names[a])) continue;
    const auto found = right_keys.find(NameKey(pass->left_names[a], forms));
    if (found != right_keys.end() && found->second > 0) {
      --found->second;
      ++pass->form_twins;
    }
  }
}

// With both listings' snapshots: which left names the right list holds, by
// walking the two sorted lists side by side (equal names meet within a
// group of names that compare equal when blank-padded), with each name's
// entry.
void PrepareFromListings(ComparePass* pass) {
  const FolderSnapshot& ls = *pass->left_entries;
  const FolderSnapshot& rs = *pass->right_entries;
  std::vector<std::string_view>& left_names = pass->left_names;
  std::vector<std::string_view> right_names;
  left_names.reserve(ls.listed.size());
  right_names.reserve(rs.listed.size());
  for (const std::uint32_t e : ls.listed) left_names.push_back(ls.Name(e));
  for (const std::uint32_t e : rs.listed) right_names.push_back(rs.Name(e));
  const std::size_t left_count = left_names.size(), right_count = right_names.size();
  pass->left_entry.assign(ls.listed.begin(), ls.listed.end());
  pass->left_right_entry.assign(left_count, ComparePass::kNoEntry);
  pass->left_on_right.assign(left_count, false);
  std::vector<bool> right_on_left(right_count, false);
  for (std::size_t i = 0, j = 0; i < left_count && j < right_count;) {
    const int order = PaddedCompare(left_names[i], right_names[j]);
    if (order != 0) {
      (order < 0 ? i : j) += 1;
      continue;
    }
    // Two names of one listing are equal when blank-padded only when one of
    // them ends in a blank (they are never the same name).
    const auto padded_twin = [](std::string_view a, std::string_view b) {
      return (a.back() == ' ' || b.back() == ' ') && PaddedCompare(a, b) == 0;
    };
    std::size_t i_end = i + 1, j_end = j + 1;
    while (i_end < left_count && padded_twin(left_names[i], left_names[i_end])) ++i_end;
    while (j_end < right_count && padded_twin(right_names[j], right_names[j_end])) ++j_end;
    for (std::size_t a = i; a < i_end; ++a) {
      for (std::size_t b = j; b < j_end; ++b) {
        if (left_names[a] != right_names[b]) continue;
        pass->left_on_right[a] = true;
        pass->left_right_entry[a] = rs.listed[b];
        right_on_left[b] = true;
      }
    }
    i = i_end;
    j = j_end;
  }
  std::vector<std::uint8_t> right_rule(right_count, 0);
  pass->left_rule.assign(left_count, 0);
  pass->left_right_name.assign(left_count, std::string_view());
  if (pass->rules.MatchesNames()) {
    MatchByNameRules(pass, right_names, rs, &right_on_left, &right_rule);
  } else {
    CountFormTwins(pass, right_names, right_on_left);
  }
  // A left name the right list lacks has no file there (whatever else may
  // stand under it): its right entry stays kNoEntry, which reads absent.
  for (std::size_t b = 0; b < right_count; ++b) {
    if (right_on_left[b]) continue;
    pass->right_only.push_back(right_names[b]);
    pass->right_only_entry.push_back(rs.listed[b]);
    pass->right_only_rule.push_back(right_rule[b]);
  }
}

// Which names each list holds, from the lists themselves; every copy is
// then queried on the disk.
void PrepareFromLists(ComparePass* pass, StrDesc left_list, StrDesc right_list) {
  NameTable left_set, right_set;
  const std::uint16_t left_count = ItemCount(left_list, kNul);
  const std::uint16_t right_count = ItemCount(right_list, kNul);
  right_set.Reset(right_count);
  ListCursor right{right_list, kNul};
  for (std::uint16_t i = 0; i < right_count; ++i) right_set.Insert(ViewOf(NextItem(&right)), 0);
  pass->left_names.reserve(left_count);
  pass->left_on_right.reserve(left_count);
  left_set.Reset(left_count);
  ListCursor left{left_list, kNul};
  for (std::uint16_t i = 0; i < left_count; ++i) {
    const std::string_view name = ViewOf(NextItem(&left));
    pass->left_names.push_back(name);
    pass->left_on_right.push_back(right_set.Contains(name));
    left_set.Insert(name, 0);
  }
  pass->left_entry.assign(left_count, ComparePass::kNoEntry);
  pass->left_right_entry.assign(left_count, ComparePass::kNoEntry);
  right = ListCursor{right_list, kNul};
  for (std::uint16_t i = 0; i < right_count; ++i) {
    const std::string_view name = ViewOf(NextItem(&right));
    if (left_set.Contains(name)) continue;
    pass->right_only.push_back(name);
    pass->right_only_entry.push_back(ComparePass::kNoEntry);
  }
}

// The adapted-copy folders of the pass, read once.
void PrepareAdapted(ComparePass* pass) {
  const StrDesc adapted = pass->adapted;
  pass->adapted_listed = adapted.ptr != nullptr && adapted.len != 0;
  for (ComparePass::AdaptedFolder& a : pass->adapted_folders) {
    a.path.clear();
    a.names.Clear();
    a.read = false;
    a.unsearched = false;
  }
  pass->current_unsearched = false;
  // Adapted copies "in the current folder" are looked for where Vantoro
  // started (its data folder), not wherever a command happened to run.
  if (pass->shared_start != nullptr) {
    pass->current_folder = pass->shared_start->folder;
    pass->current_listed = pass->adapted_listed && pass->shared_start->listed;
  } else {
    const StrDesc start = GetVariable(kGroupSettings, kItemStartFolder);
    pass->current_folder = start.len != 0 ? std::string(start.ptr, start.len) : std::string(".");
    pass->current_listed =
        pass->adapted_listed && ReadNames(pass->current_folder, &pass->current_names);
  }
  if (!pass->adapted_listed) return;
  for (int side = 0; side < 2; ++side) {
    const StrDesc folder = side == 0 ? pass->left_folder : pass->right_folder;
    if (folder.len == 0) continue;
    ComparePass::AdaptedFolder& a = pass->adapted_folders[side];
    // The folder joined with the adapted folder's name.
    a.path.assign(folder.ptr, folder.len);
    if (a.path.back() != '/') a.path += '/';
    a.path.append(adapted.ptr, adapted.len);
    a.read = pass->adapted_absent[side] || ReadNames(a.path, &a.names);
  }
}

void ResetPass(ComparePass* pass, StrDesc left_folder, StrDesc right_folder, StrDesc adapted) {
  pass->rules = ActiveRules();
  pass->left_folder = left_folder;
  pass->right_folder = right_folder;
  pass->adapted = adapted;
  pass->left_entries = pass->right_entries = nullptr;
  pass->left_names.clear();
  pass->left_on_right.clear();
  pass->left_entry.clear();
  pass->left_right_entry.clear();
  pass->right_only.clear();
  pass->right_only_entry.clear();
  pass->left_right_name.clear();
  pass->left_rule.clear();
  pass->right_only_rule.clear();
  pass->form_twins = 0;
}

// The marker of a name from its two copies, and " ## " for a differing
// pair that has an adapted copy.
StatusMarker MarkerOf(const ComparePass& pass, StatusMarker start, const FileState& left,
                      const FileState& right, std::string_view name, std::uint8_t* rule) {
  StatusMarker marker = start;
  if (left.present) {
    marker = right.present ? CompareCopies(left, right, pass.rules, rule) : kMarkerLeftOnly;
  }
  if (marker != kMarkerEqual && pass.adapted_listed && AdaptedCopyExists(pass, name)) {
    marker = kMarkerAdapted;
  }
  return marker;
}

}  // namespace

void ReadStartFolderNames(StartFolderNames* start) {
  const StrDesc folder = GetVariable(kGroupSettings, kItemStartFolder);
  start->folder = folder.len != 0 ? std::string(folder.ptr, folder.len) : std::string(".");
  start->listed = ReadNames(start->folder, &start->names);
}

void PrepareListedPass(ComparePass* pass, StrDesc left_folder, StrDesc right_folder,
                       const FolderSnapshot* left_entries, const FolderSnapshot* right_entries,
                       StrDesc adapted) {
  ResetPass(pass, left_folder, right_folder, adapted);
  static const FolderSnapshot kNothing;
  pass->left_entries = left_entries != nullptr ? left_entries : &kNothing;
  pass->right_entries = right_entries != nullptr ? right_entries : &kNothing;
  PrepareFromListings(pass);
  PrepareAdapted(pass);
}

void PrepareComparePass(ComparePass* pass, StrDesc left_folder, StrDesc right_folder,
                        StrDesc left_list, StrDesc right_list, StrDesc adapted) {
  ResetPass(pass, left_folder, right_folder, adapted);
  PrepareFromLists(pass, left_list, right_list);
  PrepareAdapted(pass);
}

bool BuildPassRow(const ComparePass& pass, std::uint64_t i, Row* row, std::string_view* name,
                  std::string_view* right_name) {
  const std::size_t left_count = pass.left_names.size();
  if (i < 1 || i > pass.RowCount()) return false;
  *row = Row{};
  std::string_view other;  // the right file's own name, when a rule matched it
  std::uint32_t left_entry = ComparePass::kNoEntry, right_entry = ComparePass::kNoEntry;
  StatusMarker start = kMarkerNone;
  if (i <= left_count) {
    *name = pass.left_names[i - 1];
    left_entry = pass.left_entry[i - 1];
    right_entry = pass.left_right_entry[i - 1];
    row->left_shown = true;
    row->right_shown = pass.left_on_right[i - 1];
    if (!pass.left_rule.empty()) {
      row->rule = pass.left_rule[i - 1];
      other = pass.left_right_name[i - 1];
    }
  } else {
    // A right name that is not a left name: what stands under it on the
    // left, if anything, is no file of the list (left_entry stays kNoEntry).
    *name = pass.right_only[i - 1 - left_count];
    right_entry = pass.right_only_entry[i - 1 - left_count];
    if (!pass.right_only_rule.empty()) row->rule = pass.right_only_rule[i - 1 - left_count];
    row->right_shown = true;
    start = kMarkerRightOnly;
  }
  row->left = SideState(pass.left_folder, *name, pass.left_entries, left_entry);
  if (row->right_shown) {
    row->right = SideState(pass.right_folder, other.empty() ? *name : other, pass.right_entries,
                           right_entry);
  }
  row->marker = MarkerOf(pass, start, row->left, row->right, *name, &row->rule);
  if (right_name != nullptr) *right_name = other;
  return true;
}

Row RowFromDisk(StrDesc left_folder, StrDesc right_folder, std::string_view name,
                StrDesc adapted, std::string_view right_name) {
  ComparePass pass;
  ResetPass(&pass, left_folder, right_folder, adapted);
  PrepareAdapted(&pass);
  Row row;
  row.left = SideState(left_folder, name, nullptr, ComparePass::kNoEntry);
  row.right = SideState(right_folder, right_name.empty() ? name : right_name, nullptr,
                        ComparePass::kNoEntry);
  row.left_shown = row.left.present;
  row.right_shown = row.right.present;
  if (!right_name.empty()) row.rule = NameRuleBetween(name, right_name, pass.rules);
  const StatusMarker start = row.right.present ? kMarkerRightOnly : kMarkerNone;
  row.marker = MarkerOf(pass, start, row.left, row.right, name, &row.rule);
  if (!row.left.present && !row.right.present) row.marker = kMarkerNone;
  return row;
}

EntryLine BuildEntryLine(StrDesc left_folder, StrDesc right_folder, StrDesc left_list,
                         StrDesc right_list, std::uint16_t row, std::uint8_t side,
                         StrDesc adapted) {
  const AreaMark mark = MarkArea();
  ComparePass pass;
  PrepareComparePass(&pass, left_folder, right_folder, left_list, right_list, adapted);
  EntryLine result{kMarkerNone, EmptyDesc(), EmptyDesc()};
  Row built;
  std::string_view name;
  if (!BuildPassRow(pass, row, &built, &name)) {
    // Past every name: an empty line; on the right a right-only row to come.
    result.marker = side == kSideRight && row > pass.left_names.size() ? kMarkerRightOnly
                                                                        : kMarkerNone;
    result.line = KeepResult(mark, EmptyDesc());
    return result;
  }
  result.marker = built.marker;
  if (!Shown(built, side == kSideLeft)) {
    result.line = KeepResult(mark, EmptyDesc());
    return result;
  }
  result.name = MakeDesc(name.data(), name.size());
  LineCache cache;
  std::string line;
  if (const StatusWord st = AppendRowLine(built, name, side, &cache, &line); st != kOk) {
    result.line = KeepResult(mark, ErrorDesc(st));
    return result;
  }
  const StrDesc text = MakeDesc(line.data(), line.size());
  char* out = ReserveTopPtr(text.len, kNoFill);
  if (out == nullptr) {
    result.line = KeepResult(mark, ErrorDesc(kErrOutOfMemory));
    return result;
  }
  std::memcpy(out, text.ptr, text.len);
  result.line = KeepResult(mark, TopString());
  return result;
}
