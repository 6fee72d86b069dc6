#include "compare/sftp_bridge.h"

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "compare/sftp_listing.h"
#include "compare/wire.h"

namespace {

constexpr std::size_t kEntriesPerFrame = 768;  // some 60 KiB of payload
constexpr std::size_t kListedPerFrame = 16384;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeFolder = 0040000;

OsError SendDone(WireLink* link, std::uint32_t id, WireStatus status, std::string_view why) {
  WireOut out;
  out.U16(static_cast<std::uint16_t>(status));
  out.Text(why);
  if (const OsError e = QueueFrame(link, WireType::kDone, id, out.bytes); !e.ok()) return e;
  return FlushWire(link);
}

// One folder's answer: kFolder, its entries, its listed order, kFolderEnd.
OsError SendFolder(WireLink* link, std::uint32_t id, std::uint32_t number, std::uint32_t parent,
                   std::string_view path, const FolderSnapshot& snapshot, ListOutcome outcome) {
  WireOut head;
  head.U32(number);
  head.U32(parent);
  head.Text(path);
  head.U32(static_cast<std::uint32_t>(snapshot.entries.size()));
  head.U64(snapshot.names.size());
  if (const OsError e = QueueFrame(link, WireType::kFolder, id, head.bytes); !e.ok()) return e;
  const std::size_t count = snapshot.entries.size();
  for (std::size_t from = 0; from < count; from += kEntriesPerFrame) {
    const std::size_t to = std::min(count, from + kEntriesPerFrame);
    const std::string payload = EntriesPayload(number, snapshot, from, to);
    if (const OsError e = QueueFrame(link, WireType::kEntries, id, payload); !e.ok()) return e;
  }
  for (std::size_t from = 0; from < snapshot.listed.size(); from += kListedPerFrame) {
    const std::size_t to = std::min(snapshot.listed.size(), from + kListedPerFrame);
    WireOut listed;
    listed.U32(number);
    listed.U32(static_cast<std::uint32_t>(to - from));
    for (std::size_t i = from; i < to; ++i) listed.U32(snapshot.listed[i]);
    if (const OsError e = QueueFrame(link, WireType::kListed, id, listed.bytes); !e.ok()) return e;
  }
  WireOut end;
  end.U32(number);
  end.U8(static_cast<std::uint8_t>(outcome));
  return QueueFrame(link, WireType::kFolderEnd, id, end.bytes);
}

std::string Below(const std::string& folder, std::string_view path) {
  if (path.empty()) return folder;
  std::string joined = folder;
  if (joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

// The bridge's side of the session.
struct Serving {
  SftpBridge* bridge;
  SftpClient client;
  WireLink link;
  std::uint64_t next_identity = 2;  // the served folder is 1
  std::string trouble;              // the SFTP session's, once it failed
};

// Gives each folder entry an identity of its own (see the header).
void NumberFolders(Serving* s, FolderSnapshot* snapshot) {
  for (SnapshotEntry& e : snapshot->entries) {
    if ((e.attributes & kAttrFolder) != 0) e.ino = s->next_identity++;
  }
}

OsError AnswerList(Serving* s, const Frame& frame) {
  WireIn in{frame.payload};
  const std::uint32_t number = in.U32();
  const std::uint16_t mask = in.U16();
  const std::uint8_t flags = in.U8();
  const std::string_view path = in.Text();
  if (!in.Whole()) return SendDone(&s->link, frame.id, WireStatus::kBadRequest, "a list request");
  if (number != 0) return SendDone(&s->link, frame.id, WireStatus::kRefused, "no such folder");
  // A path below the served folder is one or more names, never leaving it.
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, slash - at);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
      return SendDone(&s->link, frame.id, WireStatus::kRefused, "not a path below the folder");
    }
    at = slash + 1;
  }
  const std::string top = Below(s->bridge->folder, path);
  if ((flags & kListTree) == 0) {
    FolderSnapshot snapshot;
    std::string trouble;
    const ListOutcome outcome = ListSftpFolder(&s->client, top, mask, &snapshot, &trouble);
    if (outcome == ListOutcome::kNoFolder) {
      return SendDone(&s->link, frame.id, WireStatus::kMissing, trouble);
    }
    NumberFolders(s, &snapshot);
    if (const OsError e = SendFolder(&s->link, frame.id, 0, kNoParent, path, snapshot, outcome);
        !e.ok()) {
      return e;
    }
    return SendDone(&s->link, frame.id,
                    s->client.broken ? WireStatus::kUnreadable : WireStatus::kOk,
                    s->client.broken ? s->client.trouble : "");
  }
  std::map<std::string, std::uint32_t> numbers;
  std::uint32_t next = 0;
  OsError sent;
  std::string top_missing;
  std::string trouble;
  const bool whole = ListSftpTree(
      &s->client, top, mask,
      [&](const std::string& below, std::unique_ptr<FolderSnapshot> snapshot, ListOutcome outcome,
          const std::string& why) {
        if (!sent.ok()) return;
        if (below.empty() && outcome == ListOutcome::kNoFolder) {
          top_missing = why;
          return;
        }
        const std::size_t slash = below.rfind('/');
        const std::uint32_t parent =
            below.empty() ? kNoParent
                          : numbers[slash == std::string::npos ? "" : below.substr(0, slash)];
        const std::uint32_t n = next++;
        numbers[below] = n;
        NumberFolders(s, snapshot.get());
        const std::string shown = path.empty()    ? below
                                  : below.empty() ? std::string(path)
                                                  : Below(std::string(path), below);
        sent = SendFolder(&s->link, frame.id, n, parent, shown, *snapshot,
                          outcome == ListOutcome::kNoFolder ? ListOutcome::kUnreadable : outcome);
      },
      &trouble);
  if (!sent.ok()) return sent;
  if (!top_missing.empty()) return SendDone(&s->link, frame.id, WireStatus::kMissing, top_missing);
  return SendDone(&s->link, frame.id, whole ? WireStatus::kOk : WireStatus::kUnreadable, trouble);
}

