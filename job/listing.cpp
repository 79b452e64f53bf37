#include "job/listing.h"

#include <unordered_set>

#include "job/archive_name.h"
#include "job/paths.h"
#include "job/platform.h"
#include "job/utf8.h"

namespace tolvane {
namespace {

std::string child_name(const std::string& prefix, const std::string& leaf) {
  return prefix.empty() ? leaf : prefix + "/" + leaf;
}

// The names the entries of one folder are stored under, in their order. A
// name that is not UTF-8 (possible on Linux) cannot be stored as it is:
// Java's readers refuse a whole archive over one such name. It is read as
// Windows-1252, the legacy code page of the names users have, and if that
// gives the name of another entry of the folder it gets a number, so that
// no two entries share a name.
std::vector<std::string> stored_leaves(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> leaves;
  leaves.reserve(entries.size());
  bool all_utf8 = true;
  for (const FolderEntry& entry : entries) {
    leaves.push_back(path_to_utf8(entry.leaf));
    all_utf8 = all_utf8 && is_utf8(leaves.back());
  }
  if (all_utf8) return leaves;
  std::unordered_set<std::string> taken;
  for (const std::string& leaf : leaves)
    if (is_utf8(leaf)) taken.insert(leaf);
  for (std::string& leaf : leaves) {
    if (is_utf8(leaf)) continue;
    const std::string decoded = utf8_from_windows1252(leaf);
    leaf = decoded;
    for (unsigned n = 2; taken.count(leaf) != 0; ++n) leaf = numbered_name(decoded, n);
    taken.insert(leaf);
  }
  return leaves;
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
  const std::vector<std::string> leaves = stored_leaves(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& entry = entries[i];
    switch (entry.kind) {
      case EntryKind::file:
        out.push_back({prefix + entry.leaf.native(), child_name(folder.name, leaves[i]),
                       entry.regular, entry.size_nbytes});
        break;
      case EntryKind::folder:
        subfolders.push_back({folder.path / entry.leaf, child_name(folder.name, leaves[i])});
        break;
      case EntryKind::link_to_folder:
        break;
    }
  }
  return subfolders;
}

std::vector<ListedFile> list_tree(const fs::path& origem, const std::stop_token& stop) {
  std::vector<ListedFile> files;
  // An explicit stack instead of recursion: trees can be thousands deep.
  struct Pending {
    std::vector<Folder> folders;
    std::size_t next = 0;
  };
  std::vector<Pending> stack;
  stack.push_back({list_one({origem, {}}, files)});
  while (!stack.empty() && !stop.stop_requested()) {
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
  const std::vector<std::string> leaves = stored_leaves(entries);
  std::vector<ListedFile> files;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].regular)
      files.push_back(
          {(origem / entries[i].leaf).native(), leaves[i], true, entries[i].size_nbytes});
  return files;
}

}  // namespace

std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas, std::stop_token stop) {
  return subpastas ? list_tree(origem, stop) : list_flat(origem);
}

}  // namespace tolvane
