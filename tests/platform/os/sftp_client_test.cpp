// The SFTP client against a fake server over a socket pair: the greeting
// and its extensions, a server's error status, answers out of order and
// short, and what a hostile or broken server sends (a short packet, a
// length past the bound, an answer to no request, counts and lengths that
// run past their packet, the end of the session mid-listing).
#include "platform/os/sftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

void Be(std::string* out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Str(std::string* out, std::string_view s) {
  Be(out, s.size(), 4);
  out->append(s);
}

struct Packet {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::string body;  // after the id
};

// The server's end: packets read and written whole.
struct FakeServer {
  PeerChannel end;
  bool ReadExact(void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
      std::size_t got = 0;
      if (!ReadPeer(&end, p, n, &got).ok() || got == 0) return false;
      p += got;
      n -= got;
    }
    return true;
  }
  bool Read(Packet* packet) {
    unsigned char head[4];
    if (!ReadExact(head, 4)) return false;
    const std::uint32_t length =
        (std::uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    std::string bytes(length, '\0');
    if (!ReadExact(bytes.data(), length)) return false;
    packet->type = static_cast<std::uint8_t>(bytes[0]);
    packet->id = 0;
    std::size_t at = 1;
    if (packet->type != 1) {
      for (int i = 0; i < 4; ++i)
        packet->id = (packet->id << 8) | static_cast<unsigned char>(bytes[1 + i]);
      at = 5;
    }
    packet->body = bytes.substr(at);
    return true;
  }
  void Raw(const std::string& bytes) { (void)WritePeer(&end, bytes.data(), bytes.size()); }
  void Answer(std::uint8_t type, std::uint32_t id, const std::string& body) {
    std::string p;
    Be(&p, 5 + body.size(), 4);
    p.push_back(static_cast<char>(type));
    Be(&p, id, 4);
    Raw(p + body);
  }
  void Status(std::uint32_t id, std::uint32_t code, std::string_view message) {
    std::string body;
    Be(&body, code, 4);
    Str(&body, message);
    Str(&body, "en");
    Answer(101, id, body);
  }
  void Handle(std::uint32_t id, std::string_view handle) {
    std::string body;
    Str(&body, handle);
    Answer(102, id, body);
  }
  // The greeting: VERSION 3 with two extensions.
  bool Greet() {
    Packet init;
    if (!Read(&init) || init.type != 1) return false;
    std::string body;
    Be(&body, 3, 4);
    Str(&body, "posix-rename@openssh.com");
    Str(&body, "1");
    Str(&body, "fsync@openssh.com");
    Str(&body, "1");
    std::string p;
    Be(&p, 1 + body.size(), 4);
    p.push_back(2);
    Raw(p + body);
    return true;
  }
};

// A NAME body of entries (name, mode, size, mtime).
struct FakeEntry {
  std::string name;
  std::uint32_t mode;
  std::uint64_t size;
  std::uint32_t mtime;
};
std::string NameBody(const std::vector<FakeEntry>& entries) {
  std::string body;
  Be(&body, entries.size(), 4);
  for (const FakeEntry& e : entries) {
    Str(&body, e.name);
    Str(&body, "-rw-r--r-- 1 a a 0 Jan 1 00:00 " + e.name);
    Be(&body, 0x1 | 0x4 | 0x8, 4);
    Be(&body, e.size, 8);
    Be(&body, e.mode, 4);
    Be(&body, e.mtime, 4);
    Be(&body, e.mtime, 4);
  }
  return body;
}

// A client greeted by a fake server running script on its own thread
// (after the greeting); the server's end closes when the script ends.
class SftpClientTest : public ::testing::Test {
 protected:
  void Serve(std::function<void(FakeServer*)> script) {
    ASSERT_TRUE(ChannelPair(&mine_, &server_.end).ok());
    thread_ = std::thread([this, script] {
      if (server_.Greet()) script(&server_);
      CloseChannel(&server_.end);
    });
    const SftpError started = SftpStart(&client_, &mine_);
    ASSERT_TRUE(started.ok()) << started.message;
  }
  void TearDown() override {
    CloseChannel(&mine_);
    if (thread_.joinable()) thread_.join();
  }
  PeerChannel mine_;
  FakeServer server_;
  std::thread thread_;
  SftpClient client_;
};

TEST_F(SftpClientTest, TheGreetingKeepsTheServersExtensions) {
  Serve([](FakeServer*) {});
  EXPECT_EQ(client_.version, 3u);
  EXPECT_TRUE(SftpHasExtension(client_, "posix-rename@openssh.com"));
  EXPECT_TRUE(SftpHasExtension(client_, "fsync@openssh.com"));
  EXPECT_FALSE(SftpHasExtension(client_, "hardlink@openssh.com"));
}

TEST_F(SftpClientTest, AnErrorStatusNamesThePathWithTheServersWordsAndTheSessionGoesOn) {
  Serve([](FakeServer* s) {
    Packet p;
    if (!s->Read(&p)) return;
    s->Status(p.id, 2, "No such file");
    if (!s->Read(&p)) return;
    std::string body;
    Be(&body, 1, 4);
    Str(&body, "/home/ann");
    Str(&body, "");
    Be(&body, 0, 4);
    s->Answer(104, p.id, body);
  });
  std::string resolved;
  const SftpError missing = SftpRealPath(&client_, "/no/such \xff", &resolved);
  EXPECT_EQ(missing.status, kErrFileNotFound);
  EXPECT_EQ(missing.code, SftpCode::kNoSuchFile);
  EXPECT_EQ(missing.message, "/no/such \xff: No such file");
  const SftpError home = SftpRealPath(&client_, ".", &resolved);
  EXPECT_TRUE(home.ok()) << home.message;
  EXPECT_EQ(resolved, "/home/ann");
}

// The file's READs all come at once (the window), are answered last first,
// and one of them short: the bytes come out whole and in order.
TEST_F(SftpClientTest, ReadsInFlightAnsweredOutOfOrderAndShortComeOutInOrder) {
  std::string file(200 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
  Serve([&file](FakeServer* s) {
    Packet p;
    if (!s->Read(&p) || p.type != 3) return;
    s->Handle(p.id, "h1");
    std::vector<Packet> reads;
    while (reads.size() < kSftpWindow && s->Read(&p)) reads.push_back(p);
    const auto answer = [&](const Packet& r, bool short_one) {
      std::uint64_t offset = 0;
      std::uint32_t length = 0;
      for (int i = 0; i < 8; ++i)
        offset = (offset << 8) | static_cast<unsigned char>(r.body[6 + i]);
      for (int i = 0; i < 4; ++i)
        length = (length << 8) | static_cast<unsigned char>(r.body[14 + i]);
      if (offset >= file.size()) return s->Status(r.id, 1, "EOF");
      std::string body;
      std::size_t n = std::min<std::size_t>(length, file.size() - offset);
      if (short_one) n = 1000;
      Str(&body, std::string_view(file).substr(offset, n));
      s->Answer(103, r.id, body);
    };
    for (std::size_t i = reads.size(); i-- > 0;) answer(reads[i], i == 1);
    // The rest of the short one, asked again, then the close.
    while (s->Read(&p)) {
      if (p.type == 4) {
        s->Status(p.id, 0, "");
        continue;
      }
      answer(p, false);
    }
  });
  std::string got;
  const SftpError read = SftpReadFile(&client_, "/f", [&](std::string_view bytes) {
    got.append(bytes);
    return true;
  });
  ASSERT_TRUE(read.ok()) << read.message;
  EXPECT_EQ(got.size(), file.size());
  EXPECT_TRUE(got == file);
}

// Several folders' READDIRs in flight, their answers in another order than
// asked: each folder gets its own names.
TEST_F(SftpClientTest, FoldersReadTogetherEachGetTheirOwnNames) {
  Serve([](FakeServer* s) {
    Packet p;
    std::vector<Packet> opens;
    while (opens.size() < 3 && s->Read(&p)) opens.push_back(p);
    // Handles answered last first; each handle's name is its folder's.
    for (std::size_t i = opens.size(); i-- > 0;) {
      s->Handle(opens[i].id, std::string(opens[i].body.substr(4)));
    }
    // The first six READDIRs (two of each folder) held and answered last
    // first; each handle's first answer is a name, every later one the end.
    std::vector<Packet> held;
    std::map<std::string, int> answered;
    const auto answer = [&](const Packet& r) {
      const std::string h = r.body.substr(4);
      if (answered[h]++ == 0) {
        s->Answer(104, r.id, NameBody({{"in " + h, 0100644, 1, 5}}));
      } else {
        s->Status(r.id, 1, "");
      }
    };
    while (s->Read(&p)) {
      if (p.type == 4) {
        s->Status(p.id, 0, "");
      } else if (held.size() < 6) {
        held.push_back(p);
        if (held.size() == 6) {
          for (std::size_t i = held.size(); i-- > 0;) answer(held[i]);
        }
      } else {
        answer(p);
      }
    }
  });
  std::vector<std::string> folders = {"a", "b", "c"};
  std::vector<std::string> seen;
  const SftpError e = SftpReadFolders(
      &client_, false,
      [&](std::string* next) {
        if (folders.empty()) return false;
        *next = folders.front();
        folders.erase(folders.begin());
        return true;
      },
      [&](const std::string& path, const SftpError& error, std::vector<SftpName>* names) {
        ASSERT_TRUE(error.ok()) << error.message;
        ASSERT_EQ(names->size(), 1u);
        seen.push_back(path + "=" + (*names)[0].name);
      });
  ASSERT_TRUE(e.ok()) << e.message;
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a=in a", "b=in b", "c=in c"}));
}

// What a broken or hostile server sends in answer to a folder's reading
// (after its OPENDIR is answered): the session breaks with the reason,
// nothing past a packet is read and nothing as large as a length claims
// is made.
TEST_F(SftpClientTest, WhatDoesNotReadBreaksTheSessionWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(FakeServer*, const Packet& readdir)> answer;
    const char* said;
  };
  const Case cases[] = {
      {"a packet shorter than a type and an id",
       [](FakeServer* s, const Packet&) { s->Raw(std::string("\0\0\0\3abc", 7)); },
       "packet of 3 bytes"},
      {"a length of nearly 4 GiB",
       [](FakeServer* s, const Packet&) { s->Raw(std::string("\xff\xff\xff\xf0\x68", 5)); },
       "packet of 4294967280 bytes"},
      {"an answer to no request",
       [](FakeServer* s, const Packet& r) { s->Status(r.id + 1000, 1, ""); }, "request not asked"},
      {"a count of names past its packet",
       [](FakeServer* s, const Packet& r) {
         std::string body;
         Be(&body, 0x10000000, 4);
         s->Answer(104, r.id, body);
       },
       "does not read"},
      {"a name's length past its packet",
       [](FakeServer* s, const Packet& r) {
         std::string body;
         Be(&body, 1, 4);
         Be(&body, 0xFFFFFF00u, 4);
         body += "abcdefghijklmnop";
         s->Answer(104, r.id, body);
       },
       "does not read"},
      {"a name holding a slash",
       [](FakeServer* s, const Packet& r) {
         s->Answer(104, r.id, NameBody({{"../../etc", 0100644, 1, 1}}));
       },
       "does not read"},
      {"the end of the session mid-listing",
       [](FakeServer* s, const Packet& r) {
         s->Answer(104, r.id, NameBody({{"one", 0100644, 1, 1}}));
       },
       "ended the session"},
      {"the end of the session inside a packet",
       [](FakeServer* s, const Packet&) { s->Raw(std::string("\0\0\0\x40\x68\0\0", 7)); },
       "inside a packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SftpClient client;
    PeerChannel mine, theirs;
    ASSERT_TRUE(ChannelPair(&mine, &theirs).ok());
    FakeServer server{theirs};
    std::thread thread([&server, &c] {
      Packet p;
      if (server.Greet() && server.Read(&p) && p.type == 11) {
        server.Handle(p.id, "h");
        if (server.Read(&p) && p.type == 12) c.answer(&server, p);
      }
      CloseChannel(&server.end);
    });
    ASSERT_TRUE(SftpStart(&client, &mine).ok());
    bool handed = false;
    bool asked = false;
    const SftpError e = SftpReadFolders(
        &client, false,
        [&](std::string* next) {
          *next = "/f";
          return !std::exchange(asked, true);
        },
        [&](const std::string&, const SftpError&, std::vector<SftpName>*) { handed = true; });
    thread.join();
    CloseChannel(&mine);
    EXPECT_EQ(e.code, SftpCode::kLinkBroken);
    EXPECT_NE(e.message.find(c.said), std::string::npos) << e.message;
    EXPECT_FALSE(handed);
    EXPECT_TRUE(client.broken);
    // Nothing more is asked of a broken session.
    std::string resolved;
    EXPECT_EQ(SftpRealPath(&client, ".", &resolved).code, SftpCode::kLinkBroken);
  }
}

TEST_F(SftpClientTest, DataLongerThanAskedBreaksTheSession) {
  Serve([](FakeServer* s) {
    Packet p;
    if (!s->Read(&p)) return;
    s->Handle(p.id, "h");
    if (!s->Read(&p)) return;
    std::string body;
    Str(&body, std::string(kSftpReadChunk + 1, 'x'));
    s->Answer(103, p.id, body);
  });
  const SftpError e = SftpReadFile(&client_, "/f", [](std::string_view) { return true; });
  EXPECT_EQ(e.code, SftpCode::kLinkBroken);
  EXPECT_NE(e.message.find("does not read"), std::string::npos) << e.message;
}

}  // namespace
