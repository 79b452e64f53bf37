#include "job/zip_format.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane::zip {
namespace {

constexpr std::uint16_t host_unix = 3;  // "version made by" upper byte
constexpr std::uint16_t version_deflate = 20;
constexpr std::uint16_t version_zip64 = 45;

constexpr std::uint16_t extra_time = 0x5455;  // Info-ZIP extended timestamp
constexpr std::uint8_t time_has_mtime = 0x01;

constexpr std::uint32_t dos_read_only = 0x01;
constexpr std::uint32_t owner_write = 0200;

std::uint64_t slot32(std::uint64_t v) { return std::min(v, max32); }

void put_name(Bytes& out, const std::string& name) {
  out.insert(out.end(), name.begin(), name.end());
}

// The extended timestamp: flags and mtime only, identical in both headers.
void put_time_extra(Bytes& out, const Entry& e) {
  if (!e.mtime) return;
  put(out, {{2, extra_time, "header id"},
            {2, 5, "data size"},
            {1, time_has_mtime, "flags"},
            {4, static_cast<std::uint32_t>(*e.mtime), "mtime"}});
}

std::uint64_t time_extra_nbytes(const Entry& e) { return e.mtime ? 9 : 0; }

}  // namespace

void put(Bytes& out, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    if (f.width < 8 && (f.value >> (8 * f.width)) != 0)
      throw std::logic_error(std::string("ZIP field too wide: ") + f.name);
    for (int i = 0; i < f.width; ++i) out.push_back(static_cast<std::uint8_t>(f.value >> (8 * i)));
  }
}

std::uint64_t deflate_bound(std::uint64_t nbytes) {
  // zlib's own bound is n + n/4096 + n/16384 + n/2^25 + 7; a chunk flush adds
  // at most a few bytes per 64 KiB or more. n/1024 + 64 covers both.
  return nbytes + (nbytes >> 10) + 64;
}

bool local_zip64_needed(std::uint64_t size_hint_nbytes) {
  return size_hint_nbytes >= max32 || deflate_bound(size_hint_nbytes) >= max32;
}

Zip64Fields central_zip64_fields(std::uint64_t uncompressed_nbytes, std::uint64_t compressed_nbytes,
                                 std::uint64_t local_offset) {
  return {uncompressed_nbytes >= max32, compressed_nbytes >= max32, local_offset >= max32};
}

bool zip64_end_needed(std::uint64_t entry_count, std::uint64_t cd_offset, std::uint64_t cd_nbytes) {
  return entry_count >= max16 || cd_offset >= max32 || cd_nbytes >= max32;
}

std::uint16_t version_needed(const Entry& e) {
  // The offset is known before the local header is written, so both headers
  // can agree on 4.5 when only the central one will carry ZIP64 fields.
  return (e.local_zip64 || e.local_offset >= max32) ? version_zip64 : version_deflate;
}

Bytes local_header(const Entry& e) {
  const std::uint64_t extra_nbytes = (e.local_zip64 ? 20 : 0) + time_extra_nbytes(e);
  // With the ZIP64 reservation both 32-bit sizes hold the sentinel and the
  // real sizes live in the extra field, uncompressed first.
  const std::uint64_t csize32 = e.local_zip64 ? max32 : e.compressed_nbytes;
  const std::uint64_t usize32 = e.local_zip64 ? max32 : e.uncompressed_nbytes;
  Bytes out;
  out.reserve(30 + e.name.size() + extra_nbytes);
  put(out, {{4, local_sig, "signature"},
            {2, version_needed(e), "version needed"},
            {2, e.utf8 ? flag_utf8 : 0u, "flags"},
            {2, method_deflate, "method"},
            {2, e.stamp.time, "dos time"},
            {2, e.stamp.date, "dos date"},
            {4, e.crc32, "crc-32"},
            {4, csize32, "compressed size"},
            {4, usize32, "uncompressed size"},
            {2, e.name.size(), "name length"},
            {2, extra_nbytes, "extra length"}});
  put_name(out, e.name);
  if (e.local_zip64)  // ZIP64 first: older Explorer misread it elsewhere
    put(out, {{2, extra_zip64, "header id"},
              {2, 16, "data size"},
              {8, e.uncompressed_nbytes, "uncompressed size"},
              {8, e.compressed_nbytes, "compressed size"}});
  put_time_extra(out, e);
  return out;
}

