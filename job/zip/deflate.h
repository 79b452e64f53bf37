// Raw DEFLATE (no zlib or gzip wrapper) at level 6 by libdeflate, and the
// probe that tells where DEFLATE is not worth its cost.
//
//  - Deflater compresses a whole file in one call, or one part of a longer
//    stream: each part but the last ends on a byte boundary with a
//    non-final block, so that the parts of one large file can be
//    compressed on several cores at once and simply concatenated into one
//    ordinary stream. A part starts with no history (matches never reach
//    into the part before it): that costs a little ratio at each part's
//    start, which larger parts make rarer. The bytes depend only on the
//    input and on where the parts begin, never on the thread.
//  - store_blocks writes a part as stored blocks, for data that DEFLATE
//    would not shrink.
//  - Probe::worth_deflating says, from a sample, whether data are likely
//    to shrink under DEFLATE; most compressed formats (packages, archives,
//    photos) do not, and compressing them costs as much as compressing
//    anything else.
//
// libdeflate is our vendored copy (1.23, never older than 1.19, whose
// streams Windows' reader can refuse), which adds
// libdeflate_deflate_compress_part for the parts, and after an input of up
// to 2 KiB puts back what it set in the match finder instead of clearing
// all of it for the next: a Deflater that compresses file after file pays
// for each small file's bytes, not for the 192 KiB of its tables, and
// writes the same bytes (third_party/libdeflate).
// Memory: a Deflater holds libdeflate's level-6 state (0.65 MiB), a Probe
// its level-1 state and two 64 KiB buffers (0.33 MiB), each allocated at
// first use; outputs are at most a little larger than inputs.
// Failures: out of memory throws std::bad_alloc.
// Thread rules: one Deflater and one Probe per thread; the functions are
// safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "job/base/bytes.h"

struct libdeflate_compressor;

namespace tolvane {

class Deflater {
 public:
  // The least work whose output is no larger than zlib's level 6 (what
  // Python's zipfile and Info-ZIP zip write) on every corpus of bench/:
  // the archive's promise about its size (docs/archive.md). Level 5 costs
  // about a tenth less, but on package documentation and C headers
  // (bench's `docs`) it wrote 0.45 % more than zlib, in files of every
  // size from 4 KiB up; level 6 wrote 0.02 % less there.
  static constexpr int level = 6;

  Deflater() = default;
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `input` as one part of a stream and replaces `out` with its
  // bytes. `last` ends the stream, so a whole file is one last part.
  // Otherwise the part ends on a byte boundary and no block of it is final.
  // An empty last part is zlib's empty stream 03 00 (a fixed block holding
  // only its end), which readers have always met for empty files.
  void compress(std::span<const std::uint8_t> input, bool last, Bytes& out);

 private:
  ::libdeflate_compressor* compressor_ = nullptr;
};

// Replaces `out` with `input` as a part of a stream made of stored blocks
// (at most 65535 bytes each, 5 bytes of header each), the last one final
// when `last`. A part starts on a byte boundary, as every part does.
void store_blocks(std::span<const std::uint8_t> input, bool last, Bytes& out);

class Probe {
 public:
  // Data shorter than this are always worth trying: compressing them costs
  // about what probing them would.
  static constexpr std::size_t min_nbytes = 8 * 1024;
  // The sample: the data up to this size, or as many slices of
  // slice_nbytes spread evenly from its start to its end.
  static constexpr std::size_t sample_nbytes = 64 * 1024;
  static constexpr std::size_t slice_nbytes = 16 * 1024;

  Probe() = default;
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Whether DEFLATE is likely to shrink `data` by 1 % or more. A sample
  // whose bytes are about as evenly spread as random bytes is compressed
  // at libdeflate's fastest level (which finds repeats, too); below 1 %
  // gain, the data are not worth deflating. Depends only on the bytes.
  bool worth_deflating(std::span<const std::uint8_t> data);

 private:
  ::libdeflate_compressor* fast_ = nullptr;
  std::vector<std::uint8_t> sample_, out_;
};

// CRC-32 of ZIP (the same as zlib's crc32), continuing from `crc`: 0 to
// start. Folds with carry-less multiplication where the processor has it.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace tolvane
