// The folders a far side serves: each opened once when it starts, and
// every request's path opened below one of them a component at a time
// relative to its descriptor (folder_handle.h), so that no request
// reaches outside: no "..", no absolute path, no link followed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/folder_handle.h"

enum class ServedOpen : std::uint8_t {
  kOpened,
  kAbsolute,    // the path begins with "/"
  kParent,      // a component is "..", "." or empty
  kLink,        // a component is a link (never followed)
  kMissing,     // nothing there, or not a folder
  kUnreadable,  // it cannot be opened
};

// Opens the folder relative ("" for root itself) names below root; *out
// holds it when kOpened.
[[nodiscard]] ServedOpen OpenServedFolder(const Folder& root, std::string_view relative,
                                          Folder* out);

// A path that names the open folder itself through its descriptor
// (/proc/self/fd/N): listing it lists that very folder, whatever its path
// names meanwhile.
[[nodiscard]] std::string DescriptorPath(const Folder& folder);

// Why a served folder named on the command line cannot be opened; kOpened
// when *out holds it. The folder's path is resolved once, here.
[[nodiscard]] ServedOpen OpenServedRoot(const std::string& path, Folder* out, std::string* why);
