// A folder on another machine as the command line names it: the form scp
// and rsync write, "[user@]host:path" (a colon before the first slash;
// "host:" alone is the far home folder, a relative path is below it), or
// "ssh://[user@]host[:port]/path" (the path absolute). An IPv6 address is
// written in brackets: "[::1]:/path", "ssh://[::1]:2222/path". Anything
// else is a local path and is left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FarAddress {
  std::string user;        // empty: ssh's own choice (its config, the local user)
  std::string host;        // a name or an address, without brackets
  std::uint16_t port = 0;  // 0: ssh's own choice
  std::string path;        // as the far side names it; empty: its home folder
};

enum class AddressKind : std::uint8_t {
  kLocal,   // a local path (nothing parsed)
  kRemote,  // a folder on another machine: *address holds it
  kWrong,   // written as a remote folder, but not a valid one: *why says what is wrong
};

// Reads a folder argument: local, remote (into *address) or wrong (with the
// reason in *why: an empty host, a bad port, a path that is not absolute
// in the ssh:// form, a host that would read as an option).
[[nodiscard]] AddressKind ParseFolderAddress(std::string_view text, FarAddress* address,
                                             std::string* why);

// The address written back in the scp form ("user@host:/path"), for messages.
[[nodiscard]] std::string AddressText(const FarAddress& address);
