// Reading one listed file for the pipeline: opening it with the checks that
// say why it cannot be added, reading it front to back (whole, or a chunk at
// a time), and telling whether it changed while it was read.
//
// Units: bytes. A file is read to its end whatever its listed size; a short
// read that reaches the size it had when opened is taken as its end, since
// the empty read that would confirm it costs a system call for each small
// file (a file that has grown since gives more, and is read on).
// Failures: reasons (reasons.h), never exceptions, but out of memory.
// Thread rules: one FileReader per file and thread; the hooks are called on
// the thread that reads, and for different files from several threads at
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "job/base/bytes.h"
#include "job/listing/listing.h"
#include "job/os/platform.h"
#include "job/reports/reasons.h"

namespace tolvane {

// Told of the reads of files whose bytes are only in the cloud
// (ListedFile::cloud_only): each may wait while the system fetches them.
// Called from the reading threads, for several files at once.
class CloudReads {
 public:
  virtual ~CloudReads() = default;
  // A read of file `index` (of the listing) starts, and may wait.
  virtual void waiting(std::size_t index) = 0;
  // It has ended; `fetched`: the file has been read to its end.
  virtual void waited(std::size_t index, bool fetched) = 0;
};

// Points where tests can change a file while the job runs, to show what
// happens when files vanish, shrink or grow at a precise moment, or fail
// as a file in the cloud does; and the job's watch on files in the cloud.
// Empty in normal use, but for `cloud`.
struct ReadHooks {
  // Before the file at `file_index` of the listing is examined and opened.
  std::function<void(std::size_t file_index)> before_open;
  // Before each read of that file, at `offset_nbytes` from its start.
  std::function<void(std::size_t file_index, std::uint64_t offset_nbytes)> before_read;
  // After before_read: a failure that the read gives instead of any bytes,
  // or nothing to read as usual.
  std::function<std::optional<SystemFailure>(std::size_t file_index)> read_fails;
  // The job's: told of every read of a file only in the cloud (CloudWait).
  CloudReads* cloud = nullptr;
};

// One read of a file, bracketed as a wait for the cloud (CloudReads) when
// the listing found it only there; nothing for any other file.
class CloudWait {
 public:
  CloudWait(const ReadHooks& hooks, const ListedFile& file, std::size_t index)
      : reads_(file.cloud_only ? hooks.cloud : nullptr), index_(index) {
    if (reads_) reads_->waiting(index_);
  }
  ~CloudWait() {
    if (reads_) reads_->waited(index_, fetched_);
  }
  CloudWait(const CloudWait&) = delete;
  CloudWait& operator=(const CloudWait&) = delete;
  // The read has reached the file's end.
  void fetched() { fetched_ = true; }

 private:
  CloudReads* const reads_;
  const std::size_t index_;
  bool fetched_ = false;
};

// Why a file that the system could not open or read cannot be added:
// unreadable, with the system's text; cloud_not_fetched where its bytes are
// only in the cloud and could not be fetched.
SkipReason unreadable_reason(SystemFailure failure);

// Opens the listed file `file` (at `index` in the listing) into `in` from
// its source folder, where the listing found it (platform.h, SourceFolder),
// or says why it cannot be added: not a regular file, a broken link,
// unreadable (with the system's text; SystemCause::not_as_listed where a
// link now stands in the way, or another file is reached than the one
// listed), or a name too long for the archive. A file replaced at its
// name, inside the source, since it was listed is opened as it is now.
std::optional<SkipReason> open_listed(const SourceFolder& source, const ListedFile& file,
                                      std::size_t index, const ReadHooks& hooks, InputFile& in);

// Whether `file` may be opened with open_unexamined: a regular file of at
// most max_nbytes, reached without a link and not only in the cloud, as the
// listing saw it, with a name the archive can hold.
bool openable_unexamined(const ListedFile& file, std::size_t max_nbytes);

// Opens `file` into `in` without examining it (InputFile::open_unexamined):
// true when it is open, which does not yet say that it is a regular file
// (the caller examines it once read, and checks that its identity is the
// listed one, where known, before using a byte of it). False when it cannot
// be opened so (a link found where the listing saw none, among others):
// the caller then opens it with open_listed, which says why.
bool open_unexamined(const SourceFolder& source, const ListedFile& file, std::size_t index,
                     const ReadHooks& hooks, InputFile& in);

class FileReader {
 public:
  // Reads `in`, open, in calls of at most read_nbytes.
  FileReader(InputFile& in, const ReadHooks& hooks, std::size_t index, std::size_t read_nbytes)
      : in_(in), hooks_(hooks), index_(index), read_nbytes_(read_nbytes) {}

  // Sets `chunk` to the next read_nbytes of the file, fewer where the file
  // ends inside them, none at the end. False when reading fails (failure()
  // says why).
  bool next_chunk(Bytes& chunk);

  // Reads the whole file into `out`, expecting expected_nbytes (the size it
  // had when opened, or when listed); a file that has grown since is read
  // on to its new end, but no further than max_nbytes + 1 bytes (then
  // total_nbytes() > max_nbytes). False when reading fails (failure() says
  // why).
  bool read_whole(Bytes& out, std::size_t max_nbytes, std::uint64_t expected_nbytes);

  std::uint64_t total_nbytes() const { return total_nbytes_; }
  SkipReason failure() const { return unreadable_reason(error_); }

  // Whether the file changed while it was read: its size or modification
  // time now differ from those at open, or it gave more bytes than its size
  // at open. One fstat on the open file, after its last read.
  bool changed() const;

 private:
  // One read of the open file (or the failure the hooks make instead).
  std::int64_t read_some(void* out, std::size_t out_nbytes_avail);

  InputFile& in_;
  const ReadHooks& hooks_;
  const std::size_t index_;
  const std::size_t read_nbytes_;
  std::uint64_t total_nbytes_ = 0;
  SystemFailure error_;
};

}  // namespace tolvane
