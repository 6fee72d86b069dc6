#include "actions/serve.h"

#include <utility>

#include "platform/os/served_folder.h"

namespace {

// A served folder: opened once, or why it could not be.
struct Served {
  Folder folder;
  WireStatus status = WireStatus::kOk;
  std::string why;
};

// Entries per kEntries frame: some 60 KiB of payload.
constexpr std::size_t kEntriesPerFrame = 768;

OsError SendDone(WireLink* link, std::uint32_t id, WireStatus status, std::string_view why) {
  WireOut out;
  out.U16(static_cast<std::uint16_t>(status));
  out.Text(why);
  if (const OsError e = QueueFrame(link, WireType::kDone, id, out.bytes); !e.ok()) return e;
  return FlushWire(link);
}

// Sends one folder's listing: kFolder, its entries, its listed order, kFolderEnd.
OsError SendFolder(WireLink* link, std::uint32_t id, std::uint32_t number, std::uint32_t parent,
                   std::string_view path, const FolderSnapshot& snapshot, ListOutcome outcome) {
  WireOut head;
  head.U32(number);
  head.U32(parent);
  head.Text(path);
  head.U32(static_cast<std::uint32_t>(snapshot.entries.size()));
  std::uint64_t name_bytes = 0;
  for (const SnapshotEntry& e : snapshot.entries) name_bytes += e.name_length;
  head.U64(name_bytes);
  if (const OsError e = QueueFrame(link, WireType::kFolder, id, head.bytes); !e.ok()) return e;
  const std::size_t count = snapshot.entries.size();
  for (std::size_t from = 0; from < count; from += kEntriesPerFrame) {
    const std::size_t to = std::min(count, from + kEntriesPerFrame);
    const std::string payload = EntriesPayload(number, snapshot, from, to);
    if (const OsError e = QueueFrame(link, WireType::kEntries, id, payload); !e.ok()) return e;
  }
  constexpr std::size_t kListedPerFrame = 16384;
  for (std::size_t from = 0; from < snapshot.listed.size(); from += kListedPerFrame) {
    const std::size_t to = std::min(snapshot.listed.size(), from + kListedPerFrame);
    WireOut listed;
    listed.bytes.reserve(8 + 4 * (to - from));
    listed.U32(number);
    listed.U32(static_cast<std::uint32_t>(to - from));
    for (std::size_t i = from; i < to; ++i) listed.U32(snapshot.listed[i]);
    if (const OsError e = QueueFrame(link, WireType::kListed, id, listed.bytes); !e.ok()) {
      return e;
    }
  }
  WireOut end;
  end.U32(number);
  end.U8(static_cast<std::uint8_t>(outcome));
  return QueueFrame(link, WireType::kFolderEnd, id, end.bytes);
}

// A folder of a tree's walk waiting to be listed (opened when its turn
// comes, so that a wide tree holds few descriptors).
struct Pending {
  std::uint32_t number, parent;
  std::string path;
  std::vector<FolderId> above;  // the folders on its path (a loop is not walked)
};

// Why a path was refused, in words; kOk for a folder opened.
WireStatus RefusalOf(ServedOpen opened, std::string* why) {
  switch (opened) {
    case ServedOpen::kOpened:
      return WireStatus::kOk;
    case ServedOpen::kAbsolute:
      *why = "an absolute path";
      return WireStatus::kRefused;
    case ServedOpen::kParent:
      *why = "a path with \"..\", \".\" or an empty component";
      return WireStatus::kRefused;
    case ServedOpen::kLink:
      *why = "a link on the path";
      return WireStatus::kRefused;
    case ServedOpen::kMissing:
      *why = "not a folder";
      return WireStatus::kMissing;
    case ServedOpen::kUnreadable:
      break;
  }
  *why = "cannot be opened";
  return WireStatus::kUnreadable;
}

// Answers one kList: the folder, and with kListTree every folder below it
// (folders, never links to them, nor a folder already on its own path),
// each listed by the same ListFolderEntries as a local comparison (a tree's
// with a walk's scratch, as the tree's walk lists: no "." and "..").
OsError AnswerList(WireLink* link, const Frame& frame, std::vector<Served>& served) {
  WireIn in{frame.payload};
  const std::uint32_t number = in.U32();
  const std::uint16_t mask = in.U16();
  const std::uint8_t flags = in.U8();
  const std::string_view path = in.Text();
  if (!in.Whole()) return SendDone(link, frame.id, WireStatus::kBadRequest, "a list request");
  if (number >= served.size()) {
    return SendDone(link, frame.id, WireStatus::kRefused, "no such served folder");
  }
  Served& root = served[number];
  if (root.status != WireStatus::kOk) return SendDone(link, frame.id, root.status, root.why);
  ListingScratch scratch;
  std::vector<Pending> stack;
  stack.push_back(Pending{0, kNoParent, std::string(path), {}});
  std::uint32_t next = 1;
  while (!stack.empty()) {
    Pending at = std::move(stack.back());
    stack.pop_back();
    Folder folder;
    std::string why;
    const WireStatus opened = RefusalOf(OpenServedFolder(root.folder, at.path, &folder), &why);
    if (opened != WireStatus::kOk && at.parent == kNoParent) {
      return SendDone(link, frame.id, opened, why);
    }
    FolderSnapshot snapshot;
    // A sub-folder that cannot be opened (gone, or swapped for a link since
    // its parent was listed) is sent as unreadable, with no entries.
    const ListOutcome outcome =
        opened == WireStatus::kOk ? ListFolderEntries(DescriptorPath(folder), mask, &snapshot,
                                                      (flags & kListTree) != 0 ? &scratch : nullptr)
                                  : ListOutcome::kUnreadable;
    if (const OsError e =
            SendFolder(link, frame.id, at.number, at.parent, at.path, snapshot, outcome);
        !e.ok()) {
      return e;
    }
    if ((flags & kListTree) == 0 || outcome != ListOutcome::kListed) continue;
    at.above.push_back(folder.id());
    folder.Close();
    // Pushed in reverse, so that the first sub-folder comes out first.
    for (std::size_t i = snapshot.entries.size(); i-- > 0;) {
      const SnapshotEntry& e = snapshot.entries[i];
      if ((e.attributes & kAttrFolder) == 0 || (e.attributes & kAttrLink) != 0) continue;
      const std::string_view name = snapshot.Name(i);
      if (name.empty() || name == "." || name == "..") continue;
      bool loop = false;
      for (const FolderId& id : at.above) loop = loop || (id.dev == e.dev && id.ino == e.ino);
      if (loop) continue;
      Pending child;
      child.number = next++;
      child.parent = at.number;
      child.path = at.path.empty() ? std::string(name) : at.path + "/" + std::string(name);
      child.above = at.above;
      stack.push_back(std::move(child));
    }
  }
  return SendDone(link, frame.id, WireStatus::kOk, "");
}

}  // namespace

