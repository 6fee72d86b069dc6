/*
 * Passes the window's folder test and leftover-copy sweep straight through to the platform's
 * calls.
 */
#include "actions/folders.h"

#include "platform/os/checked_calls.h"
#include "platform/os/own_leftovers.h"

bool IsFolderPath(const std::string& path) { return IsFolder(path.c_str()); }

std::size_t RemoveProvenLeftovers(const std::string& folder, const std::vector<std::string>* names) {
  return RemoveLeftoverCopies(folder.c_str(), names);
}
