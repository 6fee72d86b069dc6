/*
 * Gathers the folder names found in a left and a right folder into one list, one entry per name
 * marked with the sides it is on. ReadFolderNames calls Visit for each name, with a Collect saying
 * which side is being read. Also joins and splits folder texts.
 */
#include "compare/sub_folders.h"

#include <algorithm>
#include <map>

#include "platform/os/checked_calls.h"
#include "platform/os/dir_entries.h"

namespace {

struct Collect {
  const std::string* folder;
  std::map<std::string, SubFolder>* found;
  bool left;
};

bool Visit(const char* name, int, void* context) {
  auto* c = static_cast<Collect*>(context);
  const std::string entry = name;
  if (entry == "." || entry == "..") return true;
  if (!IsFolder(SubFolderPath(*c->folder, entry).c_str())) return true;
  // operator[] makes the entry on the first side that finds a name and reuses it on the second, so
  // a name on both sides is one entry.
  SubFolder& sub = (*c->found)[entry];
  sub.name = entry;
  (c->left ? sub.left : sub.right) = true;
  return true;
}

}  // namespace

std::string SubFolderPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<SubFolder> SubFoldersOf(const std::string& left, const std::string& right,
                                    OsError* error) {
  // A std::string key orders by bytes, which gives the ascending order the result keeps.
  std::map<std::string, SubFolder> found;  // ascending bytes
  for (const bool is_left : {true, false}) {
    const std::string& folder = is_left ? left : right;
    if (folder.empty()) continue;
    Collect collect{&folder, &found, is_left};
    const OsError read = ReadFolderNames(folder.c_str(), &Visit, &collect);
    // Only the first failure is kept: once *error holds an error, later ones are dropped.
    if (!read.ok() && error != nullptr && error->ok()) *error = read;
  }
  std::vector<SubFolder> subs;
  subs.reserve(found.size());
  for (auto& [name, sub] : found) subs.push_back(std::move(sub));
  return subs;
}

std::string ParentFolder(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return "/";
  return std::string(folder.substr(0, slash));
}
