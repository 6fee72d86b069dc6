// The sub-folders of a pair of folders, for moving through a pair of trees
// one level at a time: every name that is a folder (links to folders
// included) on either side, in ascending byte order, each with the sides it
// is on; and the parent of a folder text, for going back up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/errors.h"

struct SubFolder {
  std::string name;  // its exact bytes
  bool left = false, right = false;
};

// The sub-folders of both folders ("" stands for no folder and has none).
// The first error of a folder that cannot be read goes to *error, when
// given; what could be read is still returned.
[[nodiscard]] std::vector<SubFolder> SubFoldersOf(const std::string& left, const std::string& right,
                                                  OsError* error = nullptr);

// The folder a sub-folder text lies in: "/a/b" and "/a/b/" give "/a", "/a"
// gives "/", "/" stays "/", "" stays "", and a relative "b" gives "".
[[nodiscard]] std::string ParentFolder(std::string_view folder);

// folder "/" name (one slash between them).
[[nodiscard]] std::string SubFolderPath(const std::string& folder, const std::string& name);
