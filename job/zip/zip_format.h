// The ZIP records this program writes, their layouts (shared with the
// read-back check, which reads them the way they are written), and the pure
// decisions of where ZIP64 is needed.
//
// ZIP64 is used only where a value reaches the classic format's limits. The
// limits are the sentinels themselves: a size or offset of 0xFFFFFFFF, or a
// count of 0xFFFF, already means "look in the ZIP64 record", so those values
// need ZIP64 too (">=", never ">"). Small archives never carry ZIP64 records:
// some readers (older macOS, office suites) refuse them.
//
// All functions are pure; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "job/zip/dos_time.h"

namespace tolvane::zip {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t max32 = 0xFFFFFFFF;  // sentinel of 32-bit slots
inline constexpr std::uint64_t max16 = 0xFFFF;      // sentinel of entry counts

// The longest name a header can hold (its length is a 16-bit field).
inline constexpr std::size_t max_name_nbytes = 0xFFFF;

// Record signatures and the few field values that writing and checking share.
inline constexpr std::uint32_t local_sig = 0x04034b50;
inline constexpr std::uint32_t central_sig = 0x02014b50;
inline constexpr std::uint32_t zip64_end_sig = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_sig = 0x07064b50;
inline constexpr std::uint32_t end_sig = 0x06054b50;
inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflate = 8;
inline constexpr std::uint16_t flag_utf8 = 1u << 11;
inline constexpr std::uint16_t extra_zip64 = 0x0001;
inline constexpr std::uint16_t extra_time = 0x5455;  // Info-ZIP extended timestamp
inline constexpr std::uint16_t extra_ntfs = 0x000a;  // NTFS times
inline constexpr std::uint16_t ntfs_tag_times = 0x0001;

// ---- fields

// One field of a record: its width in bytes (1, 2, 4 or 8), its value, and
// its name (documentation; a value too wide for its field is a logic error).
struct Field {
  int width;
  std::uint64_t value;
  const char* name;
};

// Appends the fields to `out`, little-endian. Throws std::logic_error when
// a value does not fit its width.
void put(Bytes& out, std::initializer_list<Field> fields);

// Throws std::logic_error naming a field whose value is too wide for it.
[[noreturn]] void throw_too_wide(const char* field_name);

// Writes one field at `p`, little-endian; throws as put() does.
inline void put_field(std::uint8_t* p, const Field& f) {
  if (f.width < 8 && (f.value >> (8 * f.width)) != 0) throw_too_wide(f.name);
  for (int i = 0; i < f.width; ++i) p[i] = static_cast<std::uint8_t>(f.value >> (8 * i));
}

// The little-endian value of `width` bytes at `p`: what put() wrote.
inline std::uint64_t get_field(const std::uint8_t* p, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// ---- record layouts
//
// The fixed part of each record is a struct of its fields, and its layout is
// given once, as rows of (width, field, name) in the order stored: the
// writer puts a record with put(), the read-back check takes it back with
// get(), and its size is the sum of its widths. Values are held in 64 bits
// whatever their width; a signature or header id has its value as default.

template <class Fields>
struct Row {
  int width;
  std::uint64_t Fields::*field;
  const char* name;
};

// Bytes of a record's fixed part.
template <class Fields>
inline constexpr std::size_t fixed_nbytes = [] {
  std::size_t n = 0;
  for (const Row<Fields>& row : Fields::rows()) n += static_cast<std::size_t>(row.width);
  return n;
}();

// Appends the record's fields to `out`, little-endian, as put() does.
template <class Fields>
void put(Bytes& out, const Fields& record) {
  static constexpr auto rows = Fields::rows();
  const std::size_t at = out.size();
  out.resize(at + fixed_nbytes<Fields>);
  std::uint8_t* p = out.data() + at;
  for (const Row<Fields>& row : rows) {
    put_field(p, {row.width, record.*row.field, row.name});
    p += row.width;
  }
}

// The record's fields from `p`, which holds at least fixed_nbytes<Fields>.
template <class Fields>
Fields get(const std::uint8_t* p) {
  static constexpr auto rows = Fields::rows();
  Fields record;
  for (const Row<Fields>& row : rows) {
    record.*row.field = get_field(p, row.width);
    p += row.width;
  }
  return record;
}

// A local file header; its name and extra field follow.
struct LocalHeaderFields {
  std::uint64_t signature = local_sig;
  std::uint64_t version_needed = 0, flags = 0, method = 0, dos_time = 0, dos_date = 0;
  std::uint64_t crc32 = 0, compressed_nbytes = 0, uncompressed_nbytes = 0;
  std::uint64_t name_nbytes = 0, extra_nbytes = 0;

  static constexpr auto rows() {
    using F = LocalHeaderFields;
    return std::to_array<Row<F>>({{4, &F::signature, "signature"},
                                  {2, &F::version_needed, "version needed"},
                                  {2, &F::flags, "flags"},
                                  {2, &F::method, "method"},
                                  {2, &F::dos_time, "dos time"},
                                  {2, &F::dos_date, "dos date"},
                                  {4, &F::crc32, "crc-32"},
                                  {4, &F::compressed_nbytes, "compressed size"},
                                  {4, &F::uncompressed_nbytes, "uncompressed size"},
                                  {2, &F::name_nbytes, "name length"},
                                  {2, &F::extra_nbytes, "extra length"}});
  }
};

// A central directory header; its name and extra field follow (no comment).
struct CentralHeaderFields {
  std::uint64_t signature = central_sig;
  std::uint64_t version_made_by = 0;
  std::uint64_t version_needed = 0, flags = 0, method = 0, dos_time = 0, dos_date = 0;
  std::uint64_t crc32 = 0, compressed_nbytes = 0, uncompressed_nbytes = 0;
  std::uint64_t name_nbytes = 0, extra_nbytes = 0, comment_nbytes = 0;
  std::uint64_t disk_start = 0, internal_attributes = 0, external_attributes = 0;
  std::uint64_t local_offset = 0;

  static constexpr auto rows() {
    using F = CentralHeaderFields;
    return std::to_array<Row<F>>({{4, &F::signature, "signature"},
                                  {2, &F::version_made_by, "version made by"},
                                  {2, &F::version_needed, "version needed"},
                                  {2, &F::flags, "flags"},
                                  {2, &F::method, "method"},
                                  {2, &F::dos_time, "dos time"},
                                  {2, &F::dos_date, "dos date"},
                                  {4, &F::crc32, "crc-32"},
                                  {4, &F::compressed_nbytes, "compressed size"},
                                  {4, &F::uncompressed_nbytes, "uncompressed size"},
                                  {2, &F::name_nbytes, "name length"},
                                  {2, &F::extra_nbytes, "extra length"},
                                  {2, &F::comment_nbytes, "comment length"},
                                  {2, &F::disk_start, "disk number start"},
                                  {2, &F::internal_attributes, "internal attributes"},
                                  {4, &F::external_attributes, "external attributes"},
                                  {4, &F::local_offset, "local header offset"}});
  }
};

// The ZIP64 end of central directory record (without extensible data).
struct Zip64EndRecordFields {
  std::uint64_t signature = zip64_end_sig;
  std::uint64_t rest_nbytes = 0;  // the record's size less these first 12 bytes
  std::uint64_t version_made_by = 0, version_needed = 0;
  std::uint64_t this_disk = 0, directory_disk = 0;
  std::uint64_t entries_on_disk = 0, entries_total = 0;
  std::uint64_t directory_nbytes = 0, directory_offset = 0;

  static constexpr auto rows() {
    using F = Zip64EndRecordFields;
    return std::to_array<Row<F>>({{4, &F::signature, "signature"},
                                  {8, &F::rest_nbytes, "size of the rest of the record"},
                                  {2, &F::version_made_by, "version made by"},
                                  {2, &F::version_needed, "version needed"},
                                  {4, &F::this_disk, "this disk"},
                                  {4, &F::directory_disk, "disk of central directory"},
                                  {8, &F::entries_on_disk, "entries on this disk"},
                                  {8, &F::entries_total, "entries in total"},
                                  {8, &F::directory_nbytes, "central directory size"},
                                  {8, &F::directory_offset, "central directory offset"}});
  }
};

// What the ZIP64 end record's rest_nbytes holds: its size less the
// signature and that field itself.
inline constexpr std::uint64_t zip64_end_rest_nbytes = fixed_nbytes<Zip64EndRecordFields> - 12;

// The ZIP64 end of central directory locator.
struct Zip64LocatorFields {
  std::uint64_t signature = zip64_locator_sig;
  std::uint64_t end_record_disk = 0, end_record_offset = 0, total_disks = 0;

  static constexpr auto rows() {
    using F = Zip64LocatorFields;
    return std::to_array<Row<F>>({{4, &F::signature, "signature"},
                                  {4, &F::end_record_disk, "disk of the zip64 end record"},
                                  {8, &F::end_record_offset, "zip64 end record offset"},
                                  {4, &F::total_disks, "total disks"}});
  }
};

// The end of central directory record (no comment follows).
struct EndRecordFields {
  std::uint64_t signature = end_sig;
  std::uint64_t this_disk = 0, directory_disk = 0;
  std::uint64_t entries_on_disk = 0, entries_total = 0;
  std::uint64_t directory_nbytes = 0, directory_offset = 0;
  std::uint64_t comment_nbytes = 0;

  static constexpr auto rows() {
    using F = EndRecordFields;
    return std::to_array<Row<F>>({{4, &F::signature, "signature"},
                                  {2, &F::this_disk, "this disk"},
                                  {2, &F::directory_disk, "disk of central directory"},
                                  {2, &F::entries_on_disk, "entries on this disk"},
                                  {2, &F::entries_total, "entries in total"},
                                  {4, &F::directory_nbytes, "central directory size"},
                                  {4, &F::directory_offset, "central directory offset"},
                                  {2, &F::comment_nbytes, "comment length"}});
  }
};

// The start of each block of an extra field; data_nbytes of data follow.
struct ExtraBlockFields {
  std::uint64_t id = 0, data_nbytes = 0;

  static constexpr auto rows() {
    using F = ExtraBlockFields;
    return std::to_array<Row<F>>({{2, &F::id, "header id"}, {2, &F::data_nbytes, "data size"}});
  }
};

// The extended timestamp block as written here: flags and mtime only.
struct TimeExtraFields {
  std::uint64_t id = extra_time, data_nbytes = 5;
  std::uint64_t flags = 0, mtime = 0;

  static constexpr auto rows() {
    using F = TimeExtraFields;
    return std::to_array<Row<F>>({{2, &F::id, "header id"},
                                  {2, &F::data_nbytes, "data size"},
                                  {1, &F::flags, "flags"},
                                  {4, &F::mtime, "mtime"}});
  }
};

// The NTFS times block as written here: one attribute, the three times, in
// 100 ns ticks since 1601-01-01 UTC. Readers find it by its tag and take
// the times only from an attribute of at least 24 bytes (7-Zip) or of
// exactly 24 (Java), so it is never shorter: 36 bytes in all.
struct NtfsExtraFields {
  std::uint64_t id = extra_ntfs, data_nbytes = 32;
  std::uint64_t reserved = 0, tag = ntfs_tag_times, tag_nbytes = 24;
  std::uint64_t mtime = 0, atime = 0, ctime = 0;

  static constexpr auto rows() {
    using F = NtfsExtraFields;
    return std::to_array<Row<F>>({{2, &F::id, "header id"},
                                  {2, &F::data_nbytes, "data size"},
                                  {4, &F::reserved, "reserved"},
                                  {2, &F::tag, "attribute tag"},
                                  {2, &F::tag_nbytes, "attribute size"},
                                  {8, &F::mtime, "last write time"},
                                  {8, &F::atime, "last access time"},
                                  {8, &F::ctime, "creation time"}});
  }
};

// The ZIP64 block of a local header: both sizes, always.
struct LocalZip64ExtraFields {
  std::uint64_t id = extra_zip64, data_nbytes = 16;
  std::uint64_t uncompressed_nbytes = 0, compressed_nbytes = 0;

  static constexpr auto rows() {
    using F = LocalZip64ExtraFields;
    return std::to_array<Row<F>>({{2, &F::id, "header id"},
                                  {2, &F::data_nbytes, "data size"},
                                  {8, &F::uncompressed_nbytes, "uncompressed size"},
                                  {8, &F::compressed_nbytes, "compressed size"}});
  }
};

// ---- ZIP64 decisions

// An upper bound of the size of `nbytes` input as the entry holds it: raw
// DEFLATE at any level (libdeflate's own bound, 5 bytes for each 5000, when
// the stream is made of parts compressed apart, each ending with a few
// bytes more), or stored, the input itself.
std::uint64_t deflate_bound(std::uint64_t nbytes);

// Whether an entry's local header must reserve the ZIP64 sizes. The local
// header is written before the data, so this is decided from the size seen
// when the file was opened: the reservation is needed when that size, or the
// bound of its compressed size, reaches the 32-bit sentinel.
bool local_zip64_needed(std::uint64_t size_hint_nbytes);

// Which values of an entry go into its central ZIP64 extra field: exactly
// those whose 32-bit slot must hold the sentinel.
struct Zip64Fields {
  bool uncompressed = false;
  bool compressed = false;
  bool offset = false;
  bool any() const { return uncompressed || compressed || offset; }
  friend bool operator==(const Zip64Fields&, const Zip64Fields&) = default;
};
Zip64Fields central_zip64_fields(std::uint64_t uncompressed_nbytes, std::uint64_t compressed_nbytes,
                                 std::uint64_t local_offset);

// Whether the archive needs the ZIP64 end record and locator.
bool zip64_end_needed(std::uint64_t entry_count, std::uint64_t cd_offset, std::uint64_t cd_nbytes);

// ---- records

// A file's times as the NTFS block holds them: 100 ns ticks since
// 1601-01-01 UTC, 0 for a time not known. A reader that restores times
// takes 0 as none (7-Zip writes 0 for a time it has not, and neither
// lists nor sets it), never as 1601.
struct NtfsTimes {
  std::uint64_t mtime = 0;
  std::uint64_t atime = 0;
  std::uint64_t ctime = 0;  // creation
  bool any() const { return mtime != 0 || atime != 0 || ctime != 0; }
  friend bool operator==(const NtfsTimes&, const NtfsTimes&) = default;
};

// Everything the two headers of one entry say. Local and central headers are
// built from the same value, so that they always agree (readers compare
// them).
struct Entry {
  std::string name;                   // bytes as stored; "/" separators
  bool utf8 = false;                  // general-purpose bit 11
  DosStamp stamp;                     // local modification time
  std::optional<std::int32_t> mtime;  // extended timestamp (0x5455), if it fits
  // The NTFS times (0x000a), in the central header only; nothing when no
  // time is known.
  std::optional<NtfsTimes> ntfs;
  std::uint32_t unix_mode = 0;            // st_mode, for the external attributes
  std::uint16_t method = method_deflate;  // method_stored or method_deflate
  bool local_zip64 = false;               // local header reserves ZIP64 sizes
  std::uint64_t local_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_nbytes = 0;
  std::uint64_t compressed_nbytes = 0;
};

// One part of an entry's data, as the writer appended it.
struct Part {
  std::uint64_t compressed_nbytes = 0;
  std::uint64_t uncompressed_nbytes = 0;
};

// The parts of a deflated entry whose data came in more than one: each but
// the last ends on a byte boundary with no final block and needs nothing
// before it to inflate, so that they can be inflated apart.
struct PartedEntry {
  std::size_t entry_index = 0;  // among the archive's entries
  std::vector<Part> parts;
};

// "Version needed to extract": 4.5 for an entry that carries ZIP64 fields in
// either header, else 2.0 when it is deflated and 1.0 when it is stored.
// The same in both headers.
std::uint16_t version_needed(const Entry& e);

// The local file header with name and extra fields. Its length depends only
// on the name, local_zip64 and whether mtime is set, so it can be written
// with zero sizes first and rewritten in place when they are known.
// put_local_header appends it to `out`.
Bytes local_header(const Entry& e);
void put_local_header(Bytes& out, const Entry& e);

// The central directory header of the entry; put_central_header appends it
// to `out`. Its extra field holds the ZIP64 block first (older Explorer
// misread it elsewhere), then the extended timestamp, then the NTFS times: a
// reader that keeps the last time block it meets (Java) ends with the finer
// one.
Bytes central_header(const Entry& e);
void put_central_header(Bytes& out, const Entry& e);

// The records after the central directory: the ZIP64 end record and locator
// when needed, then the classic end record (no comment).
Bytes end_records(std::uint64_t entry_count, std::uint64_t cd_offset, std::uint64_t cd_nbytes);

}  // namespace tolvane::zip
