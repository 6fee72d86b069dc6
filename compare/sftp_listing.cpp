#include "compare/sftp_listing.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeFolder = 0040000;
constexpr std::uint32_t kTypeFile = 0100000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kOwnerWrite = 0200;

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

// The attribute bits a local listing gives an entry of that name with
// these attributes (compare platform/os/dir_entries.cpp): no mode, no kind.
std::uint32_t AttributesOf(const SftpAttrs& a, std::string_view name) {
  std::uint32_t attributes = 0;
  if (a.flags & kSftpAttrPermissions) {
    const std::uint32_t type = a.permissions & kTypeMask;
    if (type == kTypeFolder) attributes |= kAttrFolder;
    if (type == kTypeFile) attributes |= kAttrArchive;
    if ((a.permissions & kOwnerWrite) == 0) attributes |= kAttrReadOnly;
  }
  if (!name.empty() && name[0] == '.' && !IsDots(name)) attributes |= kAttrHidden;
  return attributes;
}

// Fills *snapshot from the names a folder gave: its entries (the dots
// only with_dots), and the entries the mask keeps sorted into listed, as
// ListFolderEntries sorts them (a stable sort by PaddedCompare).
void Fill(std::vector<SftpName>* names, bool with_dots, std::uint16_t mask,
          FolderSnapshot* snapshot) {
  snapshot->entries.clear();
  snapshot->names.clear();
  snapshot->listed.clear();
  snapshot->leftovers.clear();
  snapshot->entries.reserve(names->size());
  for (const SftpName& n : *names) {
    if ((!with_dots && IsDots(n.name)) || n.name.size() > kEntryNameMax) continue;
    const bool link = (n.attrs.flags & kSftpAttrPermissions) != 0 &&
                      (n.attrs.permissions & kTypeMask) == kTypeLink;
    const SftpAttrs& a = link && n.target_found ? n.target : n.attrs;
    SnapshotEntry e{};
    e.attributes = AttributesOf(a, n.name) | (link ? kAttrLink : 0u);
    e.modified = (a.flags & kSftpAttrTimes) ? static_cast<std::int64_t>(a.mtime) : 0;
    e.size = (a.flags & kSftpAttrSize) ? a.size : 0;
    e.name_offset = snapshot->names.size();
    e.name_length = static_cast<std::uint16_t>(n.name.size());
    snapshot->names.append(n.name);
    snapshot->entries.push_back(e);
  }
  for (std::size_t i = 0; i < snapshot->entries.size(); ++i) {
    const SnapshotEntry& e = snapshot->entries[i];
    if ((e.attributes & mask) != 0 && e.name_length != 0) {
      snapshot->listed.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::stable_sort(snapshot->listed.begin(), snapshot->listed.end(),
                   [snapshot](std::uint32_t a, std::uint32_t b) {
                     return PaddedCompare(snapshot->Name(a), snapshot->Name(b)) < 0;
                   });
}

ListOutcome OutcomeOf(const SftpError& error) {
  if (error.ok()) return ListOutcome::kListed;
  return error.status == kErrFileNotFound ? ListOutcome::kNoFolder : ListOutcome::kUnreadable;
}

std::string Below(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

ListOutcome ListSftpFolder(SftpClient* client, std::string_view folder, std::uint16_t mask,
                           FolderSnapshot* snapshot, std::string* trouble) {
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  bool asked = false;
  ListOutcome outcome = ListOutcome::kUnreadable;
  trouble->clear();
  try {
    const SftpError error = SftpReadFolders(
        client, true,
        [&](std::string* next) {
          if (asked) return false;
          asked = true;
          *next = path;
          return true;
        },
        [&](const std::string&, const SftpError& e, std::vector<SftpName>* names) {
          outcome = OutcomeOf(e);
          if (!e.ok()) {
            *trouble = e.message;
            return;
          }
          Fill(names, true, mask, snapshot);
        });
    if (!error.ok()) {
      *trouble = error.message;
      outcome = ListOutcome::kUnreadable;
    }
  } catch (const std::bad_alloc&) {
    outcome = ListOutcome::kOutOfMemory;
  }
  if (outcome != ListOutcome::kListed) {
    snapshot->entries.clear();
    snapshot->names.clear();
    snapshot->listed.clear();
  }
  return outcome;
}

bool ListSftpTree(SftpClient* client, std::string_view top, std::uint16_t mask,
                  const SftpTreeSink& sink, std::string* trouble) {
  const std::string root = top.empty() ? std::string(".") : std::string(top);
  // The folders still to read (the last found read first, so that a walk
  // goes down before it goes across), and each read's path below the top.
  std::vector<std::string> to_read{""};
  std::map<std::string, std::string> below_of;
  const SftpError error = SftpReadFolders(
      client, true,
      [&](std::string* next) {
        if (to_read.empty()) return false;
        std::string below = std::move(to_read.back());
        to_read.pop_back();
        *next = below.empty() ? root : Below(root, below);
        below_of[*next] = std::move(below);
        return true;
      },
      [&](const std::string& path, const SftpError& e, std::vector<SftpName>* names) {
        const auto it = below_of.find(path);
        const std::string below = it->second;
        below_of.erase(it);
        auto snapshot = std::make_unique<FolderSnapshot>();
        if (!e.ok()) {
          sink(below, std::move(snapshot), OutcomeOf(e), e.message);
          return;
        }
        Fill(names, false, mask, snapshot.get());
        // Sub-folders in reverse, so that the first one is read first.
        for (std::size_t i = snapshot->entries.size(); i-- > 0;) {
          const SnapshotEntry& s = snapshot->entries[i];
          if ((s.attributes & kAttrFolder) == 0 || (s.attributes & kAttrLink) != 0) continue;
          to_read.push_back(Below(below, snapshot->Name(i)));
        }
        sink(below, std::move(snapshot), ListOutcome::kListed, "");
      });
  if (!error.ok()) {
    *trouble = error.message;
    return false;
  }
  return true;
}
