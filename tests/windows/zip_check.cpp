/*
 * Reads a finished ZIP archive back and throws at the first thing that does not agree with the
 * rest. The whole file is loaded into Bytes, the central directory is located from the end of the
 * file, and its records are walked in order. Each record leads to a local header and its data,
 * which are compared with the record, decompressed and checksummed. Reads at offsets taken from
 * the archive go through the bounds check in Bytes, so a cut-off file ends in an exception.
 * Separately, an archive and its entry names can be copied to a folder given by an environment
 * variable.
 */
#include "zip_check.h"

#include <zlib.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>

namespace windows_testing {
namespace {

constexpr std::uint32_t local_sig = 0x04034b50;
constexpr std::uint32_t central_sig = 0x02014b50;
constexpr std::uint32_t end_sig = 0x06054b50;
constexpr std::uint32_t zip64_end_sig = 0x06064b50;
constexpr std::uint32_t zip64_locator_sig = 0x07064b50;
// In a 32-bit size or offset this value means that the real one is stored in a ZIP64 structure.
constexpr std::uint32_t max32 = 0xffffffff;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("zip: " + what); }

// Little-endian fields at explicit offsets, bounds-checked.
class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  std::size_t size() const { return data_.size(); }
  // Works from the highest byte down, whatever the byte order of the machine: 50 4b 03 04 gives
  // 0x04034b50. The result has room for nbytes up to 8.
  std::uint64_t le(std::uint64_t at, int nbytes) const {
    need(at, static_cast<std::uint64_t>(nbytes));
    std::uint64_t v = 0;
    for (int i = nbytes - 1; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(data_[at + static_cast<std::uint64_t>(i)]);
    return v;
  }
  std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(le(at, 2)); }
  std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(le(at, 4)); }
  std::uint64_t u64(std::uint64_t at) const { return le(at, 8); }
  // The view points into data_ and is valid only while this object lives; read_entry copies what
  // it returns.
  std::string_view view(std::uint64_t at, std::uint64_t n) const {
    need(at, n);
    return std::string_view(data_).substr(at, n);
  }

 private:
  void need(std::uint64_t at, std::uint64_t n) const {
    // Written as a subtraction because at + n could wrap around. With 100 bytes, at 90 and n 11
    // fail, since 11 > 10; at 100 with n 0 passes.
    if (at > data_.size() || n > data_.size() - at) fail("record runs past the end of the file");
  }
  std::string data_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open the archive");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The end record is 22 bytes plus a comment of at most 65535, so the search starts 22 bytes before
// the end and goes back no further than that. A 100-byte file is searched from 78 down to 0.
Directory find_directory(const Bytes& b) {
  if (b.size() < 22) fail("too short for an end record");
  std::uint64_t end = b.size() - 22;
  const std::uint64_t lowest = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
  while (b.u32(end) != end_sig) {
    if (end == lowest) fail("no end of central directory record");
    --end;
  }
  if (b.u16(end + 20) != 0) fail("archive comment present");
  if (end + 22 != b.size()) fail("bytes after the end record");
  // The record stores the size before the offset, Directory the other way round, hence 16 ahead of
  // 12.
  Directory d{b.u16(end + 10), b.u32(end + 16), b.u32(end + 12)};
  // One field at its limit is enough to take all three from the ZIP64 end record, so an archive of
  // exactly 65535 entries needs one too. Its position is at byte 8 of the 20-byte locator just
  // before the end record.
  if (d.count == 0xffff || d.offset == max32 || d.size == max32) {
    if (end < 20 || b.u32(end - 20) != zip64_locator_sig) fail("ZIP64 values without a locator");
    const std::uint64_t rec = b.u64(end - 20 + 8);
    if (b.u32(rec) != zip64_end_sig) fail("ZIP64 locator points at no ZIP64 end record");
    d = {b.u64(rec + 32), b.u64(rec + 48), b.u64(rec + 40)};
  }
  return d;
}

