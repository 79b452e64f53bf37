// Times at the ends of what each form holds, converted without overflow;
// and, on POSIX, each file's times as its file system holds them, in the
// NTFS times block of its central record: the modification and access
// times set here with utimensat, to the nanosecond, and the creation time
// the file system gives (statx), or 0 where it gives none. The block's
// bytes are read from the archive file itself. The Windows build's case,
// creation time included, is in tests/windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "job/os/platform.h"

namespace {

using tolvane::ticks_since_1601;
using tolvane::unix_ns;
using tolvane::unix_ns_from_ticks;
using tolvane::unix_seconds_from_ticks;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

TEST(TimeConversions, SaturateAtTheEndsOfTheirRange) {
  // Nanoseconds since 1970: 1677-09-21 00:12:43.145224192 to
  // 2262-04-11 23:47:16.854775807.
  const struct {
    std::int64_t seconds, nanoseconds, ns;
  } to_ns[] = {
      {0, 0, 0},
      {1, 5, 1000000005},
      {-1, 999999999, -1},
      {9223372036, 854775807, max64},   // the last that fits
      {9223372036, 854775808, max64},   // a nanosecond past it
      {9223372037, 0, max64},           // a second past it
      {-9223372037, 145224192, min64},  // the first that fits
      {-9223372037, 145224191, min64},  // a nanosecond before it
      {-9223372037, 999999999, -9223372036000000001},
      {-14831769600, 0, min64},  // 1500-01-01
      {max64, 999999999, max64},
      {min64, 0, min64},
  };
  for (const auto& c : to_ns)
    EXPECT_EQ(unix_ns(c.seconds, c.nanoseconds), c.ns) << c.seconds << " s " << c.nanoseconds;

  // 100 ns ticks since 1601: 0 before 1601 and past 63 bits.
  const struct {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::uint64_t ticks;
  } to_ticks[] = {
      {0, 0, 116444736000000000},
      {-11644473600, 100, 1},                          // 1601's first tick
      {-11644473600, 0, 0},                            // 1601's first instant
      {-11644473601, 999999999, 0},                    // 1600
      {-14831769600, 0, 0},                            // 1500
      {910692730085, 477580799, 9223372036854775807},  // the last that fits
      {910692730085, 477580800, 0},                    // a tick past it
      {910692730086, 0, 0},
      {max64, 0, 0},
      {min64, 0, 0},
      {0, 4294967295, 116444736042949672},  // nanoseconds past a second, as given
  };
  for (const auto& c : to_ticks)
    EXPECT_EQ(ticks_since_1601(c.seconds, c.nanoseconds), c.ticks)
        << c.seconds << " s " << c.nanoseconds;

  // Windows times, signed: nanoseconds saturated as above, whole seconds
  // rounded down, which every such time has.
  const struct {
    std::int64_t ticks, ns, seconds;
  } from_ticks[] = {
      {116444736000000000, 0, 0},
      {116444736000000001, 100, 0},
      {116444735999999999, -100, -1},
      {0, min64, -11644473600},                                // 1601
      {-1, min64, -11644473601},                               // before 1601
      {208678456368547758, 9223372036854775800, 9223372036},   // the last that fits
      {208678456368547759, max64, 9223372036},                 // a tick past it
      {24211015631452242, -9223372036854775800, -9223372037},  // the first that fits
      {24211015631452241, min64, -9223372037},                 // a tick before it
      {max64, max64, 910692730085},
      {min64, min64, -933981677286},
  };
  for (const auto& c : from_ticks) {
    EXPECT_EQ(unix_ns_from_ticks(c.ticks), c.ns) << c.ticks;
    EXPECT_EQ(unix_seconds_from_ticks(c.ticks), c.seconds) << c.ticks;
  }
}

}  // namespace

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iostream>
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

// The central record named `name`, up to the end of its extra field;
// empty, and the test failed, when there is no such record.
Bytes central_record(const Bytes& archive, const std::string& name) {
  for (std::size_t at = 0; at + 46 <= archive.size(); ++at) {
    if (le(archive, at, 4) != 0x02014b50) continue;
    const std::size_t name_n = le(archive, at + 28, 2), extra_n = le(archive, at + 30, 2);
    if (std::string(archive.begin() + at + 46, archive.begin() + at + 46 + name_n) == name)
      return Bytes(archive.begin() + at, archive.begin() + at + 46 + name_n + extra_n);
  }
  ADD_FAILURE() << "no central record for " << name;
  return {};
}

