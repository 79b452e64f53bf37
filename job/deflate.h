// Raw DEFLATE (no zlib or gzip wrapper) at level 6 by libdeflate.
//
// Deflater compresses a whole file in one call, or one part of a longer
// stream: each part but the last ends on a byte boundary with a non-final
// block, so that the parts of one large file can be compressed on several
// cores at once and simply concatenated into one ordinary stream. A part
// starts with no history (matches never reach into the part before it):
// that costs a little ratio at each part's start, which larger parts make
// rarer. The bytes depend only on the input and on where the parts begin,
// never on the thread.
//
// libdeflate is our vendored copy (1.23, never older than 1.19, whose
// streams Windows' reader can refuse), which adds
// libdeflate_deflate_compress_part for the parts (third_party/libdeflate).
// Memory: a Deflater holds libdeflate's level-6 state (about 1 MiB),
// allocated at first use; outputs are at most a little larger than inputs.
// Failures: out of memory throws std::bad_alloc.
// Thread rules: one Deflater per thread; crc32_of is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace tolvane {

class Deflater {
 public:
  static constexpr int level = 6;  // libdeflate's default, as zlib's

  Deflater() = default;
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `input` as one part of a stream and replaces `out` with its
  // bytes. `last` ends the stream, so a whole file is one last part.
  // Otherwise the part ends on a byte boundary and no block of it is final.
  // An empty last part is zlib's empty stream 03 00 (a fixed block holding
  // only its end), which readers have always met for empty files.
  void compress(std::span<const std::uint8_t> input, bool last, std::vector<std::uint8_t>& out);

 private:
  ::libdeflate_compressor* compressor_ = nullptr;
};

// CRC-32 of ZIP (the same as zlib's crc32), continuing from `crc`: 0 to
// start. Folds with carry-less multiplication where the processor has it.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace tolvane
