#include "job/listing.h"

#include <algorithm>
#include <unordered_set>

#include "job/archive_name.h"
#include "job/paths.h"
#include "job/platform.h"
#include "job/safe_names.h"
#include "job/utf8.h"

namespace tolvane {
namespace {

std::string child_name(const std::string& prefix, const std::string& leaf) {
  return prefix.empty() ? leaf : prefix + "/" + leaf;
}

// The names of the entries of one folder, as listed and as stored.
struct Leaves {
  std::vector<std::string> listed;  // UTF-8 (a name that is not: read as Windows-1252)
  std::vector<std::string> stored;  // empty when every name is stored as listed
  const std::string& stored_at(std::size_t i) const {
    return stored.empty() ? listed[i] : stored[i];
  }
};

// A name that is not UTF-8 (possible on Linux) cannot be stored as it is:
// Java's readers refuse a whole archive over one such name. It is read as
// Windows-1252, the legacy code page of the names users have. A name that
// Windows cannot hold gets its substitutes (safe_names.h). A name changed
// either way that is then the name of another entry of the folder gets a
// number, so that no two entries share a name.
Leaves folder_leaves(const std::vector<FolderEntry>& entries) {
  Leaves out;
  out.listed.reserve(entries.size());
  bool all_kept = true;  // the common case: nothing to change, no set to build
  std::vector<bool> raw_kept;
  raw_kept.reserve(entries.size());
  for (const FolderEntry& entry : entries) {
    std::string leaf = path_to_utf8(entry.leaf);
    const bool utf8 = is_utf8(leaf);
    if (!utf8) leaf = utf8_from_windows1252(leaf);
    raw_kept.push_back(utf8 && is_windows_safe_name(leaf));
    all_kept = all_kept && raw_kept.back();
    out.listed.push_back(std::move(leaf));
  }
  if (all_kept) return out;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (raw_kept[i]) taken.insert(out.listed[i]);
  out.stored = out.listed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (raw_kept[i]) continue;
    const std::string safe = windows_safe_name(out.listed[i]);
    std::string& leaf = out.stored[i];
    leaf = safe;
    for (unsigned n = 2; taken.count(leaf) != 0; ++n) leaf = numbered_name(safe, n);
    taken.insert(leaf);
  }
  return out;
}

struct Folder {
  fs::path path;
  std::string name;    // as stored, relative to origem; empty for origem itself
  std::string listed;  // as listed
};

// Walks and lists; one per job.
class Walker {
 public:
  explicit Walker(Listing& out) : out_(out) {}

  // Lists one folder: appends its non-folder entries to the files and
  // returns its subfolders, both in listed order. `above` holds the folders
  // above it, from origem down. A folder that cannot be listed, or whose
  // listing breaks off, contributes what was read before the failure and
  // is reported; a repeat of a folder above is reported and not read.
  // The source folder's failure throws.
  std::vector<Folder> list_one(const Folder& folder, std::vector<FolderId>& above, bool tree);

 private:
  void skip(const std::string& name, SkipKind kind, SystemFailure failure = {}) {
    out_.skipped_folders.push_back({name, {kind, std::move(failure.text), failure.cause}});
  }

  Listing& out_;
};

std::vector<Folder> Walker::list_one(const Folder& folder, std::vector<FolderId>& above,
                                     bool tree) {
  const bool is_source = above.empty();
  FolderLister lister;
  SystemFailure failure;
  if (!lister.open(folder.path, failure)) {
    if (is_source) throw PlatformError(describe_error(failure.text, folder.path));
    skip(folder.listed, SkipKind::folder_unreadable, std::move(failure));
    return {};
  }
  if (std::find(above.begin(), above.end(), lister.id()) != above.end()) {
    skip(folder.listed, SkipKind::folder_repeated);
    return {};
  }
  std::vector<FolderEntry> entries;
  if (!lister.read(entries, failure)) {
    if (is_source) throw PlatformError(describe_error(failure.text, folder.path));
    skip(folder.listed, SkipKind::folder_unreadable, std::move(failure));
  }
  above.push_back(lister.id());

  std::vector<Folder> subfolders;
  // Paths are built from the folder's path, not the system's: every path
  // begins with origem exactly as handed over. A file's path is joined as
  // text after the prefix that fs::path's "/" gives; making an fs::path for
  // each file would parse it into components only to throw them away.
  const fs::path::string_type probe = (folder.path / "x").native();
  const fs::path::string_type prefix = probe.substr(0, probe.size() - 1);
  const Leaves leaves = folder_leaves(entries);
  const bool folder_renamed = folder.name != folder.listed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& entry = entries[i];
    const std::string& stored = leaves.stored_at(i);
    const bool renamed = folder_renamed || stored != leaves.listed[i];
    if (!tree) {
      if (!entry.regular) continue;
    } else if (entry.kind == EntryKind::folder) {
      subfolders.push_back({fs::path(prefix + entry.leaf.native()), child_name(folder.name, stored),
                            child_name(folder.listed, leaves.listed[i])});
      continue;
    } else if (entry.kind == EntryKind::link_to_folder) {
      skip(child_name(folder.listed, leaves.listed[i]), SkipKind::link_not_followed);
      continue;
    }
    if (renamed)
      out_.renamed.push_back({out_.files.size(), child_name(folder.listed, leaves.listed[i])});
    out_.files.push_back({prefix + entry.leaf.native(), child_name(folder.name, stored),
                          entry.regular, entry.size_nbytes});
  }
  return subfolders;
}

void list_tree(const fs::path& origem, const std::stop_token& stop, Listing& out) {
  Walker walker(out);
  // An explicit stack instead of recursion: trees can be thousands deep.
  // `above` holds the identity of each folder on the stack, origem first.
  struct Pending {
    std::vector<Folder> folders;
    std::size_t next = 0;
  };
  std::vector<Pending> stack;
  std::vector<FolderId> above;
  stack.push_back({walker.list_one({origem, {}, {}}, above, true)});
  while (!stack.empty() && !stop.stop_requested()) {
    Pending& top = stack.back();
    if (top.next == top.folders.size()) {
      stack.pop_back();
      above.pop_back();
      continue;
    }
    const Folder folder = std::move(top.folders[top.next++]);
    const std::size_t depth = above.size();
    std::vector<Folder> subfolders =
        walker.list_one(folder, above, true);  // `top` is invalid from here
    // A folder passed over pushed no identity: nothing of it to walk.
    if (above.size() > depth) stack.push_back({std::move(subfolders)});
  }
}

}  // namespace

const std::string& Listing::listed_name(std::size_t index) const {
  const auto it = std::lower_bound(renamed.begin(), renamed.end(), index,
                                   [](const RenamedFile& r, std::size_t i) { return r.index < i; });
  return it != renamed.end() && it->index == index ? it->name : files[index].name;
}

Listing list_source(const fs::path& origem_given, bool subpastas, std::stop_token stop) {
  // Made absolute once (on Windows, in the form that reaches each name
  // exactly); every path below is joined to it as text.
  const fs::path origem = os_path(origem_given);
  Listing out;
  if (subpastas) {
    list_tree(origem, stop, out);
  } else {
    std::vector<FolderId> above;
    Walker(out).list_one({origem, {}, {}}, above, false);
  }
  return out;
}

std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas, std::stop_token stop) {
  return list_source(origem, subpastas, std::move(stop)).files;
}

}  // namespace tolvane
