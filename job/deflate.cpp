#include "job/deflate.h"

#include <libdeflate.h>
#include <zlib.h>
#include <climits>
#include <new>
#include <stdexcept>

namespace tolvane {

struct ChunkDeflater::State {
  z_stream z{};
};

ChunkDeflater::ChunkDeflater() : state_(std::make_unique<State>()) {
  // windowBits -15: raw DEFLATE with a 32 KiB window, as ZIP stores it.
  if (deflateInit2(&state_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

ChunkDeflater::~ChunkDeflater() { deflateEnd(&state_->z); }

void ChunkDeflater::compress(std::span<const std::uint8_t> dictionary,
                             std::span<const std::uint8_t> input, bool last,
                             std::vector<std::uint8_t>& out) {
  if (input.size() > UINT_MAX / 2) throw std::length_error("chunk too large for zlib");
  z_stream& z = state_->z;
  deflateReset(&z);
  if (dictionary.size() > window_nbytes) dictionary = dictionary.last(window_nbytes);
  if (!dictionary.empty() &&
      deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
    throw std::logic_error("zlib deflateSetDictionary refused the dictionary");

  // deflateBound does not count the sync flush's marker; leave room for it.
  out.resize(deflateBound(&z, static_cast<uLong>(input.size())) + 16);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  std::size_t produced = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw std::logic_error("zlib deflate: stream state corrupted");
    produced = out.size() - z.avail_out;
    const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0);
    if (done) break;
    out.resize(out.size() * 2);  // not expected: the bound holds
  }
  out.resize(produced);
}

WholeDeflater::~WholeDeflater() { libdeflate_free_compressor(compressor_); }

void WholeDeflater::compress(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  // libdeflate writes an empty stored block (5 bytes) for an empty input;
  // zlib's fixed block holding only its end (03 00) is shorter, and is what
  // readers have always met for empty files.
  if (input.empty()) {
    out.assign({0x03, 0x00});
    return;
  }
  if (!compressor_) {
    compressor_ = libdeflate_alloc_compressor(level);
    if (!compressor_) throw std::bad_alloc();
  }
  out.resize(libdeflate_deflate_compress_bound(compressor_, input.size()));
  const std::size_t produced =
      libdeflate_deflate_compress(compressor_, input.data(), input.size(), out.data(), out.size());
  // The bound is an upper bound for every input: 0 (did not fit) is a fault.
  if (produced == 0) throw std::logic_error("libdeflate: output larger than its own bound");
  out.resize(produced);
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

}  // namespace tolvane
