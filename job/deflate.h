// Raw DEFLATE (no zlib or gzip wrapper) through zlib at level 6, zlib's
// default: every ZIP reader accepts zlib's streams, while some encoders'
// single-codeword Huffman trees are refused by Windows' reader.
//
// An entry's stream is made of chunks compressed independently, so that the
// chunks of one file can be compressed on several cores at once: each chunk
// but the first is primed with the last 32 KiB of the chunk before it as its
// dictionary (so matches reach back as in one stream), each chunk but the
// last ends with a sync flush (an empty stored block that ends on a byte
// boundary), and the last finishes the stream. The concatenation is one
// valid DEFLATE stream, and its bytes depend only on the input and the chunk
// size, never on how many threads compressed it.
//
// Memory: zlib's state (about 256 KiB) per ChunkDeflater, plus the output.
// Thread rules: one ChunkDeflater per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
  void compress(std::span<const std::uint8_t> dictionary,
                std::span<const std::uint8_t> input, bool last,
                std::vector<std::uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvane
