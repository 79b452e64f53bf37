#include "job/archive/own_files.h"

namespace tolvane {

fs::path folder_as_listed(const fs::path& origem, const fs::path& folder) {
  const fs::path below = resolved_path(folder).lexically_relative(resolved_path(origem));
  if (below.empty() || *below.begin() == "..") return {};
  // Joined as the listing joins its folders' names (listing.cpp).
  fs::path out = os_path(origem);
  for (const fs::path& name : below)
    if (name != ".") out /= name;
  return out;
}

}  // namespace tolvane
