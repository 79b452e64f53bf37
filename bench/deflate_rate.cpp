// deflate_rate: the single-thread speed of the engine's encoder, libdeflate
// at the engine's level (Deflater::level) on whole files, the yardstick for
// how well the engine uses its cores; with --level, at another level, to
// weigh what each level costs and what it writes.
//
//   deflate_rate [--level N] FOLDER
//
// Reads the folder's files (subfolders included) in batches of about
// 64 MiB, then compresses each file whole, in one call, on this thread;
// only compression is timed. Each output is then inflated by zlib (another
// decoder than the encoder's own) and compared with its file, untimed.
// Prints one line of JSON: level, files, bytes (input), compressed (output
// bytes), cpu_seconds (this thread's CPU time), wall_seconds (above cpu_seconds:
// something else took the core).
// Exit status: 0, or 1 when a file cannot be read or its output does not
// inflate to it (on stderr).
#include <libdeflate.h>
#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "job/listing/listing.h"
#include "job/os/paths.h"
#include "job/zip/deflate.h"

namespace {

double thread_cpu_seconds() {
#ifdef CLOCK_THREAD_CPUTIME_ID
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;  // one thread: the same
#endif
}

using Bytes = std::vector<std::uint8_t>;

// Whether `compressed` is one raw DEFLATE stream that inflates to exactly
// `data`, and nothing after it.
bool inflates_to(std::span<const std::uint8_t> compressed, std::span<const std::uint8_t> data) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  Bytes out(256 * 1024);
  std::size_t in_at = 0, matched = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0) {
      const std::size_t n = std::min<std::size_t>(compressed.size() - in_at, 1 << 20);
      z.next_in = const_cast<Bytef*>(compressed.data() + in_at);
      z.avail_in = static_cast<uInt>(n);
      in_at += n;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);  // Z_BUF_ERROR once the input ends early
    const std::size_t produced = out.size() - z.avail_out;
    if (produced > data.size() - matched ||
        !std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced),
                    data.begin() + static_cast<std::ptrdiff_t>(matched)))
      rc = Z_DATA_ERROR;
    matched += produced;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && matched == data.size() && z.avail_in == 0 &&
         in_at == compressed.size();
}

}  // namespace

int main(int argc, char** argv) {
  int level = tolvane::Deflater::level;
  if (argc == 4 && std::string_view(argv[1]) == "--level") {
    level = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || level < 0 || level > 12) {
    std::fputs("usage: deflate_rate [--level 0..12] FOLDER\n", stderr);
    return 2;
  }
  const auto files = tolvane::list_files(tolvane::path_from_utf8(argv[1]), true);
  constexpr std::size_t batch_nbytes = 64u << 20;
  // libdeflate itself, not the engine's Deflater: the yardstick is the
  // encoder flat out, without the allocations the engine makes per item.
  libdeflate_compressor* deflater = libdeflate_alloc_compressor(level);
  if (!deflater) {
    std::fputs("out of memory\n", stderr);
    return 1;
  }
  std::uint64_t in_total = 0, out_total = 0;
  double cpu = 0, wall = 0;
  std::size_t i = 0;
  while (i < files.size()) {
    std::vector<Bytes> batch;
    std::size_t nbytes = 0;
    for (; i < files.size() && (batch.empty() || nbytes < batch_nbytes); ++i) {
      std::ifstream in(files[i].path(), std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", files[i].name.c_str());
        return 1;
      }
      batch.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      nbytes += batch.back().size();
    }
    // Each output is kept for the check. Its room, the encoder's bound, is
    // allocated and touched before the clocks start, so that the timed loop
    // only compresses.
    std::vector<Bytes> outs(batch.size());
    for (std::size_t k = 0; k < batch.size(); ++k)
      outs[k].resize(libdeflate_deflate_compress_bound(deflater, batch[k].size()));
    const double c0 = thread_cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < batch.size(); ++k) {
      outs[k].resize(libdeflate_deflate_compress(deflater, batch[k].data(), batch[k].size(),
                                                 outs[k].data(), outs[k].size()));
      in_total += batch[k].size();
      out_total += outs[k].size();
    }
    cpu += thread_cpu_seconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    for (std::size_t k = 0; k < batch.size(); ++k)
      if (!inflates_to(outs[k], batch[k])) {
        std::fprintf(stderr, "%s: the compressed data do not inflate to the file\n",
                     files[i - batch.size() + k].name.c_str());
        return 1;
      }
  }
  std::printf(
      "{\"level\": %d, \"files\": %zu, \"bytes\": %llu, \"compressed\": %llu, \"cpu_seconds\": "
      "%.6f, "
      "\"wall_seconds\": %.6f}\n",
      level, files.size(), static_cast<unsigned long long>(in_total),
      static_cast<unsigned long long>(out_total), cpu, wall);
  libdeflate_free_compressor(deflater);
  return 0;
}