// The views point into the bytes that were parsed, not into copies. A field that is absent leaves
// its member empty.
struct Extras {
  std::optional<std::int32_t> mtime;
  std::string_view zip64;
  std::string_view ntfs;  // the whole block, header included
};

// Each field is a two-byte id, a two-byte length and a body. Unknown ids are skipped, and a later
// field replaces an earlier one of the same id.
Extras parse_extras(std::string_view extra) {
  Extras out;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto id = static_cast<std::uint16_t>(static_cast<unsigned char>(extra[at]) |
                                               static_cast<unsigned char>(extra[at + 1]) << 8);
    const std::size_t n =
        static_cast<unsigned char>(extra[at + 2]) | static_cast<unsigned char>(extra[at + 3]) << 8;
    if (at + 4 + n > extra.size()) fail("extra field runs past its block");
    const std::string_view body = extra.substr(at + 4, n);
    if (id == 0x0001) out.zip64 = body;
    if (id == 0x000a) out.ntfs = extra.substr(at, 4 + n);
    // Bit 0 of the first byte announces a modification time, and the five bytes are that byte and
    // the stamp. The stamp is signed, so 0xffffffff is -1, one second before 1970.
    if (id == 0x5455 && n >= 5 && (body[0] & 1)) {
      const Bytes b{std::string(body)};
      out.mtime = static_cast<std::int32_t>(b.u32(1));
    }
    at += 4 + n;
  }
  if (at != extra.size()) fail("extra block has trailing bytes");
  return out;
}

// The buffer has one byte more than expected: a stream one byte too long still ends and is caught
// by the caller's size check, while a longer one never reaches Z_STREAM_END. Negative window bits
// select raw DEFLATE, without a zlib header.
std::string inflate_raw(std::string_view in, std::uint64_t expect_nbytes) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail("inflateInit2");
  std::string out(static_cast<std::size_t>(expect_nbytes) + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::uint64_t produced = z.total_out;
  const bool all_input_used = z.avail_in == 0;
  // Comes before the checks because fail throws, and zlib's state would then stay allocated.
  inflateEnd(&z);
  if (rc != Z_STREAM_END) fail("DEFLATE stream does not end where the entry does");
  if (!all_input_used) fail("bytes after the DEFLATE stream");
  out.resize(static_cast<std::size_t>(produced));
  return out;
}

