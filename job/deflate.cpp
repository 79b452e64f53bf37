#include "job/deflate.h"

#include <libdeflate.h>
#include <new>
#include <stdexcept>

namespace tolvane {
namespace {

// The part's bytes beyond libdeflate's own bound: the empty stored block
// that ends a part left open on a byte boundary.
constexpr std::size_t open_part_marker_nbytes = 5;

libdeflate_compressor* compressor_at(int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw std::bad_alloc();
  return c;
}

}  // namespace

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

void Deflater::compress(std::span<const std::uint8_t> input, bool last,
                        std::vector<std::uint8_t>& out) {
  // libdeflate writes an empty stored block (5 bytes) for an empty input;
  // zlib's fixed block holding only its end (03 00) is shorter. An empty
  // part that is not the last needs no block at all.
  if (input.empty()) {
    if (last)
      out.assign({0x03, 0x00});
    else
      out.clear();
    return;
  }
  if (!compressor_) compressor_ = compressor_at(level);
  out.resize(libdeflate_deflate_compress_bound(compressor_, input.size()) +
             open_part_marker_nbytes);
  const std::size_t produced = libdeflate_deflate_compress_part(
      compressor_, input.data(), input.size(), out.data(), out.size(), last ? 1 : 0);
  // The room given holds every input: 0 (did not fit) is a fault.
  if (produced == 0) throw std::logic_error("libdeflate: output larger than its own bound");
  out.resize(produced);
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

}  // namespace tolvane
