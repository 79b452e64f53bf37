// The central directory as the writer builds it: the central record of each
// finished entry (zip_format.h), as the very bytes that go into the archive,
// kept until the archive is written and read back.
//
// Held this way, the directory is the record of what the job meant to write
// that the read-back check compares the archive with (archive_check.h): the
// directory read back must be these bytes, and every other fact of an entry
// (its local header, where its data lie, their size and CRC-32) is read from
// its record here. Nothing else about the entries is kept.
//
// Memory: the records themselves, 46 bytes and the name and extra fields
// each (107 bytes for a name of 16 bytes, NTFS times included), in blocks of
// block_nbytes that are never moved as the directory grows, and 8 bytes a
// record for where it begins: no object and no allocation per entry, and no
// copy of the whole as it grows.
// Thread rules: filled by one thread; once complete, read from any number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "job/zip/zip_format.h"

namespace tolvane::zip {

class CentralDirectory {
 public:
  static constexpr std::size_t block_nbytes = 64 * 1024;

  // Appends the central record of the finished entry `e`.
  void add(const Entry& e);

  std::size_t size() const { return starts_.size(); }
  // The directory's bytes, and the uncompressed bytes of its entries.
  std::uint64_t nbytes() const { return nbytes_; }
  std::uint64_t uncompressed_nbytes() const { return uncompressed_nbytes_; }

  // Record i, whole (fixed part, name and extra field).
  std::span<const std::uint8_t> record(std::size_t i) const;

  // The blocks in order: the directory's bytes, back to back.
  std::size_t block_count() const { return blocks_.size(); }
  std::span<const std::uint8_t> block(std::size_t k) const { return blocks_[k]; }

 private:
  std::vector<Bytes> blocks_;         // each reserved whole: a record never straddles two
  std::deque<std::uint64_t> starts_;  // block << 32 | offset in the block
  Bytes record_;                      // the record being added
  std::uint64_t nbytes_ = 0;
  std::uint64_t uncompressed_nbytes_ = 0;
};

}  // namespace tolvane::zip