Bytes central_header(const Entry& e) {
  const Zip64Fields z =
      central_zip64_fields(e.uncompressed_nbytes, e.compressed_nbytes, e.local_offset);
  const std::uint64_t zip64_data_nbytes =
      8 * (std::uint64_t{z.uncompressed} + z.compressed + z.offset);
  const std::uint64_t extra_nbytes = (z.any() ? 4 + zip64_data_nbytes : 0) + time_extra_nbytes(e);
  const std::uint16_t needed = version_needed(e);
  std::uint32_t attributes = e.unix_mode << 16;
  if (!(e.unix_mode & owner_write)) attributes |= dos_read_only;

  Bytes out;
  out.reserve(46 + e.name.size() + extra_nbytes);
  put(out, {{4, central_sig, "signature"},
            {2, std::uint64_t{host_unix} << 8 | needed, "version made by"},
            {2, needed, "version needed"},
            {2, e.utf8 ? flag_utf8 : 0u, "flags"},
            {2, method_deflate, "method"},
            {2, e.stamp.time, "dos time"},
            {2, e.stamp.date, "dos date"},
            {4, e.crc32, "crc-32"},
            {4, slot32(e.compressed_nbytes), "compressed size"},
            {4, slot32(e.uncompressed_nbytes), "uncompressed size"},
            {2, e.name.size(), "name length"},
            {2, extra_nbytes, "extra length"},
            {2, 0, "comment length"},
            {2, 0, "disk number start"},
            {2, 0, "internal attributes"},
            {4, attributes, "external attributes"},
            {4, slot32(e.local_offset), "local header offset"}});
  put_name(out, e.name);
  if (z.any()) {
    // Exactly the fields whose slot holds the sentinel, in this order.
    put(out, {{2, extra_zip64, "header id"}, {2, zip64_data_nbytes, "data size"}});
    if (z.uncompressed) put(out, {{8, e.uncompressed_nbytes, "uncompressed size"}});
    if (z.compressed) put(out, {{8, e.compressed_nbytes, "compressed size"}});
    if (z.offset) put(out, {{8, e.local_offset, "local header offset"}});
  }
  put_time_extra(out, e);
  return out;
}

Bytes end_records(std::uint64_t entry_count, std::uint64_t cd_offset, std::uint64_t cd_nbytes) {
  Bytes out;
  if (zip64_end_needed(entry_count, cd_offset, cd_nbytes)) {
    const std::uint64_t record_offset = cd_offset + cd_nbytes;
    put(out, {{4, zip64_end_sig, "signature"},
              {8, 44, "size of the rest of the record"},
              {2, std::uint64_t{host_unix} << 8 | version_zip64, "version made by"},
              {2, version_zip64, "version needed"},
              {4, 0, "this disk"},
              {4, 0, "disk of central directory"},
              {8, entry_count, "entries on this disk"},
              {8, entry_count, "entries in total"},
              {8, cd_nbytes, "central directory size"},
              {8, cd_offset, "central directory offset"}});
    put(out, {{4, zip64_locator_sig, "signature"},
              {4, 0, "disk of the zip64 end record"},
              {8, record_offset, "zip64 end record offset"},
              {4, 1, "total disks"}});  // 0 here breaks Info-ZIP unzip
  }
  // Each classic field holds its exact value or the sentinel, never a
  // truncated value: readers key on the sentinels.
  const std::uint64_t count16 = std::min(entry_count, max16);
  put(out, {{4, end_sig, "signature"},
            {2, 0, "this disk"},
            {2, 0, "disk of central directory"},
            {2, count16, "entries on this disk"},
            {2, count16, "entries in total"},
            {4, slot32(cd_nbytes), "central directory size"},
            {4, slot32(cd_offset), "central directory offset"},
            {2, 0, "comment length"}});
  return out;
}

}  // namespace tolvane::zip
