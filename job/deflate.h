// Raw DEFLATE (no zlib or gzip wrapper) at level 6, by two encoders whose
// streams every ZIP reader accepts, Windows' included (it refuses a dynamic
// block with an incomplete Huffman code, which some encoders write):
//
//  - WholeDeflater: libdeflate (1.19 or later) on a whole file in one call.
//    About 2.5 to 3 times zlib's speed at a slightly better ratio, but it
//    needs the whole input and the whole output in memory, and its stream
//    cannot be continued. Used for files up to a size bound.
//  - ChunkDeflater: zlib, one chunk at a time, so that the chunks of one
//    large file can be compressed on several cores at once with bounded
//    memory: each chunk but the first is primed with the last 32 KiB of the
//    chunk before it as its dictionary (so matches reach back as in one
//    stream), each chunk but the last ends with a sync flush (an empty
//    stored block that ends on a byte boundary), and the last finishes the
//    stream. The concatenation is one valid DEFLATE stream, and its bytes
//    depend only on the input and the chunk size, never on how many
//    threads compressed it.
//
// Memory: zlib's state is about 256 KiB per ChunkDeflater, libdeflate's
// about 1 MiB per WholeDeflater (allocated at its first use); plus the
// output, which is at most a little larger than the input.
// Thread rules: one deflater of each kind per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace tolvane {

class ChunkDeflater {
 public:
  static constexpr int level = 6;
  static constexpr std::size_t window_nbytes = 32 * 1024;  // DEFLATE's reach

  ChunkDeflater();  // throws std::bad_alloc when zlib cannot allocate
  ~ChunkDeflater();
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  // Compresses one chunk and replaces `out` with its bytes. `dictionary` is
  // the end of the previous chunk's input (at most window_nbytes are used),
  // empty for the first chunk. `last` finishes the stream: an empty input
  // then gives zlib's 2-byte empty stream 03 00.
  void compress(std::span<const std::uint8_t> dictionary, std::span<const std::uint8_t> input,
                bool last, std::vector<std::uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class WholeDeflater {
 public:
  static constexpr int level = 6;  // libdeflate's default, as zlib's

  WholeDeflater() = default;
  ~WholeDeflater();
  WholeDeflater(const WholeDeflater&) = delete;
  WholeDeflater& operator=(const WholeDeflater&) = delete;

  // Compresses `input` as one complete stream and replaces `out` with its
  // bytes (03 00 for an empty input, as ChunkDeflater gives). Throws
  // std::bad_alloc when memory runs out.
  void compress(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

 private:
  ::libdeflate_compressor* compressor_ = nullptr;
};

// CRC-32 of ZIP (the same as zlib's crc32), continuing from `crc`: 0 to
// start. Folds with carry-less multiplication where the processor has it.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace tolvane
