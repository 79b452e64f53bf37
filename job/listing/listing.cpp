#include "job/listing/listing.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "job/archive/own_files.h"
#include "job/base/task_pool.h"
#include "job/base/utf8.h"
#include "job/names/archive_name.h"
#include "job/names/safe_names.h"
#include "job/names/windows_case.h"
#include "job/os/paths.h"
#include "job/os/platform.h"

namespace tolvane {
namespace {

// `a` and `b` (and `c`) end to end, in a string of exactly their length: the
// list holds two such strings for every file of the tree, and one grown by
// appending keeps up to twice its length.
template <class String>
String joined(const String& a, const String& b, const String& c = {}) {
  String out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

std::string child_name(const std::string& prefix, const std::string& leaf) {
  return prefix.empty() ? leaf : joined(prefix, std::string("/"), leaf);
}

// The names of the entries of one folder, as listed and as stored.
struct Leaves {
  std::vector<std::string> listed;  // UTF-8 (a name that is not: read as Windows-1252)
  std::vector<std::string> stored;  // empty when every name is stored as listed
  const std::string& stored_at(std::size_t i) const {
    return stored.empty() ? listed[i] : stored[i];
  }
};

// Names of one folder as Windows compares them, without regard to case;
// views into the folder's own names.
struct WindowsNameHash {
  std::size_t operator()(std::string_view name) const { return windows_name_hash(name); }
};
struct SameWindowsName {
  bool operator()(std::string_view a, std::string_view b) const { return same_windows_name(a, b); }
};
using WindowsNames = std::unordered_map<std::string_view, std::size_t, WindowsNameHash,
                                        SameWindowsName>;  // name -> entry index

// Whether an entry's name goes into the archive: it is a file listed, or a
// folder gone into. A link to a folder, or a folder when subfolders are not
// packed, takes no name there.
bool takes_a_name(const FolderEntry& entry, bool tree) {
  return entry.kind == EntryKind::file || (tree && entry.kind == EntryKind::folder);
}

// A name that is not UTF-8 (possible on Linux) cannot be stored as it is:
// Java's readers refuse a whole archive over one such name. It is read as
// Windows-1252, the legacy code page of the names users have. A name that
// Windows cannot hold gets its substitutes (safe_names.h). Then no two
// names of the folder may be one on Windows (windows_case.h: "Foto.jpg" and
// "foto.jpg", or "a:b.txt" stored as "a_b.txt" beside "A_B.txt"), where
// one file would replace the other: a name changed either way, or that is
// an unchanged one but for case, gets a number. Of unchanged names that
// differ only in case, the first in byte order keeps its own
// ("Foto.jpg" before "foto.jpg"), and the numbers go in byte order of the
// names as listed: the same folder gives the same names whatever order its
// file system lists it in.
Leaves folder_leaves(const std::vector<FolderEntry>& entries, bool tree) {
  Leaves out;
  out.listed.reserve(entries.size());
  std::vector<bool> raw_kept;
  raw_kept.reserve(entries.size());
  for (const FolderEntry& entry : entries) {
    std::string leaf = path_to_utf8(entry.leaf);
    const bool utf8 = is_utf8(leaf);
    if (!utf8) leaf = utf8_from_windows1252(leaf);
    raw_kept.push_back(utf8 && is_windows_safe_name(leaf));
    out.listed.push_back(std::move(leaf));
  }
  WindowsNames taken;
  taken.reserve(entries.size());
  std::vector<std::size_t> to_number;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!takes_a_name(entries[i], tree)) continue;
    if (!raw_kept[i]) {
      to_number.push_back(i);
      continue;
    }
    const auto [at, inserted] = taken.try_emplace(out.listed[i], i);
    if (inserted) continue;
    if (out.listed[i] < out.listed[at->second]) {
      to_number.push_back(at->second);
      taken.erase(at);
      taken.emplace(out.listed[i], i);
    } else {
      to_number.push_back(i);
    }
  }
  if (to_number.empty()) return out;  // the common case: every name as listed
  std::sort(to_number.begin(), to_number.end(),
            [&](std::size_t a, std::size_t b) { return out.listed[a] < out.listed[b]; });
  out.stored = out.listed;
  for (const std::size_t i : to_number) {
    const std::string base = raw_kept[i] ? out.listed[i] : windows_safe_name(out.listed[i]);
    std::string& leaf = out.stored[i];
    leaf = base;
    for (unsigned n = 2; taken.count(leaf) != 0; ++n) leaf = numbered_name(base, n);
    taken.emplace(leaf, i);
  }
  return out;
}

struct Folder {
  fs::path path;
  std::string name;    // as stored, relative to origem; empty for origem itself
  std::string listed;  // as listed
  AsListed as_listed;  // what its parent's listing saw of it (nothing for origem)
};

// A folder the walk will reach, and its reading, done (or under way) on
// the listing's threads.
struct FolderNode;

// One folder as a lister read it, ready for the walk to take in: its
// files already in the list's own form, so that nothing is held twice.
struct FolderRead {
  enum class Outcome {
    listed,      // all of it, or what was read before the listing broke off
    unreadable,  // it could not be opened
    repeated,    // the same folder as one above it: not read
  };

