// The records the writer writes, read back by the reader; and records broken
// one field at a time, which the reader must refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "job/zip/zip_format.h"
#include "job/zip/zip_reader.h"

using namespace tolvane;
using namespace tolvane::zip;

namespace {

// Writes the low `width` bytes of v, lowest byte first, which is the byte order of ZIP fields. It
// overwrites in place and does not grow b: at() throws if the field would run past the end, so a
// wrong offset stops the test instead of corrupting memory.
void set_le(Bytes& b, std::size_t at, int width, std::uint64_t v) {
  for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// The time, CRC and mode are arbitrary fixed values; no file stands behind them. Callers change
// what differs after the call. Since local_zip64 is worked out here from usize alone, a caller
// that changes the uncompressed size later must set it again.
Entry entry(std::string name, std::uint64_t usize, std::uint64_t csize, std::uint64_t offset) {
  Entry e;
  e.name = std::move(name);
  e.utf8 = true;
  e.stamp = {0x7345, 0x5C6F};
  e.mtime = 1773585005;
  e.unix_mode = 0100644;
  e.crc32 = 0xDEADBEEF;
  e.uncompressed_nbytes = usize;
  e.compressed_nbytes = csize;
  e.local_offset = offset;
  e.local_zip64 = local_zip64_needed(usize);
  return e;
}

// The extra blocks other than ZIP64 that the writer puts in both headers.
std::string expected_time_extra(const Entry& e) {
  if (!e.mtime) return {};
  Bytes b;
  // The block comes to 9 bytes with its own header, a length that the offsets in
  // RefusesMalformedHeaders count on.
  put(b, TimeExtraFields{.flags = 1, .mtime = static_cast<std::uint32_t>(*e.mtime)});
  return {b.begin(), b.end()};
}

// Holds for both kinds of header, so it checks only what the two share; the caller compares
// local_offset, which only the central header states. Since other_extras must equal the time block
// alone, a ZIP64 or NTFS block that leaked into it would fail here.
void expect_says(const Header& h, const Entry& e) {
  EXPECT_EQ(h.name, e.name);
  EXPECT_EQ(h.needed, version_needed(e));
  EXPECT_EQ(h.flags, e.utf8 ? flag_utf8 : 0);
  EXPECT_EQ(h.method, e.method);
  EXPECT_EQ(h.time, e.stamp.time);
  EXPECT_EQ(h.date, e.stamp.date);
  EXPECT_EQ(h.crc32, e.crc32);
  EXPECT_EQ(h.uncompressed_nbytes, e.uncompressed_nbytes);
  EXPECT_EQ(h.compressed_nbytes, e.compressed_nbytes);
  EXPECT_EQ(h.other_extras, expected_time_extra(e));
}

// The central header's NTFS times; the local header carries none.
void expect_central_times(const Header& central, const Header& local, const Entry& e) {
  EXPECT_EQ(central.ntfs, e.ntfs);
  EXPECT_FALSE(local.ntfs);
}

std::vector<Entry> written_entries() {
  std::vector<Entry> entries;
  entries.push_back(entry("pasta/Relatório.txt", 1000, 300, 0));
  Entry with_times = entry("times.txt", 10, 12, 500);
  with_times.ntfs = NtfsTimes{0x01DCB4F3A1B2C3D4, 0x01DCB4F3A1B2C3D5, 0};
  entries.push_back(with_times);
  Entry stored = entry("a", 7, 7, 12345);
  stored.method = method_stored;
  // With no mtime the writer puts no time block, so other_extras must come back empty; utf8 off
  // likewise expects flags of 0.
  stored.mtime.reset();
  stored.utf8 = false;
  entries.push_back(stored);
  entries.push_back(entry("empty", 0, 0, 99));
  // The local header reserves ZIP64 sizes though the data stayed small.
  Entry reserved = entry("grew-less", 2000, 1000, 4096);
  // Set by hand after entry() has chosen from the size, so the local header carries a ZIP64 block
  // for sizes of 2000 and 1000 that would fit their 32-bit slots.
  reserved.local_zip64 = true;
  entries.push_back(reserved);
  Entry big_with_times = entry("big.bin", 5ULL << 30, 5'000'000, 6ULL << 30);  // two of three
  big_with_times.ntfs = NtfsTimes{1, 2, 3};
  entries.push_back(big_with_times);
  entries.push_back(entry("late", 10, 10, 7ULL << 30));    // the offset only
  entries.push_back(entry("edges", max32, max32, max32));  // the sentinels themselves
  // One below the sentinel is the largest value a 32-bit slot can state itself. With "edges" just
  // above, this pins both sides of the switch to ZIP64 for all three slots.
  entries.push_back(entry("under", max32 - 1, max32 - 1, max32 - 1));
  return entries;
}

TEST(ZipReader, ReadsBackTheHeadersTheWriterWrites) {
  for (const Entry& e : written_entries()) {
    SCOPED_TRACE(e.name);
    const Bytes central = central_header(e);
    // The length worked out from the header's own fields must match what was written, or a reader
    // walking the directory would land in the wrong place for the next entry.
    EXPECT_EQ(central_header_nbytes(central), central.size());
    const auto c = read_central_header(central);
    // Must be an ASSERT, since the lines below dereference the result. A failure ends the whole
    // test, leaving the remaining entries unchecked.
    ASSERT_TRUE(c);
    expect_says(*c, e);
    EXPECT_EQ(c->local_offset, e.local_offset);

    const Bytes local = local_header(e);
    EXPECT_EQ(local_header_nbytes(local), local.size());
    const auto l = read_local_header(local);
    ASSERT_TRUE(l);
    expect_says(*l, e);
    expect_central_times(*c, *l, e);
  }
}

struct BrokenHeader {
  const char* what;
  bool central;  // else local
  Entry entry;
  // Gets the bytes the writer made for `entry` and changes them in place; it may also shorten or
  // lengthen them.
  std::function<void(Bytes&)> breaks;
};

// Appends `more` to the extra field and raises the 16-bit length at extra_length_at to match (30
// in a central header, 28 in a local one). For `small`, 9 bytes of time block plus the 12 of
// zip64_block give 21. Keeping the length right means the reader must object to the block itself,
// not to a header of the wrong size. It relies on the extra field being the last thing in the
// header.
Bytes with_extra(Bytes b, std::size_t extra_length_at, const Bytes& more) {
  const std::uint64_t extra_n = b.at(extra_length_at) | b.at(extra_length_at + 1) << 8;
  set_le(b, extra_length_at, 2, extra_n + more.size());
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

TEST(ZipReader, RefusesMalformedHeaders) {
  const Entry small = entry("x.txt", 1000, 300, 0);
  Entry small_no_time = small;
  // Without the time block the extra field is empty. The local header then ends with its name, so
  // dropping one byte cuts the name, and a block added by with_extra stands alone.
  small_no_time.mtime.reset();
  // The uncompressed size and the offset pass 32 bits, but the compressed size does not. The
  // central header thus has two sentinels and one slot that holds its own value.
  const Entry big = entry("big.bin", 5ULL << 30, 5'000'000, 6ULL << 30);
  // Two bytes of id, two of length (8), then one 8-byte value: well formed in itself, so only its
  // presence is wrong.
  const Bytes zip64_block = {0x01, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  Entry timed = small;
  timed.ntfs = NtfsTimes{1, 2, 3};
  // Where the NTFS block of `timed`'s central header starts: after the
  // name and the extended timestamp.
  const std::size_t ntfs_at = central_fixed_nbytes + timed.name.size() + 9;
  Bytes ntfs_block;
  put(ntfs_block, NtfsExtraFields{});
  // Offsets are those of the ZIP layout. In a central header the compressed size is at 20, the
  // uncompressed size at 24, the extra length at 30, the comment length at 32 and the disk at 34;
  // in a local header the sizes are at 18 and 22 and the extra length at 28. Each row should break
  // one rule and keep the rest consistent, or it could pass for the wrong reason.
  const std::vector<BrokenHeader> cases = {
      {"central: another signature", true, small, [](Bytes& b) { set_le(b, 0, 4, local_sig); }},
      {"central: a comment", true, small, [](Bytes& b) { set_le(b, 32, 2, 1); }},
      {"central: another disk", true, small, [](Bytes& b) { set_le(b, 34, 2, 1); }},
      {"central: ends inside its extra field", true, small, [](Bytes& b) { b.pop_back(); }},
      {"central: a byte after its extra field", true, small, [](Bytes& b) { b.push_back(0); }},
      {"central: ends inside its fixed part", true, small, [](Bytes& b) { b.resize(45); }},
      {"central: a sentinel with no ZIP64 block", true, small,
       [](Bytes& b) { set_le(b, 20, 4, max32); }},
      {"central: a ZIP64 value for a slot that holds its value", true, big,
       [](Bytes& b) { set_le(b, 24, 4, 1); }},
      {"central: two ZIP64 blocks", true, big,
       [&](Bytes& b) { b = with_extra(b, 30, zip64_block); }},
      {"central: a ZIP64 block where no slot holds the sentinel", true, small,
       [&](Bytes& b) { b = with_extra(b, 30, zip64_block); }},
      {"central: an extra block longer than the field", true, small_no_time,
       [](Bytes& b) {
         // The block claims 9 bytes of data but 8 follow, so it needs 13 bytes in a field of 12.
         b = with_extra(b, 30, {0x55, 0x54, 0x09, 0x00, 1, 2, 3, 4});
       }},
      {"central: a stray byte after the extra blocks", true, small,
       [](Bytes& b) { b = with_extra(b, 30, {0x00}); }},
      {"central: two NTFS blocks", true, timed,
       [&](Bytes& b) { b = with_extra(b, 30, ntfs_block); }},
      {"central: an NTFS block of another size", true, timed,
       [&](Bytes& b) {
         // The data shrink from 32 bytes to 28, so three places must agree: the block's own
         // length, the end of the header, and the extra length, which becomes 9 for the time block
         // plus 4 + 28 for this one.
         set_le(b, ntfs_at + 2, 2, 28);
         b.resize(b.size() - 4);
         set_le(b, 30, 2, 9 + 32);
       }},
      {"central: an NTFS block with another attribute", true, timed,
       [&](Bytes& b) { set_le(b, ntfs_at + 8, 2, 2); }},
      {"central: an NTFS attribute of another size", true, timed,
       [&](Bytes& b) { set_le(b, ntfs_at + 10, 2, 16); }},
      {"central: an NTFS block with its reserved bytes set", true, timed,
       [&](Bytes& b) { set_le(b, ntfs_at + 4, 4, 1); }},
      {"local: another signature", false, small, [](Bytes& b) { set_le(b, 0, 4, central_sig); }},
      {"local: ends inside its name", false, small_no_time, [](Bytes& b) { b.pop_back(); }},
      {"local: one size the sentinel, not the other", false, small,
       [](Bytes& b) { set_le(b, 18, 4, max32); }},
      {"local: a ZIP64 block without the sentinels", false, big,
       [](Bytes& b) { set_le(b, 18, 4, 1), set_le(b, 22, 4, 1); }},
      {"local: the ZIP64 block holds one size only", false, big,
       [](Bytes& b) {
         b.resize(local_fixed_nbytes + 7);  // "big.bin", no extra field
         // with_extra adds to the length it finds, so the old one must be cleared first; the
         // result is then 0 + 12. Both size slots still hold the sentinel.
         set_le(b, 28, 2, 0);
         // The eight data bytes read 0x140000000, which is 5 GiB, the true uncompressed size. What
         // the block lacks is the compressed size.
         b = with_extra(b, 28, {0x01, 0x00, 0x08, 0x00, 0, 0, 0, 0x40, 1, 0, 0, 0});
       }},
  };
  for (const BrokenHeader& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.central ? central_header(c.entry) : local_header(c.entry);
    // The untouched header must be accepted first; otherwise a refusal below would not show that
    // the change caused it.
    ASSERT_TRUE(c.central ? read_central_header(b) : read_local_header(b));
    c.breaks(b);
    EXPECT_FALSE(c.central ? read_central_header(b) : read_local_header(b));
  }
}

// What an archive's end looks like: the directory's last bytes, then the
// end records the writer writes for it; and the archive's size.
struct ArchiveEnd {
  Bytes tail;
  // Size of the whole archive, of which `tail` may be only the last part; together they tell the
  // reader at what offset the tail starts.
  std::uint64_t archive_nbytes;
};

ArchiveEnd archive_end(std::uint64_t count, std::uint64_t cd_offset, std::uint64_t cd_nbytes) {
  const Bytes records = end_records(count, cd_offset, cd_nbytes);
  // The records directly follow the directory. This is arithmetic only, so archives of many GiB
  // cost no memory or disk.
  const std::uint64_t archive_nbytes = cd_offset + cd_nbytes + records.size();
  // Fills the tail up to end_records_max_nbytes with what precedes the records, but no more than
  // the archive has: for an empty archive that is 0. The subtraction is unsigned, so the records
  // must not be longer than that maximum.
  const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(
      archive_nbytes - records.size(), end_records_max_nbytes - records.size()));
  // Filler in place of directory entries, since these tests look only at the end records.
  Bytes tail(before, 0xAB);
  tail.insert(tail.end(), records.begin(), records.end());
  return {tail, archive_nbytes};
}

TEST(ZipReader, FindsTheDirectoryTheEndRecordsPointAt) {
  struct Case {
    std::uint64_t count, offset, nbytes;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},    // an empty archive: the end record alone
      {1, 40, 60},  // shorter than the room for ZIP64 records
      {3, 1000, 200},
      {max16 - 1, 1 << 20, 5 << 20},
      {max16, 1 << 20, 5 << 20},  // the count's sentinel
      {70000, 1 << 20, 5 << 20},
      {5, max32 - 1, 300},
      {5, max32, 300},  // the offset's sentinel
      {5, 6ULL << 30, 300},
      {5, 1000, max32},  // the size's sentinel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries at " << c.offset << ", " << c.nbytes);
    const ArchiveEnd end = archive_end(c.count, c.offset, c.nbytes);
    const auto d = read_end_records(end.tail, end.archive_nbytes);
    ASSERT_TRUE(d);
    // The fourth value is where the directory ends, for example 1200 for an offset of 1000 and a
    // size of 200. The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(*d, (DirectoryPlace{c.count, c.offset, c.nbytes, c.offset + c.nbytes}));
  }
}

TEST(ZipReader, RefusesMalformedEndRecords) {
  struct Case {
    const char* what;
    bool zip64;
    std::function<void(ArchiveEnd&)> breaks;
  };
  // Offsets from the tail's end: the end record, the locator, the ZIP64
  // record.
  const auto at = [](ArchiveEnd& e, std::size_t from_end, int width, std::uint64_t v) {
    set_le(e.tail, e.tail.size() - from_end, width, v);
  };
  // Distances from the tail's end to the start of each record, so `end - 8` is the field 8 bytes
  // into the end record. This works for both base archives, whatever the length of the filler
  // before the records.
  constexpr std::size_t end = end_record_nbytes, loc = end + zip64_locator_nbytes,
                        rec = loc + zip64_end_record_nbytes;
  // Values are picked against the base archives. In the classic one the directory runs from 1000
  // to 1200, so a size of 199 ends one byte early and an offset of 1001 one byte late. In the
  // ZIP64 one, a size of 301 comes with an offset lowered by 1, so the end stays put and only the
  // classic record's 300 disagrees; the count is likewise changed in both of its fields.
  const std::vector<Case> cases = {
      {"another signature", false, [&](ArchiveEnd& e) { at(e, end, 4, central_sig); }},
      {"another disk", false, [&](ArchiveEnd& e) { at(e, end - 4, 2, 1); }},
      {"the directory on another disk", false, [&](ArchiveEnd& e) { at(e, end - 6, 2, 1); }},
      {"entries on the disk not the total", false, [&](ArchiveEnd& e) { at(e, end - 8, 2, 2); }},
      {"a comment", false, [&](ArchiveEnd& e) { at(e, end - 20, 2, 1); }},
      {"a directory that ends before them", false, [&](ArchiveEnd& e) { at(e, end - 12, 4, 199); }},
      {"a directory past them", false, [&](ArchiveEnd& e) { at(e, end - 16, 4, 1001); }},
      {"shorter than the end record", false,
       [](ArchiveEnd& e) {
         // Keeps 21 bytes, one fewer than the end record needs, and sets the archive size to
         // match, so the shortness is the only thing wrong.
         e.tail.erase(e.tail.begin(), e.tail.end() - 21), e.archive_nbytes = 21;
       }},
      {"a sentinel with no ZIP64 records", false,
       [&](ArchiveEnd& e) { at(e, end - 16, 4, max32); }},
      {"locator: another signature", true, [&](ArchiveEnd& e) { at(e, loc, 4, end_sig); }},
      {"locator: another disk", true, [&](ArchiveEnd& e) { at(e, loc - 4, 4, 1); }},
      {"locator: points elsewhere", true, [&](ArchiveEnd& e) { at(e, loc - 8, 8, 6ULL << 30); }},
      {"locator: no disks", true, [&](ArchiveEnd& e) { at(e, loc - 16, 4, 0); }},
      {"ZIP64 record: another signature", true, [&](ArchiveEnd& e) { at(e, rec, 4, end_sig); }},
      {"ZIP64 record: another length", true, [&](ArchiveEnd& e) { at(e, rec - 4, 8, 56); }},
      {"ZIP64 record: another disk", true, [&](ArchiveEnd& e) { at(e, rec - 16, 4, 1); }},
      {"ZIP64 record: entries on the disk not the total", true,
       [&](ArchiveEnd& e) { at(e, rec - 24, 8, 4); }},
      {"ZIP64 record: a count the classic one does not say", true,
       [&](ArchiveEnd& e) { at(e, rec - 24, 8, 6), at(e, rec - 32, 8, 6); }},
      {"ZIP64 record: a size the classic one does not say", true,
       [&](ArchiveEnd& e) { at(e, rec - 40, 8, 301), at(e, rec - 48, 8, (6ULL << 30) - 1); }},
      {"ZIP64 records cut off", true,
       [](ArchiveEnd& e) { e.tail.erase(e.tail.begin(), e.tail.begin() + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the ZIP64 archive only the offset passes its classic slot. The count 5 and size 300 stay
    // readable in the classic record, which the rows about disagreement need.
    ArchiveEnd e = c.zip64 ? archive_end(5, 6ULL << 30, 300) : archive_end(3, 1000, 200);
    ASSERT_TRUE(read_end_records(e.tail, e.archive_nbytes));
    c.breaks(e);
    EXPECT_FALSE(read_end_records(e.tail, e.archive_nbytes));
  }
}

}  // namespace
