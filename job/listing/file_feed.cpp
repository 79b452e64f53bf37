/*
 * Hands files from one listing thread to readers that address them by their position in the whole
 * list. Each batch goes in under the mutex and the new total is then published atomically, so a
 * reader whose file is already listed need not wait. Files dropped from the front are counted in
 * let_go_, which turns list positions into deque positions. The feed ends once, by a last batch or
 * by end(), and that wakes the waiting readers.
 */
#include "job/listing/file_feed.h"

#include <algorithm>
#include <iterator>

namespace tolvane {

void FileFeed::set_source(std::shared_ptr<const SourceFolder> source) {
  const std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

void FileFeed::add(std::vector<ListedFile> files,
                   std::vector<std::pair<std::size_t, std::string>> renamed, bool last) {
  std::uint64_t added_nbytes = 0;
  for (const ListedFile& file : files) added_nbytes += file.size_nbytes;
  // Told before the files can be taken, so that no count of files done
  // ever runs ahead of the count listed. Only this thread writes the
  // counts, so it reads them without the lock.
  if (grown_fn_) grown_fn_(listed() + files.size(), listed_nbytes_ + added_nbytes, last);
  {
    const std::lock_guard lock(mutex_);
    // List position of the batch's first file: with 10 let go and 5 held it is 15, so a renamed
    // index of 2 becomes 17.
    const std::size_t base = let_go_ + files_.size();
    for (auto& [index, name] : renamed) renamed_.push_back({base + index, std::move(name)});
    for (ListedFile& file : files) files_.push_back(std::move(file));
    listed_nbytes_ += added_nbytes;
    listed_.store(let_go_ + files_.size(), std::memory_order_release);
    // Stored after the count, so a reader that sees the end also sees the final count.
    if (last) ended_.store(true, std::memory_order_release);
  }
  grown_.notify_all();
}

void FileFeed::skip_folder(SkippedFile folder) {
  const std::lock_guard lock(mutex_);
  skipped_folders_.push_back(std::move(folder));
}

void FileFeed::end(std::exception_ptr error) {
  {
    const std::lock_guard lock(mutex_);
    // After a last batch this returns early, so the end is not reported twice.
    if (ended_.load(std::memory_order_relaxed)) return;
    error_ = error;
    ended_.store(true, std::memory_order_release);
  }
  grown_.notify_all();
  if (!error && grown_fn_) grown_fn_(listed(), listed_nbytes_, true);
}

bool FileFeed::wait_for(std::size_t index, std::stop_token quit) const {
  if (index < listed()) return true;
  std::unique_lock lock(mutex_);
  grown_.wait(lock, quit, [&] { return index < listed() || ended(); });
  // Checked again because the wait also finishes on the end or on quit.
  return index < listed();
}

const ListedFile& FileFeed::operator[](std::size_t index) const {
  // The lock keeps the deque's own index steady while the listing adds.
  const std::lock_guard lock(mutex_);
  // With 10 let go, file 12 is files_[2]; an index below let_go_ would wrap round.
  return files_[index - let_go_];
}

const std::string& FileFeed::listed_name(std::size_t index) const {
  const std::lock_guard lock(mutex_);
  return listed_name_of(renamed_, files_, index, let_go_);
}

void FileFeed::let_go_before(std::size_t index) {
  const std::lock_guard lock(mutex_);
  // An index past the list drops only what is held, so let_go_ never exceeds the listed count.
  while (let_go_ < index && !files_.empty()) {
    files_.pop_front();
    ++let_go_;
  }
  while (!renamed_.empty() && renamed_.front().index < let_go_) renamed_.pop_front();
}

void FileFeed::throw_if_failed() const {
  const std::lock_guard lock(mutex_);
  if (error_) std::rethrow_exception(error_);
}

std::uint64_t FileFeed::listed_nbytes() const {
  const std::lock_guard lock(mutex_);
  return listed_nbytes_;
}

std::vector<SkippedFile> FileFeed::take_skipped_folders() {
  const std::lock_guard lock(mutex_);
  return std::move(skipped_folders_);
}

void FileFeed::take_all(std::vector<ListedFile>& files, std::vector<RenamedFile>& renamed,
                        std::vector<SkippedFile>& skipped_folders) {
  const std::lock_guard lock(mutex_);
  files.assign(std::make_move_iterator(files_.begin()), std::make_move_iterator(files_.end()));
  // Indexes are copied unshifted, so they match `files` only if let_go_ is 0.
  renamed.assign(std::make_move_iterator(renamed_.begin()),
                 std::make_move_iterator(renamed_.end()));
  skipped_folders = std::move(skipped_folders_);
  std::deque<ListedFile>().swap(files_);
  std::deque<RenamedFile>().swap(renamed_);
  skipped_folders_.clear();
  let_go_ = 0;
  listed_.store(0, std::memory_order_release);
  listed_nbytes_ = 0;
}

}  // namespace tolvane
