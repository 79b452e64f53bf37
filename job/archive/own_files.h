// The job's own files: the temporary archive (which becomes the archive
// under its final name) and the probe of that name, made in the destination
// folder while the listing runs. The destination may lie inside the source,
// and the job must never list, read or report its own files there: on a
// file system with unnamed files only the probe has a name, elsewhere (FAT
// and exFAT drives, shares, Windows) the temporary archive is
// "<saida>.part", a file that grows while the listing may reach it.
// They are known by identity (FileId), never by name: an archive or a
// ".part" file that an earlier job left there is the user's, and packed.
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

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "job/os/platform.h"

namespace tolvane {

class OwnFiles {
 public:
  // `folder`: the destination folder's identity; nothing when it could not
  // be examined (then the listing cannot list it either, or the job fails
  // to make its archive there).
  explicit OwnFiles(std::optional<FileId> folder) : folder_(folder) {}
  OwnFiles(const OwnFiles&) = delete;
  OwnFiles& operator=(const OwnFiles&) = delete;

  // Whether `folder` is where the job makes its files.
  bool is_their_folder(const FileId& folder) const { return folder_ && *folder_ == folder; }

  std::unique_lock<std::mutex> hold() const { return std::unique_lock(mutex_); }
  void add(const FileId& file, [[maybe_unused]] const std::unique_lock<std::mutex>& held) {
    files_.push_back(file);
  }
  bool holds(const FileId& file, [[maybe_unused]] const std::unique_lock<std::mutex>& held) const {
    return std::find(files_.begin(), files_.end(), file) != files_.end();
  }

 private:
  const std::optional<FileId> folder_;
  mutable std::mutex mutex_;
  std::vector<FileId> files_;
};

}  // namespace tolvane
