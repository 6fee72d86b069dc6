// A client of the SSH file transfer protocol, version 3 (what OpenSSH's
// sftp-server and internal-sftp speak), over a PeerChannel: the fallback
// way to read a far folder when the far side has no vantoro-compare (ssh
// started with "-s HOST sftp"). Requests carry ids and many are in flight
// at once (up to kSftpWindow): a file is read by pipelined READs, several
// folders by READDIRs in flight together, never one round trip at a time.
//
// Everything read from the wire is bounded: a packet longer than
// kSftpMostPacket, a count or a length that runs past its packet, a handle
// longer than kSftpMostHandle, an answer to no request or of the wrong
// type: each ends the session as broken (nothing more is sent), its
// reason in the error. Names are the server's bytes, never read as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/ssh_link.h"
#include "runtime/memory/status.h"

inline constexpr std::uint32_t kSftpVersion = 3;
inline constexpr std::size_t kSftpWindow = 64;              // requests in flight at most
inline constexpr std::uint32_t kSftpReadChunk = 64 * 1024;  // bytes a READ asks for
inline constexpr std::uint32_t kSftpMostPacket = 1u << 20;  // longest packet taken
inline constexpr std::uint32_t kSftpMostHandle = 256;       // longest handle taken

// The server's status codes (SSH_FX_*), and one of ours for no answer.
enum class SftpCode : std::uint32_t {
  kOk = 0,
  kEof = 1,
  kNoSuchFile = 2,
  kPermissionDenied = 3,
  kFailure = 4,
  kBadMessage = 5,
  kNoConnection = 6,
  kConnectionLost = 7,
  kOpUnsupported = 8,
  kLinkBroken = 0xFFFFFFFFu,  // ours: the session broke (the link failed, or the server
                              // sent what does not read); nothing more can be asked
};

// Why an operation failed: the runtime's status (kErrFileNotFound,
// kErrPermissionDenied, kFailure), the server's code, and words naming
// the path with the server's own message ("/x: No such file").
struct SftpError {
  StatusWord status = kOk;
  SftpCode code = SftpCode::kOk;
  std::string message;
  [[nodiscard]] bool ok() const { return status == kOk; }
};

// File attributes as version 3 carries them; flags say which are present.
inline constexpr std::uint32_t kSftpAttrSize = 0x1;
inline constexpr std::uint32_t kSftpAttrUidGid = 0x2;
inline constexpr std::uint32_t kSftpAttrPermissions = 0x4;  // st_mode, file type bits too
inline constexpr std::uint32_t kSftpAttrTimes = 0x8;        // seconds only
struct SftpAttrs {
  std::uint32_t flags = 0;
  std::uint64_t size = 0;
  std::uint32_t uid = 0, gid = 0;
  std::uint32_t permissions = 0;
  std::uint32_t atime = 0, mtime = 0;  // seconds since 1970 (unsigned, as the protocol has them)
};

// An entry of a folder as READDIR gives it (the attributes are the
// entry's own, lstat's). With links followed (SftpReadFolders), a link's
// target's attributes are in target when it has one (target_found), else
// it dangles.
struct SftpName {
  std::string name;
  SftpAttrs attrs;
  bool target_found = false;
  SftpAttrs target;
};

struct SftpPending;  // a request in flight (sftp_client.cpp)

// One session. Built by SftpStart, used by one thread at a time.
struct SftpClient {
  PeerChannel* channel = nullptr;
  std::uint32_t version = 0;  // the server's
  // The extensions the server named in its VERSION (name, data), in its
  // order: posix-rename@openssh.com, statvfs@openssh.com, hardlink@openssh.com,
  // fsync@openssh.com ... from OpenSSH.
  std::vector<std::pair<std::string, std::string>> extensions;
  // Once broken, why; every later operation fails with it at once.
  bool broken = false;
  std::string trouble;
  // The session's inner state: bytes read and not yet taken, bytes to
  // write, the requests in flight.
  std::string in;
  std::size_t in_at = 0;
  std::string out;
  std::uint32_t next_id = 1;
  std::vector<std::unique_ptr<SftpPending>> pending;
  SftpClient();
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;
};

// The argument vector that starts ssh with the far side's SFTP subsystem:
// SshArguments' words with "-s" before "--", and "sftp" after the host (a
// subsystem's name, which no shell reads: never quoted).
[[nodiscard]] std::vector<std::string> SftpSshArguments(const std::vector<std::string>& ssh_command,
                                                        const FarAddress& far);

// Greets the server (INIT, our version 3) over channel and reads its
// VERSION with its extensions. An error (the link's, or a server of
// another protocol) leaves the client broken.
[[nodiscard]] SftpError SftpStart(SftpClient* client, PeerChannel* channel);

// Whether the server named the extension in its VERSION.
[[nodiscard]] bool SftpHasExtension(const SftpClient& client, std::string_view name);

// The path made absolute and canonical by the server (REALPATH; "." is
// the far home folder).
[[nodiscard]] SftpError SftpRealPath(SftpClient* client, std::string_view path,
                                     std::string* resolved);

// The attributes of the path: of a link itself with follow false (LSTAT),
// of what it leads to with follow true (STAT).
[[nodiscard]] SftpError SftpStat(SftpClient* client, std::string_view path, bool follow,
                                 SftpAttrs* attrs);

// Reads folders with several in flight: next() hands the next folder to
// read (false when there is none now; it is asked again after each folder
// is done, so a walk adds the sub-folders it finds), done() takes each
// folder's names ("." and ".." as the server gives them) or its error
// (kErrFileNotFound: no such folder, or not a folder). With follow_links,
// each link entry is STATed too (in the same pipeline) to fill its target.
// Returns the session's error when it broke (folders not yet done then are
// never handed to done), else OK.
using SftpFolderSource = std::function<bool(std::string* path)>;
using SftpFolderSink = std::function<void(const std::string& path, const SftpError& error,
                                          std::vector<SftpName>* names)>;
[[nodiscard]] SftpError SftpReadFolders(SftpClient* client, bool follow_links,
                                        const SftpFolderSource& next, const SftpFolderSink& done);

// Reads a whole file with pipelined READs of kSftpReadChunk bytes,
// handing its bytes to sink in order (each call the next bytes); a sink
// returning false stops the reading (the result is then OK). The file is
// read to the server's end of file.
using SftpByteSink = std::function<bool(std::string_view bytes)>;
[[nodiscard]] SftpError SftpReadFile(SftpClient* client, std::string_view path,
                                     const SftpByteSink& sink);
