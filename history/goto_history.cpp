#include "history/goto_history.h"

#include <vector>

#include "runtime/files/file_queries.h"
#include "platform/ui/prompt_service.h"
#include "runtime/core/typed_lists.h"
#include "runtime/files/paths.h"
#include "runtime/files/streams.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/lists.h"
#include "runtime/text/search.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/strings.h"

namespace {

StrDesc Bytes(const std::string& s) { return MakeDesc(s.data(), s.size()); }

StrDesc HistoryPath() { return FileInApplicationFolder(kHistoryFile, kFolderDefault); }

// The items of the list, each a view into it.
std::vector<std::string> Entries(const HistoryList& list) {
  std::vector<std::string> entries;
  const std::uint16_t count = ItemCount(Bytes(list.text), kComma);
  ListCursor cursor{Bytes(list.text), kComma};
  for (std::uint16_t i = 0; i < count; ++i) {
    const StrDesc item = NextItem(&cursor);
    entries.emplace_back(item.ptr, item.len);
  }
  return entries;
}

// Says in a box that the folder cannot be kept as a Goto entry; the folder
// as ShownName shows it (a line break is often the very reason).
void RefuseFolder(StrDesc folder, StrDesc why) {
  const AreaScope scope;
  const StrDesc parts[] = {Lit("The folder "), ShownName(folder), why};
  (void)ShowMessageBox(ConcatParts(parts, 3), kGotoMenuTitle, kBoxInfo);
}

// An entry holding a NUL byte names no folder pair: split at the NUL, it
// would open other folders than the ones it was written with.
bool UsableEntry(StrDesc entry) { return FindChar(entry, '\0', kPlain) == kNotFound; }

}  // namespace

// The two folders of an opened entry: split at its commas plainly. An
// apostrophe is common in a folder's name ("O'Brien") and must not hide the
// comma; a folder holding a comma is never stored.
StrDesc PairFolder(StrDesc entry, std::uint16_t n) { return Item(entry, kNul, n); }

StrDesc EntryLabel(StrDesc item) {
  const AreaMark mark = MarkArea();
  // The folders' own TABs and other controls become stand-ins first: a menu
  // takes the text after a TAB as the item's shortcut, so the only TAB left
  // must be the one between the two folders.
  const StrDesc shown = ShownName(NormaliseToken(item));
  return KeepResult(mark, ReplaceAll(shown, Lit(","), Lit("\t"), kPlain));
}

void LoadHistory(const HistoryHost& host, HistoryList* list) {
  host.clear_pair(host.context);
  list->items.clear();
  std::string text;
  {
    const AreaScope scope;
    const StrDesc path = HistoryPath();
    // No history yet is no failure: a missing file is not read at all, so that
    // it leaves nothing in the error state or the detail log for the next box.
    const bool present = EntryAttributes(path) != kErrFileNotFound;
    const StrDesc read = present ? ReadTextFileJoined(path, Lit(",")) : EmptyDesc();
    if (read.ptr != nullptr) text.assign(read.ptr, read.len);
    // A file that is there but cannot be read (too large, no permission) must
    // survive: an edit would otherwise replace it with what little is known.
    list->unreadable = present && read.ptr == nullptr;
  }
  // A line break after the last line (a file written by hand) is no entry.
  while (!text.empty() && text.back() == ',') text.pop_back();
  list->text = text;
  const std::vector<std::string> entries = Entries(*list);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AreaScope item_scope;
    const StrDesc label = EntryLabel(Bytes(entries[i]));
    const int id = kGotoBase + static_cast<int>(i) + 1;
    const bool routed = id <= kGotoRoutedLast && UsableEntry(Bytes(entries[i]));
    list->items.push_back(HistoryItem{
        routed ? id : kGotoInertItem,
        label.ptr != nullptr ? std::string(label.ptr, label.len) : std::string()});
  }
}

void GotoEntry(const HistoryHost& host, const HistoryList& list, int id) {
  // Copies: FillViews may replace what the views point into.
  std::string left, right;
  {
    const AreaScope scope;
    const int n = id - kGotoBase;
    const StrDesc item = n >= 1 && n <= 65535
                             ? Item(Bytes(list.text), kComma, static_cast<std::uint16_t>(n))
                             : EmptyDesc();
    StrDesc entry = NormaliseToken(item);
    // No room to open it, or an entry that names no pair: two empty folders.
    if (entry.ptr == nullptr || !UsableEntry(entry)) entry = EmptyDesc();
    (void)SetSetting(kSettingCurrentGotoEntry, static_cast<std::uint16_t>(n < 0 ? 0 : n));
    // The comma made a NUL, so that the plain list walk splits the pair.
    StrDesc pair = ReplaceAll(entry, Lit(","), StrDesc{"\0", 1}, kPlain);
    if (pair.ptr == nullptr) pair = EmptyDesc();
    const StrDesc left_item = PairFolder(pair, 1), right_item = PairFolder(pair, 2);
    left.assign(left_item.ptr, left_item.len);
    right.assign(right_item.ptr, right_item.len);
  }
  host.fill_views(host.context, Bytes(left), Bytes(right));
}

