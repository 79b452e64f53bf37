#include "job/pipeline.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "job/deflate.h"
#include "job/ordered_queue.h"
#include "job/zip_format.h"

namespace tolvane {
namespace {

using Buffer = std::vector<std::uint8_t>;

// How a worker encodes an item's input.
enum class Encoding {
  whole,   // all of a file: stored when its probe or its compressed size
           // says that DEFLATE gains nothing, else one stream
  part,    // a chunk of a deflated file: a part of its stream, made of
           // stored blocks when the chunk's probe finds it incompressible
  stored,  // a chunk of a stored file: its bytes as they are
};

// One item and, until a worker has encoded it, its input.
struct Task {
  std::unique_ptr<PipelineItem> item = std::make_unique<PipelineItem>();
  std::unique_ptr<Buffer> input;
  Encoding encoding = Encoding::whole;
};

// What travels between the threads as one: whole small files, files of one
// chunk and failures together, or one chunk of a larger file alone. Batches
// keep the hand-overs (a lock and often a wake-up each) far fewer than the
// files when these are small.
struct Batch {
  std::vector<Task> tasks;
  std::size_t input_nbytes = 0;  // counted against the memory bound

  // Whether a worker must compress some of it; a batch of failures needs none.
  bool needs_work() const {
    return std::any_of(tasks.begin(), tasks.end(),
                       [](const Task& t) { return t.input != nullptr; });
  }
};

using Queue = OrderedQueue<Batch>;

// A batch is handed over once it holds Pipeline::batch_max_nbytes of input
// or this many items (empty files weigh nothing but still cost a task each).
constexpr std::size_t batch_max_items = 64;

// Why a listed file cannot be opened as a regular file, or nothing.
std::optional<SkipReason> open_source(const ListedFile& file, InputFile& in) {
  // Special files are never opened: opening a FIFO can block for ever and
  // opening a device can have effects of its own. What the listing saw as a
  // regular file is not examined again before opening: that call would
  // cost as much as the open itself, for each of many small files.
  if (!file.regular) {
    std::error_code ec;
    const fs::file_status st = fs::status(os_path(file.path()), ec);
    if (ec) return SkipReason{SkipKind::unreadable, ec.message(), system_cause(ec)};
    if (!fs::is_regular_file(st)) return SkipReason{SkipKind::not_regular, {}};
  }
  SystemFailure error;
  if (!in.open(file.path(), error))
    return SkipReason{SkipKind::unreadable, std::move(error.text), error.cause};
  // Checked again on the open file: it may have been replaced meanwhile.
  if (!in.info().regular) return SkipReason{SkipKind::not_regular, {}};
  // The one check of the name's length: the writer takes only names that fit.
  if (file.name.size() > zip::max_name_nbytes) return SkipReason{SkipKind::name_too_long, {}};
  return std::nullopt;
}

// Reads one open file front to back, whole or a chunk at a time (then
// through the reader thread's one scratch buffer), and counts the bytes
// read.
class FileReader {
 public:
  FileReader(InputFile& in, Buffer& scratch, const ReadHooks& hooks, std::size_t index)
      : in_(in), scratch_(scratch), hooks_(hooks), index_(index) {}

  // Sets `chunk` to the next chunk: full unless the file ends inside it,
  // empty at the end. False when reading fails (failure() says why).
  bool next_chunk(std::unique_ptr<Buffer>& chunk) {
    if (hooks_.before_read) hooks_.before_read(index_, total_nbytes_);
    std::size_t got = 0;
    while (got < scratch_.size()) {
      const std::size_t asked = scratch_.size() - got;
      const std::int64_t n = in_.read(scratch_.data() + got, asked, error_);
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      // A short read that reaches the size the file had when it was opened
      // is its end: the empty read that would confirm it costs a system
      // call for each small file. A file that has grown since gives more
      // than that size, and is read on to its new end.
      if (static_cast<std::size_t>(n) < asked && total_nbytes_ + got >= in_.info().size_nbytes)
        break;
    }
    total_nbytes_ += got;
    chunk = std::make_unique<Buffer>(scratch_.begin(), scratch_.begin() + got);
    return true;
  }

  // Reads the whole file into `out`, expecting the size it had when opened;
  // a file that has grown since is read on to its new end, but no further
  // than max_nbytes + 1 bytes (then total_nbytes() > max_nbytes). False
  // when reading fails (failure() says why).
  bool read_whole(Buffer& out, std::size_t max_nbytes) {
    const std::size_t expected_nbytes = static_cast<std::size_t>(in_.info().size_nbytes);
    out.resize(expected_nbytes + 1);  // one byte more shows a file that has grown
    std::size_t got = 0;
    for (;;) {
      if (got == out.size()) {
        if (got > max_nbytes) break;
        out.resize(std::min(max_nbytes + 1, got + Pipeline::chunk_nbytes));
      }
      const std::size_t asked = std::min(Pipeline::chunk_nbytes, out.size() - got);
      if (hooks_.before_read) hooks_.before_read(index_, got);
      const std::int64_t n = in_.read(out.data() + got, asked, error_);
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      // As in next_chunk(): a short read that reaches the size at open is the end.
      if (static_cast<std::size_t>(n) < asked && got >= expected_nbytes) break;
    }
    out.resize(got);
    total_nbytes_ = got;
    return true;
  }

  std::uint64_t total_nbytes() const { return total_nbytes_; }
  SkipReason failure() const { return {SkipKind::unreadable, error_.text, error_.cause}; }

  // Whether the file changed while it was read: its size or modification
  // time now differ from those at open, or it gave more bytes than its size
  // at open. One fstat on the open file, after its last read.
  bool changed() const {
    const FileInfo& then = in_.info();
    if (total_nbytes_ != then.size_nbytes) return true;
    const std::optional<FileInfo> now = in_.info_now();
    return now && (now->size_nbytes != then.size_nbytes || now->mtime_ns != then.mtime_ns);
  }

 private:
  InputFile& in_;
  Buffer& scratch_;
  const ReadHooks& hooks_;
  const std::size_t index_;
  std::uint64_t total_nbytes_ = 0;
  SystemFailure error_;
};

// The reader thread's work: walks the list in order, reads each file, and
// puts its items into the queue: whole files, files of one chunk and
// failures gathered into the batch it owns, the chunks of a larger file one
// by one.
class Reader {
 public:
  Reader(const std::vector<ListedFile>& files, Queue& queue, std::stop_token stop, ReadHooks hooks,
         std::size_t whole_max_nbytes)
      : files_(files),
        queue_(queue),
        stop_(std::move(stop)),
        hooks_(std::move(hooks)),
        whole_max_nbytes_(whole_max_nbytes) {}

  // Reads to the end of the list, or until the queue is closed; then ends
  // the queue. A failure of its own (out of memory) fails the queue.
  void run();

 private:
  // How a file is read: whole when its size at open allows it, or in
  // chunks whatever its size.
  enum class Way { whole_if_small, in_chunks };
  // What came of one reading of a file.
  enum class ReadResult {
    done,                   // its items, or why it cannot be added, are queued
    grew_past_whole_bound,  // it grew past the bound while read whole, and
                            // nothing of it is queued: read it again in chunks
  };

  void read_file(std::size_t index);
  ReadResult read_file_once(std::size_t index, Way way);
  ReadResult read_whole(std::size_t index, InputFile& in, FileReader& reader);
  void read_chunks(std::size_t index, InputFile& in, FileReader& reader);

  // Each false once the queue is closed.
  bool push_whole_file(std::size_t index, const FileInfo& info, std::unique_ptr<Buffer> data,
                       bool changed);
  // `stored` (whether the file is stored) matters only for a file of more
  // than one chunk: one chunk alone is encoded as a whole file.
  // `changed` (the file changed while read) goes with its last chunk.
  bool push_chunk(std::size_t index, const FileInfo& info, std::unique_ptr<Buffer> input,
                  bool first, bool last, bool stored, bool changed = false);
  bool push_failed(std::size_t index, SkipReason reason);
  // Adds to the batch being filled, handing it over once it is full.
  bool add_to_batch(Task task);
  bool flush_batch();
  bool push(std::unique_ptr<Batch> batch);

