#include "job/zip/zip_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "job/base/utf8.h"

namespace tolvane {

ZipWriter::ZipWriter(OutputFile& out) : out_(out) { buffer_.reserve(buffer_nbytes); }

void ZipWriter::begin_entry(const EntryMeta& meta) {
  zip::Entry& e = entry_;
  e.name.assign(meta.name);
  // Plain ASCII names as they are; other UTF-8 names flagged as UTF-8. The
  // listing gives only UTF-8 names; a name that is not would keep its bytes
  // unflagged, never be flagged as something it is not.
  e.utf8 = !is_ascii(meta.name) && is_utf8(meta.name);
  e.stamp = dos_stamp_from_unix(meta.mtime_unix);
  e.mtime = unix_time32(meta.mtime_unix);
  e.ntfs.reset();
  if (meta.ntfs.any()) e.ntfs = meta.ntfs;
  e.unix_mode = meta.unix_mode;
  e.method = meta.stored ? zip::method_stored : zip::method_deflate;
  e.local_zip64 = zip::local_zip64_needed(meta.size_hint_nbytes);
  e.local_offset = size_nbytes();
  e.crc32 = 0;
  e.compressed_nbytes = e.uncompressed_nbytes = 0;
  header_.clear();
  zip::put_local_header(header_, e);
  append(header_);
}

void ZipWriter::append_compressed(const std::uint8_t* data, std::size_t nbytes,
                                  std::uint64_t uncompressed_nbytes) {
  append(data, nbytes);
  entry_.compressed_nbytes += nbytes;
  open_parts_.push_back({nbytes, uncompressed_nbytes});
}

bool ZipWriter::finish_entry(std::uint32_t crc32, std::uint64_t uncompressed_nbytes) {
  zip::Entry& e = entry_;
  if (e.method == zip::method_stored && e.compressed_nbytes != uncompressed_nbytes)
    throw std::logic_error("zip writer: stored entry of another size than its file");
  e.crc32 = crc32;
  e.uncompressed_nbytes = uncompressed_nbytes;
  if (!e.local_zip64 && (uncompressed_nbytes >= zip::max32 || e.compressed_nbytes >= zip::max32)) {
    // Never a mixed entry: its local header has no room for these sizes.
    abort_entry();
    return false;
  }
  header_.clear();
  zip::put_local_header(header_, e);
  overwrite(e.local_offset, header_);
  if (e.method == zip::method_deflate && open_parts_.size() > 1)
    parted_.push_back({directory_.size(), std::move(open_parts_)});
  open_parts_.clear();
  directory_.add(e);
  return true;
}

void ZipWriter::abort_entry() {
  const std::uint64_t start = entry_.local_offset;
  open_parts_.clear();
  if (start >= buffer_offset_) {
    buffer_.resize(start - buffer_offset_);
    return;
  }
  buffer_.clear();
  out_.truncate(start);
  buffer_offset_ = start;
}

void ZipWriter::finish_archive() {
  const std::uint64_t cd_offset = size_nbytes();
  for (std::size_t k = 0; k < directory_.block_count(); ++k) {
    const auto block = directory_.block(k);
    append(block.data(), block.size());
  }
  append(zip::end_records(directory_.size(), cd_offset, directory_.nbytes()));
  flush();
}

void ZipWriter::append(const std::uint8_t* data, std::size_t nbytes) {
  if (nbytes > max_nbytes_ - std::min(max_nbytes_, size_nbytes()))
    throw PastDestinationLimit{max_nbytes_};
  if (buffer_.size() + nbytes > buffer_nbytes) flush();
  if (nbytes >= buffer_nbytes) {  // large pieces go straight to the file
    out_.write_at(buffer_offset_, data, nbytes);
    buffer_offset_ += nbytes;
    return;
  }
  buffer_.insert(buffer_.end(), data, data + nbytes);
}

void ZipWriter::overwrite(std::uint64_t offset, const zip::Bytes& bytes) {
  if (offset >= buffer_offset_) {
    std::memcpy(buffer_.data() + (offset - buffer_offset_), bytes.data(), bytes.size());
    return;
  }
  // A header is appended whole, so it is either all in the buffer or all on
  // disk, never split across the two.
  out_.write_at(offset, bytes.data(), bytes.size());
}

void ZipWriter::flush() {
  if (buffer_.empty()) return;
  out_.write_at(buffer_offset_, buffer_.data(), buffer_.size());
  buffer_offset_ += buffer_.size();
  buffer_.clear();
}

}  // namespace tolvane
