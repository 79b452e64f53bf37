// The archive file on its way to its final name.
//
// Nothing of an unfinished archive may stay behind, whatever ends the job:
//  - where the file system allows it (Linux: O_TMPFILE), the archive is
//    written as a file without a name in the destination folder, which the
//    system removes with the process, and it gets its name (a hard link,
//    which never replaces) only when it is complete and checked;
//  - elsewhere it is written to "<saida>.part" (or "<saida>.<n>.part" when
//    that is taken) beside its final name. On Windows that file is marked
//    for deletion from its creation until just before it is renamed, so that
//    the system removes it however the process ends; on a POSIX file system
//    without unnamed files a crash leaves it, with the name that says it is
//    incomplete.
// publish() gives the archive its name `saida`, or the next free numbered
// name if something appeared there meanwhile: nothing is ever replaced.
// Until published, the destructor removes the temporary file. A program
// that must end before a job it asked to stop has done so (a sync to a slow
// drive or a share can take minutes) removes the named ones itself with
// remove_unpublished_archives, as the process's end would not.
// The read-back check reads the file through read_back(), opened on the
// very file that is written (never found again by a name).
// Failures of the file, while it is created, written or published, name
// `saida`, never the temporary name.
// The files are made holding the job's OwnFiles, and the temporary archive
// is added to them: the listing, which may be under way in that folder,
// never meets either (own_files.h).
// Thread rules: one thread at a time for a TempArchive;
// remove_unpublished_archives from any thread.
#pragma once

#include <chrono>
#include <filesystem>

#include "job/archive/own_files.h"
#include "job/os/platform.h"

namespace tolvane {

namespace fs = std::filesystem;

class TempArchive {
 public:
  // Creates the temporary file beside `saida`; throws PlatformError.
  // `own`: where the job's own files are known (may be null). `named`: a
  // named file even where an unnamed one could be made (for tests: the way
  // of FAT drives and shares).
  explicit TempArchive(const fs::path& saida, OwnFiles* own = nullptr, bool named = false);
  ~TempArchive();
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;

  OutputFile& file() { return file_; }
  // The temporary file's path; empty when it has no name.
  const fs::path& temp_path() const { return file_.path(); }

  // Syncs the file (and closes it where it need not stay open), so that
  // it can be read back from the disk before it is published. Throws
  // PlatformError.
  void seal();

  // The sealed file, opened for the read-back check.
  const ReadBackFile& read_back();

  // Seals the file if that is not done yet and gives it its final name;
  // returns that name. Throws PlatformError (the temporary file is then
  // removed).
  fs::path publish();

 private:
  fs::path saida_;
  OutputFile file_;
  ReadBackFile read_back_;
  bool sealed_ = false;
  bool read_back_begun_ = false;
  bool published_ = false;
};

// Removes every named temporary archive of this process that is not
// published yet ("<saida>.part": an unnamed one goes with the process by
// itself), and from then on no job may make or publish one: a job that
// tries fails as one that cannot write its archive. Waits at most
// `wait_limit` for a temporary archive that is being made or renamed at
// that moment; returns false, having removed nothing, when that has not
// ended by then (a share that does not answer). For a program that ends
// without waiting any longer for its jobs.
bool remove_unpublished_archives(std::chrono::milliseconds wait_limit);

}  // namespace tolvane
