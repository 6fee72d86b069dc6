// A far folder's listing read through SFTP (platform/os/sftp_client.h),
// for a far side that has no vantoro-compare: the same records a local
// ListFolderEntries fills, as far as the protocol can tell them.
//
// Alike: the entries and their names (the server's bytes), regular files
// (kAttrArchive), folders (kAttrFolder), read-only (the owner's write
// bit), hidden (a name starting with "."), a link marked kAttrLink with its
// target's kind, size and time (each link STATed in the same pipeline; a
// link to nothing keeps its own, neither file nor folder; a target that
// cannot be reached leaves the folder unreadable, as locally), names
// longer than 260 bytes skipped, the listed entries masked and sorted as a
// local listing sorts them.
// Not alike, because version 3 does not carry them: modification times in
// whole seconds (modified_nsec 0), no change time (changed 0), no device
// or inode (dev and ino 0: a walk cannot tell a folder met again on its
// own path, such as a bind mount of a parent; such a path ends where the
// server can no longer open it), and a name of the copies' temporary
// pattern is always listed (whether a killed copy left it cannot be
// proven from here).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "compare/listing.h"
#include "platform/os/sftp_client.h"

// Lists the far folder (a path as the server names it: absolute, or below
// the far home folder) into *snapshot as a one-level listing does: every
// entry the server gives ("." and ".." among them, as locally), those the
// mask keeps in listed. kNoFolder when there is no such folder (or it is
// not one), kUnreadable when it cannot be read or the session breaks,
// with the reason in *trouble.
[[nodiscard]] ListOutcome ListSftpFolder(SftpClient* client, std::string_view folder,
                                         std::uint16_t mask, FolderSnapshot* snapshot,
                                         std::string* trouble);

// Takes each folder of a tree as it is listed: its path below the top
// ("" for the top, "a/b" below), its snapshot, its outcome, and why it
// came out unreadable ("" otherwise).
using SftpTreeSink =
    std::function<void(const std::string& path, std::unique_ptr<FolderSnapshot> snapshot,
                       ListOutcome outcome, const std::string& trouble)>;

// Lists the tree below the far folder top as the far side's own tree
// listing does (compare/remote_listing.h): each folder as a tree walk
// lists it (no "." and ".."), its sub-folders below it (folders, never
// links to them), several folders read at once. Every folder reached is
// handed to sink. False, with *trouble, when the session broke (folders
// not handed over by then never will be).
[[nodiscard]] bool ListSftpTree(SftpClient* client, std::string_view top, std::uint16_t mask,
                                const SftpTreeSink& sink, std::string* trouble);