// The extra block `id` of a central record, whole; empty when it has none.
Bytes extra_block(const Bytes& record, std::uint16_t id) {
  if (record.empty()) return {};
  const std::size_t name_n = le(record, 28, 2);
  for (std::size_t x = 46 + name_n; x + 4 <= record.size();) {
    const std::size_t block_n = 4 + le(record, x + 2, 2);
    if (le(record, x, 2) == id) return Bytes(record.begin() + x, record.begin() + x + block_n);
    x += block_n;
  }
  return {};
}

Bytes central_ntfs_block(const Bytes& archive, const std::string& name) {
  return extra_block(central_record(archive, name), 0x000a);
}

Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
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
  const Bytes archive = read_all(t.root() / "out.zip");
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

// A folder on tmpfs, which holds any time a file can have, where the
// system has one (/dev/shm); else the test's own.
struct AnyTimeFolder {
  explicit AnyTimeFolder(const TempTree& fallback) {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    root = shm / ("tolvane-test-" + std::to_string(::getpid()));
    if (fs::is_directory(shm, ec) && fs::create_directories(root, ec)) return;
    root = fallback.root();
    own = false;
  }
  ~AnyTimeFolder() {
    std::error_code ec;
    if (own) fs::remove_all(root, ec);
  }
  fs::path root;
  bool own = true;
};

// Times past what 64 bits of nanoseconds since 1970 hold (before
// 1677-09-21, after 2262-04-11), and before the NTFS block's 1601, which
// Linux file systems keep (tmpfs any; ext4 from 1901 to 2446): the file is
// packed like any other and not taken as changed while it was read; its
// MS-DOS fields hold their nearest end, the extended timestamp is left
// out, and the NTFS block holds the time to the tick, or 0 before 1601. A
// time the file system cannot keep is left out of the check.
TEST(FileTimes, TimesPastTheRangeOfNanosecondsArePackedLikeAnyOther) {
  constexpr std::uint16_t dos_first_date = 0 << 9 | 1 << 5 | 1;         // 1980-01-01
  constexpr std::uint16_t dos_last_date = 127 << 9 | 12 << 5 | 31;      // 2107-12-31
  constexpr std::uint16_t dos_last_time = 23 << 11 | 59 << 5 | 58 / 2;  // 23:59:58
  const struct {
    const char* what;
    timespec mtime;
    std::uint64_t ticks;  // worked out by hand
    std::uint16_t dos_date, dos_time;
  } cases[] = {
      {"1500-01-01", {-14831769600, 0}, 0, dos_first_date, 0},
      {"1601-01-01 00:00:00.0000001, the block's first tick",
       {-11644473600, 100},
       1,
       dos_first_date,
       0},
      {"1677-09-21 00:12:43, the second before 64-bit nanoseconds begin",
       {-9223372037, 0},
       24211015630000000,
       dos_first_date,
       0},
      {"2262-04-11 23:47:17, the second after they end",
       {9223372037, 0},
       208678456370000000,
       dos_last_date,
       dos_last_time},
      {"2400-01-01 with a fraction",
       {13569465600, 999999999},
       252139392009999999,
       dos_last_date,
       dos_last_time},
  };
  TempTree t;
  const AnyTimeFolder where(t);
  const fs::path src = where.root / "src";
  fs::create_directories(src);
  std::vector<bool> kept;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path file = src / ("f" + std::to_string(i) + ".txt");
    std::ofstream(file) << cases[i].what;
    const timespec times[2] = {cases[i].mtime, cases[i].mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << cases[i].what;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    kept.push_back(st.st_mtim.tv_sec == cases[i].mtime.tv_sec &&
                   st.st_mtim.tv_nsec == cases[i].mtime.tv_nsec);
  }
  testing_support::RecordingSink sink;
  run_pack_job({src, t.root() / "out.zip", true, {}}, sink);
  ASSERT_EQ(sink.outcome, "success");
  EXPECT_EQ(sink.result.added, std::size(cases));
  EXPECT_TRUE(sink.result.noticed.empty());
  const Bytes archive = read_all(t.root() / "out.zip");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    if (!kept[i]) {
      std::cout << "left out, the file system does not keep it: " << c.what << "\n";
      continue;
    }
    const std::string name = "f" + std::to_string(i) + ".txt";
    const Bytes record = central_record(archive, name);
    ASSERT_FALSE(record.empty()) << c.what;
    EXPECT_EQ(le(record, 12, 2), c.dos_time) << c.what;
    EXPECT_EQ(le(record, 14, 2), c.dos_date) << c.what;
    EXPECT_TRUE(extra_block(record, 0x5455).empty()) << c.what;
    Bytes want = {0x0a, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x18, 0x00};
    put_le(want, c.ticks, 8);
    put_le(want, c.ticks, 8);
    put_le(want, birth_ticks(src / name), 8);
    EXPECT_EQ(extra_block(record, 0x000a), want) << c.what;
  }
}

}  // namespace

#endif  // _WIN32
