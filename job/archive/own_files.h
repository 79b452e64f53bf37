// The job's own files: the temporary archive (which becomes the archive
// under its final name) and the probe of that name, made in the destination
// folder while the listing runs. The destination may lie inside the source,
// and the job must never list, read or report its own files there: on a
// file system with unnamed files only the probe has a name, elsewhere (FAT
// and exFAT drives, shares, Windows) the temporary archive is
// "<saida>.part", a file that grows while the listing may reach it. The
// final name is taken only once the listing has ended.
//
// They are known by identity (FileId) where the platform knows it: an
// archive or a ".part" file that an earlier job left there is the user's,
// and packed. Where it does not (known_id: file systems that report no
// file IDs), the destination folder is known by its path as the listing
// spells it, and the job's files in it by their names, which no other file
// of that folder has while the job holds them: each was made new, never
// over an existing file.
//
// A file is met by the listing the moment it exists, before the job can
// have taken its identity. So the job makes its files and adds them holding
// hold(), and the listing reads the destination folder holding it too: a
// file the listing meets there is one already known, and the probe, made
// and removed in one hold, is never met at all. The hold is taken only for
// that one folder, and only as long as one listing call or one creation.
//
// Thread rules: the folder is fixed at construction; add() and holds() are
// called holding hold(), from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "job/os/platform.h"

namespace tolvane {

namespace fs = std::filesystem;

// `folder` as the listing of `origem` spells it (origem as the listing
// takes it, then the names below it) when it lies within origem as far as
// names tell, links resolved where the platform can (resolved_path);
// empty otherwise.
fs::path folder_as_listed(const fs::path& origem, const fs::path& folder);

class OwnFiles {
 public:
  // `folder`: the destination folder's identity; nothing when it could not
  // be examined (then the listing cannot list it either, or the job fails
  // to make its archive there) or the platform does not know it.
  // `folder_as_listed`: the same folder as the listing spells it
  // (folder_as_listed()), or empty.
  OwnFiles(std::optional<FileId> folder, fs::path folder_as_listed)
      : folder_(folder), folder_as_listed_(std::move(folder_as_listed)) {}
  OwnFiles(const OwnFiles&) = delete;
  OwnFiles& operator=(const OwnFiles&) = delete;

  // Whether the folder the listing reached as `path`, with identity `id`,
  // is where the job makes its files.
  bool is_their_folder(const std::optional<FileId>& id, const fs::path& path) const {
    if (folder_ && id) return *folder_ == *id;
    return !folder_as_listed_.empty() && path == folder_as_listed_;
  }

  std::unique_lock<std::mutex> hold() const { return std::unique_lock(mutex_); }
  // `leaf`: the file's name in the folder; empty for a file without one.
  void add(const std::optional<FileId>& id, const fs::path& leaf,
           [[maybe_unused]] const std::unique_lock<std::mutex>& held) {
    files_.push_back({id, leaf});
  }
  // Whether an entry of their folder is one of the job's files.
  bool holds(const FolderEntry& entry,
             [[maybe_unused]] const std::unique_lock<std::mutex>& held) const {
    for (const Own& own : files_) {
      if (own.id && entry.id ? *own.id == *entry.id : !own.leaf.empty() && own.leaf == entry.leaf)
        return true;
    }
    return false;
  }

 private:
  struct Own {
    std::optional<FileId> id;
    fs::path leaf;
  };

  const std::optional<FileId> folder_;
  const fs::path folder_as_listed_;
  mutable std::mutex mutex_;
  std::vector<Own> files_;
};

}  // namespace tolvane
