// The far side's protocol over a socket pair (no ssh): the greeting and
// its versions, listings read back as a local listing reads them, and the
// paths it refuses.
#include "actions/serve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "compare/remote_listing.h"
#include "compare/wire.h"
#include "platform/os/ssh_link.h"
#include "support/temp_dir.h"

namespace {

// A far side serving folders on a thread of its own, over a socket pair.
class FarSideOnAThread {
 public:
  // The channel pair is made before the thread starts, so `server_` exists when ServeFolders is
  // handed it. The folders and version are captured by value, so the thread keeps its own copies
  // after the constructor returns.
  FarSideOnAThread(std::vector<std::string> folders, std::uint32_t version = kWireVersion) {
    EXPECT_TRUE(ChannelPair(&client_, &server_).ok());
    // The thread writes `status_`, and End reads it only after the join, which orders the two.
    thread_ = std::thread([this, folders, version] {
      status_ = ServeFolders(&server_, folders, version);
      // Its end of the channel closes as its program's would.
      CloseChannel(&server_);
    });
    // Requests from the test go through `client_`, the other end of the pair the far side reads.
    far_.link.channel = &client_;
  }
  // Runs End if a test did not, so the thread is never still joinable when the std::thread is
  // destroyed, which would call std::terminate.
  ~FarSideOnAThread() { End(); }
  // Closes this end and waits for the far side; its exit status.
  int End() {
    // Because of the joinable check, End can run twice: once from a test and again from the
    // destructor, which then just returns the stored status.
    if (thread_.joinable()) {
      EndRemoteTree(&far_);
      // The client end is closed before the join, so the far side sees its channel end and
      // ServeFolders can return.
      CloseChannel(&client_);
      thread_.join();
    }
    return status_;
  }
  RemoteFolder& far() { return far_; }

 private:
  PeerChannel client_, server_;
  RemoteFolder far_;
  std::thread thread_;
  // Stays -1 until ServeFolders returns; the tests expect 0 for a clean end and 2 for a refused
  // greeting.
  int status_ = -1;
};

// Sends a kList of path below served folder `folder` and reads its answers
// to the end; the kDone's status and words.
WireStatus RawList(RemoteFolder* far, std::uint32_t folder, const std::string& path,
                   std::string* words = nullptr) {
  // The kList payload holds the served folder's index, the attribute mask, a zero byte and then
  // the path, in the order these writes give.
  WireOut list;
  list.U32(folder);
  list.U16(kArchiveMask);
  list.U8(0);
  list.Text(path);
  // Each request takes its own id from `next_id`, and every answer frame read below must carry
  // that id.
  const std::uint32_t id = far->next_id++;
  EXPECT_TRUE(QueueFrame(&far->link, WireType::kList, id, list.bytes).ok());
  EXPECT_TRUE(FlushWire(&far->link).ok());
  for (;;) {
    Frame frame;
    OsError error;
    // A failed read returns kBadRequest, which no case expects, so the test fails instead of
    // looping on a dead link.
    if (ReadFrame(&far->link, &frame, &error) != ReadResult::kFrame) return WireStatus::kBadRequest;
    EXPECT_EQ(frame.id, id);
    // Entry frames that come before kDone are skipped; only kDone carries the status and the
    // words.
    if (frame.type != WireType::kDone) continue;
    WireIn in{frame.payload};
    const auto status = static_cast<WireStatus>(in.U16());
    if (words != nullptr) *words = std::string(in.Text());
    return status;
  }
}

TEST(ServeTest, APeerOfAnotherVersionIsRefusedWithBothNumbers) {
  TempDir dir;
  struct Case {
    std::uint32_t client, server;
  } cases[] = {{kWireVersion, 7}, {9, kWireVersion}};
  for (const Case& c : cases) {
    FarSideOnAThread side({dir.path()}, c.server);
    std::string why;
    EXPECT_FALSE(GreetFarSide(&side.far(), c.client, &why));
    EXPECT_NE(why.find("version " + std::to_string(c.server)), std::string::npos) << why;
    EXPECT_NE(why.find(std::to_string(c.client)), std::string::npos) << why;
    EXPECT_EQ(side.End(), 2);
  }
  // One version: greeted, and a clean end when the client closes.
  FarSideOnAThread side({dir.path()});
  std::string why;
  EXPECT_TRUE(GreetFarSide(&side.far(), kWireVersion, &why)) << why;
  EXPECT_EQ(side.End(), 0);
}

TEST(ServeTest, AFarListingIsTheLocalListingEntryForEntry) {
  TempDir dir;
  // The names hold a space, a quote, a newline, bytes that are not UTF-8, and a capital beside
  // lower case, so any change of bytes or order between the two listings shows.
  const std::string names[] = {"b.txt",    "a b.txt", "it's", std::string("new\nline"),
                               "\xff\xfe", "Z",       "zz"};
  // Each file holds its name twice, so sizes differ from file to file and a swapped entry shows in
  // its size.
  for (const std::string& n : names) ASSERT_TRUE(WriteFile(dir / n, n + n));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("b.txt", (dir / "link").c_str()), 0);
  FarSideOnAThread side({dir.path()});
  std::string why;
  ASSERT_TRUE(GreetFarSide(&side.far(), kWireVersion, &why)) << why;
  FolderSnapshot far, local;
  ASSERT_EQ(ListRemoteFolder(&side.far(), &far), ListOutcome::kListed) << side.far().trouble;
  ASSERT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &local), ListOutcome::kListed);
  ASSERT_EQ(far.entries.size(), local.entries.size());
  EXPECT_EQ(far.listed, local.listed);
  // Entries are compared by index, so the far listing must come in the same order as the local
  // one.
  for (std::size_t i = 0; i < far.entries.size(); ++i) {
    const SnapshotEntry &a = far.entries[i], &b = local.entries[i];
    EXPECT_EQ(far.Name(i), local.Name(i));
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.modified, b.modified);
    EXPECT_EQ(a.modified_nsec, b.modified_nsec);
    EXPECT_EQ(a.dev, b.dev);
    EXPECT_EQ(a.ino, b.ino);
    EXPECT_EQ(a.changed, b.changed);
  }
  // A second listing over the same link.
  FolderSnapshot again;
  // A second request on the same link, made after the first was read to its end.
  EXPECT_EQ(ListRemoteFolder(&side.far(), &again), ListOutcome::kListed);
  EXPECT_EQ(again.listed, local.listed);
}