// Moves at to the next central record, which read_zip relies on: a name of 9 bytes, extras of 36
// and no comment advance it by 46 + 9 + 36 = 91.
ZipEntry read_entry(const Bytes& b, std::uint64_t& at) {
  if (b.u32(at) != central_sig) fail("central header signature");
  ZipEntry e;
  e.flags = b.u16(at + 8);
  e.method = b.u16(at + 10);
  e.dos_time = b.u16(at + 12);
  e.dos_date = b.u16(at + 14);
  e.crc32 = b.u32(at + 16);
  e.compressed_nbytes = b.u32(at + 20);
  e.size_nbytes = b.u32(at + 24);
  const std::uint16_t name_n = b.u16(at + 28), extra_n = b.u16(at + 30), comment_n = b.u16(at + 32);
  std::uint64_t offset = b.u32(at + 42);
  e.name = std::string(b.view(at + 46, name_n));
  const Extras extras = parse_extras(b.view(at + 46 + name_n, extra_n));
  e.mtime_unix = extras.mtime;
  e.ntfs_block = std::string(extras.ntfs);
  at += 46 + name_n + extra_n + comment_n;

  // ZIP64 values in the order of the fields they stand for.
  const Bytes z64{std::string(extras.zip64)};
  std::uint64_t z = 0;
  // The expression yields the current position and steps past it. Only fields at their limit have
  // a value here, so if the offset alone is at it, its value is at 0. A value that is not there
  // fails the bounds check.
  if (e.size_nbytes == max32) e.size_nbytes = z64.u64((z += 8) - 8);
  if (e.compressed_nbytes == max32) e.compressed_nbytes = z64.u64((z += 8) - 8);
  if (offset == max32) offset = z64.u64((z += 8) - 8);

  if (e.flags & 1) fail("encrypted entry " + e.name);
  if (b.u32(offset) != local_sig) fail("local header signature of " + e.name);
  const std::uint16_t local_name_n = b.u16(offset + 26), local_extra_n = b.u16(offset + 28);
  if (b.view(offset + 30, local_name_n) != e.name)
    fail("local and central names differ: " + e.name);
  if (b.u16(offset + 6) != e.flags) fail("local and central flags differ: " + e.name);
  if (b.u16(offset + 8) != e.method || b.u16(offset + 10) != e.dos_time ||
      b.u16(offset + 12) != e.dos_date)
    fail("local and central method or time differ: " + e.name);
  // With bit 3 set, the CRC follows the data in a descriptor, so the local field is not compared.
  if (!(e.flags & 8) && b.u32(offset + 14) != e.crc32) fail("local CRC differs: " + e.name);
  const Extras local = parse_extras(b.view(offset + 30 + local_name_n, local_extra_n));
  if (local.mtime != e.mtime_unix) fail("local and central timestamps differ: " + e.name);
  if (!local.ntfs.empty()) fail("NTFS times in the local header: " + e.name);

  // The local header's own extra length counts here; the central one can be longer, as with NTFS
  // times, which only the central record may carry.
  const std::uint64_t data_at = offset + 30 + local_name_n + local_extra_n;
  const std::string_view data = b.view(data_at, e.compressed_nbytes);
  if (e.method == 8)
    e.content = inflate_raw(data, e.size_nbytes);
  else if (e.method == 0)
    e.content = std::string(data);
  else
    fail("unknown method in " + e.name);
  if (e.content.size() != e.size_nbytes) fail("size differs from the record: " + e.name);
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(e.content.data()), e.content.size()));
  if (crc != e.crc32) fail("CRC-32 differs from the record: " + e.name);
  return e;
}

std::string export_stem() {
  static std::atomic<int> serial{0};
  std::string stem = "archive";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    stem = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have a slash in their names, which would otherwise be taken for a
  // subfolder.
  for (char& c : stem)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  // The number keeps several archives from one test apart, as in Suite.Name-0 and Suite.Name-1. It
  // starts at 0 in each process, so a later run can overwrite an earlier export.
  return stem + "-" + std::to_string(serial++);
}

}  // namespace

std::vector<ZipEntry> read_zip(const fs::path& archive) {
  const Bytes b(read_file(archive));
  const Directory d = find_directory(b);
  std::vector<ZipEntry> entries;
  std::uint64_t at = d.offset;
  for (std::uint64_t i = 0; i < d.count; ++i) entries.push_back(read_entry(b, at));
  // The count and the size must describe the same records; bytes left over after the last one are
  // refused.
  if (at != d.offset + d.size) fail("central directory size disagrees with its records");
  return entries;
}

void export_for_linux_check(const fs::path& archive, const std::vector<ZipEntry>& entries) {
  const char* dir = std::getenv("TOLVANE_ARCHIVE_EXPORT");
  if (!dir || !*dir) return;
  const fs::path base = fs::path(dir) / export_stem();
  std::error_code ec;
  // An error here is not examined: if the folder is missing, copy_file fails and reports it.
  fs::create_directories(base.parent_path(), ec);
  fs::path copy = base;
  copy += ".zip";
  if (!fs::copy_file(archive, copy, fs::copy_options::overwrite_existing, ec))
    fail("cannot export the archive: " + ec.message());
  fs::path names = base;
  names += ".names";
  std::ofstream out(names, std::ios::binary);
  for (const auto& e : entries) out << e.name << '\n';
  // Flushed explicitly because the destructor would hide a failed write.
  if (!out.flush()) fail("cannot write the exported names");
}

}  // namespace windows_testing