  Outcome outcome = Outcome::listed;
  SystemFailure failure;  // unreadable, or the listing broke off
  bool broke_off = false;
  std::vector<ListedFile> files;                             // in listed order
  std::vector<std::pair<std::size_t, std::string>> renamed;  // index in files, name as listed
  std::vector<std::string> links_not_followed;               // names as listed, in listed order
  std::vector<std::unique_ptr<FolderNode>> subfolders;       // in listed order
};

struct FolderNode {
  Folder folder;
  std::future<FolderRead> read;
};

// Lists folders on a pool of threads: each folder read starts the reading
// of its subfolders at once, so that many folders are read at the same
// time while the walk takes them in, in its own order, as they are ready.
// Loops are cut where they are found: a folder carries the identities of
// the folders above it, and one that repeats any of them is not read.
class FolderReader {
 public:
  FolderReader(std::shared_ptr<const SourceFolder> source, TaskPool* pool, bool tree,
               std::stop_token stop, const ListingHooks& hooks, const OwnFiles* own)
      : source_(std::move(source)),
        pool_(pool),
        tree_(tree),
        stop_(std::move(stop)),
        hooks_(&hooks),
        own_(own) {}

  // The node for `folder`, its reading started (or done, without a pool).
  std::unique_ptr<FolderNode> start(Folder folder, std::vector<FileId> above) const {
    auto node = std::make_unique<FolderNode>();
    node->folder = std::move(folder);
    // A copy of this reader goes with the task: it may run after the walk
    // that started it has given up (a stop, a failure), until the pool goes.
    auto task = [reader = *this, f = node->folder, above = std::move(above)]() mutable {
      return reader.read(f, std::move(above));
    };
    if (pool_) {
      node->read = pool_->submit(std::move(task));
    } else {
      std::promise<FolderRead> done;
      done.set_value(task());
      node->read = done.get_future();
    }
    return node;
  }

 private:
  FolderRead read(const Folder& folder, std::vector<FileId> above) const;
  void take_entries(const Folder& folder, const std::vector<FolderEntry>& entries,
                    const std::vector<FileId>& above, FolderRead& out) const;

