#include "job/listing.h"

#include <system_error>

#include "job/paths.h"
#include "job/platform.h"

namespace tolvane {
namespace {

enum class Kind { file, folder, link_to_folder };

Kind kind_of(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_status own = entry.symlink_status(ec);
  // An entry that vanished or cannot be examined is listed as a file; adding
  // it will fail and name it, rather than dropping it unseen.
  if (ec) return Kind::file;
  if (fs::is_symlink(own)) {
    const fs::file_status target = entry.status(ec);
    return (!ec && fs::is_directory(target)) ? Kind::link_to_folder : Kind::file;
  }
  return fs::is_directory(own) ? Kind::folder : Kind::file;
}

std::string child_name(const std::string& prefix, const fs::path& filename) {
  const std::string leaf = path_to_utf8(filename);
  return prefix.empty() ? leaf : prefix + "/" + leaf;
}

struct Folder {
  fs::path path;
  std::string name;  // relative to origem; empty for origem itself
};

// Appends the folder's non-folder entries to `out` and returns its
// subfolders, both in listed order. A folder that cannot be listed, or
// whose listing breaks off, contributes what was read before the failure.
std::vector<Folder> list_one(const Folder& folder, std::vector<ListedFile>& out) {
  std::vector<Folder> subfolders;
  std::error_code ec;
  fs::directory_iterator it(folder.path, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path leaf = it->path().filename();
    switch (kind_of(*it)) {
      case Kind::file:
        out.push_back({it->path().native(), child_name(folder.name, leaf)});
        break;
      case Kind::folder:
        subfolders.push_back({it->path(), child_name(folder.name, leaf)});
        break;
      case Kind::link_to_folder:
        break;
    }
  }
  return subfolders;
}

std::vector<ListedFile> list_tree(const fs::path& origem) {
  std::vector<ListedFile> files;
  // An explicit stack instead of recursion: trees can be thousands deep.
  struct Pending {
    std::vector<Folder> folders;
    std::size_t next = 0;
  };
  std::vector<Pending> stack;
  stack.push_back({list_one({origem, {}}, files)});
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.folders.size()) {
      stack.pop_back();
      continue;
    }
    const Folder folder = std::move(top.folders[top.next++]);
    stack.push_back({list_one(folder, files)});  // `top` is invalid from here
  }
  return files;
}

std::vector<ListedFile> list_flat(const fs::path& origem) {
  std::vector<ListedFile> files;
  std::error_code ec;
  fs::directory_iterator it(origem, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) {  // follows links
      const fs::path leaf = it->path().filename();
      files.push_back({it->path().native(), path_to_utf8(leaf)});
    }
  }
  if (ec) throw PlatformError(describe_error(ec.message(), origem));
  return files;
}

}  // namespace

std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas) {
  return subpastas ? list_tree(origem) : list_flat(origem);
}

}  // namespace tolvane