int ServeFolders(PeerChannel* channel, const std::vector<std::string>& folders,
                 std::uint32_t version) {
  WireLink link;
  link.channel = channel;
  Frame frame;
  OsError error;
  // The greeting: the client's version against ours, then each served
  // folder's verdict.
  if (ReadFrame(&link, &frame, &error) != ReadResult::kFrame || frame.type != WireType::kHello) {
    return 2;
  }
  WireIn hello{frame.payload};
  const std::uint32_t magic = hello.U32();
  const std::uint32_t theirs = hello.U32();
  WireOut welcome;
  welcome.U32(kWireMagic);
  welcome.U32(version);
  if (!hello.ok || magic != kWireMagic || theirs != version) {
    welcome.U16(static_cast<std::uint16_t>(WireStatus::kVersion));
    welcome.Text("this side speaks protocol version " + std::to_string(version) +
                 ", the other side " + std::to_string(theirs));
    welcome.U32(0);
    (void)QueueFrame(&link, WireType::kWelcome, frame.id, welcome.bytes);
    (void)FlushWire(&link);
    return 2;
  }
  std::vector<Served> served(folders.size());
  welcome.U16(static_cast<std::uint16_t>(WireStatus::kOk));
  welcome.Text("");
  welcome.U32(static_cast<std::uint32_t>(folders.size()));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    switch (OpenServedRoot(folders[i], &served[i].folder, &served[i].why)) {
      case ServedOpen::kOpened:
        break;
      case ServedOpen::kMissing:
        served[i].status = WireStatus::kMissing;
        break;
      default:
        served[i].status = WireStatus::kUnreadable;
        break;
    }
    welcome.U16(static_cast<std::uint16_t>(served[i].status));
    welcome.Text(served[i].why);
    welcome.U64(served[i].folder.id().dev);
    welcome.U64(served[i].folder.id().ino);
  }
  if (!QueueFrame(&link, WireType::kWelcome, frame.id, welcome.bytes).ok() ||
      !FlushWire(&link).ok()) {
    return 2;
  }
  for (;;) {
    switch (ReadFrame(&link, &frame, &error)) {
      case ReadResult::kEnded:
        return 0;
      case ReadResult::kFrame:
        break;
      default:
        return 2;
    }
    const OsError sent =
        frame.type == WireType::kList
            ? AnswerList(&link, frame, served)
            : SendDone(&link, frame.id, WireStatus::kUnknown,
                       "message type " + std::to_string(static_cast<int>(frame.type)));
    if (!sent.ok()) return 2;
    if (!FlushWire(&link).ok()) return 2;
  }
}
