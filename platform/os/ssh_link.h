// The link to a far side: the system's OpenSSH client started with an
// argument vector (no local shell), its standard input and output a
// socket pair of ours (the protocol's bytes), its standard error a pipe
// whose text is kept (ssh's own words: a refused host key, a connection
// refused, a far command not found). The same byte channel serves the far
// side's own standard input and output, and a socket pair in the tests.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/far_address.h"

// A byte channel to a peer: what is read comes from in, what is written
// goes to out; err, when open, is drained into err_text while the channel
// waits (so that a peer writing much there never stalls).
struct PeerChannel {
  int in = -1;
  int out = -1;
  int err = -1;
  std::string err_text;  // what err said, its first 64 KiB
};

// Reads up to n bytes (at least one unless the peer closed: *got 0).
[[nodiscard]] OsError ReadPeer(PeerChannel* channel, void* buffer, std::size_t n, std::size_t* got);
// Writes all n bytes (a peer gone is an error, never a signal).
[[nodiscard]] OsError WritePeer(PeerChannel* channel, const void* bytes, std::size_t n);

// A command line's words split as rsync's -e splits them: at blanks, with
// '...' and "..." and a backslash quoting as a shell would, and nothing
// else a shell does (no variables, no globs). False for an unclosed quote
// or no word at all.
[[nodiscard]] bool SplitCommandWords(std::string_view text, std::vector<std::string>* words);

// One word quoted for a POSIX shell: in single quotes, each ' written '\''.
[[nodiscard]] std::string ShellQuoted(std::string_view word);

// The argument vector that starts the far side: the ssh command's words
// ({"ssh"} when empty), "-e none" (no escape character: the channel is
// binary), "-T" (no terminal), "-p PORT" and "-l USER" when the address names
// them, "--", the host, then the far command's words. ssh joins those
// words with blanks and the far user's shell splits them again: that is
// the one shell involved, the far side's, so each word is quoted for it.
[[nodiscard]] std::vector<std::string> SshArguments(const std::vector<std::string>& ssh_command,
                                                    const FarAddress& address,
                                                    const std::vector<std::string>& far_words);

// A started ssh: its pid and the channel to it.
struct SshLink {
  pid_t pid = -1;
  PeerChannel channel;
};

// Starts argv[0] (looked up on PATH) with argv; *link holds it.
[[nodiscard]] OsError StartSshLink(const std::vector<std::string>& argv, SshLink* link);

// Ends the link: its channel closed (the far side sees its end), the rest of
// its standard error read, the program waited for. Its words (trimmed) in
// *said, and whether it exited 0 in *clean.
void EndSshLink(SshLink* link, std::string* said, bool* clean);

// A connected socket pair as a channel for each end (tests, and a far side
// run in this process).
[[nodiscard]] OsError ChannelPair(PeerChannel* a, PeerChannel* b);
// Closes the channel's descriptors.
void CloseChannel(PeerChannel* channel);
