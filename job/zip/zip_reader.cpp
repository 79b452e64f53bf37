#include "job/zip/zip_reader.h"

#include <initializer_list>

namespace tolvane::zip {
namespace {

constexpr std::size_t extra_block_nbytes = fixed_nbytes<ExtraBlockFields>;

// The ZIP64 end record and locator at the end of `before` (the archive's
// bytes up to the classic end record, from `before_offset` on). The
// record's values must agree with every field of `classic` that is not a
// sentinel.
std::optional<DirectoryPlace> read_zip64_end(ByteSpan before, std::uint64_t before_offset,
                                             const DirectoryPlace& classic) {
  if (before.size() < zip64_end_record_nbytes + zip64_locator_nbytes) return std::nullopt;
  const ByteSpan records = before.last(zip64_end_record_nbytes + zip64_locator_nbytes);
  const std::uint64_t record_offset = before_offset + (before.size() - records.size());
  const auto locator = get<Zip64LocatorFields>(records.data() + zip64_end_record_nbytes);
  if (locator.signature != zip64_locator_sig || locator.end_record_disk != 0 ||
      locator.total_disks != 1 || locator.end_record_offset != record_offset)
    return std::nullopt;
  const auto record = get<Zip64EndRecordFields>(records.data());
  if (record.signature != zip64_end_sig || record.rest_nbytes != zip64_end_rest_nbytes ||
      record.this_disk != 0 || record.directory_disk != 0 ||
      record.entries_on_disk != record.entries_total)
    return std::nullopt;
  const DirectoryPlace d{record.entries_total, record.directory_offset, record.directory_nbytes,
                         record_offset};
  if ((classic.count != max16 && classic.count != d.count) ||
      (classic.offset != max32 && classic.offset != d.offset) ||
      (classic.nbytes != max32 && classic.nbytes != d.nbytes))
    return std::nullopt;
  return d;
}

// The fields that local and central headers share, under the same names
// (LocalHeaderFields, CentralHeaderFields), into `h`.
template <class Fields>
void take_shared_fields(const Fields& f, Header& h) {
  h.needed = static_cast<std::uint16_t>(f.version_needed);
  h.flags = static_cast<std::uint16_t>(f.flags);
  h.method = static_cast<std::uint16_t>(f.method);
  h.time = static_cast<std::uint16_t>(f.dos_time);
  h.date = static_cast<std::uint16_t>(f.dos_date);
  h.crc32 = static_cast<std::uint32_t>(f.crc32);
  h.compressed_nbytes = f.compressed_nbytes;
  h.uncompressed_nbytes = f.uncompressed_nbytes;
  h.local_offset = 0;
  h.ntfs.reset();
  h.other_extras.clear();
}

// The times of an NTFS block of the form written (zip_format.h); nothing
// for any other form.
std::optional<NtfsTimes> ntfs_times(ByteSpan block) {
  if (block.size() != fixed_nbytes<NtfsExtraFields>) return std::nullopt;
  const auto f = get<NtfsExtraFields>(block.data());
  const NtfsExtraFields form;
  if (f.data_nbytes != form.data_nbytes || f.reserved != 0 || f.tag != form.tag ||
      f.tag_nbytes != form.tag_nbytes)
    return std::nullopt;
  return NtfsTimes{f.mtime, f.atime, f.ctime};
}

// Splits an extra field into the ZIP64 block's values, the NTFS times and
// the rest. The ZIP64 block holds one 8-byte value for each slot in
// `sentinels` that holds the sentinel, in order, and nothing else; it must
// be there when any does. False when the field is malformed.
bool split_extras(ByteSpan extras, std::initializer_list<std::uint64_t*> sentinels,
                  std::optional<NtfsTimes>& ntfs, std::string& other) {
  std::size_t wanted = 0;
  for (const std::uint64_t* slot : sentinels)
    if (*slot == max32) ++wanted;
  bool seen_zip64 = false;
  while (!extras.empty()) {
    if (extras.size() < extra_block_nbytes) return false;
    const auto block = get<ExtraBlockFields>(extras.data());
    const std::size_t block_nbytes = extra_block_nbytes + block.data_nbytes;
    if (block_nbytes > extras.size()) return false;
    if (block.id == extra_zip64) {
      if (seen_zip64 || block.data_nbytes != 8 * wanted) return false;
      seen_zip64 = true;
      const std::uint8_t* v = extras.data() + extra_block_nbytes;
      for (std::uint64_t* slot : sentinels)
        if (*slot == max32) *slot = get_field(v, 8), v += 8;
    } else if (block.id == extra_ntfs) {
      if (ntfs) return false;
      ntfs = ntfs_times(extras.first(block_nbytes));
      if (!ntfs) return false;
    } else {
      other.append(reinterpret_cast<const char*>(extras.data()), block_nbytes);
    }
    extras = extras.subspan(block_nbytes);
  }
  return wanted == 0 || seen_zip64;
}

// The whole length of the header of layout Fields with signature `sig` that
// begins `bytes`.
template <class Fields>
std::optional<std::size_t> header_nbytes(ByteSpan bytes, std::uint64_t sig) {
  if (bytes.size() < fixed_nbytes<Fields>) return std::nullopt;
  const auto fields = get<Fields>(bytes.data());
  if (fields.signature != sig) return std::nullopt;
  return fixed_nbytes<Fields> + fields.name_nbytes + fields.extra_nbytes;
}

// The name and extra field after a header's fixed part, once `bytes` is
// found to hold exactly all of them.
struct Tail {
  ByteSpan name, extras;
};
template <class Fields>
std::optional<Tail> tail_of(ByteSpan bytes, const Fields& fields) {
  const std::size_t name_n = fields.name_nbytes, extra_n = fields.extra_nbytes;
  if (bytes.size() != fixed_nbytes<Fields> + name_n + extra_n) return std::nullopt;
  return Tail{bytes.subspan(fixed_nbytes<Fields>, name_n),
              bytes.subspan(fixed_nbytes<Fields> + name_n)};
}

void take_text(ByteSpan bytes, std::string& out) {
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::optional<DirectoryPlace> read_end_records(ByteSpan tail, std::uint64_t archive_nbytes) {
  if (tail.size() < end_record_nbytes || tail.size() > archive_nbytes) return std::nullopt;
  const auto end = get<EndRecordFields>(tail.last(end_record_nbytes).data());
  if (end.signature != end_sig || end.this_disk != 0 || end.directory_disk != 0 ||
      end.entries_on_disk != end.entries_total || end.comment_nbytes != 0)
    return std::nullopt;
  DirectoryPlace d{end.entries_total, end.directory_offset, end.directory_nbytes,
                   archive_nbytes - end_record_nbytes};
  if (d.count == max16 || d.offset == max32 || d.nbytes == max32) {
    const auto z = read_zip64_end(tail.first(tail.size() - end_record_nbytes),
                                  archive_nbytes - tail.size(), d);
    if (!z) return std::nullopt;
    d = *z;
  }
  if (d.offset > d.end_offset || d.end_offset - d.offset != d.nbytes) return std::nullopt;
  return d;
}

std::optional<std::size_t> central_header_nbytes(ByteSpan bytes) {
  return header_nbytes<CentralHeaderFields>(bytes, central_sig);
}

std::optional<std::size_t> local_header_nbytes(ByteSpan bytes) {
  return header_nbytes<LocalHeaderFields>(bytes, local_sig);
}

bool read_central_header(ByteSpan bytes, Header& h) {
  if (!central_header_nbytes(bytes)) return false;
  const auto fields = get<CentralHeaderFields>(bytes.data());
  const auto tail = tail_of(bytes, fields);
  if (!tail || fields.comment_nbytes != 0 || fields.disk_start != 0) return false;
  take_shared_fields(fields, h);
  h.local_offset = fields.local_offset;
  take_text(tail->name, h.name);
  return split_extras(tail->extras, {&h.uncompressed_nbytes, &h.compressed_nbytes, &h.local_offset},
                      h.ntfs, h.other_extras);
}

bool read_local_header(ByteSpan bytes, Header& h) {
  if (!local_header_nbytes(bytes)) return false;
  const auto fields = get<LocalHeaderFields>(bytes.data());
  const auto tail = tail_of(bytes, fields);
  if (!tail) return false;
  take_shared_fields(fields, h);
  take_text(tail->name, h.name);
  // A local ZIP64 block carries both sizes, and both 32-bit slots then hold
  // the sentinel; a block with only one of them is malformed.
  if ((h.uncompressed_nbytes == max32) != (h.compressed_nbytes == max32)) return false;
  return split_extras(tail->extras, {&h.uncompressed_nbytes, &h.compressed_nbytes}, h.ntfs,
                      h.other_extras);
}

std::optional<Header> read_central_header(ByteSpan bytes) {
  Header h;
  if (!read_central_header(bytes, h)) return std::nullopt;
  return h;
}

std::optional<Header> read_local_header(ByteSpan bytes) {
  Header h;
  if (!read_local_header(bytes, h)) return std::nullopt;
  return h;
}

}  // namespace tolvane::zip
