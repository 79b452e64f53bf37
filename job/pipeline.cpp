#include "job/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <mutex>
#include <thread>
#include <zlib.h>

#include "job/deflate.h"
#include "job/zip_writer.h"

namespace tolvane {
namespace {

using Buffer = std::vector<std::uint8_t>;

// An item on its way through the pipeline. A chunk carries its input (and
// the previous chunk's, as dictionary) until a worker has compressed it.
struct Slot {
  std::unique_ptr<PipelineItem> item = std::make_unique<PipelineItem>();
  bool ready = false;
  std::shared_ptr<const Buffer> input;
  std::shared_ptr<const Buffer> dictionary;
  std::size_t accounted_nbytes = 0;  // input bytes counted against the bound
};

// Why a listed file cannot be opened as a regular file, or nothing.
std::optional<std::string> open_source(const ListedFile& file, InputFile& in) {
  // Special files are never opened: opening a FIFO can block for ever and
  // opening a device can have effects of its own.
  std::error_code ec;
  const fs::file_status st = fs::status(os_path(file.path()), ec);
  if (ec) return ec.message();
  if (!fs::is_regular_file(st)) return "nao e um ficheiro normal";
  std::string error;
  if (!in.open(file.path(), error)) return error;
  // Checked again on the open file: it may have been replaced meanwhile.
  if (!in.info().regular) return "nao e um ficheiro normal";
  if (file.name.size() > ZipWriter::max_name_nbytes)
    return "nome demasiado longo para o formato ZIP";
  return std::nullopt;
}

}  // namespace

struct Pipeline::Shared {
  Shared(const std::vector<ListedFile>& f, unsigned workers, std::stop_token s, ReadHooks h)
      : files(f),
        stop(std::move(s)),
        hooks(std::move(h)),
        max_inflight_nbytes(2 * std::size_t{workers} * chunk_nbytes),
        max_inflight_items(64 * std::size_t{workers}) {}

  // ---- reader thread
  void read_all();
  void read_file(std::size_t index, Buffer& scratch);
  bool push(std::unique_ptr<Slot> slot);
  bool push_failed(std::size_t index, std::string reason);

  // ---- worker threads
  void compress_chunks();

  void close() {
    {
      std::lock_guard lk(m);
      closing = true;
    }
    cv_work.notify_all();
    cv_ready.notify_all();
    cv_space.notify_all();
  }
  void fail(std::exception_ptr e) {
    {
      std::lock_guard lk(m);
      if (!error) error = e;
      closing = true;
    }
    cv_work.notify_all();
    cv_ready.notify_all();
    cv_space.notify_all();
  }

  const std::vector<ListedFile>& files;
  std::stop_token stop;
  const ReadHooks hooks;
  const std::size_t max_inflight_nbytes;
  const std::size_t max_inflight_items;

  std::mutex m;
  std::condition_variable cv_work;   // workers: a chunk to compress
  std::condition_variable cv_ready;  // consumer: the oldest item is ready
  std::condition_variable cv_space;  // reader: room under the memory bound
  std::deque<std::unique_ptr<Slot>> order;  // read, not yet consumed
  std::deque<Slot*> work;                   // chunks waiting for a worker
  std::size_t inflight_nbytes = 0;
  bool reader_done = false;
  bool closing = false;
  std::exception_ptr error;