  const std::vector<ListedFile>& files_;
  Queue& queue_;
  const std::stop_token stop_;
  const ReadHooks hooks_;
  const std::size_t whole_max_nbytes_;
  Buffer scratch_;                // one chunk, for every read in chunks
  std::unique_ptr<Batch> batch_;  // small files and failures not yet handed over
  Probe probe_;                   // for the first chunk of each large file
};

void Reader::run() {
  try {
    scratch_.resize(Pipeline::chunk_nbytes);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      read_file(i);
      if (queue_.closed()) break;
    }
    flush_batch();
  } catch (...) {
    queue_.fail(std::current_exception());
  }
  queue_.end();
}

void Reader::read_file(std::size_t index) {
  // A file that grows past the bound while it is read whole is read again,
  // from its start, in chunks: holding what it has become could take any
  // amount of memory.
  if (read_file_once(index, Way::whole_if_small) == ReadResult::grew_past_whole_bound)
    read_file_once(index, Way::in_chunks);
}

Reader::ReadResult Reader::read_file_once(std::size_t index, Way way) {
  if (hooks_.before_open) hooks_.before_open(index);
  InputFile in;
  if (auto reason = open_source(files_[index], in)) {
    push_failed(index, std::move(*reason));
    return ReadResult::done;
  }
  FileReader reader(in, scratch_, hooks_, index);
  // The path depends only on the size at open (and on a file growing past
  // the bound while read), never on timing, so the archive's bytes do not
  // depend on the number of threads.
  if (way == Way::whole_if_small && whole_max_nbytes_ > 0 &&
      in.info().size_nbytes <= whole_max_nbytes_)
    return read_whole(index, in, reader);
  read_chunks(index, in, reader);
  return ReadResult::done;
}

Reader::ReadResult Reader::read_whole(std::size_t index, InputFile& in, FileReader& reader) {
  auto data = std::make_unique<Buffer>();
  if (!reader.read_whole(*data, whole_max_nbytes_)) {
    push_failed(index, reader.failure());
    return ReadResult::done;
  }
  if (reader.total_nbytes() > whole_max_nbytes_) return ReadResult::grew_past_whole_bound;
  // A file cut short while it was read is not the file the user has.
  if (reader.total_nbytes() < in.info().size_nbytes)
    push_failed(index, {SkipKind::shrank, {}});
  else
    push_whole_file(index, in.info(), std::move(data), reader.changed());
  return ReadResult::done;
}

void Reader::read_chunks(std::size_t index, InputFile& in, FileReader& reader) {
  // A chunk is known to be the file's last only when the file ends inside
  // it or the read after it finds the end, so one chunk is held back.
  std::unique_ptr<Buffer> held;
  if (!reader.next_chunk(held)) {
    push_failed(index, reader.failure());
    return;
  }
  bool first = true;
  bool stored = false;
  for (;;) {
    bool at_end = held->size() < Pipeline::chunk_nbytes;
    std::unique_ptr<Buffer> next;
    if (!at_end) {
      if (stop_.stop_requested()) return;
      if (!reader.next_chunk(next)) {
        push_failed(index, reader.failure());
        return;
      }
      at_end = next->empty();
    }
    if (at_end) break;
    // Stored or deflated, the first chunk decides for the whole file: the
    // entry's method comes before its data.
    if (first) stored = !probe_.worth_deflating(*held);
    if (!push_chunk(index, in.info(), std::move(held), first, false, stored)) return;
    first = false;
    held = std::move(next);
  }
  if (reader.total_nbytes() < in.info().size_nbytes)
    push_failed(index, {SkipKind::shrank, {}});
  else
    push_chunk(index, in.info(), std::move(held), first, true, stored, reader.changed());
}

bool Reader::push_whole_file(std::size_t index, const FileInfo& info, std::unique_ptr<Buffer> data,
                             bool changed) {
  Task task;
  task.item->changed_while_read = changed;
  task.item->kind = PipelineItem::Kind::whole_file;
  task.item->file_index = index;
  task.item->info = info;
  task.item->last = true;
  task.input = std::move(data);
  return add_to_batch(std::move(task));
}

// A file that is one chunk joins the batch, encoded as a whole file; the
// chunks of a larger file travel one by one, after the batch that holds the
// files before it. The first chunk carries what the entry's headers need.
bool Reader::push_chunk(std::size_t index, const FileInfo& info, std::unique_ptr<Buffer> input,
                        bool first, bool last, bool stored, bool changed) {
  Task task;
  task.item->changed_while_read = changed;
  task.item->kind = PipelineItem::Kind::chunk;
  task.item->file_index = index;
  task.item->last = last;
  if (first) task.item->info = info;
  task.input = std::move(input);
  if (first && last) return add_to_batch(std::move(task));
  task.item->stored = stored;
  task.encoding = stored ? Encoding::stored : Encoding::part;
  if (!flush_batch()) return false;
  auto batch = std::make_unique<Batch>();
  batch->input_nbytes = task.input->size();
  batch->tasks.push_back(std::move(task));
  return push(std::move(batch));
}

bool Reader::push_failed(std::size_t index, SkipReason reason) {
  Task task;
  task.item->kind = PipelineItem::Kind::failed;
  task.item->file_index = index;
  task.item->reason = std::move(reason);
  return add_to_batch(std::move(task));
}

bool Reader::add_to_batch(Task task) {
  if (!batch_) batch_ = std::make_unique<Batch>();
  if (task.input) batch_->input_nbytes += task.input->size();
  batch_->tasks.push_back(std::move(task));
  if (batch_->input_nbytes < Pipeline::batch_max_nbytes && batch_->tasks.size() < batch_max_items)
    return true;
  return flush_batch();
}

bool Reader::flush_batch() {
  if (!batch_) return true;
  return push(std::move(batch_));
}

bool Reader::push(std::unique_ptr<Batch> batch) {
  const bool needs_work = batch->needs_work();
  const Queue::Weight weight{batch->input_nbytes, batch->tasks.size()};
  return queue_.push(std::move(batch), weight, needs_work);
}

// One worker thread's encoder and probe.
struct Encoders {
  Deflater deflater;
  Probe probe;

