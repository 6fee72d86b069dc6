// The per-user data folder as the window tells it (the About box): the one
// platform/os/data_folder names from this process's environment, and
// whether it is there yet (the launcher makes it when it starts).
#pragma once

#include <string>

struct UserDataFolder {
  std::string path;     // "" when neither XDG_DATA_HOME nor HOME gives an absolute path
  bool exists = false;  // a folder stands there (links followed)
};

// Reads XDG_DATA_HOME and HOME now; touches nothing.
[[nodiscard]] UserDataFolder FindUserDataFolder();
