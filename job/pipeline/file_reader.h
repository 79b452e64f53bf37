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

// Points where tests can change a file while the job runs, to show what
// happens when files vanish, shrink or grow at a precise moment. Empty in
// normal use.
struct ReadHooks {
  // Before the file at `file_index` of the listing is examined and opened.
  std::function<void(std::size_t file_index)> before_open;
  // Before each read of that file, at `offset_nbytes` from its start.
  std::function<void(std::size_t file_index, std::uint64_t offset_nbytes)> before_read;
};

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
// most max_nbytes, reached without a link, as the listing saw it, with a
// name the archive can hold.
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
  SkipReason failure() const { return {SkipKind::unreadable, error_.text, error_.cause}; }

  // Whether the file changed while it was read: its size or modification
  // time now differ from those at open, or it gave more bytes than its size
  // at open. One fstat on the open file, after its last read.
  bool changed() const;

 private:
  InputFile& in_;
  const ReadHooks& hooks_;
  const std::size_t index_;
  const std::size_t read_nbytes_;
  std::uint64_t total_nbytes_ = 0;
  SystemFailure error_;
};

}  // namespace tolvane
