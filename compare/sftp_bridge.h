// A far folder read through SFTP, served to the rest of the comparison as
// a far vantoro-compare would serve it (compare/wire.h): a thread of ours
// answers the greeting and the listings over a channel pair, each listing
// read through the SFTP session (compare/sftp_listing.h). The client's side
// (compare/remote_listing.h) then reads it as it reads any far side, so a
// far side without vantoro-compare gives the same rows where SFTP can tell.
//
// The served folder's identity and its sub-folders' (the tree's walk
// looks for a folder met again on its own path by them) are numbers of the
// bridge's own, one per folder it lists, device 0: SFTP has no inodes.
#pragma once

#include <string>
#include <thread>

#include "platform/os/sftp_client.h"

struct SftpBridge {
  PeerChannel near;             // the comparison's end: a RemoteFolder's link reads and writes it
  PeerChannel served;           // the bridge thread's end
  PeerChannel* sftp = nullptr;  // the SFTP server's channel (ssh's)
  std::string folder;           // the far folder as the SFTP server names it ("." for its home)
  std::thread thread;
  SftpBridge() = default;
  SftpBridge(const SftpBridge&) = delete;
  SftpBridge& operator=(const SftpBridge&) = delete;
  ~SftpBridge();
};

// Starts the bridge's thread for the folder over the SFTP channel (the
// SFTP greeting is made on that thread, after our own greeting came): its
// near channel then serves as a far side's link. False when no channel
// pair or thread can be had.
[[nodiscard]] bool StartSftpBridge(SftpBridge* bridge, PeerChannel* sftp, std::string folder);

// Ends the bridge: its near end closed (the thread sees the end of its
// requests) and its thread waited for. The SFTP channel stays open.
void EndSftpBridge(SftpBridge* bridge);
