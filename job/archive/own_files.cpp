#include "job/archive/own_files.h"

#include <algorithm>

namespace tolvane {
namespace {

// The names of a path, one by one, without empty or "." ones.
std::vector<fs::path> names_of(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& name : path)
    if (!name.empty() && name.native() != fs::path(".").native()) out.push_back(name);
  return out;
}

}  // namespace

fs::path folder_as_listed(const fs::path& origem, const fs::path& folder) {
  // Name by name, as text: MinGW's lexically_relative gives nothing for
  // the extended form of Windows paths (\\?\C:\...) that resolved_path gives.
  const std::vector<fs::path> source = names_of(resolved_path(origem));
  const std::vector<fs::path> destination = names_of(resolved_path(folder));
  const auto same = [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); };
  if (source.empty() || destination.size() < source.size() ||
      !std::equal(source.begin(), source.end(), destination.begin(), same))
    return {};
  // Joined as the listing joins its folders' names (listing.cpp).
  fs::path out = os_path(origem);
  for (auto name = destination.begin() + source.size(); name != destination.end(); ++name)
    out /= *name;
  return out;
}

}  // namespace tolvane