namespace {

// Whether an edit may run: an entry chosen (but for Insert Current), and a
// history that could be read (else an edit would replace it with what little
// is known). Says why not in a box.
bool MayEdit(const HistoryList& list, std::uint8_t kind, std::uint16_t current) {
  if (kind != kEditInsertCurrent && current == 0) {
    (void)ShowMessageBox(kChooseEntryText, kGotoMenuTitle, kBoxInfo);
    return false;
  }
  if (list.unreadable) {
    const AreaScope scope;
    const StrDesc parts[] = {Lit("The Goto history "), ShownName(HistoryPath()),
                             Lit(" cannot be read; it is left as it is.")};
    (void)ShowMessageBox(ConcatParts(parts, 3), kGotoMenuTitle, kBoxInfo);
    return false;
  }
  return true;
}

// The entry of the folder pair shown, quoted as the file keeps it, or ""
// after saying in a box why the pair cannot be kept.
std::string CurrentPairEntry(const HistoryHost& host) {
  const AreaScope scope;
  const StrDesc left = host.left_folder(host.context);
  const StrDesc right = host.right_folder(host.context);
  // The comma is the only separator of the two folders and a line break
  // ends an entry: a folder holding either would open the wrong folders,
  // so it is not stored.
  for (const StrDesc folder : {left, right}) {
    if (FindAnyOf(folder, Lit(",\r\n"), kPlain) != kNotFound) {
      RefuseFolder(folder, Lit(" holds a comma or a line break and cannot be kept as a Goto entry."));
      return "";
    }
  }
  const StrDesc parts[] = {left, Lit(","), right};
  const StrDesc quoted = Quote(ConcatParts(parts, 3), '\'');
  if (quoted.ptr == nullptr) {
    const StrDesc both[] = {left, Lit(" and "), right};
    RefuseFolder(ConcatParts(both, 3),
                 Lit(" hold both kinds of quote between them and cannot be kept as a Goto "
                     "entry."));
    return "";
  }
  return std::string(quoted.ptr, quoted.len);
}

// An edit of the entries: what they become and which one is current then.
struct Edit {
  std::vector<std::string> entries;
  std::string inserted;  // the entry Insert Current put first ("" for the others)
  std::uint16_t next = 0;
  bool rewrite = false;  // the file is to be written anew
};

// Applies the edit to the entries; false when it was refused (said in a box).
bool ApplyEdit(const HistoryHost& host, std::uint8_t kind, std::uint16_t current, Edit* edit) {
  const std::size_t count = edit->entries.size();
  edit->next = current;
  edit->rewrite = current != 0;
  switch (kind) {
    case kEditInsertCurrent:
      edit->inserted = CurrentPairEntry(host);
      if (edit->inserted.empty()) return false;
      edit->entries.insert(edit->entries.begin(), edit->inserted);
      edit->next = 1;
      edit->rewrite = true;
      return true;
    case kEditMoveDown:
      if (current + 1u > count) {
        edit->rewrite = false;
      } else {
        std::swap(edit->entries[current - 1], edit->entries[current]);
        edit->next = static_cast<std::uint16_t>(current + 1);
      }
      return true;
    case kEditMoveUp:
      if (current == 1 || current > count) {
        edit->rewrite = false;
      } else {
        std::swap(edit->entries[current - 2], edit->entries[current - 1]);
        edit->next = static_cast<std::uint16_t>(current - 1);
      }
      return true;
    case kEditDelete:
      if (current <= count) {
        edit->entries.erase(edit->entries.begin() + (current - 1));
        if (current > edit->entries.size()) edit->next = static_cast<std::uint16_t>(current - 1);
      }
      return true;
    default:
      edit->rewrite = false;
      return true;
  }
}

// The file's new bytes: exactly those an entry-by-entry rewrite would
// leave: entry 1, then CR LF and every later entry that is not the one
// inserted.
std::string HistoryContent(const Edit& edit) {
  std::string content;
  for (std::size_t i = 0; i < edit.entries.size(); ++i) {
    if (i != 0 && edit.entries[i] == edit.inserted) continue;
    if (i != 0) content += "\r\n";
    content += edit.entries[i];
  }
  return content;
}

// Replaces the history file with content in one write (a failure leaves
// the old file as it was), or removes it when no entry is left; false after
// saying in a box that it could not.
bool WriteHistory(const std::string& content) {
  const AreaScope scope;
  // No entries left: no file (a write of nothing removes it).
  const bool written =
      content.empty()
          ? (RemoveFile(HistoryPath()) == kOk || EntryAttributes(HistoryPath()) == kErrFileNotFound)
          : content.size() <= 65535 &&
                WriteFileAll(HistoryPath(), kReplaceFile, content.data(),
                             static_cast<std::uint16_t>(content.size())) == kOk;
  if (!written) {
    const StrDesc parts[] = {Lit("The Goto history "), ShownName(HistoryPath()),
                             Lit(" cannot be written; the entries are as they were.")};
    (void)ShowMessageBox(ConcatParts(parts, 3), kGotoMenuTitle, kBoxWarning);
  }
  return written;
}

}  // namespace

void EditHistory(const HistoryHost& host, HistoryList* list, std::uint8_t kind) {
  const std::uint16_t current = GetSetting(kSettingCurrentGotoEntry);
  if (!MayEdit(*list, kind, current)) return;
  Edit edit;
  edit.entries = Entries(*list);
  if (!ApplyEdit(host, kind, current, &edit)) return;
  // A file that cannot be written leaves the menu, the current entry and
  // the folders shown as they were.
  if (edit.rewrite && !WriteHistory(HistoryContent(edit))) return;
  LoadHistory(host, list);
  GotoEntry(host, *list, kGotoBase + edit.next);
}
