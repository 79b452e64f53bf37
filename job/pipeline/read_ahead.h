// Reading ahead: opens the listed files and reads the small ones whole,
// several at a time on threads of its own, in list order, and hands the
// results over in that order. One thread reading one file after another
// waits on each open and each read in turn; a cold disk, a network share or
// an antivirus filter answers several requests in flight about as fast as
// one, so the waits overlap.
//
// What each file becomes (Fetched): a failure (why it cannot be added), a
// whole file (its bytes, read with FileReader::read_whole up to the bound
// for whole files), a large file (open, nothing read: the pipeline reads it
// in chunks, one after another, as a disk reads best), or a file that grew
// past the bound while read whole (nothing kept: the pipeline reads it
// again, in chunks). Which one depends on the file, never on timing.
//
// Small files are opened without being examined: a regular file of up to
// unexamined_max_nbytes that the listing reached without a link is opened
// (InputFile::open_unexamined), read whole and then examined once. The
// listing's look at it stands for the look at open that a larger file gets:
// showing the size and time the listing saw, it was that file all along, and
// one system call of the few that each small file costs is saved. A file
// not as listed (changed since, something else there now, or, where the
// platform knows identities, another file than the listed one) is opened
// and read again, examined, as any other file, its size at that open
// deciding how, and a change during that read noticed as usual; its bytes
// read first are thrown away. Every file is opened from the feed's source
// folder, where the listing found it (platform.h, SourceFolder).
//
// Bound: at most `readers` files are read at once, and the files fetched
// but not yet taken, with those being read, weigh at most
// window_max_nbytes by their listed sizes (a large file, which is only
// opened, weighs one read; a file larger than the window still passes,
// alone), and are at most window_max_files. Files that grow while read can
// exceed the weight by what they grew. Only large files stay open.
// Stop: a stop request ends the fetching of files not yet begun; next()
// may then return `stopped`.
// Thread rules: created, used and destroyed on one thread (the pipeline's
// reader); its threads never outlive it. The hooks are called on its
// threads, for different files at once.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "job/base/bytes.h"
#include "job/base/task_pool.h"
#include "job/listing/listing.h"
#include "job/pipeline/file_reader.h"

namespace tolvane {

struct Fetched {
  enum class Kind { failed, whole, large, grew_past_whole_bound, stopped };
  Kind kind = Kind::failed;
  SkipReason reason;                // failed
  Bytes data;                       // whole: every byte read
  bool changed = false;             // whole: it changed while read
  FileInfo info;                    // whole, large: the file at open
  std::unique_ptr<InputFile> file;  // large: open, nothing read yet
};

class ReadAhead {
 public:
  static constexpr std::size_t window_max_nbytes = 8 * 1024 * 1024;
  static constexpr std::size_t window_max_files = 512;
  // Small files go to a reading thread in groups of up to this many files
  // and bytes (listed sizes), read one after another there: a hand-over
  // (a lock, often a thread woken up) for each small file would cost more
  // than reading it from memory.
  static constexpr std::size_t group_max_files = 32;
  static constexpr std::size_t group_max_nbytes = 256 * 1024;
  // Regular files of up to this size, listed as reached without a link, are
  // opened without being examined (open_unexamined): below it the system
  // call saved weighs against compressing the file, above it no more.
  static constexpr std::size_t unexamined_max_nbytes = 64 * 1024;

  // `files` and `hooks` must outlive it; next() is asked only for files
  // already listed (FileFeed::wait_for). readers: as reader_count() says;
  // readers == 1: no threads, each file read on the caller's thread when
  // next() asks for it, one after another.
  // Files of at most whole_max_nbytes when opened are read whole
  // (whole_max_nbytes == 0: none is), in calls of read_nbytes.
  ReadAhead(const FileFeed& files, unsigned readers, std::size_t whole_max_nbytes,
            std::size_t read_nbytes, const ReadHooks& hooks, std::stop_token stop);

  // The next file of the list, which must be listed, waiting for it.
  // Rethrows a failure of the reading threads (out of memory).
  Fetched next();

 private:
  // fetch(), told to the cloud's watch (CloudWait) for a file only there.
  Fetched fetch_watched(std::size_t index) const;
  Fetched fetch(std::size_t index) const;
  // Reads a small file whole, opened without being examined; nothing when
  // it is not as listed.
  std::optional<Fetched> read_as_listed(std::size_t index, const ListedFile& file) const;
  // Reads a small file whole; `in` is open.
  Fetched read_small(std::size_t index, InputFile& in) const;
  std::size_t weight_of(std::size_t index) const;
  void top_up();

  const FileFeed& files_;
  const std::size_t whole_max_nbytes_;
  const std::size_t read_nbytes_;
  const ReadHooks& hooks_;
  const std::stop_token stop_;
  // The groups handed to the readers and not yet taken, in list order.
  std::deque<std::future<std::vector<Fetched>>> window_;
  std::vector<Fetched> current_;   // the group being taken
  std::size_t current_next_ = 0;   // its next file
  std::size_t window_nbytes_ = 0;  // weight of the files submitted, not taken
  std::size_t taken_ = 0;          // files next() has returned
  std::size_t submitted_ = 0;      // files handed to the readers
  const bool inline_;              // one reader: no threads, no window
  TaskPool pool_;                  // last member: its threads stop before the rest goes
};

}  // namespace tolvane
