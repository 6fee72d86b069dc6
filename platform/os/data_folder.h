// The per-user data folder, where Vantoro keeps its Goto history, its
// language module and its Backups tree, and where the launcher starts the
// window: $XDG_DATA_HOME/vantoro when XDG_DATA_HOME is an absolute path,
// else $HOME/.local/share/vantoro.
#pragma once

#include <string>

#include "platform/os/errors.h"

// The data folder's path from the two variables' values (either may be
// null); "" when neither gives an absolute path.
[[nodiscard]] std::string DataFolderPath(const char* xdg_data_home, const char* home);

// Makes the folder when it is missing, with its missing parents; the folder
// itself with mode 0700 (what it holds is the user's own). An existing one
// is left as it is. The error of the step that failed (ENOTDIR when
// something that is no folder stands there).
[[nodiscard]] OsError MakeDataFolder(const std::string& path);
