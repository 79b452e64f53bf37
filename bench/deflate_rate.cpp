// deflate_rate: the single-thread speed of the engine's whole-file encoder
// (libdeflate at level 6, WholeDeflater), the yardstick for how well the
// engine uses its cores.
//
//   deflate_rate FOLDER
//
// Reads the folder's files (subfolders included) in batches of about
// 64 MiB, then compresses each file whole, in one call, on this thread;
// only compression is timed. Prints one line of JSON: files, bytes (input),
// compressed (output bytes), cpu_seconds (this thread's CPU time),
// wall_seconds (above cpu_seconds: something else took the core).
// Exit status: 0, or 1 when a file cannot be read (on stderr).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "job/deflate.h"
#include "job/listing.h"
#include "job/paths.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: deflate_rate FOLDER\n", stderr);
    return 2;
  }
  const auto files = tolvane::list_files(tolvane::path_from_utf8(argv[1]), true);
  constexpr std::size_t batch_nbytes = 64u << 20;
  tolvane::WholeDeflater deflater;
  std::vector<std::uint8_t> out;
  std::uint64_t in_total = 0, out_total = 0;
  double cpu = 0, wall = 0;
  std::size_t i = 0;
  while (i < files.size()) {
    std::vector<std::vector<std::uint8_t>> batch;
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
    const double c0 = thread_cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    for (const auto& data : batch) {
      deflater.compress(data, out);
      in_total += data.size();
      out_total += out.size();
    }
    cpu += thread_cpu_seconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  std::printf(
      "{\"files\": %zu, \"bytes\": %llu, \"compressed\": %llu, \"cpu_seconds\": %.6f, "
      "\"wall_seconds\": %.6f}\n",
      files.size(), static_cast<unsigned long long>(in_total),
      static_cast<unsigned long long>(out_total), cpu, wall);
  return 0;
}
