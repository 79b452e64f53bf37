// Lists the files of the source folder, in the order they go into the
// archive, with every folder it left out and every name it changed.
//
// With subfolders: the tree is walked from the top down; for each folder,
// first every entry that is not a folder (regular files, links to files,
// broken links, FIFOs, ... in the order the file system lists them), then
// each subfolder in listed order, depth first. Nothing is left out in
// silence: a link (or junction) to a folder is not entered, a subfolder
// that cannot be listed adds what was read of it, and a folder that is the
// same as one above it (same device and inode, or volume and file ID: a
// bind mount or a share that resolves links) is not entered, so that no
// loop makes the walk endless; each of these is in `skipped_folders` with
// its reason. A folder whose identity the platform does not know
// (platform.h, known_id) is never taken for one above it. A source folder that cannot be listed
// throws PlatformError. Without subfolders: every entry of the source folder that is not a folder
// or a link to one, in listed order, as above; failing to list the source
// folder throws PlatformError. Its subfolders and links to folders are not
// the user's choice here, and are not reported.
// In both modes a folder whose entries can be listed but not examined
// (platform.h, FolderLister::read) is one that cannot be listed.
// The job's own files (own_files.h), where it makes them while the listing
// runs, are never listed.
// Nothing is sorted or filtered by name; hidden files are included.
// Entry names are UTF-8: a file or folder name that is not (possible on
// Linux) is read as Windows-1252. Each part of a name is then made one that
// Windows can hold (safe_names.h). A name changed either way, or that is
// another of its folder's but for case (windows_case.h), gets "_2", "_3",
// ... before its extension, so that no two entries of a folder are one on
// Windows; a file whose stored name differs from its name as listed (its
// own part, or a folder's above it) is in `renamed`.
// Folders are read several at a time, on threads of the listing's own, so
// that the waits of a cold disk or a share overlap; the list's order is the
// walk's whatever the order they are read in. The files come out a folder
// at a time (file_feed.h), so that a job can write the first while the
// walk goes on (ListingThread).
// Every folder is opened from the source folder, held open by the feed for
// the readers (platform.h, SourceFolder): a folder found swapped for a link
// when its turn comes is left out as one that cannot be listed
// (SystemCause::not_as_listed), and a tree of any depth is listed, past the
// system's limit on a path's length.
// A stop request ends the walk early, with what was listed so far; the
// caller, who asked for the stop, throws that away.
// Thread rules: safe from any thread; the listing's threads end with the
// call (with the ListingThread, for the one that runs on its own).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "job/listing/file_feed.h"
#include "job/reports/reasons.h"

namespace tolvane {

class OwnFiles;

namespace fs = std::filesystem;

struct Listing {
  std::vector<ListedFile> files;
  std::vector<SkippedFile> skipped_folders;  // in the order the walk met them
  std::vector<RenamedFile> renamed;          // in list order

  // The file's name as listed: its entry's name unless it was renamed.
  const std::string& listed_name(std::size_t index) const;
};

// A point where tests can hold the walk, to show what a job does while its
// listing is still under way. Empty in normal use.
struct ListingHooks {
  // Before the folder `name` (relative to origem, as stored; empty for
  // origem) is read, on the thread that reads it.
  std::function<void(const std::string& name)> before_folder;
  // For tests: whether the file `name` (relative to origem, as stored) is
  // taken as only in the cloud, as Windows shows its placeholders.
  std::function<bool(const std::string& name)> cloud_only;
};

// The source folder `origem` opened to be listed and read from
// (platform.h, SourceFolder); list_into opens its own. Throws PlatformError
// when it cannot be opened.
std::shared_ptr<const SourceFolder> open_source_folder(const fs::path& origem);

// `readers`: folders read at once (0: eight).
Listing list_source(const fs::path& origem, bool subpastas, std::stop_token stop = {},
                    unsigned readers = 0);

// Lists into `feed` as the walk goes, and ends it with the last folder.
// A source folder that cannot be listed throws PlatformError, with nothing
// added and the feed not ended. `own`: the job's own files, never listed;
// null when there are none.
void list_into(const fs::path& origem, bool subpastas, std::stop_token stop, unsigned readers,
               const ListingHooks& hooks, const OwnFiles* own, FileFeed& feed);

// Runs list_into on a thread of its own, ending the feed with its failure
// when it throws. Destroying it stops the walk (it may still be under way
// when the job fails) and waits for its end; `feed`, `hooks` and `own` must
// outlive it.
class ListingThread {
 public:
  ListingThread(fs::path origem, bool subpastas, std::stop_token stop, unsigned readers,
                const ListingHooks& hooks, const OwnFiles* own, FileFeed& feed);
  ~ListingThread();
  ListingThread(const ListingThread&) = delete;
  ListingThread& operator=(const ListingThread&) = delete;

 private:
  std::stop_source own_stop_;
  // Hands a stop of the caller's on to the walk.
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  std::thread thread_;
};

// list_source's files alone, for tools and tests.
std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas,
                                   std::stop_token stop = {});

}  // namespace tolvane
