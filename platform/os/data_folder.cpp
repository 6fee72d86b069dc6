/*
 * Builds the per-user data folder's path from the two environment values and creates the folder
 * with any missing parents. MakeDataFolder trims trailing slashes and hands the path to the
 * recursive MakeChain. MakeChain tries mkdir first and climbs toward the root only when a parent
 * is missing.
 */
#include "platform/os/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os/os_calls.h"

namespace {

bool IsFolder(const std::string& path) {
  struct statx stx {};
  return Os().statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &stx) == 0 && S_ISDIR(stx.stx_mode);
}

// Makes path and its missing parents (parents with the usual mode).
int MakeChain(const std::string& path, mode_t mode) {
  if (path.empty() || IsFolder(path)) return 0;
  if (Os().mkdir(path.c_str(), mode) == 0) return 0;
  // EEXIST counts as success only if a folder stands there; anything else there gives ENOTDIR.
  if (errno == EEXIST) return IsFolder(path) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ENOENT;
  // Parents get 0777, less the umask; only the last component gets the caller's mode.
  if (const int error = MakeChain(path.substr(0, slash), 0777); error != 0) return error;
  if (Os().mkdir(path.c_str(), mode) == 0) return 0;
  return errno == EEXIST && IsFolder(path) ? 0 : errno;
}

}  // namespace

std::string DataFolderPath(const char* xdg_data_home, const char* home) {
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    return std::string(xdg_data_home) + "/vantoro";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/vantoro";
  return "";
}

OsError MakeDataFolder(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return OsError{MakeChain(trimmed, 0700)};
}