  // Every folder is opened from it (platform.h): a copy with each task.
  std::shared_ptr<const SourceFolder> source_;
  TaskPool* const pool_;
  const bool tree_;
  const std::stop_token stop_;
  const ListingHooks* hooks_;
  const OwnFiles* own_;  // may be null
};

FolderRead FolderReader::read(const Folder& folder, std::vector<FileId> above) const {
  FolderRead out;
  // The source folder is listed whatever comes: the folder in hand is
  // finished, and no folder below it is entered once a stop is asked for.
  if (!above.empty() && stop_.stop_requested()) return out;
  if (hooks_->before_folder) hooks_->before_folder(folder.name);
  FolderLister lister;
  if (!lister.open(*source_, folder.path, folder.as_listed, out.failure)) {
    out.outcome = FolderRead::Outcome::unreadable;
    return out;
  }
  // A folder of unknown identity (known_id) cannot be told from the ones
  // above it: it is entered, and cuts no loop below it. Links to folders
  // are never followed, so only a loop the file system itself makes (a
  // bind mount, a share that resolves links) goes on until the system
  // refuses a path that long.
  const std::optional<FileId>& id = lister.id();
  if (id && std::find(above.begin(), above.end(), *id) != above.end()) {
    out.outcome = FolderRead::Outcome::repeated;
    return out;
  }
  // With every entry's identity, which the reading of its files and the
  // opening of its subfolders check where the platform follows paths
  // whole (Windows); on POSIX the entries have it anyway.
  std::vector<FolderEntry> entries;
  if (own_ && own_->is_their_folder(id, folder.path)) {
    // Where the job makes its files: read holding them (own_files.h), and
    // without them.
    const auto held = own_->hold();
    out.broke_off = !lister.read(entries, out.failure, true);
    std::erase_if(entries, [&](const FolderEntry& e) { return own_->holds(e, held); });
  } else {
    out.broke_off = !lister.read(entries, out.failure, true);
  }
  if (id) above.push_back(*id);
  take_entries(folder, entries, above, out);
  return out;
}

void FolderReader::take_entries(const Folder& folder, const std::vector<FolderEntry>& entries,
                                const std::vector<FileId>& above, FolderRead& out) const {
  // Paths are built from the folder's path, not the system's: every path
  // begins with origem exactly as handed over. A file's path is joined as
  // text after the prefix that fs::path's "/" gives; making an fs::path for
  // each file would parse it into components only to throw them away.
  const fs::path::string_type probe = (folder.path / "x").native();
  const fs::path::string_type prefix = probe.substr(0, probe.size() - 1);
  const Leaves leaves = folder_leaves(entries, tree_);
  out.files.reserve(entries.size());
  const bool folder_renamed = folder.name != folder.listed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& entry = entries[i];
    const std::string& stored = leaves.stored_at(i);
    const bool renamed = folder_renamed || stored != leaves.listed[i];
    // Without subfolders, folders and links to folders are not the user's
    // choice: passed over without a word. Every other entry is listed, to
    // be added or named as not added.
    const FileId id = entry.id.value_or(FileId{});
    if (entry.kind == EntryKind::folder) {
      if (tree_)
        out.subfolders.push_back(
            start({fs::path(prefix + entry.leaf.native()), child_name(folder.name, stored),
                   child_name(folder.listed, leaves.listed[i]), AsListed{entry.link, id}},
                  above));
      continue;
    }
    if (entry.kind == EntryKind::link_to_folder) {
      if (tree_) out.links_not_followed.push_back(child_name(folder.listed, leaves.listed[i]));
      continue;
    }
    if (renamed)
      out.renamed.emplace_back(out.files.size(), child_name(folder.listed, leaves.listed[i]));
    std::string name = child_name(folder.name, stored);
    const bool cloud_only = entry.cloud_only || (hooks_->cloud_only && hooks_->cloud_only(name));
    out.files.push_back({joined(prefix, entry.leaf.native()), std::move(name), entry.regular,
                         entry.link, entry.size_nbytes, entry.mtime_ns, entry.atime_ticks,
                         cloud_only, id});
  }
}

// Takes the folders in as they are read, in the walk's order, into the
// feed. A folder's files are held back until the walk knows whether
// another folder comes after them, so that the last ones and the feed's
// end arrive together: a job then never takes a listing that is complete
// for one still under way.
class Walker {
 public:
  explicit Walker(FileFeed& feed) : feed_(feed) {}

  // Takes in one folder's reading: holds its files and returns its
  // subfolders, both in listed order. A folder that could not be listed,
  // or whose listing broke off, contributes what was read before the
  // failure and is reported; a repeat of a folder above is reported.
  // The source folder's failure throws.
  std::vector<std::unique_ptr<FolderNode>> take(FolderNode& node, bool is_source);
  // Hands the files held to the feed; `last` ends it.
  void publish(bool last) {
    feed_.add(std::move(files_), std::move(renamed_), last);
    files_.clear();
    renamed_.clear();
  }

 private:
  void skip(const std::string& name, SkipKind kind, SystemFailure failure = {}) {
    feed_.skip_folder({name, {kind, std::move(failure.text), failure.cause}});
  }

  FileFeed& feed_;
  std::vector<ListedFile> files_;
  std::vector<std::pair<std::size_t, std::string>> renamed_;
};

std::vector<std::unique_ptr<FolderNode>> Walker::take(FolderNode& node, bool is_source) {
  FolderRead read = node.read.get();
  const Folder& folder = node.folder;
  using Outcome = FolderRead::Outcome;
  if (is_source && (read.outcome == Outcome::unreadable || read.broke_off))
    throw PlatformError(describe_error(read.failure.text, folder.path));
  if (read.outcome == Outcome::repeated) {
    skip(folder.listed, SkipKind::folder_repeated);
    return {};
  }
  if (read.outcome == Outcome::unreadable || read.broke_off)
    skip(folder.listed, SkipKind::folder_unreadable, std::move(read.failure));
  for (const std::string& link : read.links_not_followed) skip(link, SkipKind::link_not_followed);
  const std::size_t base = files_.size();
  for (auto& [index, listed] : read.renamed) renamed_.emplace_back(base + index, std::move(listed));
  files_.insert(files_.end(), std::make_move_iterator(read.files.begin()),
                std::make_move_iterator(read.files.end()));
  return std::move(read.subfolders);
}

void list_tree(std::shared_ptr<const SourceFolder> source, const std::stop_token& stop,
               unsigned readers, const ListingHooks& hooks, const OwnFiles* own, FileFeed& feed) {
  const fs::path origem = source->path();
  TaskPool pool(reader_count(readers), lower_thread_priority);
  FolderReader reader(std::move(source), &pool, true, stop, hooks, own);
  Walker walker(feed);
  // An explicit stack instead of recursion: trees can be thousands deep.
  struct Pending {
    std::vector<std::unique_ptr<FolderNode>> folders;
    std::size_t next = 0;
  };
  std::vector<Pending> stack;
  std::unique_ptr<FolderNode> root = reader.start({origem, {}, {}, {}}, {});
  stack.push_back({walker.take(*root, true)});
  for (;;) {
    while (!stack.empty() && stack.back().next == stack.back().folders.size()) stack.pop_back();
    if (stack.empty() || stop.stop_requested()) break;
    // Another folder comes: what is held is not the end of the list.
    walker.publish(false);
    Pending& top = stack.back();
    const std::unique_ptr<FolderNode> node = std::move(top.folders[top.next++]);
    std::vector<std::unique_ptr<FolderNode>> subfolders =
        walker.take(*node, false);  // `top` is invalid from here
    if (!subfolders.empty()) stack.push_back({std::move(subfolders)});
  }
  walker.publish(true);
}

}  // namespace

const std::string& Listing::listed_name(std::size_t index) const {
  return listed_name_of(renamed, files, index);
}

std::shared_ptr<const SourceFolder> open_source_folder(const fs::path& origem_given) {
  // Made absolute once (on Windows, in the form that reaches each name
  // exactly); every path below is joined to it as text.
  const fs::path origem = os_path(origem_given);
  auto source = std::make_shared<SourceFolder>();
  SystemFailure failure;
  if (!source->open(origem, failure)) throw PlatformError(describe_error(failure.text, origem));
  return source;
}

void list_into(const fs::path& origem_given, bool subpastas, std::stop_token stop, unsigned readers,
               const ListingHooks& hooks, const OwnFiles* own, FileFeed& feed) {
  std::shared_ptr<const SourceFolder> source = open_source_folder(origem_given);
  const fs::path origem = source->path();
  // Before any file: the readers open every file from it.
  feed.set_source(source);
  if (subpastas) {
    list_tree(std::move(source), stop, readers, hooks, own, feed);
  } else {
    FolderReader reader(std::move(source), nullptr, false, stop, hooks, own);
    Walker walker(feed);
    walker.take(*reader.start({origem, {}, {}, {}}, {}), true);
    walker.publish(true);
  }
}

Listing list_source(const fs::path& origem, bool subpastas, std::stop_token stop,
                    unsigned readers) {
  FileFeed feed;
  list_into(origem, subpastas, std::move(stop), readers, {}, nullptr, feed);
  Listing out;
  feed.take_all(out.files, out.renamed, out.skipped_folders);
  return out;
}

std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas, std::stop_token stop) {
  return list_source(origem, subpastas, std::move(stop)).files;
}

ListingThread::ListingThread(fs::path origem, bool subpastas, std::stop_token stop,
                             unsigned readers, const ListingHooks& hooks, const OwnFiles* own,
                             FileFeed& feed) {
  forward_.emplace(std::move(stop), std::function<void()>([this] { own_stop_.request_stop(); }));
  thread_ = std::thread([this, origem = std::move(origem), subpastas, readers, &hooks, own, &feed] {
    lower_thread_priority();
    try {
      list_into(origem, subpastas, own_stop_.get_token(), readers, hooks, own, feed);
    } catch (...) {
      feed.end(std::current_exception());
    }
  });
}

ListingThread::~ListingThread() {
  own_stop_.request_stop();
  thread_.join();
  forward_.reset();
}

}  // namespace tolvane