void Serve(SftpBridge* bridge) {
  Serving s{bridge, {}, {}, 2, {}};
  s.link.channel = &bridge->served;
  Frame frame;
  OsError error;
  if (ReadFrame(&s.link, &frame, &error) != ReadResult::kFrame || frame.type != WireType::kHello) {
    return;
  }
  WireIn hello{frame.payload};
  const std::uint32_t magic = hello.U32();
  const std::uint32_t theirs = hello.U32();
  WireOut welcome;
  welcome.U32(kWireMagic);
  welcome.U32(kWireVersion);
  if (!hello.ok || magic != kWireMagic || theirs != kWireVersion) {
    welcome.U16(static_cast<std::uint16_t>(WireStatus::kVersion));
    welcome.Text("this side speaks protocol version " + std::to_string(kWireVersion));
    welcome.U32(0);
    (void)QueueFrame(&s.link, WireType::kWelcome, frame.id, welcome.bytes);
    (void)FlushWire(&s.link);
    return;
  }
  // The SFTP session, and the served folder: there, and a folder.
  WireStatus status = WireStatus::kOk;
  std::string why;
  if (const SftpError started = SftpStart(&s.client, bridge->sftp); !started.ok()) {
    status = WireStatus::kUnreadable;
    why = started.message;
  } else {
    SftpAttrs attrs;
    const SftpError found = SftpStat(&s.client, bridge->folder, true, &attrs);
    if (!found.ok()) {
      status = found.status == kErrFileNotFound ? WireStatus::kMissing : WireStatus::kUnreadable;
      why = found.message;
    } else if ((attrs.permissions & kTypeMask) != kTypeFolder) {
      status = WireStatus::kMissing;
      why = bridge->folder + ": not a folder";
    }
  }
  welcome.U16(static_cast<std::uint16_t>(WireStatus::kOk));
  welcome.Text("");
  welcome.U32(1);
  welcome.U16(static_cast<std::uint16_t>(status));
  welcome.Text(why);
  welcome.U64(0);
  welcome.U64(1);
  if (!QueueFrame(&s.link, WireType::kWelcome, frame.id, welcome.bytes).ok() ||
      !FlushWire(&s.link).ok()) {
    return;
  }
  for (;;) {
    if (ReadFrame(&s.link, &frame, &error) != ReadResult::kFrame) return;
    OsError sent;
    if (frame.type != WireType::kList) {
      sent = SendDone(&s.link, frame.id, WireStatus::kUnknown, "");
    } else if (status != WireStatus::kOk) {
      sent = SendDone(&s.link, frame.id, status, why);
    } else {
      sent = AnswerList(&s, frame);
      if (sent.ok()) sent = FlushWire(&s.link);
    }
    if (!sent.ok()) return;
  }
}

}  // namespace

SftpBridge::~SftpBridge() { EndSftpBridge(this); }

bool StartSftpBridge(SftpBridge* bridge, PeerChannel* sftp, std::string folder) {
  bridge->sftp = sftp;
  bridge->folder = folder.empty() ? std::string(".") : std::move(folder);
  if (!ChannelPair(&bridge->near, &bridge->served).ok()) return false;
  try {
    bridge->thread = std::thread(Serve, bridge);
  } catch (const std::system_error&) {
    CloseChannel(&bridge->near);
    CloseChannel(&bridge->served);
    return false;
  }
  return true;
}

void EndSftpBridge(SftpBridge* bridge) {
  CloseChannel(&bridge->near);
  if (bridge->thread.joinable()) bridge->thread.join();
  CloseChannel(&bridge->served);
}
