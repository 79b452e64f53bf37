#include "job/pipeline/pipeline.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "job/base/ordered_queue.h"
#include "job/os/platform.h"
#include "job/pipeline/file_reader.h"
#include "job/pipeline/read_ahead.h"
#include "job/zip/deflate.h"
#include "job/zip/zip_format.h"

namespace tolvane {
namespace {

using Buffer = Bytes;

// How a worker encodes an item's input.
enum class Encoding {
  whole,       // all of a file: stored when its probe or its compressed size
               // says that DEFLATE gains nothing, else one stream
  part,        // a chunk of a deflated file: a part of its stream, made of
               // stored blocks when the chunk's probe finds it incompressible
  first_part,  // the first chunk of a deflated file, whose probe the reader
               // has run already: a part of its stream, deflated
  stored,      // a chunk of a stored file: its bytes as they are
};

// One item and, until a worker has encoded it, its input. Held by value:
// the batch is the one allocation for all of its small files' tasks.
struct Task {
  PipelineItem item;
  std::optional<Buffer> input;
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
                       [](const Task& t) { return t.input.has_value(); });
  }
};

using Queue = OrderedQueue<Batch>;

// A batch is handed over once it holds Pipeline::batch_max_nbytes of input
// or this many items (empty files weigh nothing but still cost a task each).
constexpr std::size_t batch_max_items = 64;

// The reader thread's work: takes the files in list order from the reading
// ahead, reads the large ones in chunks, and puts their items into the
// queue: whole files, files of one chunk and failures gathered into the
// batch it owns, the chunks of a larger file one by one.
class Reader {
 public:
  Reader(const FileFeed& files, Queue& queue, std::stop_token stop, std::stop_token quit,
         ReadHooks hooks, std::size_t whole_max_nbytes, unsigned readers)
      : files_(files),
        queue_(queue),
        stop_(std::move(stop)),
        quit_(std::move(quit)),
        hooks_(std::move(hooks)),
        whole_max_nbytes_(whole_max_nbytes),
        readers_(readers) {}

  // Reads to the end of the list, as it is listed, or until the queue is
  // closed; then ends the queue. A failure of its own (out of memory)
  // fails the queue.
  void run();

 private:
  // False once the queue is closed or a stop was requested.
  bool take(std::size_t index, Fetched fetched);
  // Opens the file again and reads it in chunks: a file that grew past the
  // bound for whole files while it was read whole.
  void read_again_in_chunks(std::size_t index);
  void read_chunks(std::size_t index, InputFile& in);
  // The reader's next chunk, each read of a file only in the cloud told to
  // the cloud's watch as a wait.
  bool next_chunk(FileReader& reader, std::size_t index, Buffer& chunk) const;

  // Each false once the queue is closed.
  bool push_whole_file(std::size_t index, const FileInfo& info, Buffer data, bool changed);
  // `stored` (whether the file is stored) matters only for a file of more
  // than one chunk: one chunk alone is encoded as a whole file.
  // `changed` (the file changed while read) goes with its last chunk.
  bool push_chunk(std::size_t index, const FileInfo& info, Buffer input, bool first, bool last,
                  bool stored, bool changed = false);
  bool push_failed(std::size_t index, SkipReason reason);
  // Adds to the batch being filled, handing it over once it is full.
  bool add_to_batch(Task task);
  bool flush_batch();
  bool push(std::unique_ptr<Batch> batch);

  const FileFeed& files_;
  Queue& queue_;
  const std::stop_token stop_;
  const std::stop_token quit_;  // the pipeline is closing: waits for the listing end
  const ReadHooks hooks_;
  const std::size_t whole_max_nbytes_;
  const unsigned readers_;
  std::unique_ptr<Batch> batch_;  // small files and failures not yet handed over
  Probe probe_;                   // for the first chunk of each large file
};

void Reader::run() {
  try {
    ReadAhead ahead(files_, readers_, whole_max_nbytes_, Pipeline::chunk_nbytes, hooks_, stop_);
    for (std::size_t i = 0;; ++i) {
      // Waiting for the listing can take long: the files held go to the
      // workers first.
      if (i == files_.listed() && !files_.ended() && !flush_batch()) break;
      if (!files_.wait_for(i, quit_) || !take(i, ahead.next())) break;
    }
    flush_batch();
  } catch (...) {
    queue_.fail(std::current_exception());
  }
  queue_.end();
}

bool Reader::take(std::size_t index, Fetched fetched) {
  switch (fetched.kind) {
    case Fetched::Kind::failed:
      push_failed(index, std::move(fetched.reason));
      break;
    case Fetched::Kind::whole:
      push_whole_file(index, fetched.info, std::move(fetched.data), fetched.changed);
      break;
    case Fetched::Kind::large:
      read_chunks(index, *fetched.file);
      break;
    case Fetched::Kind::grew_past_whole_bound:
      // Holding what it has become could take any amount of memory.
      read_again_in_chunks(index);
      break;
    case Fetched::Kind::stopped:
      return false;
  }
  return !queue_.closed() && !stop_.stop_requested();
}

void Reader::read_again_in_chunks(std::size_t index) {
  InputFile in;
  if (auto reason = open_listed(files_.source(), files_[index], index, hooks_, in))
    push_failed(index, std::move(*reason));
  else
    read_chunks(index, in);
}

