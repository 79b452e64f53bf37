// Entry times on Windows: the MS-DOS fields hold the file's local
// modification time under the rules of its own year, and the extended
// timestamp the same instant a Linux build stores (whole seconds since
// 1970, rounded down, where the writer stores one).
//
// The expected values are those of America/New_York, the zone the test run
// gives Wine (see tests/windows/CMakeLists.txt); elsewhere the case is
// skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <map>
#include <vector>

#include "job/os/platform.h"
#include "job/pack_job.h"
#include "job/zip/dos_time.h"
#include "recording_sink.h"
#include "temp_tree.h"
#include "win_fixtures.h"
#include "zip_check.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

using Sink = testing_support::RecordingSink;

bool zone_is_new_york() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  GetDynamicTimeZoneInformation(&zone);
  return std::wstring(zone.TimeZoneKeyName) == L"Eastern Standard Time";
}

struct TimeCase {
  const char* what;
  std::int64_t ticks_since_1970;  // the file's last-write time, 100 ns UTC
  LocalTime dos;                  // what the MS-DOS fields must say
  std::int64_t unix_seconds;      // the same instant in whole seconds, rounded down
};

const TimeCase time_cases[] = {
    {"summer, odd second and a fraction", 17841168015000000, {2026, 7, 15, 8, 0, 0}, 1784116801},
    {"winter", 17684784000000000, {2026, 1, 15, 7, 0, 0}, 1768478400},
    // The rules changed in 2007: this year's would say 08:00.
    {"before the 2007 rule change", 11428560000000000, {2006, 3, 20, 7, 0, 0}, 1142856000},
    {"first 01:30 of the autumn change", 17935110000000000, {2026, 11, 1, 1, 30, 0}, 1793511000},
    {"second 01:30 of the autumn change", 17935146000000000, {2026, 11, 1, 1, 30, 0}, 1793514600},
    {"1975: the fields' first value", 1708560000000000, {1980, 1, 1, 0, 0, 0}, 170856000},
    {"1965 with a fraction: rounded down", -1526255995000000, {1980, 1, 1, 0, 0, 0}, -152625600},
    {"2107: past the 32-bit stamp", 43547760000000000, {2107, 12, 31, 7, 0, 0}, 4354776000},
};

TEST(WindowsTimes, EntriesCarryLocalTimeOfTheirYearAndTheInstant) {
  if (!zone_is_new_york()) GTEST_SKIP() << "expects the zone America/New_York (TZ under Wine)";
  TempTree t;
  std::map<std::string, const TimeCase*> by_name;
  for (const auto& c : time_cases) {
    const std::string name = "f" + std::to_string(by_name.size()) + ".txt";
    windows_testing::set_mtime_ticks_since_1970(t.file("src/" + name, c.what), c.ticks_since_1970);
    by_name[name] = &c;
  }
  Sink sink;
  run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}}, sink);
  ASSERT_EQ(sink.outcome, "success");
  const auto entries = windows_testing::read_zip(t.root() / "out.zip");
  windows_testing::export_for_linux_check(t.root() / "out.zip", entries);
  ASSERT_EQ(entries.size(), std::size(time_cases));
  for (const auto& e : entries) {
    const TimeCase& c = *by_name.at(e.name);
    const DosStamp expected = dos_stamp(c.dos);
    EXPECT_EQ(e.dos_date, expected.date) << c.what;
    EXPECT_EQ(e.dos_time, expected.time) << c.what;
    // Whether the instant is stored is the writer's policy, the same on
    // every platform; the instant itself must be that of a Linux build.
    EXPECT_EQ(e.mtime_unix, unix_time32(c.unix_seconds)) << c.what;
  }
}

// What the file system holds for a file's three times, as GetFileTime
// reads them: {written, accessed, created}, 100 ns ticks since 1601.
std::array<std::uint64_t, 3> held_times(const fs::path& path) {
  HANDLE h = CreateFileW(windows_testing::extended(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  FILETIME c{}, a{}, w{};
  const BOOL ok = h != INVALID_HANDLE_VALUE && GetFileTime(h, &c, &a, &w);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  EXPECT_TRUE(ok) << "GetFileTime";
  const auto ticks = [](const FILETIME& f) {
    return (std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime;
  };
  return {ticks(w), ticks(a), ticks(c)};
}

// Every entry carries the file's own three times, set with SetFileTime, in
// the central record's NTFS times block: 100 ns ticks since 1601, in the
// order written, accessed, created. Expected is what the file system holds
// once they are set: Windows keeps all three as set; Wine keeps the
// modification and access times (from 1970 on) and reports the
// modification time as the creation time, since Linux lets no one set it.
TEST(WindowsTimes, CentralRecordCarriesTheFilesThreeTimes) {
  const struct {
    const char* what;
    std::uint64_t created, accessed, written;
  } cases[] = {
      {"created before it was last written", 0x01D000000000000F, 0x01DCB4F3A1B2C3D5,
       0x01DCB4F3A1B2C3D4},
      {"copied: created after it was last written", 0x01DCB50000000001, 0x01DCB50000000002,
       0x01D9000000000000},
  };
  TempTree t;
  std::vector<std::array<std::uint64_t, 3>> held;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path file = t.file("src/f" + std::to_string(i) + ".txt", cases[i].what);
    windows_testing::set_file_times(file, cases[i].created, cases[i].accessed, cases[i].written);
    held.push_back(held_times(file));
    EXPECT_EQ(held.back()[0], cases[i].written) << cases[i].what;
    EXPECT_EQ(held.back()[1], cases[i].accessed) << cases[i].what;
  }
  Sink sink;
  run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}}, sink);
  ASSERT_EQ(sink.outcome, "success");
  const auto entries = windows_testing::read_zip(t.root() / "out.zip");
  windows_testing::export_for_linux_check(t.root() / "out.zip", entries);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (const auto& e : entries) {
    const std::size_t i = std::stoul(e.name.substr(1));
    std::string want("\x0a\x00\x20\x00\x00\x00\x00\x00\x01\x00\x18\x00", 12);
    for (const std::uint64_t ticks : held[i])
      for (int b = 0; b < 8; ++b) want.push_back(static_cast<char>(ticks >> (8 * b)));
    EXPECT_EQ(e.ntfs_block, want) << cases[i].what;
  }
}

// The launch's clock and the entries' times agree with the zone Windows
// reports, whatever TZ says to the C runtime.
TEST(WindowsTimes, LocalTimeFollowsTheSystemZone) {
  if (!zone_is_new_york()) GTEST_SKIP() << "expects the zone America/New_York (TZ under Wine)";
  EXPECT_EQ(to_local_time(1784116800), (LocalTime{2026, 7, 15, 8, 0, 0}));
  EXPECT_EQ(to_local_time(1142856000), (LocalTime{2006, 3, 20, 7, 0, 0}));
  EXPECT_EQ(to_local_time(0), (LocalTime{1969, 12, 31, 19, 0, 0}));
  EXPECT_EQ(to_local_time(-86400LL * 365 * 400), std::nullopt) << "before 1601";
}

}  // namespace
