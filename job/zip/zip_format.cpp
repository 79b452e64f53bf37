#include "job/zip/zip_format.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane::zip {
namespace {

constexpr std::uint16_t host_unix = 3;  // "version made by" upper byte
constexpr std::uint16_t version_stored = 10;
constexpr std::uint16_t version_deflate = 20;
constexpr std::uint16_t version_zip64 = 45;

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
  put(out, TimeExtraFields{.flags = time_has_mtime, .mtime = static_cast<std::uint32_t>(*e.mtime)});
}

std::uint64_t time_extra_nbytes(const Entry& e) {
  return e.mtime ? fixed_nbytes<TimeExtraFields> : 0;
}

// The NTFS times: in the central header only. Readers that restore them
// (7-Zip, Java's ZipFile) read the central directory, and 7-Zip writes
// them there alone too; in the local header they would cost every entry
// 36 bytes more for streaming readers, which keep the extended timestamp.
void put_ntfs_extra(Bytes& out, const Entry& e) {
  if (!e.ntfs) return;
  put(out, NtfsExtraFields{.mtime = e.ntfs->mtime, .atime = e.ntfs->atime, .ctime = e.ntfs->ctime});
}

std::uint64_t ntfs_extra_nbytes(const Entry& e) {
  return e.ntfs ? fixed_nbytes<NtfsExtraFields> : 0;
}

// The sizes the format gives its records, against a slip in a layout.
static_assert(fixed_nbytes<LocalHeaderFields> == 30);
static_assert(fixed_nbytes<CentralHeaderFields> == 46);
static_assert(fixed_nbytes<Zip64EndRecordFields> == 56);
static_assert(fixed_nbytes<Zip64LocatorFields> == 20);
static_assert(fixed_nbytes<EndRecordFields> == 22);
static_assert(fixed_nbytes<ExtraBlockFields> == 4);
static_assert(fixed_nbytes<TimeExtraFields> == 4 + TimeExtraFields{}.data_nbytes);
static_assert(fixed_nbytes<LocalZip64ExtraFields> == 4 + LocalZip64ExtraFields{}.data_nbytes);
static_assert(fixed_nbytes<NtfsExtraFields> == 4 + NtfsExtraFields{}.data_nbytes);

}  // namespace

void throw_too_wide(const char* field_name) {
  throw std::logic_error(std::string("ZIP field too wide: ") + field_name);
}

void put(Bytes& out, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(f.width));
    put_field(out.data() + at, f);
  }
}

std::uint64_t deflate_bound(std::uint64_t nbytes) {
  // libdeflate's bound is n + 5 * ceil(n / 5000), about n + n/1000; a part
  // left open adds at most 5 bytes, and parts are a MiB or more. n/512 + 64
  // covers both, with room to spare.
  return nbytes + (nbytes >> 9) + 64;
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
  if (e.local_zip64 || e.local_offset >= max32) return version_zip64;
  return e.method == method_stored ? version_stored : version_deflate;
}

Bytes local_header(const Entry& e) {
  Bytes out;
  put_local_header(out, e);
  return out;
}

void put_local_header(Bytes& out, const Entry& e) {
  const std::uint64_t extra_nbytes =
      (e.local_zip64 ? fixed_nbytes<LocalZip64ExtraFields> : 0) + time_extra_nbytes(e);
  // With the ZIP64 reservation both 32-bit sizes hold the sentinel and the
  // real sizes live in the extra field, uncompressed first.
  put(out, LocalHeaderFields{.version_needed = version_needed(e),
                             .flags = e.utf8 ? flag_utf8 : 0u,
                             .method = e.method,
                             .dos_time = e.stamp.time,
                             .dos_date = e.stamp.date,
                             .crc32 = e.crc32,
                             .compressed_nbytes = e.local_zip64 ? max32 : e.compressed_nbytes,
                             .uncompressed_nbytes = e.local_zip64 ? max32 : e.uncompressed_nbytes,
                             .name_nbytes = e.name.size(),
                             .extra_nbytes = extra_nbytes});
  put_name(out, e.name);
  if (e.local_zip64)  // ZIP64 first: older Explorer misread it elsewhere
    put(out, LocalZip64ExtraFields{.uncompressed_nbytes = e.uncompressed_nbytes,
                                   .compressed_nbytes = e.compressed_nbytes});
  put_time_extra(out, e);
}

