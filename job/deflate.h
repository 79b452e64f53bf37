// Streaming raw DEFLATE (no zlib or gzip wrapper) through zlib at level 6,
// zlib's default: every ZIP reader accepts zlib's streams, while some
// encoders' single-codeword Huffman trees are refused by Windows' reader.
//
// Memory is bounded by zlib's state (about 256 KiB) and out_buffer_nbytes,
// whatever the input size. One Deflater compresses one entry at a time and
// is reused across entries (reset). Thread rules: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

class Deflater {
 public:
  static constexpr int level = 6;
  static constexpr std::size_t out_buffer_nbytes = 256 * 1024;

  // Receives compressed bytes as they are produced.
  using Emit = std::function<void(const std::uint8_t* data, std::size_t nbytes)>;

  Deflater();  // throws std::bad_alloc when zlib cannot allocate its state
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Starts a new stream.
  void reset();
  // Compresses `nbytes` more input. With `last`, ends the stream: no input
  // at all then gives zlib's 2-byte empty stream 03 00.
  void feed(const std::uint8_t* data, std::size_t nbytes, bool last, const Emit& emit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvane
