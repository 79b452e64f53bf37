// The files of a listing as they are listed. The listing adds them a folder
// at a time, in list order, and ends the feed; the job reads and writes the
// files already there while the rest of the tree is still being listed, so
// that on a cold disk or a share the writing does not wait for the whole
// walk.
//
// Units: files are counted and indexed in list order; sizes in bytes.
// Ownership: the feed owns the files, and holds the source folder they are
// read from (SourceFolder) until it goes. A reference to a listed file, or to
// its name as listed, stays valid until the file is let go (let_go_before),
// or else as long as the feed: files are only ever added, never moved or
// changed. The job lets go of the files it has written, so that the list
// holds only those still to come: its memory follows how far the listing
// runs ahead of the writing, not the size of the tree.
// Failure: a listing that fails ends the feed with its error, and
// throw_if_failed() rethrows it; the files added before it stay readable.
// Thread rules: one thread (the listing's) adds and ends, and is the one
// that calls the feed's `grown` function; every other call is safe from
// any thread, at any time.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "job/os/platform.h"
#include "job/reports/reasons.h"

namespace tolvane {

namespace fs = std::filesystem;

struct ListedFile {
  // origem as the system reaches it (os_path: on Windows its absolute,
  // extended form) joined with the entry's folders and name as text, in
  // the platform's own encoding. Kept as a plain string: an fs::path also
  // stores its parsed components (about 460 bytes a path with libstdc++),
  // and the list holds every file of the tree at once.
  fs::path::string_type native_path;
  std::string name;  // the entry's name: relative to origem, "/"-separated,
                     // UTF-8, each part one that Windows can hold, numbered
                     // if that name is taken in its folder
  // Whether the listing saw a regular file (after following a link). The
  // reader opens such a file straight away and checks the open file again;
  // any other entry is examined first, since opening a device can have
  // effects of its own.
  bool regular = false;
  // Whether the listing reached it through a link (on Windows, any reparse
  // point). A small regular file reached without one is opened without
  // being examined again: what the listing saw is its state before the read.
  bool link = false;
  // A regular file's size and modification time (FileInfo::mtime_ns) when
  // listed (0 otherwise): what the job expects to read, for its progress.
  // The file is read to its end whatever it is. And its last access then
  // (FileInfo::atime_ticks), before the job's own read may move it.
  std::uint64_t size_nbytes = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t atime_ticks = 0;
  // Its bytes are only in the cloud (FolderEntry::cloud_only): reading it
  // waits while the system fetches them, which the job reports.
  bool cloud_only = false;
  // Where the listing found it (its link's target's identity, for a link):
  // the reader checks that what it opens is this file where the platform
  // follows paths whole (platform.h, SourceFolder). Empty where the
  // listing has none.
  FileId id;

  fs::path path() const { return fs::path(native_path); }
  // What the listing saw of it, to open it again as it was reached.
  AsListed as_listed() const { return {link, id}; }
};

// A file stored under another name than it has.
struct RenamedFile {
  std::size_t index = 0;  // in the list
  std::string name;       // relative to origem, "/"-separated, UTF-8, as
                          // listed (the entry's name is ListedFile::name)
};

// The name file `index` has as listed: its entry's name unless `renamed`
// (in index order) holds it. `files` holds the list from file `first` on:
// a list whole, or a feed that has let go of the files before it.
template <class RenamedFiles, class ListedFiles>
const std::string& listed_name_of(const RenamedFiles& renamed, const ListedFiles& files,
                                  std::size_t index, std::size_t first = 0) {
  const auto it = std::lower_bound(renamed.begin(), renamed.end(), index,
                                   [](const RenamedFile& r, std::size_t i) { return r.index < i; });
  return it != renamed.end() && it->index == index ? it->name : files[index - first].name;
}

class FileFeed {
 public:
  // Told of the files listed so far (their count and listed sizes) each
  // time a folder's files are added, just before they can be taken, and
  // once more when the listing has ended without failing (`ended`), on the
  // listing's thread: a job counts the files while the walk goes on.
  using Grown = std::function<void(std::size_t listed, std::uint64_t listed_nbytes, bool ended)>;

  explicit FileFeed(Grown grown = {}) : grown_fn_(std::move(grown)) {}
  FileFeed(const FileFeed&) = delete;
  FileFeed& operator=(const FileFeed&) = delete;

  // ---- the listing
  // The folder the files are listed from (every native_path begins with
  // its path), from which the readers open them: set before the first
  // file is added, and held by the feed for as long as it lives.
  void set_source(std::shared_ptr<const SourceFolder> source);
  // Adds one folder's files, in list order, with those of them stored
  // under another name (their index among `files`, their name as listed).
  // `last`: the listing is over, and the feed ends with them.
  void add(std::vector<ListedFile> files, std::vector<std::pair<std::size_t, std::string>> renamed,
           bool last);
  // A folder left out, in the order the walk met it.
  void skip_folder(SkippedFile folder);
  // Ends the feed: the listing is over, or failed with `error`. Only the
  // first end counts.
  void end(std::exception_ptr error = nullptr);

  // ---- the readers
  // Waits until file `index` is listed, the feed has ended, or `quit` is
  // requested. True when the file is listed.
  bool wait_for(std::size_t index, std::stop_token quit = {}) const;
  // How many files are listed now: all of them once ended() is true.
  std::size_t listed() const { return listed_.load(std::memory_order_acquire); }
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // File `index`, which must be listed and not let go.
  const ListedFile& operator[](std::size_t index) const;
  // The source folder, once a file is listed.
  const SourceFolder& source() const { return *source_; }
  // The name file `index` has as listed: its entry's name unless it was
  // renamed.
  const std::string& listed_name(std::size_t index) const;
  // Lets go of the files before `index` (and of their names as listed):
  // nobody may use them any more. Counts and totals stay as they were.
  void let_go_before(std::size_t index);

  // ---- once ended
  void throw_if_failed() const;
  std::uint64_t listed_nbytes() const;  // the listed sizes of all the files
  std::vector<SkippedFile> take_skipped_folders();
  // Everything, moved out, of a feed that let go of nothing; the feed is
  // empty afterwards.
  void take_all(std::vector<ListedFile>& files, std::vector<RenamedFile>& renamed,
                std::vector<SkippedFile>& skipped_folders);

 private:
  const Grown grown_fn_;
  // Set before the first file is added: whoever has waited for a file sees it.
  std::shared_ptr<const SourceFolder> source_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any grown_;
  // Deques: adding never moves what is there, so references stay valid.
  std::deque<ListedFile> files_;     // from file let_go_ on
  std::deque<RenamedFile> renamed_;  // by index
  std::size_t let_go_ = 0;           // files let go of, the first ones
  std::vector<SkippedFile> skipped_folders_;
  std::uint64_t listed_nbytes_ = 0;
  std::exception_ptr error_;
  // Read without the lock, written with it.
  std::atomic<std::size_t> listed_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace tolvane
