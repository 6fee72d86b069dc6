/*
 * Names the per-user data folder from XDG_DATA_HOME and HOME, and checks whether a folder stands
 * there.
 */
#include "actions/user_data_folder.h"

#include <cstdlib>

#include "platform/os/checked_calls.h"
#include "platform/os/data_folder.h"

UserDataFolder FindUserDataFolder() {
  UserDataFolder folder;
  folder.path = DataFolderPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  // An empty path counts as missing without asking the file system.
  folder.exists = !folder.path.empty() && IsFolder(folder.path.c_str());
  return folder;
}
