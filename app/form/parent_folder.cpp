#include "app/form/parent_folder.h"

#include <filesystem>

#include "job/os/paths.h"

namespace tolvane {

std::string parent_folder(std::string_view folder) {
  fs::path path = path_from_utf8(folder);
  // "a/b/" has an empty last component: drop it so that the parent of "b"
  // comes back, not "a/b" itself. A root has no relative part and stays.
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  if (!path.has_relative_path()) return path_to_utf8(path);
  return path_to_utf8(path.parent_path());
}

}  // namespace tolvane
