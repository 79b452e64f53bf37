#include "job/pipeline/read_ahead.h"

#include <algorithm>
#include <optional>

#include "job/os/platform.h"

namespace tolvane {

ReadAhead::ReadAhead(const FileFeed& files, unsigned readers, std::size_t whole_max_nbytes,
                     std::size_t read_nbytes, const ReadHooks& hooks, std::stop_token stop)
    : files_(files),
      whole_max_nbytes_(whole_max_nbytes),
      read_nbytes_(read_nbytes),
      hooks_(hooks),
      stop_(std::move(stop)),
      inline_(readers == 1),
      pool_(inline_ ? 0 : reader_count(readers), lower_thread_priority) {}

Fetched ReadAhead::next() {
  // One reader: each file is read when it is asked for, on this thread.
  if (inline_) return fetch_watched(taken_++);
  if (current_next_ == current_.size()) {
    top_up();
    current_ = window_.front().get();
    window_.pop_front();
    current_next_ = 0;
  }
  Fetched out = std::move(current_[current_next_++]);
  window_nbytes_ -= weight_of(taken_++);
  top_up();
  return out;
}

// What a file counts against the window: the bytes it is expected to hold
// once fetched. A large file is only opened, and weighs one read, so that
// a folder of large files does not hold hundreds of them open.
std::size_t ReadAhead::weight_of(std::size_t index) const {
  const std::uint64_t size = files_[index].size_nbytes;
  return size <= whole_max_nbytes_ ? static_cast<std::size_t>(size) : read_nbytes_;
}

void ReadAhead::top_up() {
  // Refilled only once half the window is free, in several groups at once:
  // a group handed over for each one taken would wake a reading thread for
  // each, where one wake-up can serve many.
  if (submitted_ - taken_ > window_max_files / 2 || window_nbytes_ > window_max_nbytes / 2) return;
  // What is listed now: while the listing goes on, more comes later.
  const std::size_t listed = files_.listed();
  while (submitted_ < listed) {
    // A group: the next files, as many as fit the window and the group.
    const std::size_t first = submitted_;
    std::size_t group_nbytes = 0;
    while (submitted_ < listed && submitted_ - first < group_max_files &&
           submitted_ - taken_ < window_max_files) {
      const std::size_t weight = weight_of(submitted_);
      // Alone, a file heavier than the window or the group still passes.
      if (submitted_ > taken_ && window_nbytes_ + weight > window_max_nbytes) break;
      if (submitted_ > first && group_nbytes + weight > group_max_nbytes) break;
      window_nbytes_ += weight;
      group_nbytes += weight;
      ++submitted_;
    }
    if (submitted_ == first) return;
    window_.push_back(pool_.submit([this, first, end = submitted_] {
      std::vector<Fetched> group;
      group.reserve(end - first);
      for (std::size_t i = first; i < end; ++i) group.push_back(fetch_watched(i));
      return group;
    }));
  }
}

namespace {

Fetched of_kind(Fetched::Kind kind) {
  Fetched out;
  out.kind = kind;
  return out;
}

Fetched failed(SkipReason reason) {
  Fetched out = of_kind(Fetched::Kind::failed);
  out.reason = std::move(reason);
  return out;
}

}  // namespace

// Runs on a reading thread. A small file in the cloud is fetched whole
// here; a large one only opened (the pipeline's reader reads it).
Fetched ReadAhead::fetch_watched(std::size_t index) const {
  CloudWait wait(hooks_, files_[index], index);
  Fetched out = fetch(index);
  if (out.kind == Fetched::Kind::whole) wait.fetched();
  return out;
}

// Runs on a reading thread.
Fetched ReadAhead::fetch(std::size_t index) const {
  if (stop_.stop_requested()) return of_kind(Fetched::Kind::stopped);
  const ListedFile& file = files_[index];
  // With no file compressed whole (whole_max_nbytes_ 0), every file goes
  // through the chunks, and so through the examined opening.
  if (whole_max_nbytes_ != 0 &&
      openable_unexamined(file, std::min(whole_max_nbytes_, unexamined_max_nbytes))) {
    if (std::optional<Fetched> out = read_as_listed(index, file)) return std::move(*out);
    // Not as listed: opened again, examined, and read as any other file.
  }
  auto in = std::make_unique<InputFile>();
  if (auto reason = open_listed(files_.source(), file, index, hooks_, *in))
    return failed(std::move(*reason));
  // Whole or in chunks: by the size at open alone, never by timing, so
  // that the archive's bytes do not depend on the number of threads.
  if (whole_max_nbytes_ == 0 || in->info().size_nbytes > whole_max_nbytes_) {
    Fetched out = of_kind(Fetched::Kind::large);
    out.info = in->info();
    out.file = std::move(in);
    return out;
  }
  return read_small(index, *in);  // closed on return: only its bytes wait
}

// The listing's look at the file is its state before the read: when the
// open file shows the same size and time after it, it was that file all
// along, read whole and unchanged. Anything else, a failure included, is
// left to the examined reading, which opens and reads the file again as it
// is then and says what is wrong, if anything is.
std::optional<Fetched> ReadAhead::read_as_listed(std::size_t index, const ListedFile& file) const {
  InputFile in;
  if (!open_unexamined(files_.source(), file, index, hooks_, in)) return std::nullopt;
  FileReader reader(in, hooks_, index, read_nbytes_);
  Bytes data;
  // Read no further than one byte past the listed size: more is a change.
  const auto listed_nbytes = static_cast<std::size_t>(file.size_nbytes);
  if (!reader.read_whole(data, listed_nbytes, listed_nbytes)) return std::nullopt;
  // Another file than the one listed (reached through a junction swapped in
  // on the way, where paths are followed whole) is not used: the examined
  // opening says why.
  const std::optional<FileInfo> now = in.info_now();
  if (!now || !now->regular || now->size_nbytes != file.size_nbytes ||
      now->mtime_ns != file.mtime_ns || reader.total_nbytes() != file.size_nbytes ||
      known_different(now->id, file.id))
    return std::nullopt;
  Fetched out = of_kind(Fetched::Kind::whole);
  out.info = *now;
  // The last access as it was before this read, which may have moved it:
  // what an examined file's open sees.
  out.info.atime_ticks = file.atime_ticks;
  out.data = std::move(data);
  return out;
}

Fetched ReadAhead::read_small(std::size_t index, InputFile& in) const {
  FileReader reader(in, hooks_, index, read_nbytes_);
  Bytes data;
  if (!reader.read_whole(data, whole_max_nbytes_, in.info().size_nbytes))
    return failed(reader.failure());
  if (reader.total_nbytes() > whole_max_nbytes_)
    return of_kind(Fetched::Kind::grew_past_whole_bound);
  // A file cut short while it was read is not the file the user has.
  if (reader.total_nbytes() < in.info().size_nbytes) return failed({SkipKind::shrank, {}});
  Fetched out = of_kind(Fetched::Kind::whole);
  out.info = in.info();
  out.data = std::move(data);
  out.changed = reader.changed();
  return out;
}

}  // namespace tolvane