Bytes central_header(const Entry& e) {
  Bytes out;
  put_central_header(out, e);
  return out;
}

void put_central_header(Bytes& out, const Entry& e) {
  const Zip64Fields z =
      central_zip64_fields(e.uncompressed_nbytes, e.compressed_nbytes, e.local_offset);
  const std::uint64_t zip64_data_nbytes =
      8 * (std::uint64_t{z.uncompressed} + z.compressed + z.offset);
  const std::uint64_t extra_nbytes =
      (z.any() ? fixed_nbytes<ExtraBlockFields> + zip64_data_nbytes : 0) + time_extra_nbytes(e) +
      ntfs_extra_nbytes(e);
  const std::uint16_t needed = version_needed(e);
  std::uint32_t attributes = e.unix_mode << 16;
  if (!(e.unix_mode & owner_write)) attributes |= dos_read_only;

  // Made by a writer of version 2.0 or 4.5, whatever this entry needs.
  const std::uint16_t made_by = std::max(needed, version_deflate);
  put(out, CentralHeaderFields{.version_made_by = std::uint64_t{host_unix} << 8 | made_by,
                               .version_needed = needed,
                               .flags = e.utf8 ? flag_utf8 : 0u,
                               .method = e.method,
                               .dos_time = e.stamp.time,
                               .dos_date = e.stamp.date,
                               .crc32 = e.crc32,
                               .compressed_nbytes = slot32(e.compressed_nbytes),
                               .uncompressed_nbytes = slot32(e.uncompressed_nbytes),
                               .name_nbytes = e.name.size(),
                               .extra_nbytes = extra_nbytes,
                               .external_attributes = attributes,
                               .local_offset = slot32(e.local_offset)});
  put_name(out, e.name);
  if (z.any()) {
    // Exactly the fields whose slot holds the sentinel, in this order.
    put(out, ExtraBlockFields{.id = extra_zip64, .data_nbytes = zip64_data_nbytes});
    if (z.uncompressed) put(out, {{8, e.uncompressed_nbytes, "uncompressed size"}});
    if (z.compressed) put(out, {{8, e.compressed_nbytes, "compressed size"}});
    if (z.offset) put(out, {{8, e.local_offset, "local header offset"}});
  }
  put_time_extra(out, e);
  put_ntfs_extra(out, e);
}

Bytes end_records(std::uint64_t entry_count, std::uint64_t cd_offset, std::uint64_t cd_nbytes) {
  Bytes out;
  if (zip64_end_needed(entry_count, cd_offset, cd_nbytes)) {
    put(out, Zip64EndRecordFields{.rest_nbytes = zip64_end_rest_nbytes,
                                  .version_made_by = std::uint64_t{host_unix} << 8 | version_zip64,
                                  .version_needed = version_zip64,
                                  .entries_on_disk = entry_count,
                                  .entries_total = entry_count,
                                  .directory_nbytes = cd_nbytes,
                                  .directory_offset = cd_offset});
    put(out, Zip64LocatorFields{.end_record_offset = cd_offset + cd_nbytes,
                                .total_disks = 1});  // 0 here breaks Info-ZIP unzip
  }
  // Each classic field holds its exact value or the sentinel, never a
  // truncated value: readers key on the sentinels.
  const std::uint64_t count16 = std::min(entry_count, max16);
  put(out, EndRecordFields{.entries_on_disk = count16,
                           .entries_total = count16,
                           .directory_nbytes = slot32(cd_nbytes),
                           .directory_offset = slot32(cd_offset)});
  return out;
}

}  // namespace tolvane::zip
