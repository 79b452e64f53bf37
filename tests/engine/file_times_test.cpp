// Each file's times as its file system holds them, in the NTFS times block
// of its central record: the modification and access times set here with
// utimensat, to the nanosecond, and the creation time the file system gives
// (statx), or 0 where it gives none. The block's bytes are read from the
// archive file itself. POSIX only: the Windows build's case, creation time
// included, is in tests/windows.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job/pack_job.h"
#include "recording_sink.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

std::uint64_t le(const Bytes& b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

void put_le(Bytes& b, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The NTFS block (0x000a) of the central record named `name`, whole;
// empty when the record has none. Fails the test when there is no such
// record.
Bytes central_ntfs_block(const Bytes& archive, const std::string& name) {
  for (std::size_t at = 0; at + 46 <= archive.size(); ++at) {
    if (le(archive, at, 4) != 0x02014b50) continue;
    const std::size_t name_n = le(archive, at + 28, 2), extra_n = le(archive, at + 30, 2);
    if (std::string(archive.begin() + at + 46, archive.begin() + at + 46 + name_n) != name)
      continue;
    for (std::size_t x = at + 46 + name_n; x + 4 <= at + 46 + name_n + extra_n;) {
      const std::size_t block_n = 4 + le(archive, x + 2, 2);
      if (le(archive, x, 2) == 0x000a)
        return Bytes(archive.begin() + x, archive.begin() + x + block_n);
      x += block_n;
    }
    return {};
  }
  ADD_FAILURE() << "no central record for " << name;
  return {};
}

// The creation time statx gives for `path`, in 100 ns ticks since 1601;
// 0 where the file system keeps none.
std::uint64_t birth_ticks(const fs::path& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
    return 0;
  return static_cast<std::uint64_t>(stx.stx_btime.tv_sec + 11644473600) * 10000000 +
         stx.stx_btime.tv_nsec / 100;
}

TEST(FileTimes, CentralRecordCarriesTheFileSystemsTimesToTheTick) {
  const struct {
    const char* what;
    timespec mtime, atime;
    std::uint64_t mtime_ticks, atime_ticks;  // worked out by hand
  } cases[] = {
      {"nanoseconds cut to the tick",
       {1773585005, 123456789},
       {1773585100, 999999999},
       134180586051234567,
       134180587009999999},
      {"1970's first instant", {0, 0}, {1, 0}, 116444736000000000, 116444736010000000},
      {"1965, before the extended timestamp's range",
       {-152625601, 500000000},
       {0, 100},
       114918479995000000,
       116444736000000001},
      {"2107, past the extended timestamp's range",
       {4354776000, 999999999},
       {4354776000, 0},
       159992496009999999,
       159992496000000000},
  };
  TempTree t;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path file = t.file("src/f" + std::to_string(i) + ".txt", cases[i].what);
    const timespec times[2] = {cases[i].atime, cases[i].mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << cases[i].what;
  }
  testing_support::RecordingSink sink;
  run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}}, sink);
  ASSERT_EQ(sink.outcome, "success");
  std::ifstream in(t.root() / "out.zip", std::ios::binary);
  const Bytes archive{std::istreambuf_iterator<char>(in), {}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string name = "f" + std::to_string(i) + ".txt";
    Bytes want = {0x0a, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x18, 0x00};
    put_le(want, c.mtime_ticks, 8);
    put_le(want, c.atime_ticks, 8);
    put_le(want, birth_ticks(t.root() / "src" / name), 8);
    EXPECT_EQ(central_ntfs_block(archive, name), want) << c.what;
  }
}

}  // namespace

#endif  // _WIN32
