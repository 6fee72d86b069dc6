#include "platform/os/remote_spec.h"

namespace {

// Reads "host" or "[v6]" at the front of text; the rest after it in *rest.
// False when a bracket is not closed.
bool TakeHost(std::string_view text, std::string* host, std::string_view* rest) {
  // The host is what lies between the bracket and the first "]", and the rest starts right after
  // it. For example, "[::1]:22" gives host "::1" and rest ":22", while "[]" gives an empty host
  // that HostTrouble rejects.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(text.substr(1, close - 1));
    *rest = text.substr(close + 1);
    return true;
  }
  // A plain host ends at its first colon, and the rest keeps that colon. For example, "h:22" gives
  // "h" and ":22"; with no colon the rest is empty.
  const std::size_t end = text.find(':');
  *host = std::string(text.substr(0, end));
  *rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
  return true;
}

// What is wrong with the user and host, or "".
std::string HostTrouble(const RemoteSpec& spec, bool had_at) {
  if (spec.host.empty()) return "the host is empty";
  if (spec.host.front() == '-') return "a host may not begin with \"-\"";
  if (had_at && spec.user.empty()) return "the user before \"@\" is empty";
  for (const char c : spec.host + spec.user) {
    // The cast makes bytes of 0x80 and above compare as large, so UTF-8 names pass.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      return "the host and the user may not hold blanks or control characters";
    }
  }
  return "";
}

// Reads "user@" off the front of the authority.
std::string_view TakeUser(std::string_view authority, RemoteSpec* spec, bool* had_at) {
  // The host part never holds "@", the user may: the last "@" parts them.
  const std::size_t bracket = authority.find('[');
  // Only the text before the first "[" is searched, so "a@b@[::1]" gives user "a@b" and host part
  // "[::1]".
  const std::size_t at = authority.substr(0, bracket).rfind('@');
  *had_at = at != std::string_view::npos;
  if (!*had_at) return authority;
  spec->user = std::string(authority.substr(0, at));
  return authority.substr(at + 1);
}

}  // namespace

SpecKind ParseFolderSpec(std::string_view text, RemoteSpec* spec, std::string* why) {
  *spec = RemoteSpec{};
  why->clear();
  constexpr std::string_view kScheme = "ssh://";
  if (text.substr(0, kScheme.size()) == kScheme) {
    const std::string_view after = text.substr(kScheme.size());
    // The path starts at this slash and keeps it, so it is always absolute.
    const std::size_t slash = after.find('/');
    if (slash == std::string_view::npos) {
      *why = "an ssh:// folder needs an absolute path after the host";
      return SpecKind::kWrong;
    }
    bool had_at = false;
    const std::string_view authority = TakeUser(after.substr(0, slash), spec, &had_at);
    std::string_view rest;
    if (!TakeHost(authority, &spec->host, &rest)) {
      *why = "the \"[\" of an address is not closed";
      return SpecKind::kWrong;
    }
    if (!rest.empty()) {
      // The rest must be ":" followed by one to five characters. Five digits reach at most 99999,
      // so port cannot overflow.
      if (rest.front() != ':' || rest.size() == 1 || rest.size() > 6) {
        *why = "the port must be a number from 1 to 65535";
        return SpecKind::kWrong;
      }
      std::uint32_t port = 0;
      for (const char c : rest.substr(1)) {
        if (c < '0' || c > '9') {
          *why = "the port must be a number from 1 to 65535";
          return SpecKind::kWrong;
        }
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
      }
      // ":65536" and ":0" pass the digit check and are rejected here.
      if (port == 0 || port > 65535) {
        *why = "the port must be a number from 1 to 65535";
        return SpecKind::kWrong;
      }
      spec->port = static_cast<std::uint16_t>(port);
    }
    spec->path = std::string(after.substr(slash));
    *why = HostTrouble(*spec, had_at);
    return why->empty() ? SpecKind::kRemote : SpecKind::kWrong;
  }
  // The scp form: a colon before the first slash (a bracketed address may
  // hold colons of its own).
  std::size_t colon;
  const std::size_t bracket = text.find('[');
  const std::size_t slash = text.find('/');
  // A bracket counts only when it lies before the first slash, in the host part.
  if (bracket != std::string_view::npos && (slash == std::string_view::npos || bracket < slash)) {
    const std::size_t close = text.find(']', bracket);
    if (close == std::string_view::npos) return SpecKind::kLocal;
    colon = text.find(':', close);
    if (colon == std::string_view::npos) return SpecKind::kLocal;
    // The colon must follow "]" at once, so "[::1]x:p" is malformed.
    if (colon != close + 1) {
      *why = "the host is not one name or one bracketed address";
      return SpecKind::kWrong;
    }
  } else {
    colon = text.find(':');
  }
  // A colon after a slash belongs to a local path, as in "./a:b".
  if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon)) {
    return SpecKind::kLocal;
  }
  bool had_at = false;
  const std::string_view authority = TakeUser(text.substr(0, colon), spec, &had_at);
  std::string_view rest;
  if (!TakeHost(authority, &spec->host, &rest) || !rest.empty()) {
    *why = "the host is not one name or one bracketed address";
    return SpecKind::kWrong;
  }
  // The scp path may be empty or relative: "h:" gives path "".
  spec->path = std::string(text.substr(colon + 1));
  *why = HostTrouble(*spec, had_at);
  return why->empty() ? SpecKind::kRemote : SpecKind::kWrong;
}

std::string SpecText(const RemoteSpec& spec) {
  std::string text;
  if (!spec.user.empty()) text += spec.user + "@";
  // A host holding a colon is an IPv6 address, and it is written bracketed so that it parses back.
  const bool v6 = spec.host.find(':') != std::string::npos;
  text += v6 ? "[" + spec.host + "]" : spec.host;
  if (spec.port != 0) {
    return "ssh://" + text + ":" + std::to_string(spec.port) +
           (spec.path.empty() || spec.path.front() != '/' ? "/" : "") + spec.path;
  }
  // For example, user "u", host "h" and path "d" give "u@h:d".
  return text + ":" + spec.path;
}
