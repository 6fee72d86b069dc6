// The client's side of a far folder: the greeting, and listings asked of
// the far side (compare/wire.h) and read back into the very records a
// local listing fills, so that the rows built from them are the ones a
// local comparison of the same folders gives. A far folder is known to
// the listing by the folder text the rows name it by (the command line's
// "host:/path"): the one-level rows and the tree's walk ask the registry
// whether a folder text is far before they list it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "compare/listing.h"
#include "compare/wire.h"
#include "platform/os/folder_handle.h"

// One far side's served folder, as the client holds it.
struct RemoteFolder {
  std::string text;  // the folder as the rows name it (the command line's argument)
  WireLink link;
  FolderId id;  // the served folder's device and inode, as the far side read them
  std::uint32_t next_id = 1;
  std::uint32_t version = kWireVersion;  // the version the greeting sent
  bool greeted = false;                  // the far side's answer to it was read, and good
  std::string trouble;  // why a listing failed, in words (for the report's message)
  // A listing asked ahead (AskRemoteListing), read by the next listing.
  std::uint32_t asked = 0;
  std::uint8_t asked_flags = 0;
  // A tree's folders as they arrive, by their path below the served
  // folder, read by a reader thread while the walk takes them.
  struct Tree {
    std::mutex lock;
    std::condition_variable arrived;
    std::map<std::string, std::unique_ptr<FolderSnapshot>> folders;
    std::map<std::string, ListOutcome> outcomes;
    std::map<std::string, std::string> troubles;  // why a folder came out unreadable here
    bool done = false;
    std::thread reader;
  };
  std::unique_ptr<Tree> tree;
  ~RemoteFolder();
};

// Greets the far side over far->link: our version sent, its answer read.
// True when both speak `version` and its first served folder is open
// (far->id set); else false with the reason in *why (both versions named
// when they differ).
[[nodiscard]] bool GreetFarSide(RemoteFolder* far, std::uint32_t version, std::string* why);

// The greeting in two halves, so that requests may follow it at once and
// the far side's answer be read only when the first of them is (the
// connection is made meanwhile): our version sent (false, with
// far->trouble, when it cannot be), then its answer read, as GreetFarSide.
// A listing reads the answer itself when it has not been read.
[[nodiscard]] bool SendHello(RemoteFolder* far, std::uint32_t version);
[[nodiscard]] bool ReadWelcome(RemoteFolder* far, std::string* why);

// Asks the far side to list its served folder (flags: kListTree for the
// whole tree) without waiting for the answer, so that it lists while this
// side does other work. False when the request cannot be sent.
[[nodiscard]] bool AskRemoteListing(RemoteFolder* far, std::uint8_t flags);

// The served folder's own listing (asked now unless asked ahead), with the
// mask of a local listing, into *snapshot. A listing that fails says why
// in far->trouble and comes out kUnreadable; so does a folder holding an
// "Adap" entry (adapted copies are not looked for over ssh yet).
[[nodiscard]] ListOutcome ListRemoteFolder(RemoteFolder* far, FolderSnapshot* snapshot);

// Starts the far side's listing of the whole tree and a thread that reads
// its folders as they come (TakeRemoteTreeFolder waits for each). The far
// side must have been greeted (the walk starts from its folder's identity).
[[nodiscard]] bool StartRemoteTree(RemoteFolder* far);
// The listing of the folder `path` below the served folder ("" for it),
// once it has come; kUnreadable (with far->trouble) when the tree's
// listing ended without it or broke off.
[[nodiscard]] ListOutcome TakeRemoteTreeFolder(RemoteFolder* far, const std::string& path,
                                               FolderSnapshot* snapshot);

// Why the folder `path` below the served folder could not be listed: its
// own reason when it has one (it holds "Adap"), else the link's ("" when
// the far side itself could not read it).
[[nodiscard]] std::string RemoteFolderTrouble(RemoteFolder* far, const std::string& path);

// Waits for the tree's reader to end (its answers all read, or the link
// broken): far->trouble is then final.
void EndRemoteTree(RemoteFolder* far);

// The registry of far folders by their text (the report's, for the run).
void AddRemoteFolder(RemoteFolder* far);
void ForgetRemoteFolders();
// The far folder the text names, or null for a local one.
[[nodiscard]] RemoteFolder* RemoteFolderOf(std::string_view text);
// The far folder whose text begins the path (its own text, or it and
// "/..." below), with *below the rest; null for a local path.
[[nodiscard]] RemoteFolder* RemoteFolderAbove(std::string_view path, std::string* below);