  // Encodes the task's input as its encoding says, computes its CRC-32,
  // and lets go of the input.
  void encode(Task& task) {
    PipelineItem& item = *task.item;
    Buffer& input = *task.input;
    item.crc32 = crc32_of(0, input);
    item.input_nbytes = input.size();
    switch (task.encoding) {
      case Encoding::stored:
        item.compressed = std::move(input);
        break;
      case Encoding::part:
        if (probe.worth_deflating(input))
          deflater.compress(input, item.last, item.compressed);
        else
          store_blocks(input, item.last, item.compressed);
        break;
      case Encoding::whole:
        // An empty file keeps its 2-byte stream: readers know it.
        item.stored = !input.empty() && !probe.worth_deflating(input);
        if (!item.stored) {
          deflater.compress(input, true, item.compressed);
          item.stored = !input.empty() && item.compressed.size() >= input.size();
        }
        if (item.stored) item.compressed = std::move(input);
        break;
    }
    task.input.reset();
  }
};

// A worker thread's work: compresses the items of each batch the queue
// lends it, until the queue is closed or ends. A failure of its own (out of
// memory) fails the queue.
void compress_items(Queue& queue) {
  try {
    Encoders encoders;
    while (const std::optional<Queue::Lent> batch = queue.take()) {
      for (Task& task : (*batch)->tasks)
        if (task.input) encoders.encode(task);
      queue.done(*batch);
    }
  } catch (...) {
    queue.fail(std::current_exception());
  }
}

// The memory bound: room for two whole files of the largest size, so that
// one can be read while another is compressed, whatever the number of
// cores. Small files weigh more than their bytes (an item, its buffers):
// enough of them to keep every core busy, and no more.
Queue::Weight queue_bound(unsigned workers, std::size_t whole_max_nbytes) {
  return {std::max(2 * std::size_t{workers} * Pipeline::chunk_nbytes, 2 * whole_max_nbytes),
          256 * std::size_t{workers}};
}

}  // namespace

// What the pipeline's threads share, and the consumer's batch in hand.
struct Pipeline::State {
  State(const std::vector<ListedFile>& files, unsigned workers, std::stop_token stop,
        ReadHooks hooks, std::size_t whole_max_nbytes)
      : queue(queue_bound(workers, whole_max_nbytes)),
        reader(files, queue, stop, std::move(hooks), whole_max_nbytes),
        stop(std::move(stop)) {}

  Queue queue;
  Reader reader;
  const std::stop_token stop;
  std::unique_ptr<Batch> current;  // consumer only: the batch being handed out
  std::size_t current_next = 0;    // its next task
  std::vector<std::thread> threads;
  // Last member: constructed when all else is, destroyed first.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
};

Pipeline::Pipeline(const std::vector<ListedFile>& files, unsigned threads, std::stop_token stop,
                   ReadHooks hooks, std::size_t whole_file_max) {
  const unsigned workers = worker_count(threads);
  state_ = std::make_unique<State>(files, workers, stop, std::move(hooks), whole_file_max);
  State& s = *state_;
  s.on_stop.emplace(stop, std::function<void()>([&s] { s.queue.close(); }));
  try {
    s.threads.emplace_back([&s] { s.reader.run(); });
    for (unsigned i = 0; i < workers; ++i)
      s.threads.emplace_back([&s] { compress_items(s.queue); });
  } catch (...) {
    s.queue.close();
    for (auto& t : s.threads) t.join();
    throw;
  }
}

Pipeline::~Pipeline() {
  state_->queue.close();
  for (auto& t : state_->threads) t.join();
}

std::unique_ptr<PipelineItem> Pipeline::next() {
  State& s = *state_;
  // The rest of a batch in hand needs no lock. A stop is noticed at the
  // next batch, at most one batch of small files later.
  if (s.current && s.current_next < s.current->tasks.size())
    return std::move(s.current->tasks[s.current_next++].item);
  s.current.reset();
  s.current = s.queue.pop();
  if (s.stop.stop_requested()) throw Stopped{};
  if (!s.current) throw std::logic_error("pipeline: item asked for past the end of the list");
  s.current_next = 1;
  return std::move(s.current->tasks[0].item);
}

}  // namespace tolvane
