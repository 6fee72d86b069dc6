/*
 * Carries messages over a peer channel. WireOut and WireIn write and read little-endian fields and
 * length-prefixed text inside one payload. QueueFrame gathers frames, each behind a 12-byte head,
 * in link->out until FlushWire writes them. ReadFrame takes frames out of link->in, which Fill
 * tops up from the channel. EntriesPayload and TakeEntries turn a snapshot's entries into a
 * kEntries payload and back. Once a WireIn's ok turns false it stays false, so a reader may read
 * every field and check once at the end.
 */
#include "compare/wire.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kHead = 12;
constexpr std::size_t kOutChunk = 256 * 1024;
constexpr std::size_t kInChunk = 256 * 1024;

// Builds the value from the last byte down, so p[0] ends lowest: bytes 01 02 with n = 2 give
// 0x0201.
std::uint64_t ReadLe(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Writes the lowest byte first and only n bytes of v: 0x0201 with n = 2 appends 01 then 02.
void PutLe(std::string* out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void WireOut::U16(std::uint16_t v) { PutLe(&bytes, v, 2); }
void WireOut::U32(std::uint32_t v) { PutLe(&bytes, v, 4); }
void WireOut::U64(std::uint64_t v) { PutLe(&bytes, v, 8); }
void WireOut::Text(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  bytes.append(text);
}

std::string_view WireIn::Bytes(std::size_t n) {
  // at never passes bytes.size(), so the subtraction cannot wrap, and comparing what is left
  // rather than at + n keeps a huge n from wrapping.
  if (!ok || bytes.size() - at < n) {
    ok = false;
    return {};
  }
  const std::string_view v = bytes.substr(at, n);
  at += n;
  return v;
}
std::uint8_t WireIn::U8() {
  const std::string_view b = Bytes(1);
  // On a failed read b is empty and is not touched; the value is 0.
  return ok ? static_cast<std::uint8_t>(b[0]) : 0;
}
std::uint16_t WireIn::U16() {
  const std::string_view b = Bytes(2);
  return ok ? static_cast<std::uint16_t>(ReadLe(b.data(), 2)) : 0;
}
std::uint32_t WireIn::U32() {
  const std::string_view b = Bytes(4);
  return ok ? static_cast<std::uint32_t>(ReadLe(b.data(), 4)) : 0;
}
std::uint64_t WireIn::U64() {
  const std::string_view b = Bytes(8);
  return ok ? ReadLe(b.data(), 8) : 0;
}
std::string_view WireIn::Text() {
  // A length past the payload's end turns ok false and yields an empty view.
  const std::uint32_t n = U32();
  return Bytes(n);
}

OsError QueueFrame(WireLink* link, WireType type, std::uint32_t id, std::string_view payload) {
  PutLe(&link->out, payload.size(), 4);
  PutLe(&link->out, static_cast<std::uint16_t>(type), 2);
  PutLe(&link->out, 0, 2);
  PutLe(&link->out, id, 4);
  link->out.append(payload);
  // Smaller output waits for FlushWire; a frame that brings the output to 256 KiB is written at
  // once.
  if (link->out.size() >= kOutChunk) return FlushWire(link);
  return OsError{};
}

OsError FlushWire(WireLink* link) {
  const OsError error = WritePeer(link->channel, link->out.data(), link->out.size());
  // The output is emptied whether or not the write succeeded.
  link->out.clear();
  return error;
}

namespace {

// Makes at least n bytes ready in link->in from in_at on; kFrame when they
// are, kEnded when the peer closed first, kFailed on a read error.
ReadResult Fill(WireLink* link, std::size_t n, OsError* error) {
  // Once half or more of the buffer has been taken, the taken bytes are dropped so in stays small:
  // with 300 bytes held and in_at 150, the first 150 go.
  if (link->in_at > 0 && link->in_at >= link->in.size() / 2) {
    link->in.erase(0, link->in_at);
    link->in_at = 0;
  }
  while (link->in.size() - link->in_at < n) {
    const std::size_t had = link->in.size();
    // At least kInChunk per read, more when one frame needs it, so one read may bring several
    // frames.
    const std::size_t want = std::max(kInChunk, n);
    link->in.resize(had + want);
    std::size_t got = 0;
    *error = ReadPeer(link->channel, link->in.data() + had, want, &got);
    // Shrinks back to what arrived, so in holds only bytes really read.
    link->in.resize(had + got);
    if (!error->ok()) return ReadResult::kFailed;
    if (got == 0) return ReadResult::kEnded;
  }
  return ReadResult::kFrame;
}

}  // namespace

ReadResult ReadFrame(WireLink* link, Frame* frame, OsError* error) {
  *error = OsError{};
  ReadResult r = Fill(link, kHead, error);
  if (r == ReadResult::kEnded) {
    // A close with part of a head already read is no clean end.
    return link->in.size() == link->in_at ? ReadResult::kEnded : ReadResult::kMalformed;
  }
  if (r != ReadResult::kFrame) return r;
  const char* head = link->in.data() + link->in_at;
  const auto length = static_cast<std::uint32_t>(ReadLe(head, 4));
  frame->type = static_cast<WireType>(ReadLe(head + 4, 2));
  frame->id = static_cast<std::uint32_t>(ReadLe(head + 8, 4));
  // Checked before the payload is read, so a huge length never grows the buffer to it.
  if (length > kMostPayload) return ReadResult::kMalformed;
  r = Fill(link, kHead + length, error);
  if (r == ReadResult::kEnded) return ReadResult::kMalformed;
  if (r != ReadResult::kFrame) return r;
  frame->payload.assign(link->in.data() + link->in_at + kHead, length);
  link->in_at += kHead + length;
  return ReadResult::kFrame;
}

std::string EntriesPayload(std::uint32_t folder, const FolderSnapshot& snapshot, std::size_t from,
                           std::size_t to) {
  WireOut out;
  out.bytes.reserve(8 + (to - from) * 80);
  out.U32(folder);
  out.U32(static_cast<std::uint32_t>(to - from));
  for (std::size_t i = from; i < to; ++i) {
    const SnapshotEntry& e = snapshot.entries[i];
    out.U32(e.attributes);
    out.U64(static_cast<std::uint64_t>(e.modified));
    out.U32(e.modified_nsec);
    out.U64(e.size);
    out.U64(e.dev);
    out.U64(e.ino);
    out.U64(static_cast<std::uint64_t>(e.changed));
    out.U32(e.changed_nsec);
    out.U16(e.name_length);
    out.bytes.append(snapshot.Name(i));
  }
  return std::move(out.bytes);
}

bool TakeEntries(std::string_view payload, std::uint32_t* folder, FolderSnapshot* snapshot) {
  WireIn in{payload};
  *folder = in.U32();
  const std::uint32_t count = in.U32();
  // An entry takes 54 fixed bytes and at least one name byte, so a count above one per 50 payload
  // bytes cannot fit and is refused before the loop.
  if (!in.ok || count > payload.size() / 50) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    SnapshotEntry e{};
    e.attributes = in.U32();
    e.modified = static_cast<std::int64_t>(in.U64());
    e.modified_nsec = in.U32();
    e.size = in.U64();
    e.dev = in.U64();
    e.ino = in.U64();
    e.changed = static_cast<std::int64_t>(in.U64());
    e.changed_nsec = in.U32();
    e.name_length = in.U16();
    const std::string_view name = in.Bytes(e.name_length);
    // A name is one component: never empty, never holding "/" or NUL.
    if (!in.ok || name.empty() ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
      return false;
    }
    // Names are appended after any already held, so several kEntries payloads add up in one
    // snapshot.
    e.name_offset = snapshot->names.size();
    snapshot->names.append(name);
    snapshot->entries.push_back(e);
  }
  // Bytes left after the last entry make the payload unreadable.
  return in.Whole();
}

const char* WireStatusWords(WireStatus status) {
  switch (status) {
    case WireStatus::kOk:
      return "done";
    case WireStatus::kRefused:
      return "refused: the path leaves the folders served";
    case WireStatus::kMissing:
      return "not a folder";
    case WireStatus::kUnreadable:
      return "cannot be read";
    case WireStatus::kBadRequest:
      return "a request that does not read";
    case WireStatus::kUnknown:
      return "a request not known";
    case WireStatus::kVersion:
      return "another protocol version";
  }
  // Reached only by a value outside the enum's members.
  return "an unknown status";
}
