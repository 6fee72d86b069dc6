// Opening a far folder: the system's ssh started with the far program
// serving the folder, and the greeting exchanged. The window and the
// report both open far folders through it; the opened side is registered
// by its text, so that the listings ask it (compare/remote_listing.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compare/remote_listing.h"
#include "platform/os/far_address.h"
#include "platform/os/ssh_link.h"

// How the far side is reached: the ssh command's words (empty: "ssh") and
// the far program (on the far PATH, or a path there).
struct FarCommands {
  std::vector<std::string> ssh_words;
  std::string remote_command = "vantoro-compare";
};

// One far folder: its ssh and the folder it serves. Ending it (or its
// destruction) ends the link; the far program sees the end of its input.
struct FarSide {
  FarAddress address;
  SshLink ssh;
  RemoteFolder folder;
  ~FarSide();
};

// The far folders of a pair (null for a local side). The registry holds
// only the folders of one pair at a time: its end forgets them there,
// then ends their links.
struct FarPair {
  std::unique_ptr<FarSide> side[2];
  ~FarPair();
};

// The folder the far program is asked to serve: it starts in the far home,
// so "" and "~" are ".", and "~/a" is "a" (no far shell expands a quoted ~).
[[nodiscard]] std::string FarServedPath(const std::string& far_path);

// Starts side->address's ssh with the far program serving its folder and
// greets it (its answer read), side->folder.text already set. False with
// the reason in *why, ssh's own words added when it ended, the link ended.
[[nodiscard]] bool OpenFarSide(const FarCommands& commands, FarSide* side, std::string* why);

// The reason far->folder's listing failed, with ssh's own words when the
// far side never answered (the link is ended to read them). "" for none.
[[nodiscard]] std::string FarSideTrouble(FarSide* side);

// Ends the link (its tree's reader first); ssh's words in *said.
void EndFarSide(FarSide* side, std::string* said);