TEST(ServeTest, NothingOutsideTheServedFoldersIsReached) {
  TempDir dir;
  const std::string served = dir / "served", outside = dir / "outside";
  ASSERT_EQ(mkdir(served.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((served + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(outside + "/secret", "x"));
  ASSERT_EQ(symlink(outside.c_str(), (served + "/out").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (served + "/sub/up").c_str()), 0);
  FarSideOnAThread side({served});
  std::string why;
  ASSERT_TRUE(GreetFarSide(&side.far(), kWireVersion, &why)) << why;
  // Only folder 0 is served, so folder 1 is refused. A path is taken only in plain form: "..",
  // "./", a doubled slash, a leading slash and any path through a link are all refused. Only a
  // plain name that does not exist gets kMissing.
  struct Case {
    std::uint32_t folder;
    const char* path;
    WireStatus status;
  } cases[] = {
      {0, "", WireStatus::kOk},
      {0, "sub", WireStatus::kOk},
      {0, "..", WireStatus::kRefused},
      {0, "sub/..", WireStatus::kRefused},
      {0, "sub/../..", WireStatus::kRefused},
      {0, "./sub", WireStatus::kRefused},
      {0, "sub//", WireStatus::kRefused},
      {0, "/", WireStatus::kRefused},
      {0, "/etc", WireStatus::kRefused},
      {0, "out", WireStatus::kRefused},
      {0, "sub/up", WireStatus::kRefused},
      {0, "out/secret", WireStatus::kRefused},
      {0, "none", WireStatus::kMissing},
      {1, "", WireStatus::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string words;
    // RawList reads each answer up to its kDone, so the next case starts on a link with nothing
    // left over.
    EXPECT_EQ(RawList(&side.far(), c.folder, c.path, &words), c.status) << words;
  }
  // The whole tree: the links are entries, never walked into.
  ASSERT_TRUE(StartRemoteTree(&side.far()));
  FolderSnapshot top, sub, none;
  EXPECT_EQ(TakeRemoteTreeFolder(&side.far(), "", &top), ListOutcome::kListed);
  EXPECT_EQ(TakeRemoteTreeFolder(&side.far(), "sub", &sub), ListOutcome::kListed);
  // `out` and `sub/up` are links, so as tree folders they are unreadable rather than walked into.
  EXPECT_EQ(TakeRemoteTreeFolder(&side.far(), "out", &none), ListOutcome::kUnreadable);
  EXPECT_EQ(TakeRemoteTreeFolder(&side.far(), "sub/up", &none), ListOutcome::kUnreadable);
  // The top folder holds `sub` and the link `out`; `sub` holds only the link `up`.
  EXPECT_EQ(top.entries.size(), 2u);
  EXPECT_EQ(sub.entries.size(), 1u);
}

TEST(ServeTest, AFolderNotThereAndAMessageNotKnownAreAnswered) {
  TempDir dir;
  {
    FarSideOnAThread side({dir / "none"});
    std::string why;
    EXPECT_FALSE(GreetFarSide(&side.far(), kWireVersion, &why));
    // "is not a folder" is exactly 15 characters, so the message must begin with it.
    EXPECT_EQ(why.substr(0, 15), "is not a folder") << why;
  }
  FarSideOnAThread side({dir.path()});
  std::string why;
  ASSERT_TRUE(GreetFarSide(&side.far(), kWireVersion, &why)) << why;
  // A type of a later version gets kDone, kUnknown, and the link goes on.
  ASSERT_TRUE(QueueFrame(&side.far().link, static_cast<WireType>(99), 5, "abc").ok());
  ASSERT_TRUE(FlushWire(&side.far().link).ok());
  Frame frame;
  OsError error;
  ASSERT_EQ(ReadFrame(&side.far().link, &frame, &error), ReadResult::kFrame);
  EXPECT_EQ(frame.type, WireType::kDone);
  // The kDone answers with the unknown frame's own id, 5.
  EXPECT_EQ(frame.id, 5u);
  WireIn in{frame.payload};
  EXPECT_EQ(static_cast<WireStatus>(in.U16()), WireStatus::kUnknown);
  // A normal listing after the unknown type shows the link went on.
  EXPECT_EQ(RawList(&side.far(), 0, ""), WireStatus::kOk);
  // An exit status of 0 shows the unknown type did not end the far side.
  EXPECT_EQ(side.End(), 0);
}

}  // namespace
