#include "job/listing.h"

#include "job/paths.h"
#include "job/platform.h"

namespace tolvane {
namespace {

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
  std::vector<FolderEntry> entries;
  std::string ignored;  // passed over without a word, as the listing promises
  list_folder(folder.path, entries, ignored);
  std::vector<Folder> subfolders;
  // Paths are built from the folder's path, not the system's: every path
  // begins with origem exactly as handed over. A file's path is joined as
  // text after the prefix that fs::path's "/" gives; making an fs::path for
  // each file would parse it into components only to throw them away.
  const fs::path::string_type probe = (folder.path / "x").native();
  const fs::path::string_type prefix = probe.substr(0, probe.size() - 1);
  for (const FolderEntry& entry : entries) {
    switch (entry.kind) {
      case EntryKind::file:
        out.push_back({prefix + entry.leaf.native(), child_name(folder.name, entry.leaf),
                       entry.regular});
        break;
      case EntryKind::folder:
        subfolders.push_back({folder.path / entry.leaf, child_name(folder.name, entry.leaf)});
        break;
      case EntryKind::link_to_folder:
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
  std::vector<FolderEntry> entries;
  std::string error;
  if (!list_folder(origem, entries, error)) throw PlatformError(describe_error(error, origem));
  std::vector<ListedFile> files;
  for (const FolderEntry& entry : entries)
    if (entry.regular)
      files.push_back({(origem / entry.leaf).native(), path_to_utf8(entry.leaf), true});
  return files;
}

}  // namespace

std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas) {
  return subpastas ? list_tree(origem) : list_flat(origem);
}

}  // namespace tolvane
