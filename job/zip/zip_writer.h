// Writes a ZIP archive sequentially into an OutputFile, one entry at a time,
// from data that is already DEFLATE-compressed, or stored as it is.
//
// Each entry: begin_entry writes the local header with zero CRC and sizes;
// append_compressed adds its data; finish_entry seeks back and rewrites the
// local header with the real CRC and sizes (no data descriptors: several
// readers handle them badly). abort_entry cuts the archive back to where the
// entry began, so that an entry whose source failed part-way leaves nothing.
// The compressed data may come from anywhere, in any pieces, as long as the
// entries arrive in order: a parallel compressor feeds the same calls.
//
// The archive never grows past a limit set with set_size_limit (the largest
// file its destination holds): the append that would pass it throws
// PastDestinationLimit (reasons.h) before anything of it is written.
// Writes go through an in-memory buffer of buffer_nbytes; local headers that
// are still in the buffer are patched there, so small files cost no seeks.
// Each finished entry's central record goes at once into the directory the
// writer keeps (central_directory.h), its only record of the entry: an
// entry costs its record's bytes in memory and no allocation of its own.
// Failures of the archive file throw PlatformError (the job fails); the
// writer is then unusable. Thread rules: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "job/os/platform.h"
#include "job/zip/central_directory.h"
#include "job/zip/zip_format.h"

namespace tolvane {

// What is known of an entry before its data.
struct EntryMeta {
  std::string_view name;  // relative, "/"-separated; bytes as stored
  std::int64_t mtime_unix = 0;
  std::uint32_t unix_mode = 0100644;
  std::uint64_t size_hint_nbytes = 0;  // size when opened: decides ZIP64
  bool stored = false;                 // the data are the file's own bytes
  zip::NtfsTimes ntfs;                 // the file's times; none known: no block
};

class ZipWriter {
 public:
  static constexpr std::size_t buffer_nbytes = 1 << 20;

  // Writes into `out` from offset 0; `out` must outlive the writer.
  explicit ZipWriter(OutputFile& out);

  // The largest the archive may grow, in bytes; no limit until set.
  void set_size_limit(std::uint64_t max_nbytes) { max_nbytes_ = max_nbytes; }

  // Starts an entry. The name must be at most zip::max_name_nbytes long: the
  // pipeline leaves longer ones out before reading them, so a longer one here
  // is a logic error (std::logic_error from the header's field widths, and
  // nothing is written).
  void begin_entry(const EntryMeta& meta);
  // Appends one part of the entry's data, which holds `uncompressed_nbytes`
  // of the file. The parts of a deflated entry must each inflate alone: all
  // but the last end on a byte boundary with no final block, and none
  // refers to the data of another (the read-back check inflates them
  // apart, see parted()).
  void append_compressed(const std::uint8_t* data, std::size_t nbytes,
                         std::uint64_t uncompressed_nbytes);
  // Completes the entry. Returns false, and cuts the entry back, when its
  // sizes outgrew the local header (the file grew past 4 GiB while it was
  // read without the ZIP64 reservation). A stored entry whose data are not
  // `uncompressed_nbytes` long is a logic error (std::logic_error).
  bool finish_entry(std::uint32_t crc32, std::uint64_t uncompressed_nbytes);
  // Drops the entry begun last, as if it had never been begun.
  void abort_entry();

  // Writes the central directory and the end records and flushes the buffer.
  // The caller then syncs and closes the file.
  void finish_archive();

  std::size_t entry_count() const { return directory_.size(); }
  // The finished entries' central records, in archive order: what a check
  // of the archive compares it with.
  const zip::CentralDirectory& directory() const { return directory_; }
  // The finished deflated entries written in more than one part, in
  // archive order, with their parts.
  const std::vector<zip::PartedEntry>& parted() const { return parted_; }
  // Bytes of the archive so far, buffered ones included.
  std::uint64_t size_nbytes() const { return buffer_offset_ + buffer_.size(); }

 private:
  void append(const std::uint8_t* data, std::size_t nbytes);
  void append(const zip::Bytes& bytes) { append(bytes.data(), bytes.size()); }
  void overwrite(std::uint64_t offset, const zip::Bytes& bytes);
  void flush();

  OutputFile& out_;
  std::vector<std::uint8_t> buffer_;  // the archive's tail, not yet written
  std::uint64_t buffer_offset_ = 0;   // file offset of buffer_[0]
  std::uint64_t max_nbytes_ = UINT64_MAX;
  zip::CentralDirectory directory_;  // the finished entries
  // The entry being written, reused from entry to entry so that its name
  // keeps its room, and its local header's bytes.
  zip::Entry entry_;
  zip::Bytes header_;
  std::vector<zip::Part> open_parts_;  // its parts so far
  std::vector<zip::PartedEntry> parted_;
};

}  // namespace tolvane
