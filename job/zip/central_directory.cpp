#include "job/zip/central_directory.h"

#include <algorithm>

namespace tolvane::zip {

void CentralDirectory::add(const Entry& e) {
  record_.clear();
  put_central_header(record_, e);
  // A record that does not fit the last block begins a new one; a record
  // larger than a block (a name near 64 KiB) gets a block of its own size.
  if (blocks_.empty() || blocks_.back().size() + record_.size() > blocks_.back().capacity()) {
    blocks_.emplace_back().reserve(std::max(block_nbytes, record_.size()));
  }
  Bytes& block = blocks_.back();
  starts_.push_back(std::uint64_t{blocks_.size() - 1} << 32 | block.size());
  block.insert(block.end(), record_.begin(), record_.end());
  nbytes_ += record_.size();
  uncompressed_nbytes_ += e.uncompressed_nbytes;
}

std::span<const std::uint8_t> CentralDirectory::record(std::size_t i) const {
  const std::uint64_t start = starts_[i];
  const Bytes& block = blocks_[static_cast<std::size_t>(start >> 32)];
  const auto at = static_cast<std::size_t>(start & 0xFFFFFFFF);
  // Up to the next record of the same block, or the block's end.
  std::size_t end = block.size();
  if (i + 1 < starts_.size() && (starts_[i + 1] >> 32) == (start >> 32))
    end = static_cast<std::size_t>(starts_[i + 1] & 0xFFFFFFFF);
  return std::span<const std::uint8_t>(block).subspan(at, end - at);
}

}  // namespace tolvane::zip
