// The protocol between vantoro-compare and its far side (vantoro-compare
// --serve FOLDER... at the other end of an ssh link): frames of a fixed
// 12-byte head (payload length u32, message type u16, flags u16 = 0,
// request id u32; little-endian) and a payload of at most kMostPayload.
// The head's layout never changes between versions, so that a peer of
// another version can always be read far enough to be refused with both
// numbers said. A request's answers carry its id: several requests may be
// in flight, and a later version adds message types without touching
// these (a far side answers a type it does not know with kDone, kUnknown).
//
// Messages (payload fields in order; text = u32 length + bytes):
//   kHello    client -> far  u32 magic, u32 version
//   kWelcome  far -> client  u32 magic, u32 version, u16 status, text reason,
//                            u32 folders, then per served folder: u16 status, text reason,
//                            u64 dev, u64 ino (which folder it is)
//   kList     client -> far  u32 folder (served folder's number), u16 mask,
//                            u8 flags (kListTree: every folder below too), text path below it
//   kFolder   far -> client  u32 number in this answer, u32 parent's number
//                            (kNoParent for the folder asked), text path below the served
//                            folder, u32 entries, u64 name bytes (what its kEntries bring)
//   kEntries  far -> client  u32 folder number, u32 count, then per entry: u32 attributes,
//                            i64 modified, u32 modified_nsec, u64 size, u64 dev, u64 ino,
//                            i64 changed, u32 changed_nsec, u16 name length, name bytes
//   kListed   far -> client  u32 folder number, u32 count, u32 entry per listed name in order
//   kFolderEnd far -> client u32 folder number, u8 outcome (ListOutcome)
//   kDone     far -> client  u16 status, text reason: the request's last answer
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compare/listing.h"
#include "platform/os/ssh_link.h"

inline constexpr std::uint32_t kWireMagic = 0x52544E56;  // "VNTR"
inline constexpr std::uint32_t kWireVersion = 1;
inline constexpr std::uint32_t kMostPayload = 16u << 20;
inline constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
inline constexpr std::uint8_t kListTree = 1;

enum class WireType : std::uint16_t {
  kHello = 1,
  kWelcome = 2,
  kList = 3,
  kFolder = 4,
  kEntries = 5,
  kListed = 6,
  kFolderEnd = 7,
  kDone = 8,
};

// A request's or a served folder's verdict.
enum class WireStatus : std::uint16_t {
  kOk = 0,
  kRefused = 1,     // the path leaves the served folders ("..", absolute, a link out)
  kMissing = 2,     // nothing there, or not a folder
  kUnreadable = 3,  // there, but it cannot be read
  kBadRequest = 4,  // a message that does not read as its type says
  kUnknown = 5,     // a message type this side does not know
  kVersion = 6,     // the peer speaks another version
};

struct Frame {
  WireType type{};
  std::uint32_t id = 0;
  std::string payload;
};

// A frame's payload being built.
struct WireOut {
  std::string bytes;
  void U8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void Text(std::string_view text);
};

// A payload being read; ok turns false once a read runs past its end.
struct WireIn {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;
  [[nodiscard]] std::uint8_t U8();
  [[nodiscard]] std::uint16_t U16();
  [[nodiscard]] std::uint32_t U32();
  [[nodiscard]] std::uint64_t U64();
  [[nodiscard]] std::string_view Text();
  [[nodiscard]] std::string_view Bytes(std::size_t n);
  [[nodiscard]] bool Whole() const { return ok && at == bytes.size(); }
};

// One side's end of the channel: frames read through a buffer, frames to
// send gathered and written in large writes.
struct WireLink {
  PeerChannel* channel = nullptr;
  std::string in;  // bytes read and not yet taken
  std::size_t in_at = 0;
  std::string out;  // frames not yet written
};

// Appends a frame to the link's output (written by FlushWire, or once the
// output holds 256 KiB).
[[nodiscard]] OsError QueueFrame(WireLink* link, WireType type, std::uint32_t id,
                                 std::string_view payload);
// Writes the frames gathered.
[[nodiscard]] OsError FlushWire(WireLink* link);

enum class ReadResult : std::uint8_t { kFrame, kEnded, kFailed, kMalformed };
// Reads the next frame (kEnded: the peer closed between frames; kMalformed:
// a payload over kMostPayload or the channel closed inside a frame).
[[nodiscard]] ReadResult ReadFrame(WireLink* link, Frame* frame, OsError* error);

// The entries [from, to) of a snapshot as one kEntries payload.
[[nodiscard]] std::string EntriesPayload(std::uint32_t folder, const FolderSnapshot& snapshot,
                                         std::size_t from, std::size_t to);
// Adds a kEntries payload's entries to *snapshot; false when it does not
// read (a name empty or holding "/" or NUL among them).
[[nodiscard]] bool TakeEntries(std::string_view payload, std::uint32_t* folder,
                               FolderSnapshot* snapshot);

// A status's words ("refused", ...), for messages.
[[nodiscard]] const char* WireStatusWords(WireStatus status);
