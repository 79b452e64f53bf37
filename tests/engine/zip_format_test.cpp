// Where ZIP64 is needed, at its exact edges, and the records' layout where
// readers are strict about it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "job/zip/zip_format.h"

using namespace tolvane;
using namespace tolvane::zip;

namespace {

std::uint64_t le(const Bytes& b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

TEST(Zip64, CentralFieldsAreExactlyThoseAtOrAboveTheSentinel) {
  const struct {
    std::uint64_t usize, csize, offset;
    Zip64Fields expected;
  } cases[] = {
      {max32 - 1, max32 - 1, max32 - 1, {false, false, false}},
      {max32, 10, 0, {true, false, false}},  // the sentinel itself needs ZIP64
      {10, max32, 0, {false, true, false}},
      {10, 10, max32, {false, false, true}},
      {max32 + 1, max32 + 1, max32 + 1, {true, true, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(central_zip64_fields(c.usize, c.csize, c.offset), c.expected)
        << c.usize << " " << c.csize << " " << c.offset;
}

TEST(Zip64, EndRecordFromTheSentinelCountOrOffsetOrSize) {
  EXPECT_FALSE(zip64_end_needed(max16 - 1, max32 - 1, max32 - 1));
  EXPECT_TRUE(zip64_end_needed(max16, 0, 0));
  EXPECT_TRUE(zip64_end_needed(1, max32, 0));
  EXPECT_TRUE(zip64_end_needed(1, 0, max32));
}

TEST(Zip64, LocalReservationCoversTheCompressedBound) {
  EXPECT_FALSE(local_zip64_needed(0));
  EXPECT_FALSE(local_zip64_needed(4'000'000'000ULL));
  EXPECT_TRUE(local_zip64_needed(max32));
  // Just below the sentinel, incompressible data can still grow past it.
  EXPECT_TRUE(local_zip64_needed(max32 - 1000));
  // The largest size without the reservation still bounds below the sentinel.
  std::uint64_t lo = 0, hi = max32;
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (local_zip64_needed(mid) ? hi : lo) = mid;
  }
  EXPECT_LT(deflate_bound(lo), max32);
  // Above libdeflate's bound for one stream, and for parts of a MiB each
  // ending with 5 bytes more.
  const std::uint64_t libdeflate_bound = lo + 5 * ((lo + 4999) / 5000);
  EXPECT_GT(deflate_bound(lo), libdeflate_bound + 5 * (lo / (1 << 20) + 1));
}

Entry small_entry() {
  Entry e;
  e.name = "pasta/Relatório.txt";
  e.utf8 = true;
  e.stamp = {0x7345, 0x5C6F};
  e.mtime = 1773585005;
  e.unix_mode = 0100644;
  e.crc32 = 0xDEADBEEF;
  e.uncompressed_nbytes = 1000;
  e.compressed_nbytes = 300;
  return e;
}

TEST(Records, SmallEntryHasNoZip64AndAgreesBetweenHeaders) {
  const Entry e = small_entry();
  const Bytes local = local_header(e);
  const Bytes central = central_header(e);
  const std::size_t n = e.name.size();
  ASSERT_EQ(local.size(), 30 + n + 9);
  EXPECT_EQ(le(local, 4, 2), 20u);       // version needed
  EXPECT_EQ(le(local, 6, 2), 1u << 11);  // UTF-8 flag, nothing else
  EXPECT_EQ(le(local, 8, 2), 8u);        // DEFLATE
  EXPECT_EQ(le(local, 18, 4), 300u);
  EXPECT_EQ(le(local, 22, 4), 1000u);
  EXPECT_EQ(le(local, 30 + n, 2), 0x5455u);  // extended timestamp only
  EXPECT_EQ(le(local, 32 + n, 2), 5u);
  EXPECT_EQ(le(local, 34 + n, 1), 1u);  // mtime only
  EXPECT_EQ(le(local, 35 + n, 4), 1773585005u);

  ASSERT_EQ(central.size(), 46 + n + 9);
  EXPECT_EQ(le(central, 4, 2), 0x0314u);  // Unix host, 2.0
  for (int i = 0; i < 26; ++i)            // version..name length alike
    EXPECT_EQ(central.at(6 + i), local.at(4 + i)) << "byte " << i;
  EXPECT_EQ(le(central, 38, 4), 0100644u << 16);
  EXPECT_EQ(le(central, 42, 4), 0u);
  EXPECT_EQ(Bytes(central.begin() + 46 + n, central.end()),
            Bytes(local.begin() + 30 + n, local.end()));  // same extra
}

TEST(Records, CentralZip64ExtraHoldsOnlyTheFlaggedFieldsInOrder) {
  Entry e = small_entry();
  e.mtime.reset();
  e.local_zip64 = true;
  e.uncompressed_nbytes = 5ULL << 30;  // past 4 GiB
  e.compressed_nbytes = 5'000'000;     // compressed well
  e.local_offset = 6ULL << 30;
  const Bytes central = central_header(e);
  const std::size_t n = e.name.size();
  EXPECT_EQ(le(central, 6, 2), 45u);
  EXPECT_EQ(le(central, 20, 4), 5'000'000u);  // fits: real value
  EXPECT_EQ(le(central, 24, 4), max32);
  EXPECT_EQ(le(central, 42, 4), max32);
  ASSERT_EQ(le(central, 30, 2), 20u);  // extra: 4 + 2 fields
  EXPECT_EQ(le(central, 46 + n, 2), 1u);
  EXPECT_EQ(le(central, 48 + n, 2), 16u);
  EXPECT_EQ(le(central, 50 + n, 8), 5ULL << 30);  // uncompressed, then offset
  EXPECT_EQ(le(central, 58 + n, 8), 6ULL << 30);

  const Bytes local = local_header(e);
  EXPECT_EQ(le(local, 4, 2), 45u);
  EXPECT_EQ(le(local, 18, 4), max32);  // both local sizes are sentinels
  EXPECT_EQ(le(local, 22, 4), max32);
  EXPECT_EQ(le(local, 30 + n, 2), 1u);  // ZIP64 extra first, both sizes
  EXPECT_EQ(le(local, 32 + n, 2), 16u);
  EXPECT_EQ(le(local, 34 + n, 8), 5ULL << 30);
  EXPECT_EQ(le(local, 42 + n, 8), 5'000'000u);
}

// A stored entry needs only version 1.0 (4.5 with ZIP64, as any entry),
// and says so in both headers; it is still made by a 2.0 writer.
TEST(Records, StoredEntryNeedsVersion10AndSaysMethod0InBothHeaders) {
  Entry e = small_entry();
  e.method = method_stored;
  e.compressed_nbytes = e.uncompressed_nbytes;
  const Bytes local = local_header(e);
  const Bytes central = central_header(e);
  EXPECT_EQ(le(local, 4, 2), 10u);
  EXPECT_EQ(le(local, 8, 2), 0u);
  EXPECT_EQ(le(central, 4, 2), 0x0314u);  // Unix host, 2.0
  for (int i = 0; i < 26; ++i)            // version..name length alike
    EXPECT_EQ(central.at(6 + i), local.at(4 + i)) << "byte " << i;
  e.local_zip64 = true;
  EXPECT_EQ(le(local_header(e), 4, 2), 45u);
  EXPECT_EQ(le(central_header(e), 4, 2), 0x032Du);
  EXPECT_EQ(le(central_header(e), 6, 2), 45u);
}

TEST(Records, OffsetPastTheSentinelMakesBothHeadersSayVersion45) {
  Entry e = small_entry();
  e.local_offset = max32;
  EXPECT_EQ(le(local_header(e), 4, 2), 45u);
  EXPECT_EQ(le(central_header(e), 6, 2), 45u);
  EXPECT_EQ(local_header(e).size(), 30 + e.name.size() + 9);  // no local ZIP64 extra
}

// The NTFS times: 36 bytes in the central header alone, after the ZIP64
// block and the extended timestamp, each time as 8 bytes of 100 ns ticks
// since 1601, 0 where it is not known; no block when none is.
TEST(Records, NtfsTimesFollowTheOtherBlocksInTheCentralHeaderOnly) {
  const Bytes block_head = {0x0a, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x18, 0x00};
  const struct {
    const char* what;
    bool zip64;
    std::optional<NtfsTimes> ntfs;
    std::size_t at;  // where the block starts after the name
  } cases[] = {
      {"all three", false, NtfsTimes{0x01DCB4F3A1B2C3D4, 0x01DCB4F3A1B2C3D5, 0x01D000000000000F},
       9},
      {"no creation time", false, NtfsTimes{0x01DCB4F3A1B2C3D4, 0x01DCB4F3A1B2C3D5, 0}, 9},
      {"after a ZIP64 block", true, NtfsTimes{1, 2, 3}, 4 + 8 + 9},
      {"none known", false, std::nullopt, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entry e = small_entry();
    e.ntfs = c.ntfs;
    if (c.zip64) {
      e.local_zip64 = true;
      e.uncompressed_nbytes = 5ULL << 30;
    }
    const Bytes central = central_header(e);
    const Bytes local = local_header(e);
    const std::size_t n = e.name.size();
    EXPECT_EQ(local.size(), 30 + n + (c.zip64 ? 20 : 0) + 9) << "never in the local header";
    EXPECT_EQ(le(central, 46 + n + c.at - 9, 2), 0x5455u) << "the extended timestamp before";
    if (!c.ntfs) {
      EXPECT_EQ(central.size(), 46 + n + 9);
      continue;
    }
    ASSERT_EQ(central.size(), 46 + n + c.at + 36);
    EXPECT_EQ(le(central, 30, 2), c.at + 36) << "extra length";
    const std::size_t at = 46 + n + c.at;
    EXPECT_EQ(Bytes(central.begin() + at, central.begin() + at + 12), block_head);
    EXPECT_EQ(le(central, at + 12, 8), c.ntfs->mtime);
    EXPECT_EQ(le(central, at + 20, 8), c.ntfs->atime);
    EXPECT_EQ(le(central, at + 28, 8), c.ntfs->ctime);
  }
}

TEST(Records, EndRecordsUseZip64OnlyWhenNeeded) {
  const Bytes classic = end_records(65534, 1000, 200);
  ASSERT_EQ(classic.size(), 22u);
  EXPECT_EQ(le(classic, 8, 2), 65534u);
  EXPECT_EQ(le(classic, 12, 4), 200u);
  EXPECT_EQ(le(classic, 16, 4), 1000u);

  const Bytes big = end_records(65535, 1000, 200);
  ASSERT_EQ(big.size(), 56u + 20 + 22);
  EXPECT_EQ(le(big, 0, 4), 0x06064b50u);
  EXPECT_EQ(le(big, 4, 8), 44u);
  EXPECT_EQ(le(big, 24, 8), 65535u);
  EXPECT_EQ(le(big, 32, 8), 65535u);
  EXPECT_EQ(le(big, 56, 4), 0x07064b50u);
  EXPECT_EQ(le(big, 64, 8), 1200u);  // the record follows the directory
  EXPECT_EQ(le(big, 72, 4), 1u);     // total disks
  EXPECT_EQ(le(big, 76 + 8, 2), 0xFFFFu);
  EXPECT_EQ(le(big, 76 + 12, 4), 200u);  // fits: exact value
  EXPECT_EQ(le(big, 76 + 16, 4), 1000u);

  const Bytes far = end_records(3, max32 + 5, 100);
  EXPECT_EQ(le(far, 76 + 8, 2), 3u);
  EXPECT_EQ(le(far, 76 + 16, 4), max32);
}

TEST(Records, AValueTooWideForItsFieldIsALogicError) {
  Bytes out;
  EXPECT_THROW(put(out, {{2, 0x10000, "count"}}), std::logic_error);
  Entry e = small_entry();
  e.name.assign(0x10000, 'a');
  EXPECT_THROW(local_header(e), std::logic_error);
}

}  // namespace