  std::vector<std::thread> threads;
  // Last member: constructed when all else is, destroyed first.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
};

bool Pipeline::Shared::push(std::unique_ptr<Slot> slot) {
  std::unique_lock lk(m);
  cv_space.wait(lk, [&] {
    return closing || order.empty() ||
           (inflight_nbytes < max_inflight_nbytes && order.size() < max_inflight_items);
  });
  if (closing) return false;
  inflight_nbytes += slot->accounted_nbytes;
  const bool is_chunk = slot->item->kind == PipelineItem::Kind::chunk;
  if (is_chunk) work.push_back(slot.get());
  order.push_back(std::move(slot));
  // The consumer waits only for the oldest item: wake it only for that one.
  const bool ready_at_front = !is_chunk && order.size() == 1;
  lk.unlock();
  if (is_chunk)
    cv_work.notify_one();
  else if (ready_at_front)
    cv_ready.notify_one();
  return true;
}

bool Pipeline::Shared::push_failed(std::size_t index, std::string reason) {
  auto slot = std::make_unique<Slot>();
  slot->item->kind = PipelineItem::Kind::failed;
  slot->item->file_index = index;
  slot->item->reason = std::move(reason);
  slot->ready = true;
  return push(std::move(slot));
}

void Pipeline::Shared::read_all() {
  try {
    Buffer scratch(chunk_nbytes);
    for (std::size_t i = 0; i < files.size(); ++i) {
      read_file(i, scratch);
      std::lock_guard lk(m);
      if (closing) break;
    }
  } catch (...) {
    fail(std::current_exception());
  }
  {
    std::lock_guard lk(m);
    reader_done = true;
  }
  cv_work.notify_all();
  cv_ready.notify_all();
}

void Pipeline::Shared::read_file(std::size_t index, Buffer& scratch) {
  if (hooks.before_open) hooks.before_open(index);
  InputFile in;
  if (auto reason = open_source(files[index], in)) {
    push_failed(index, std::move(*reason));
    return;
  }
  // Fills one chunk: full unless the file ends first. Nothing on error.
  std::uint64_t total_nbytes = 0;
  std::string error;
  auto read_chunk = [&]() -> std::shared_ptr<const Buffer> {
    if (hooks.before_read) hooks.before_read(index, total_nbytes);
    std::size_t got = 0;
    while (got < scratch.size()) {
      const std::int64_t n = in.read(scratch.data() + got, scratch.size() - got, error);
      if (n < 0) return nullptr;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    total_nbytes += got;
    return std::make_shared<const Buffer>(scratch.begin(), scratch.begin() + got);
  };
  auto push_chunk = [&](std::shared_ptr<const Buffer> input,
                        std::shared_ptr<const Buffer> dictionary, bool last) {
    auto slot = std::make_unique<Slot>();
    slot->item->kind = PipelineItem::Kind::chunk;
    slot->item->file_index = index;
    slot->item->last = last;
    slot->item->first = !dictionary;
    if (slot->item->first) slot->item->info = in.info();
    slot->accounted_nbytes = input->size();
    slot->input = std::move(input);
    slot->dictionary = std::move(dictionary);
    return push(std::move(slot));
  };

  std::shared_ptr<const Buffer> previous;
  std::shared_ptr<const Buffer> held = read_chunk();
  for (;;) {
    if (!held) {
      push_failed(index, error);
      return;
    }
    // A chunk is the last when the file ends inside it or right after it.
    std::shared_ptr<const Buffer> next;
    bool at_end = held->size() < chunk_nbytes;
    if (!at_end) {
      if (stop.stop_requested()) return;
      next = read_chunk();
      if (!next) {
        push_failed(index, error);
        return;
      }
      at_end = next->empty();
    }
    if (at_end) {
      // A file cut short while it was read is not the file the user has.
      if (total_nbytes < in.info().size_nbytes)
        push_failed(index, "o ficheiro encolheu durante a leitura");
      else
        push_chunk(std::move(held), std::move(previous), true);
      return;
    }
    if (!push_chunk(held, previous, false)) return;
    previous = std::move(held);
    held = std::move(next);
  }
}

void Pipeline::Shared::compress_chunks() {
  try {
    ChunkDeflater deflater;
    for (;;) {
      Slot* slot;
      {
        std::unique_lock lk(m);
        cv_work.wait(lk, [&] { return closing || !work.empty() || reader_done; });
        if (closing || work.empty()) return;
        slot = work.front();
        work.pop_front();
      }
      PipelineItem& item = *slot->item;
      const Buffer& input = *slot->input;
      const std::span<const std::uint8_t> dictionary =
          slot->dictionary ? std::span<const std::uint8_t>(*slot->dictionary)
                           : std::span<const std::uint8_t>();
      deflater.compress(dictionary, input, item.last, item.compressed);
      item.crc32 = static_cast<std::uint32_t>(crc32_z(0, input.data(), input.size()));
      item.input_nbytes = input.size();
      bool at_front;
      {
        std::lock_guard lk(m);
        slot->input.reset();
        slot->dictionary.reset();
        slot->ready = true;
        at_front = order.front().get() == slot;
      }
      if (at_front) cv_ready.notify_one();
    }
  } catch (...) {
    fail(std::current_exception());
  }
}

Pipeline::Pipeline(const std::vector<ListedFile>& files, unsigned threads, std::stop_token stop,
                   ReadHooks hooks) {
  const unsigned workers = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  shared_ = std::make_unique<Shared>(files, workers, stop, std::move(hooks));
  Shared& s = *shared_;
  s.on_stop.emplace(stop, std::function<void()>([&s] { s.close(); }));
  try {
    s.threads.emplace_back([&s] { s.read_all(); });
    for (unsigned i = 0; i < workers; ++i) s.threads.emplace_back([&s] { s.compress_chunks(); });
  } catch (...) {
    s.close();
    for (auto& t : s.threads) t.join();
    throw;
  }
}

Pipeline::~Pipeline() {
  shared_->close();
  for (auto& t : shared_->threads) t.join();
}

std::unique_ptr<PipelineItem> Pipeline::next() {
  Shared& s = *shared_;
  std::unique_lock lk(s.m);
  s.cv_ready.wait(lk, [&] {
    return s.closing || (!s.order.empty() && s.order.front()->ready) ||
           (s.reader_done && s.order.empty());
  });
  if (s.error) std::rethrow_exception(s.error);
  if (s.stop.stop_requested()) throw Stopped{};
  if (s.order.empty() || !s.order.front()->ready)
    throw std::logic_error("pipeline: item asked for past the end of the list");
  std::unique_ptr<Slot> slot = std::move(s.order.front());
  s.order.pop_front();
  s.inflight_nbytes -= slot->accounted_nbytes;
  lk.unlock();
  s.cv_space.notify_one();
  return std::move(slot->item);
}

}  // namespace tolvane