void Reader::read_chunks(std::size_t index, InputFile& in) {
  FileReader reader(in, hooks_, index, Pipeline::chunk_nbytes);
  // A chunk is known to be the file's last only when the file ends inside
  // it or the read after it finds the end, so one chunk is held back.
  Buffer held;
  if (!next_chunk(reader, index, held)) {
    push_failed(index, reader.failure());
    return;
  }
  bool first = true;
  bool stored = false;
  for (;;) {
    bool at_end = held.size() < Pipeline::chunk_nbytes;
    Buffer next;
    if (!at_end) {
      if (stop_.stop_requested()) return;
      if (!next_chunk(reader, index, next)) {
        push_failed(index, reader.failure());
        return;
      }
      at_end = next.empty();
    }
    if (at_end) break;
    // Stored or deflated, the first chunk decides for the whole file: the
    // entry's method comes before its data.
    if (first) stored = !probe_.worth_deflating(held);
    if (!push_chunk(index, in.info(), std::move(held), first, false, stored)) return;
    first = false;
    held = std::move(next);
  }
  if (reader.total_nbytes() < in.info().size_nbytes)
    push_failed(index, {SkipKind::shrank, {}});
  else
    push_chunk(index, in.info(), std::move(held), first, true, stored, reader.changed());
}

bool Reader::next_chunk(FileReader& reader, std::size_t index, Buffer& chunk) const {
  CloudWait wait(hooks_, files_[index], index);
  if (!reader.next_chunk(chunk)) return false;
  // A short chunk (or none) is the file's end.
  if (chunk.size() < Pipeline::chunk_nbytes) wait.fetched();
  return true;
}

bool Reader::push_whole_file(std::size_t index, const FileInfo& info, Buffer data, bool changed) {
  Task task;
  task.item.changed_while_read = changed;
  task.item.kind = PipelineItem::Kind::whole_file;
  task.item.file_index = index;
  task.item.info = info;
  task.item.last = true;
  task.input = std::move(data);
  return add_to_batch(std::move(task));
}

// A file that is one chunk joins the batch, encoded as a whole file; the
// chunks of a larger file travel one by one, after the batch that holds the
// files before it. The first chunk carries what the entry's headers need.
bool Reader::push_chunk(std::size_t index, const FileInfo& info, Buffer input, bool first,
                        bool last, bool stored, bool changed) {
  Task task;
  task.item.changed_while_read = changed;
  task.item.kind = PipelineItem::Kind::chunk;
  task.item.file_index = index;
  task.item.last = last;
  if (first) task.item.info = info;
  task.input = std::move(input);
  if (first && last) return add_to_batch(std::move(task));
  task.item.stored = stored;
  task.encoding = stored ? Encoding::stored : first ? Encoding::first_part : Encoding::part;
  if (!flush_batch()) return false;
  auto batch = std::make_unique<Batch>();
  batch->input_nbytes = task.input->size();
  batch->tasks.push_back(std::move(task));
  return push(std::move(batch));
}

bool Reader::push_failed(std::size_t index, SkipReason reason) {
  Task task;
  task.item.kind = PipelineItem::Kind::failed;
  task.item.file_index = index;
  task.item.reason = std::move(reason);
  return add_to_batch(std::move(task));
}

bool Reader::add_to_batch(Task task) {
  if (!batch_) {
    batch_ = std::make_unique<Batch>();
    batch_->tasks.reserve(batch_max_items);
  }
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
    PipelineItem& item = task.item;
    Buffer& input = *task.input;
    item.crc32 = crc32_of(0, input);
    item.input_nbytes = input.size();
    switch (task.encoding) {
      case Encoding::stored:
        item.compressed = std::move(input);
        break;
      case Encoding::first_part:
        deflater.compress(input, item.last, item.compressed);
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
  State(const FileFeed& files, unsigned workers, std::stop_token stop, ReadHooks hooks,
        std::size_t whole_max_nbytes, unsigned readers)
      : queue(queue_bound(workers, whole_max_nbytes)),
        reader(files, queue, stop, quit.get_token(), std::move(hooks), whole_max_nbytes, readers),
        stop(std::move(stop)) {}

  // Closes the queue and ends the reader's wait for the listing.
  void close() {
    queue.close();
    quit.request_stop();
  }

  std::stop_source quit;
  Queue queue;
  Reader reader;
  const std::stop_token stop;
  std::unique_ptr<Batch> current;  // consumer only: the batch being handed out
  std::size_t current_next = 0;    // its next task
  std::vector<std::thread> threads;
  // Last member: constructed when all else is, destroyed first.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
};

Pipeline::Pipeline(const FileFeed& files, unsigned threads, std::stop_token stop, ReadHooks hooks,
                   std::size_t whole_file_max, unsigned readers) {
  const unsigned workers = worker_count(threads);
  state_ = std::make_unique<State>(files, workers, stop, std::move(hooks), whole_file_max, readers);
  State& s = *state_;
  s.on_stop.emplace(stop, std::function<void()>([&s] { s.close(); }));
  try {
    s.threads.emplace_back([&s] {
      lower_thread_priority();
      s.reader.run();
    });
    for (unsigned i = 0; i < workers; ++i)
      s.threads.emplace_back([&s] {
        lower_thread_priority();
        compress_items(s.queue);
      });
  } catch (...) {
    s.close();
    for (auto& t : s.threads) t.join();
    throw;
  }
}

Pipeline::~Pipeline() {
  state_->close();
  for (auto& t : state_->threads) t.join();
}

PipelineItem* Pipeline::next() {
  State& s = *state_;
  // The rest of a batch in hand needs no lock. A stop is noticed at the
  // next batch, at most one batch of small files later.
  if (s.current && s.current_next < s.current->tasks.size())
    return &s.current->tasks[s.current_next++].item;
  s.current.reset();
  s.current = s.queue.pop();
  if (s.stop.stop_requested()) throw Stopped{};
  if (!s.current) throw std::logic_error("pipeline: item asked for past the end of the list");
  s.current_next = 1;
  return &s.current->tasks[0].item;
}

}  // namespace tolvane
