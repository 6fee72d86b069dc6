#include "platform/os/far_address.h"

namespace {

// Reads "host" or "[v6]" at the front of text; the rest after it in *rest.
// False when a bracket is not closed.
bool TakeHost(std::string_view text, std::string* host, std::string_view* rest) {
  // Bracketed form: the host is what lies between the brackets and rest starts after "]", so
  // "[::1]:22" gives host "::1" and rest ":22".
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(text.substr(1, close - 1));
    *rest = text.substr(close + 1);
    return true;
  }
  // Rest keeps its leading colon so the caller can check it; with no colon the whole text is the
  // host and rest is empty.
  const std::size_t end = text.find(':');
  *host = std::string(text.substr(0, end));
  *rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
  return true;
}

// What is wrong with the user and host, or "".
std::string HostTrouble(const FarAddress& address, bool had_at) {
  if (address.host.empty()) return "the host is empty";
  if (address.host.front() == '-') return "a host may not begin with \"-\"";
  if (had_at && address.user.empty()) return "the user before \"@\" is empty";
  // User and host are checked as one string: any byte up to space, or DEL, rejects both.
  for (const char c : address.host + address.user) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      return "the host and the user may not hold blanks or control characters";
    }
  }
  return "";
}

// Reads "user@" off the front of the authority.
std::string_view TakeUser(std::string_view authority, FarAddress* address, bool* had_at) {
  // The host part never holds "@", the user may: the last "@" parts them.
  const std::size_t bracket = authority.find('[');
  // Only the text before "[" is searched, so "@" inside or after a bracketed address is never read
  // as the user's end; "a@b@h" gives user "a@b".
  const std::size_t at = authority.substr(0, bracket).rfind('@');
  *had_at = at != std::string_view::npos;
  if (!*had_at) return authority;
  address->user = std::string(authority.substr(0, at));
  return authority.substr(at + 1);
}

}  // namespace

AddressKind ParseFolderAddress(std::string_view text, FarAddress* address, std::string* why) {
  *address = FarAddress{};
  why->clear();
  constexpr std::string_view kScheme = "ssh://";
  if (text.substr(0, kScheme.size()) == kScheme) {
    const std::string_view after = text.substr(kScheme.size());
    const std::size_t slash = after.find('/');
    if (slash == std::string_view::npos) {
      *why = "an ssh:// folder needs an absolute path after the host";
      return AddressKind::kWrong;
    }
    bool had_at = false;
    const std::string_view authority = TakeUser(after.substr(0, slash), address, &had_at);
    std::string_view rest;
    if (!TakeHost(authority, &address->host, &rest)) {
      *why = "the \"[\" of an address is not closed";
      return AddressKind::kWrong;
    }
    if (!rest.empty()) {
      // A rest of 2 to 6 characters holds one to five digits, so the sum below stays under 100000
      // and cannot overflow before the range check.
      if (rest.front() != ':' || rest.size() == 1 || rest.size() > 6) {
        *why = "the port must be a number from 1 to 65535";
        return AddressKind::kWrong;
      }
      std::uint32_t port = 0;
      for (const char c : rest.substr(1)) {
        if (c < '0' || c > '9') {
          *why = "the port must be a number from 1 to 65535";
          return AddressKind::kWrong;
        }
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
      }
      if (port == 0 || port > 65535) {
        *why = "the port must be a number from 1 to 65535";
        return AddressKind::kWrong;
      }
      address->port = static_cast<std::uint16_t>(port);
    }
    // The path keeps its leading slash, which makes it absolute.
    address->path = std::string(after.substr(slash));
    *why = HostTrouble(*address, had_at);
    return why->empty() ? AddressKind::kRemote : AddressKind::kWrong;
  }
  // The scp form: a colon before the first slash (a bracketed address may
  // hold colons of its own).
  std::size_t colon;
  const std::size_t bracket = text.find('[');
  const std::size_t slash = text.find('/');
  if (bracket != std::string_view::npos && (slash == std::string_view::npos || bracket < slash)) {
    const std::size_t close = text.find(']', bracket);
    // An unclosed bracket, or no colon after it, makes the text local rather than wrong.
    if (close == std::string_view::npos) return AddressKind::kLocal;
    colon = text.find(':', close);
    if (colon == std::string_view::npos) return AddressKind::kLocal;
    if (colon != close + 1) {
      *why = "the host is not one name or one bracketed address";
      return AddressKind::kWrong;
    }
  } else {
    colon = text.find(':');
  }
  // A slash before the colon means a local path, as in "./a:b".
  if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon)) {
    return AddressKind::kLocal;
  }
  bool had_at = false;
  const std::string_view authority = TakeUser(text.substr(0, colon), address, &had_at);
  std::string_view rest;
  // A nonempty rest means extra text around the brackets: "u@x[::1]:p" leaves host "x[" and rest
  // ":1]".
  if (!TakeHost(authority, &address->host, &rest) || !rest.empty()) {
    *why = "the host is not one name or one bracketed address";
    return AddressKind::kWrong;
  }
  // The path may be empty, as with "host:".
  address->path = std::string(text.substr(colon + 1));
  *why = HostTrouble(*address, had_at);
  return why->empty() ? AddressKind::kRemote : AddressKind::kWrong;
}

std::string AddressText(const FarAddress& address) {
  std::string text;
  if (!address.user.empty()) text += address.user + "@";
  // A host holding a colon is bracketed, so the colon before the path stays unambiguous.
  const bool v6 = address.host.find(':') != std::string::npos;
  text += v6 ? "[" + address.host + "]" : address.host;
  if (address.port != 0) {
    return "ssh://" + text + ":" + std::to_string(address.port) +
           (address.path.empty() || address.path.front() != '/' ? "/" : "") + address.path;
  }
  return text + ":" + address.path;
}
