// The compression pipeline: reads the listed files in order, compresses them
// on every core, and hands the results back strictly in list order.
//
// Design. Packing is bound by DEFLATE (about 100 MB/s a core for libdeflate
// at the engine's level), not by reading (GB/s from a warm cache), so every core must
// have work, and none should be spent where DEFLATE gains nothing:
//
//  - Files are opened, and the small ones read, several at once and ahead
//    of the rest, by the reading ahead's threads (job/pipeline/read_ahead.h): on a
//    cold disk, a share or behind an antivirus filter, one file after
//    another would leave the cores waiting on each open and read in turn.
//  - The files come as the listing finds them (job/listing/file_feed.h): nothing
//    waits for the whole tree to be listed.
//  - One reader thread takes the files from it in list order (a file that
//    cannot be added becomes a `failed` item and the reader moves on) and
//    reads each large one front to back itself, as a disk reads best.
//  - A file of at most whole_file_max_nbytes when opened is read whole into
//    one buffer and becomes one `whole_file` item, compressed in one call.
//    Folders are mostly such files, so the cores work on different files
//    at once. A file that grows past the bound while read is read again
//    from its start as a large one.
//  - A larger file is read in `chunk` items of chunk_nbytes, so that they
//    can be compressed on several cores at once with bounded memory, as
//    parts of one DEFLATE stream (Deflater). A chunk is known to be the
//    last only when the read after it finds the end (or a short read
//    reaches the size the file had when opened), so the reader keeps one
//    chunk in hand before dispatching it. The first chunk also carries what
//    the entry's header needs.
//  - A file that fails part-way (I/O error, shrunk) ends with a `failed`
//    item, after the chunks already sent.
//  - After a file's last read, the open file is examined again (one
//    fstat): a file whose size or modification time changed while it was
//    read is stored as read, and its last item says so. A small file is
//    not examined at open: the listing's look stands for that one, and a
//    file not as listed is read again (job/pipeline/read_ahead.h).
//  - Small files would make the hand-overs between threads (a lock, often a
//    wake-up) cost as much as their compression, so files of up to one
//    chunk and failures travel in batches of about batch_max_nbytes of
//    input; the items of a larger file travel one by one, after the batch
//    before them.
//  - Worker threads (one per hardware thread) compress items as they come,
//    all with libdeflate, and compute each item's CRC-32.
//  - Stored entries: a file that DEFLATE would not shrink (packages,
//    archives, photos) is stored as it is (`stored`), which costs a copy
//    instead of a compression. A file in one item is stored when a probe
//    of its bytes says so (Probe), or when its compressed form turns out
//    no smaller than itself. A file in several chunks is stored or
//    deflated as its first chunk's probe says, decided by the reader before
//    any chunk leaves it (its worker does not probe that chunk again); each
//    later chunk of a deflated file that its own probe finds incompressible
//    becomes stored blocks inside the stream.
//  - The reader, the workers and the consumer hand the items over through a
//    bounded queue that keeps the reader's order (job/base/ordered_queue.h).
//  - The consumer (the job's own thread) takes the items in the order the
//    reader made them, waiting for one whose compression is not done yet;
//    it writes the entries, joins the chunks' CRCs with crc32_combine, and
//    reports progress. Order in the archive, order of progress reports and
//    per-file failures are thus exactly those of a one-file-at-a-time job.
//
// Memory bound: the reader stops while the input read but not yet consumed
// reaches two chunks per worker or two whole files of the largest size,
// whichever is more, and the reading ahead holds at most its window
// (ReadAhead::window_max_nbytes), so peak memory is a few times
// whole_file_max_nbytes whatever the file sizes; only the list of the files
// not yet written (pack_job lets go of the others) and the central
// directory grow with the number of files.
//
// Output: how a file is read depends on its size at open, where its chunks
// begin only on its data, and whether it is stored or how a chunk is
// encoded only on its bytes, so the archive's bytes are the same whatever
// the number of threads, compressing or reading.
//
// Thread rules: a Pipeline is created, consumed and destroyed on one thread;
// its own threads never outlive it. Destroying it early (an exception in the
// consumer, a stop request) stops and joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "job/base/bytes.h"
#include "job/listing/listing.h"
#include "job/os/platform.h"
#include "job/pipeline/file_reader.h"
#include "job/reports/reasons.h"

namespace tolvane {

struct PipelineItem {
  enum class Kind {
    whole_file,  // a file read whole, compressed as one stream
    chunk,       // a part of a file read in chunks, in order
    failed,      // the file cannot be added, or (after chunks) was cut short
  };
  Kind kind = Kind::failed;
  std::size_t file_index = 0;

  // whole_file and a file's first chunk: what the entry's headers need.
  FileInfo info;

  // whole_file and chunk: the bytes the entry holds for it (DEFLATE data,
  // or the file's own bytes when stored: ZIP's "compressed data" either
  // way), the CRC-32 and size of the input, and whether the item ends the
  // file (a whole file always does).
  Bytes compressed;
  std::uint32_t crc32 = 0;
  std::uint64_t input_nbytes = 0;
  bool last = false;
  // whole_file and chunk: whether the file is stored as it is (method 0)
  // rather than deflated; the same for every chunk of a file.
  bool stored = false;

  // whole_file and a file's last chunk: the file changed while it was read
  // (its size or modification time, after its last read, differ from those
  // at open). It is stored as read.
  bool changed_while_read = false;

  // failed: why the file cannot be added.
  SkipReason reason;
};

class Pipeline {
 public:
  // Each chunk starts without the history of the one before: at 1 MiB that
  // costs 0.15 to 0.4 % of the compressed size against one stream (binaries
  // to text); 2 MiB halves that, but doubles the memory in flight a core.
  static constexpr std::size_t chunk_nbytes = 1024 * 1024;
  // Files of at most this many bytes when opened are read whole and
  // compressed in one call; larger ones go in chunks.
  static constexpr std::size_t whole_file_max_nbytes = 4 * 1024 * 1024;
  // Small files travel between the threads in batches of about this much
  // input.
  static constexpr std::size_t batch_max_nbytes = 128 * 1024;

  // Starts the threads. threads == 0 means one worker per hardware thread;
  // `readers` files read at once, as reader_count() (task_pool.h) says.
  // `files` must outlive the pipeline; they are read as they are listed.
  // whole_file_max (bytes) replaces the bound above; 0 sends every file
  // through the chunks.
  Pipeline(const FileFeed& files, unsigned threads, std::stop_token stop, ReadHooks hooks = {},
           std::size_t whole_file_max = whole_file_max_nbytes, unsigned readers = 0);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The next item in order, waiting for it as needed; it stays the
  // pipeline's, valid (and the caller's to change, or move from) until the
  // next call. For each file: either `failed`; or one `whole_file`; or its
  // chunks, the first with the file's info and the last flagged `last` (one
  // chunk may be both), or cut short by `failed`. Throws Stopped when a
  // stop was requested, and rethrows a failure of the pipeline's own
  // threads (out of memory).
  PipelineItem* next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvane
