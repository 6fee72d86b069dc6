// The far side of a comparison over ssh (vantoro-compare --serve
// FOLDER...): the folders named on its command line opened once, then
// the protocol of compare/wire.h spoken over the channel (its standard
// input and output) until the peer closes it. A request names a served
// folder by its number and a path below it; nothing outside those
// folders is ever read (served_folder.h). No socket is listened on: the
// channel is the one ssh made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/wire.h"
#include "platform/os/ssh_link.h"

// Serves the folders over the channel, speaking protocol `version` (other
// values than kWireVersion only in tests). 0 when the peer closed the
// channel between requests; 2 when it broke off, sent what does not read,
// or speaks another version.
[[nodiscard]] int ServeFolders(PeerChannel* channel, const std::vector<std::string>& folders,
                               std::uint32_t version = kWireVersion);
