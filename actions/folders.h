// What the window asks of folders besides the actions: whether a path
// names a folder, and the sweep of the leftovers a killed copy left in one.
// The window reaches the platform's calls only through the actions.
#pragma once

#include <string>
#include <vector>

// Whether path names a folder (links followed).
[[nodiscard]] bool IsFolderPath(const std::string& path);

// Removes from folder the leftovers of killed copies that this program can
// prove it made, among names (or every name of the folder, without them);
// anything else stays. The number removed.
std::size_t RemoveProvenLeftovers(const std::string& folder, const std::vector<std::string>* names);
