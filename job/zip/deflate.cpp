#include "job/zip/deflate.h"

#include <libdeflate.h>
#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>

namespace tolvane {
namespace {

constexpr std::size_t stored_block_max_nbytes = 0xFFFF;

// The part's bytes beyond libdeflate's own bound: the empty stored block
// that ends a part left open on a byte boundary.
constexpr std::size_t open_part_marker_nbytes = 5;

// Inputs whose room is at most this large are compressed straight into
// the output buffer, spare room and all.
constexpr std::size_t direct_max_nbytes = 64 * 1024;

libdeflate_compressor* compressor_at(int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw std::bad_alloc();
  return c;
}

// Whether the bytes of `slices` are about as evenly spread over the 256
// values as random bytes are: the sum of their squared counts is at most
// 256/229 times what random bytes of that length give on average
// (n^2/256 + 255n/256), which is a collision entropy of about 7.84 bits a
// byte or more. Text, code and tables are far less even; compressed data
// are as even as random bytes. Integers only, so that the answer is the
// same on every platform.
bool evenly_spread(std::span<const std::span<const std::uint8_t>> slices) {
  // Four tables, so that neighbouring bytes do not wait on one counter.
  std::array<std::array<std::uint32_t, 256>, 4> counts{};
  std::uint64_t n = 0;
  for (const auto slice : slices) {
    const std::uint8_t* p = slice.data();
    std::size_t i = 0;
    for (; i + 4 <= slice.size(); i += 4) {
      ++counts[0][p[i]];
      ++counts[1][p[i + 1]];
      ++counts[2][p[i + 2]];
      ++counts[3][p[i + 3]];
    }
    for (; i < slice.size(); ++i) ++counts[0][p[i]];
    n += slice.size();
  }
  std::uint64_t squares = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    const std::uint64_t c =
        std::uint64_t{counts[0][b]} + counts[1][b] + counts[2][b] + counts[3][b];
    squares += c * c;
  }
  return 229 * squares <= n * n + 255 * n;
}

}  // namespace

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

void Deflater::compress(std::span<const std::uint8_t> input, bool last, Bytes& out) {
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
  // Room for the worst case, left uninitialised.
  const std::size_t room_nbytes =
      libdeflate_deflate_compress_bound(compressor_, input.size()) + open_part_marker_nbytes;
  const auto compress_into = [&](std::uint8_t* room) {
    const std::size_t produced = libdeflate_deflate_compress_part(
        compressor_, input.data(), input.size(), room, room_nbytes, last ? 1 : 0);
    // The room given holds every input: 0 (did not fit) is a fault.
    if (produced == 0) throw std::logic_error("libdeflate: output larger than its own bound");
    return produced;
  };
  // A small input is compressed straight into `out`, which keeps the
  // room's few spare bytes: one allocation and no copy for each of the
  // many small files of a folder.
  if (room_nbytes <= direct_max_nbytes) {
    out.resize(room_nbytes);
    out.resize(compress_into(out.data()));
    return;
  }
  // A larger one leaves only what was produced in `out`: an item in flight
  // holds its compressed size, not the bound (a chunk of text compresses
  // to a quarter of it). The room is freed at once, so that memory follows
  // the items in flight, not the number of workers.
  const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(room_nbytes);
  out.assign(room.get(), room.get() + compress_into(room.get()));
}

void store_blocks(std::span<const std::uint8_t> input, bool last, Bytes& out) {
  out.clear();
  out.reserve(input.size() + 5 * (input.size() / stored_block_max_nbytes + 1));
  std::size_t at = 0;
  do {
    const std::size_t len = std::min(stored_block_max_nbytes, input.size() - at);
    const bool final = last && at + len == input.size();
    // BFINAL, BTYPE 00 and the padding to the byte; LEN and NLEN.
    const auto nlen = static_cast<std::size_t>(~len & 0xFFFF);
    out.insert(out.end(),
               {static_cast<std::uint8_t>(final ? 1 : 0), static_cast<std::uint8_t>(len & 0xFF),
                static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(nlen & 0xFF),
                static_cast<std::uint8_t>(nlen >> 8)});
    const auto from = input.begin() + static_cast<std::ptrdiff_t>(at);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(len));
    at += len;
  } while (at < input.size());
}

Probe::~Probe() { libdeflate_free_compressor(fast_); }

bool Probe::worth_deflating(std::span<const std::uint8_t> data) {
  if (data.size() < min_nbytes) return true;
  constexpr std::size_t slice_count = sample_nbytes / slice_nbytes;
  std::array<std::span<const std::uint8_t>, slice_count> slices;
  std::span<const std::span<const std::uint8_t>> sample(slices.data(), 1);
  if (data.size() <= sample_nbytes) {
    slices[0] = data;
  } else {
    // From the start to the end: headers, bodies and trailers alike.
    for (std::size_t i = 0; i < slice_count; ++i)
      slices[i] = data.subspan((data.size() - slice_nbytes) * i / (slice_count - 1), slice_nbytes);
    sample = slices;
  }
  if (!evenly_spread(sample)) return true;

  // As even as random bytes, but repeats may still pay (an archive of many
  // like members, a log compressed in pieces): compressed at the fastest
  // level into room for 99 % of the sample, they must fit.
  const std::uint8_t* in = data.data();
  std::size_t in_nbytes = data.size();
  if (sample.size() > 1) {
    sample_.resize(sample_nbytes);
    for (std::size_t i = 0; i < slice_count; ++i)
      std::copy(slices[i].begin(), slices[i].end(), sample_.begin() + i * slice_nbytes);
    in = sample_.data();
    in_nbytes = sample_.size();
  }
  if (!fast_) fast_ = compressor_at(1);
  out_.resize(in_nbytes);
  return libdeflate_deflate_compress(fast_, in, in_nbytes, out_.data(),
                                     in_nbytes - in_nbytes / 100) != 0;
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const std::uint8_t> data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

}  // namespace tolvane
