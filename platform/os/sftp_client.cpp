#include "platform/os/sftp_client.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/os/os_calls.h"

namespace {

// Packet types of version 3.
enum : std::uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kLstat = 7,
  kOpendir = 11,
  kReaddir = 12,
  kRealpath = 16,
  kStat = 17,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
};

constexpr std::uint32_t kOpenRead = 0x1;
constexpr std::uint32_t kAttrExtended = 0x80000000u;
constexpr std::size_t kReadRoom = 64 * 1024;     // bytes read from the channel a call
constexpr std::size_t kMostErrText = 64 * 1024;  // as ssh_link keeps of ssh's own words
constexpr std::size_t kMostOpenFolders = 16;     // folder handles open at once
constexpr std::size_t kMostReaddirs = 64;        // READDIRs of one folder in flight

// A packet's body read in network byte order; ok turns false once a read
// runs past its end (and every later read gives nothing).
struct BeIn {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;
  std::string_view Take(std::size_t n) {
    if (!ok || bytes.size() - at < n) {
      ok = false;
      return {};
    }
    const std::string_view v = bytes.substr(at, n);
    at += n;
    return v;
  }
  std::uint64_t Number(int n) {
    const std::string_view b = Take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (const char c : b) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Number(1)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::uint64_t U64() { return Number(8); }
  std::string_view Str() { return Take(U32()); }
  [[nodiscard]] std::size_t Left() const { return ok ? bytes.size() - at : 0; }
};

void PutBe(std::string* out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutStr(std::string* out, std::string_view s) {
  PutBe(out, s.size(), 4);
  out->append(s);
}

// Reads a version 3 attribute block (its extended pairs skipped).
SftpAttrs ReadAttrs(BeIn* in) {
  SftpAttrs a;
  a.flags = in->U32();
  if (a.flags & kSftpAttrSize) a.size = in->U64();
  if (a.flags & kSftpAttrUidGid) {
    a.uid = in->U32();
    a.gid = in->U32();
  }
  if (a.flags & kSftpAttrPermissions) a.permissions = in->U32();
  if (a.flags & kSftpAttrTimes) {
    a.atime = in->U32();
    a.mtime = in->U32();
  }
  if (a.flags & kAttrExtended) {
    const std::uint32_t count = in->U32();
    for (std::uint32_t i = 0; i < count && in->ok; ++i) {
      (void)in->Str();
      (void)in->Str();
    }
  }
  return a;
}

const char* CodeWords(SftpCode code) {
  switch (code) {
    case SftpCode::kOk:
      return "done";
    case SftpCode::kEof:
      return "end of file";
    case SftpCode::kNoSuchFile:
      return "no such file";
    case SftpCode::kPermissionDenied:
      return "permission denied";
    case SftpCode::kFailure:
      return "failure";
    case SftpCode::kBadMessage:
      return "bad message";
    case SftpCode::kNoConnection:
      return "no connection";
    case SftpCode::kConnectionLost:
      return "connection lost";
    case SftpCode::kOpUnsupported:
      return "operation not supported";
    case SftpCode::kLinkBroken:
      break;
  }
  return "unknown status";
}

// The server's status for path as an error.
SftpError StatusError(std::string_view path, SftpCode code, std::string_view message) {
  SftpError e;
  e.code = code;
  e.status = code == SftpCode::kNoSuchFile         ? kErrFileNotFound
             : code == SftpCode::kPermissionDenied ? kErrPermissionDenied
                                                   : kFailure;
  e.message = std::string(path) + ": " + (message.empty() ? CodeWords(code) : std::string(message));
  return e;
}

// A STATUS body (after the id): its code and message (the language tag,
// which some servers leave out, ignored).
SftpCode ReadStatus(BeIn* in, std::string_view* message) {
  const auto code = static_cast<SftpCode>(in->U32());
  *message = {};
  if (in->ok && in->Left() >= 4) *message = in->Str();
  return code;
}

}  // namespace

// A request in flight: its id and what takes its answer (the packet's type
// and the body after the id); false when the answer does not read.
struct SftpPending {
  std::uint32_t id;
  std::function<bool(std::uint8_t type, BeIn* body)> take;
};

SftpClient::SftpClient() = default;
SftpClient::~SftpClient() = default;

namespace {

void Break(SftpClient* c, std::string why) {
  if (c->broken) return;
  c->broken = true;
  c->trouble = std::move(why);
  c->out.clear();
  c->pending.clear();  // never answered now
}

SftpError BrokenError(const SftpClient& c) {
  return SftpError{kFailure, SftpCode::kLinkBroken, c.trouble};
}

// Queues a request: its type, a new id, the body; its answer to take.
void Send(SftpClient* c, std::uint8_t type, std::string_view body,
          std::function<bool(std::uint8_t, BeIn*)> take) {
  const std::uint32_t id = c->next_id++;
  PutBe(&c->out, 1 + 4 + body.size(), 4);
  c->out.push_back(static_cast<char>(type));
  PutBe(&c->out, id, 4);
  c->out.append(body);
  auto p = std::make_unique<SftpPending>();
  p->id = id;
  p->take = std::move(take);
  c->pending.push_back(std::move(p));
}

// Takes every whole packet the input holds: the VERSION before the
// session is greeted, else each answer by its request's id. Counts the
// answers taken in *taken.
void TakePackets(SftpClient* c, bool greeting, std::size_t* taken) {
  while (!c->broken) {
    const std::size_t have = c->in.size() - c->in_at;
    if (have < 4) break;
    BeIn head{std::string_view(c->in).substr(c->in_at, 4)};
    const std::uint32_t length = head.U32();
    if (length > kSftpMostPacket || length < 5) {
      Break(c, "the SFTP server sent a packet of " + std::to_string(length) + " bytes (from 5 to " +
                   std::to_string(kSftpMostPacket) + " are taken)");
      return;
    }
    if (have < 4 + std::size_t{length}) break;
    BeIn body{std::string_view(c->in).substr(c->in_at + 4, length)};
    c->in_at += 4 + std::size_t{length};
    const std::uint8_t type = body.U8();
    if (greeting) {
      if (type != kVersion) {
        Break(c, "the far side does not answer as an SFTP server");
        return;
      }
      c->version = body.U32();
      while (body.ok && body.Left() > 0) {
        const std::string_view name = body.Str();
        const std::string_view data = body.Str();
        if (body.ok) c->extensions.emplace_back(std::string(name), std::string(data));
      }
      if (!body.ok) Break(c, "the SFTP server's greeting does not read");
      ++*taken;
      break;
    }
    const std::uint32_t id = body.U32();
    const auto it = std::find_if(c->pending.begin(), c->pending.end(),
                                 [id](const auto& p) { return p->id == id; });
    if (it == c->pending.end()) {
      Break(c, "the SFTP server answered a request not asked (id " + std::to_string(id) + ")");
      return;
    }
    const std::unique_ptr<SftpPending> p = std::move(*it);
    c->pending.erase(it);
    ++*taken;
    if (!p->take(type, &body)) {
      Break(c, "the SFTP server sent an answer that does not read (type " + std::to_string(type) +
                   ")");
      return;
    }
  }
  if (c->in_at > 0 && (c->in_at == c->in.size() || c->in_at > kReadRoom)) {
    c->in.erase(0, c->in_at);
    c->in_at = 0;
  }
}

// Reads what ssh says on its error output (its first 64 KiB kept).
void DrainErr(PeerChannel* channel) {
  char chunk[4096];
  const ssize_t n = Os().read(channel->err, chunk, sizeof chunk);
  if (n > 0) {
    const std::size_t room = kMostErrText - std::min(kMostErrText, channel->err_text.size());
    channel->err_text.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  (void)Os().close(channel->err);
  channel->err = -1;
}

// Writes the queued requests while taking the answers that come meanwhile
// (a server blocked on its output never waits on us), then, when
// wait_answer, waits until at least one answer is taken. False once broken.
bool Pump(SftpClient* c, bool wait_answer, bool greeting = false) {
  PeerChannel* ch = c->channel;
  std::size_t taken = 0;
  std::size_t written = 0;
  while (!c->broken) {
    const bool writing = written < c->out.size();
    if (!writing && (!wait_answer || taken > 0)) break;
    struct pollfd fds[3] = {{ch->in, POLLIN, 0}, {ch->out, POLLOUT, 0}, {ch->err, POLLIN, 0}};
    if (!writing) fds[1].fd = -1;
    const nfds_t n = ch->err >= 0 ? 3 : 2;
    if (Os().poll(fds, n, -1) < 0) {
      const OsError e = LastOsError();
      if (e.interrupted()) continue;
      Break(c, std::string("the link failed: ") + e.reason());
      break;
    }
    if (n == 3 && fds[2].revents != 0) DrainErr(ch);
    if (writing && fds[1].revents != 0) {
      const std::size_t left = c->out.size() - written;
      // A socket takes what it can without waiting; a pipe is written no
      // more than it surely takes (PIPE_BUF) after a poll.
      ssize_t w = ::send(ch->out, c->out.data() + written, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && errno == ENOTSOCK) {
        w = Os().write(ch->out, c->out.data() + written, std::min<std::size_t>(left, PIPE_BUF));
      }
      if (w < 0) {
        const OsError e = LastOsError();
        if (e.code == EPIPE || e.code == ECONNRESET) {
          // The server is gone: its last answers are still read (they say
          // more than the failed write), and its end then breaks the session.
          written = c->out.size();
        } else if (!e.interrupted()) {
          Break(c, std::string("the link failed: ") + e.reason());
          break;
        }
      }
      if (w > 0) written += static_cast<std::size_t>(w);
    }
    if (fds[0].revents != 0) {
      const std::size_t at = c->in.size();
      c->in.resize(at + kReadRoom);
      const ssize_t r = Os().read(ch->in, c->in.data() + at, kReadRoom);
      const OsError e = r < 0 ? LastOsError() : OsError{};
      c->in.resize(at + static_cast<std::size_t>(std::max<ssize_t>(r, 0)));
      if (r < 0 && !e.interrupted() && e.code != ECONNRESET) {
        Break(c, std::string("the link failed: ") + e.reason());
        break;
      }
      if (r == 0 || e.code == ECONNRESET) {
        Break(c, c->in.size() == c->in_at ? "the SFTP server ended the session"
                                          : "the SFTP server ended the session inside a packet");
        break;
      }
      TakePackets(c, greeting, &taken);
    }
  }
  if (!c->broken) c->out.erase(0, written);
  return !c->broken;
}

// Waits until every request in flight is answered.
bool Drain(SftpClient* c) {
  while (!c->broken && (!c->pending.empty() || !c->out.empty())) {
    if (!Pump(c, !c->pending.empty())) break;
  }
  return !c->broken;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// A body of one path string.
std::string PathBody(std::string_view path) {
  std::string body;
  PutStr(&body, path);
  return body;
}

}  // namespace

std::vector<std::string> SftpSshArguments(const std::vector<std::string>& ssh_command,
                                          const FarAddress& far) {
  std::vector<std::string> argv = SshArguments(ssh_command, far, {});
  argv.insert(std::find(argv.begin(), argv.end(), std::string("--")), "-s");
  argv.push_back("sftp");
  return argv;
}

SftpError SftpStart(SftpClient* client, PeerChannel* channel) {
  client->channel = channel;
  std::string init;
  PutBe(&init, 5, 4);
  init.push_back(static_cast<char>(kInit));
  PutBe(&init, kSftpVersion, 4);
  client->out = init;
  if (!Pump(client, true, true)) return BrokenError(*client);
  if (client->version < kSftpVersion) {
    Break(client, "the SFTP server speaks version " + std::to_string(client->version) +
                      ", this side " + std::to_string(kSftpVersion));
    return BrokenError(*client);
  }
  return SftpError{};
}

bool SftpHasExtension(const SftpClient& client, std::string_view name) {
  return std::any_of(client.extensions.begin(), client.extensions.end(),
                     [name](const auto& e) { return e.first == name; });
}

SftpError SftpRealPath(SftpClient* client, std::string_view path, std::string* resolved) {
  if (client->broken) return BrokenError(*client);
  SftpError error;
  Send(client, kRealpath, PathBody(path), [&](std::uint8_t type, BeIn* in) {
    if (type == kStatus) {
      std::string_view message;
      const SftpCode code = ReadStatus(in, &message);
      error = StatusError(path, code, message);
      return in->ok && code != SftpCode::kOk;
    }
    if (type != kName || in->U32() != 1) return false;
    *resolved = std::string(in->Str());
    (void)in->Str();
    (void)ReadAttrs(in);
    return in->ok;
  });
  if (!Drain(client)) return BrokenError(*client);
  return error;
}

SftpError SftpStat(SftpClient* client, std::string_view path, bool follow, SftpAttrs* attrs) {
  if (client->broken) return BrokenError(*client);
  SftpError error;
  Send(client, follow ? kStat : kLstat, PathBody(path), [&](std::uint8_t type, BeIn* in) {
    if (type == kStatus) {
      std::string_view message;
      const SftpCode code = ReadStatus(in, &message);
      error = StatusError(path, code, message);
      return in->ok && code != SftpCode::kOk;
    }
    if (type != kAttrs) return false;
    *attrs = ReadAttrs(in);
    return in->ok;
  });
  if (!Drain(client)) return BrokenError(*client);
  return error;
}

namespace {

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeLink = 0120000;

// A folder being read: its handle, the READDIRs in flight (each answer kept
// in the slot of its request, so that the names come in the order asked
// even when answers come in another), the links waiting for their STAT.
struct FolderRead {
  std::string path;
  std::string handle;
  bool opened = false;
  bool eof = false;
  bool failed = false;
  SftpError error;
  std::size_t readdirs_out = 0;  // READDIRs in flight
  std::size_t batch = 2;         // READDIRs to keep in flight (doubles while answers are full)
  std::vector<std::vector<SftpName>> slots;
  std::vector<std::pair<std::size_t, std::size_t>> links;  // (slot, index) to STAT
  std::size_t stats_out = 0;
  bool opening = true;
  // Read whole (or failed), and nothing of it in flight any more.
  [[nodiscard]] bool Done() const {
    return !opening && readdirs_out == 0 && stats_out == 0 && (failed || (eof && links.empty()));
  }
};

// Whether a name is one component a folder may hold (the server's word is
// not taken for it: "a/b" or a NUL would reach elsewhere).
bool OneComponent(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

SftpError SftpReadFolders(SftpClient* client, bool follow_links, const SftpFolderSource& next,
                          const SftpFolderSink& done) {
  if (client->broken) return BrokenError(*client);
  std::vector<std::unique_ptr<FolderRead>> open;
  bool source_dry = false;
  for (;;) {
    // Folders done are handed over (their handles closed without waiting).
    for (std::size_t i = 0; i < open.size();) {
      FolderRead& f = *open[i];
      if (!f.Done()) {
        ++i;
        continue;
      }
      if (f.opened) {
        Send(client, kClose, PathBody(f.handle), [](std::uint8_t type, BeIn* in) {
          if (type != kStatus) return false;
          std::string_view message;
          (void)ReadStatus(in, &message);
          return in->ok;
        });
      }
      std::vector<SftpName> names;
      if (!f.failed) {
        std::size_t total = 0;
        for (const auto& slot : f.slots) total += slot.size();
        names.reserve(total);
        for (auto& slot : f.slots) {
          for (SftpName& n : slot) names.push_back(std::move(n));
        }
      }
      const std::unique_ptr<FolderRead> ended = std::move(open[i]);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      done(ended->path, ended->failed ? ended->error : SftpError{}, &names);
      source_dry = false;  // done may have given the source more folders
    }
    // New requests, as the window allows: the folders being read first.
    for (auto& fp : open) {
      FolderRead* f = fp.get();
      while (client->pending.size() < kSftpWindow && !f->links.empty() && !f->failed) {
        const std::size_t slot = f->links.back().first;
        const std::size_t index = f->links.back().second;
        f->links.pop_back();
        ++f->stats_out;
        const std::string path = JoinPath(f->path, f->slots[slot][index].name);
        Send(client, kStat, PathBody(path), [f, slot, index, path](std::uint8_t type, BeIn* in) {
          --f->stats_out;
          SftpName& n = f->slots[slot][index];
          if (type == kAttrs) {
            n.target = ReadAttrs(in);
            n.target_found = true;
            return in->ok;
          }
          if (type != kStatus) return false;
          std::string_view message;
          const SftpCode code = ReadStatus(in, &message);
          // A link to nothing (or a loop of links) dangles; a target that
          // cannot be reached may be anything: the folder is not read whole.
          if (code != SftpCode::kNoSuchFile && !f->failed) {
            f->failed = true;
            f->error = StatusError(path, code, message);
          }
          return in->ok && code != SftpCode::kOk;
        });
      }
      while (client->pending.size() < kSftpWindow && f->opened && !f->eof && !f->failed &&
             f->readdirs_out < f->batch) {
        const std::size_t slot = f->slots.size();
        f->slots.emplace_back();
        ++f->readdirs_out;
        Send(client, kReaddir, PathBody(f->handle),
             [f, slot, follow_links](std::uint8_t type, BeIn* in) {
               --f->readdirs_out;
               if (type == kStatus) {
                 std::string_view message;
                 const SftpCode code = ReadStatus(in, &message);
                 if (code == SftpCode::kEof) {
                   f->eof = true;
                 } else if (!f->failed) {
                   f->failed = true;
                   f->error = StatusError(f->path, code, message);
                 }
                 return in->ok && code != SftpCode::kOk;
               }
               if (type != kName) return false;
               const std::uint32_t count = in->U32();
               // Each name takes at least 12 bytes (two lengths, the flags).
               if (!in->ok || count > in->Left() / 12) return false;
               std::vector<SftpName>& names = f->slots[slot];
               names.reserve(count);
               for (std::uint32_t i = 0; i < count; ++i) {
                 SftpName n;
                 n.name = std::string(in->Str());
                 (void)in->Str();  // the long name, as ls -l would write it
                 n.attrs = ReadAttrs(in);
                 if (!in->ok || !OneComponent(n.name)) return false;
                 if (follow_links && (n.attrs.flags & kSftpAttrPermissions) &&
                     (n.attrs.permissions & kTypeMask) == kTypeLink) {
                   f->links.emplace_back(slot, names.size());
                 }
                 names.push_back(std::move(n));
               }
               if (count == 0) f->eof = true;
               f->batch = std::min(kMostReaddirs, f->batch * 2);
               return true;
             });
      }
    }
    while (!source_dry && client->pending.size() < kSftpWindow && open.size() < kMostOpenFolders) {
      std::string path;
      if (!next(&path)) {
        source_dry = true;
        break;
      }
      auto fp = std::make_unique<FolderRead>();
      FolderRead* f = fp.get();
      f->path = std::move(path);
      open.push_back(std::move(fp));
      Send(client, kOpendir, PathBody(f->path), [f](std::uint8_t type, BeIn* in) {
        f->opening = false;
        if (type == kStatus) {
          std::string_view message;
          const SftpCode code = ReadStatus(in, &message);
          f->failed = true;
          f->error = StatusError(f->path, code, message);
          return in->ok && code != SftpCode::kOk;
        }
        if (type != kHandle) return false;
        const std::string_view handle = in->Str();
        if (!in->ok || handle.size() > kSftpMostHandle) return false;
        f->handle = std::string(handle);
        f->opened = true;
        return true;
      });
    }
    if (client->pending.empty() && open.empty()) break;
    if (!Pump(client, !client->pending.empty())) return BrokenError(*client);
  }
  if (!Drain(client)) return BrokenError(*client);
  return SftpError{};
}

SftpError SftpReadFile(SftpClient* client, std::string_view path, const SftpByteSink& sink) {
  if (client->broken) return BrokenError(*client);
  SftpError error;
  std::string handle;
  Send(
      client, kOpen,
      [&] {
        std::string body = PathBody(path);
        PutBe(&body, kOpenRead, 4);
        PutBe(&body, 0, 4);  // no attributes
        return body;
      }(),
      [&](std::uint8_t type, BeIn* in) {
        if (type == kStatus) {
          std::string_view message;
          const SftpCode code = ReadStatus(in, &message);
          error = StatusError(path, code, message);
          return in->ok && code != SftpCode::kOk;
        }
        if (type != kHandle) return false;
        handle = std::string(in->Str());
        return in->ok && handle.size() <= kSftpMostHandle;
      });
  if (!Drain(client)) return BrokenError(*client);
  if (!error.ok()) return error;
  // Chunks come back in any order: each is kept by its offset until the
  // bytes before it are handed over. A short answer is asked again for
  // the rest of its range; an end of file at an offset ends the file there.
  std::map<std::uint64_t, std::string> arrived;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> again;  // ranges to ask again
  std::uint64_t next_offset = 0;
  std::uint64_t delivered = 0;
  std::uint64_t end = UINT64_MAX;  // the end of file, once an answer said it
  bool stopped = false;
  std::size_t reads_out = 0;
  const auto ask = [&](std::uint64_t offset, std::uint32_t length) {
    std::string body = PathBody(handle);
    PutBe(&body, offset, 8);
    PutBe(&body, length, 4);
    ++reads_out;
    Send(client, kRead, body, [&, offset, length](std::uint8_t type, BeIn* in) {
      --reads_out;
      if (type == kStatus) {
        std::string_view message;
        const SftpCode code = ReadStatus(in, &message);
        if (code == SftpCode::kEof) {
          end = std::min(end, offset);
        } else if (error.ok()) {
          error = StatusError(path, code, message);
        }
        return in->ok && code != SftpCode::kOk;
      }
      if (type != kData) return false;
      const std::string_view data = in->Str();
      if (!in->ok || data.size() > length) return false;
      if (data.empty()) {
        end = std::min(end, offset);
        return true;
      }
      if (data.size() < length) {
        again.emplace_back(offset + data.size(), length - static_cast<std::uint32_t>(data.size()));
      }
      if (offset >= delivered) arrived.emplace(offset, std::string(data));
      return true;
    });
  };
  while (!client->broken) {
    // Hand over the bytes now in order.
    while (!stopped && !arrived.empty() && arrived.begin()->first == delivered && delivered < end) {
      std::string bytes = std::move(arrived.begin()->second);
      arrived.erase(arrived.begin());
      if (bytes.size() > end - delivered) bytes.resize(end - delivered);
      delivered += bytes.size();
      if (!sink(bytes)) stopped = true;
    }
    const bool more = !stopped && error.ok();
    while (more && client->pending.size() < kSftpWindow && !again.empty()) {
      const std::uint64_t offset = again.back().first;
      const std::uint32_t length = again.back().second;
      again.pop_back();
      if (offset < end) ask(offset, length);
    }
    while (more && client->pending.size() < kSftpWindow && next_offset < end && again.empty()) {
      ask(next_offset, kSftpReadChunk);
      next_offset += kSftpReadChunk;
    }
    // Nothing in flight after asking all there is to ask: every range
    // before the end came back whole (a short one was asked again), so all
    // bytes of the file have been handed over, or the reading stopped.
    if (reads_out == 0) break;
    if (!Pump(client, true)) break;
  }
  if (client->broken) return BrokenError(*client);
  Send(client, kClose, PathBody(handle), [](std::uint8_t type, BeIn* in) {
    if (type != kStatus) return false;
    std::string_view message;
    (void)ReadStatus(in, &message);
    return in->ok;
  });
  if (!Drain(client)) return BrokenError(*client);
  return error;
}
