#include "job/archive_check.h"

#include <libdeflate.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <thread>

#include "job/deflate.h"
#include "job/platform.h"
#include "job/reasons.h"

namespace tolvane {
namespace {

using zip::max16;
using zip::max32;

// The records are read through the writer's own layouts (zip_format.h).
constexpr std::size_t end_nbytes = zip::fixed_nbytes<zip::EndRecordFields>;
constexpr std::size_t locator_nbytes = zip::fixed_nbytes<zip::Zip64LocatorFields>;
constexpr std::size_t zip64_end_nbytes = zip::fixed_nbytes<zip::Zip64EndRecordFields>;
constexpr std::size_t central_fixed_nbytes = zip::fixed_nbytes<zip::CentralHeaderFields>;
constexpr std::size_t local_fixed_nbytes = zip::fixed_nbytes<zip::LocalHeaderFields>;
constexpr std::size_t extra_block_nbytes = zip::fixed_nbytes<zip::ExtraBlockFields>;
constexpr std::size_t inflate_block_nbytes = 256 * 1024;

// Reads exactly nbytes, or says the file is too short for them.
bool read_exact(const ReadBackFile& file, std::uint64_t offset, std::uint8_t* out,
                std::size_t nbytes) {
  return file.read_at(offset, out, nbytes) == nbytes;
}

// The fixed part of the record at `offset`, or nothing when the file ends
// inside it.
template <class Fields>
std::optional<Fields> read_fields(const ReadBackFile& file, std::uint64_t offset) {
  std::array<std::uint8_t, zip::fixed_nbytes<Fields>> bytes;
  if (!read_exact(file, offset, bytes.data(), bytes.size())) return std::nullopt;
  return zip::get<Fields>(bytes.data());
}

// Where the central directory is, as the end records say.
struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t nbytes = 0;
  std::uint64_t end_offset = 0;  // where the records after it begin
};

// The ZIP64 end record behind the locator, when the classic record points
// there; its values must agree with every classic field that is not a
// sentinel.
std::optional<Directory> read_zip64_end(const ReadBackFile& file, const Directory& classic) {
  const std::uint64_t size = file.size_nbytes();
  if (size < end_nbytes + locator_nbytes + zip64_end_nbytes) return std::nullopt;
  const std::uint64_t locator_offset = size - end_nbytes - locator_nbytes;
  const std::uint64_t record_offset = locator_offset - zip64_end_nbytes;
  const auto locator = read_fields<zip::Zip64LocatorFields>(file, locator_offset);
  if (!locator || locator->signature != zip::zip64_locator_sig || locator->end_record_disk != 0 ||
      locator->total_disks != 1 || locator->end_record_offset != record_offset)
    return std::nullopt;
  const auto record = read_fields<zip::Zip64EndRecordFields>(file, record_offset);
  if (!record || record->signature != zip::zip64_end_sig ||
      record->rest_nbytes != zip::zip64_end_rest_nbytes || record->this_disk != 0 ||
      record->directory_disk != 0 || record->entries_on_disk != record->entries_total)
    return std::nullopt;
  const Directory d{record->entries_total, record->directory_offset, record->directory_nbytes,
                    record_offset};
  if ((classic.count != max16 && classic.count != d.count) ||
      (classic.offset != max32 && classic.offset != d.offset) ||
      (classic.nbytes != max32 && classic.nbytes != d.nbytes))
    return std::nullopt;
  return d;
}

// The end records, found where a reader finds them: the classic record at
// the very end (our archives have no comment), and the ZIP64 ones before it
// when a classic field holds a sentinel.
std::optional<Directory> read_end_records(const ReadBackFile& file) {
  const std::uint64_t size = file.size_nbytes();
  if (size < end_nbytes) return std::nullopt;
  const auto end = read_fields<zip::EndRecordFields>(file, size - end_nbytes);
  if (!end || end->signature != zip::end_sig || end->this_disk != 0 || end->directory_disk != 0 ||
      end->entries_on_disk != end->entries_total || end->comment_nbytes != 0)
    return std::nullopt;
  Directory d{end->entries_total, end->directory_offset, end->directory_nbytes, size - end_nbytes};
  if (d.count == max16 || d.offset == max32 || d.nbytes == max32) {
    auto z = read_zip64_end(file, d);
    if (!z) return std::nullopt;
    d = *z;
  }
  if (d.offset > d.end_offset || d.end_offset - d.offset != d.nbytes) return std::nullopt;
  return d;
}

// What one header (local or central) says about its entry. The directory
// holds one per entry, hence the fields as narrow as the format's.
struct Header {
  std::uint16_t needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t csize = 0, usize = 0, offset = 0;  // after the ZIP64 block
  std::string name;
  std::string other_extras;  // the extra fields other than ZIP64, as bytes
};

// The fields that local and central headers share, under the same names
// (zip::LocalHeaderFields, zip::CentralHeaderFields).
template <class Fields>
Header shared_fields(const Fields& f) {
  Header h;
  h.needed = static_cast<std::uint16_t>(f.version_needed);
  h.flags = static_cast<std::uint16_t>(f.flags);
  h.method = static_cast<std::uint16_t>(f.method);
  h.time = static_cast<std::uint16_t>(f.dos_time);
  h.date = static_cast<std::uint16_t>(f.dos_date);
  h.crc = static_cast<std::uint32_t>(f.crc32);
  h.csize = f.compressed_nbytes;
  h.usize = f.uncompressed_nbytes;
  return h;
}

// Splits an extra field into the ZIP64 block's values and the rest. The
// ZIP64 block holds one 8-byte value for each slot in `sentinels`, in order,
// and nothing else. False when the field is malformed.
bool split_extras(const std::uint8_t* p, std::size_t nbytes,
                  std::initializer_list<std::uint64_t*> sentinels, std::string& other) {
  std::size_t wanted = 0;
  for (auto* slot : sentinels)
    if (*slot == max32) ++wanted;
  bool seen_zip64 = false;
  while (nbytes > 0) {
    if (nbytes < extra_block_nbytes) return false;
    const auto block = zip::get<zip::ExtraBlockFields>(p);
    const std::size_t block_nbytes = extra_block_nbytes + block.data_nbytes;
    if (block_nbytes > nbytes) return false;
    if (block.id == zip::extra_zip64) {
      if (seen_zip64 || block.data_nbytes != 8 * wanted) return false;
      seen_zip64 = true;
      const std::uint8_t* v = p + extra_block_nbytes;
      for (auto* slot : sentinels)
        if (*slot == max32) *slot = zip::get_field(v, 8), v += 8;
    } else {
      other.append(reinterpret_cast<const char*>(p), block_nbytes);
    }
    p += block_nbytes;
    nbytes -= block_nbytes;
  }
  return wanted == 0 || seen_zip64;
}

// Reads a span of the archive front to back through a window of fixed
// size, so that a directory of many entries is never held whole.
class WindowReader {
 public:
  // Larger than any central record (46 bytes, a name and extras of at most
  // 64 KiB each).
  static constexpr std::size_t window_nbytes = 256 * 1024;

  WindowReader(const ReadBackFile& file, std::uint64_t offset, std::uint64_t nbytes)
      : file_(file), offset_(offset), left_(nbytes), buf_(window_nbytes) {}

  // Makes the next n bytes available at data(); false when the span ends
  // sooner or the file cannot be read.
  bool need(std::size_t n) {
    if (have_ - at_ >= n) return true;
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(at_),
              buf_.begin() + static_cast<std::ptrdiff_t>(have_), buf_.begin());
    have_ -= at_;
    at_ = 0;
    const auto add = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buf_.size() - have_));
    if (!read_exact(file_, offset_, buf_.data() + have_, add)) return false;
    offset_ += add;
    left_ -= add;
    have_ += add;
    return have_ >= n;
  }
  const std::uint8_t* data() const { return buf_.data() + at_; }
  void skip(std::size_t n) { at_ += n; }
  bool at_end() const { return at_ == have_ && left_ == 0; }

 private:
  const ReadBackFile& file_;
  std::uint64_t offset_, left_;
  std::vector<std::uint8_t> buf_;
  std::size_t at_ = 0, have_ = 0;
};

// Parses the central records; nothing when they do not fill the directory
// exactly.
std::optional<std::vector<Header>> read_directory(const ReadBackFile& file, const Directory& d) {
  WindowReader in(file, d.offset, d.nbytes);
  std::vector<Header> out;
  out.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(d.count, d.nbytes / central_fixed_nbytes)));
  while (!in.at_end()) {
    if (!in.need(central_fixed_nbytes)) return std::nullopt;
    const auto fields = zip::get<zip::CentralHeaderFields>(in.data());
    const std::size_t name_n = fields.name_nbytes, extra_n = fields.extra_nbytes;
    if (fields.signature != zip::central_sig || fields.comment_nbytes != 0 ||
        fields.disk_start != 0 || !in.need(central_fixed_nbytes + name_n + extra_n))
      return std::nullopt;
    const std::uint8_t* p = in.data();
    Header h = shared_fields(fields);
    h.offset = fields.local_offset;
    h.name.assign(reinterpret_cast<const char*>(p + central_fixed_nbytes), name_n);
    if (!split_extras(p + central_fixed_nbytes + name_n, extra_n, {&h.usize, &h.csize, &h.offset},
                      h.other_extras))
      return std::nullopt;
    out.push_back(std::move(h));
    in.skip(central_fixed_nbytes + name_n + extra_n);
    if (out.size() > d.count) return std::nullopt;
  }
  if (out.size() != d.count) return std::nullopt;
  return out;
}

// Whether a central record says what the job meant to write.
bool central_matches(const Header& h, const zip::Entry& e) {
  return h.name == e.name && h.flags == (e.utf8 ? zip::flag_utf8 : 0u) && h.method == e.method &&
         h.needed == zip::version_needed(e) && h.time == e.stamp.time && h.date == e.stamp.date &&
         h.crc == e.crc32 && h.csize == e.compressed_nbytes && h.usize == e.uncompressed_nbytes &&
         h.offset == e.local_offset;
}

// The length of the local header at the start of `bytes` (the archive from
// `c.offset` on), once it is found to agree with its central record `c`;
// nothing when it does not, or when `bytes` ends inside it.
std::optional<std::size_t> local_header_nbytes(std::span<const std::uint8_t> bytes,
                                               const Header& c) {
  if (bytes.size() < local_fixed_nbytes) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  const auto fields = zip::get<zip::LocalHeaderFields>(p);
  if (fields.signature != zip::local_sig) return std::nullopt;
  const std::size_t name_n = fields.name_nbytes, extra_n = fields.extra_nbytes;
  const std::size_t header_n = local_fixed_nbytes + name_n + extra_n;
  if (bytes.size() < header_n) return std::nullopt;
  Header h = shared_fields(fields);
  h.offset = c.offset;
  h.name.assign(reinterpret_cast<const char*>(p + local_fixed_nbytes), name_n);
  // A local ZIP64 block carries both sizes, and both 32-bit slots then hold
  // the sentinel; a block with only one of them is malformed.
  if ((h.usize == max32) != (h.csize == max32)) return std::nullopt;
  if (!split_extras(p + local_fixed_nbytes + name_n, extra_n, {&h.usize, &h.csize}, h.other_extras))
    return std::nullopt;
  if (h.needed != c.needed || h.flags != c.flags || h.method != c.method || h.time != c.time ||
      h.date != c.date || h.crc != c.crc || h.csize != c.csize || h.usize != c.usize ||
      h.name != c.name || h.other_extras != c.other_extras)
    return std::nullopt;
  return header_n;
}

// The local header at `c.offset`, read from the file and compared with `c`;
// returns where the entry's data begins, or nothing.
std::optional<std::uint64_t> read_local(const ReadBackFile& file, const Header& c) {
  std::vector<std::uint8_t> header(local_fixed_nbytes);
  if (!read_exact(file, c.offset, header.data(), header.size())) return std::nullopt;
  const auto fields = zip::get<zip::LocalHeaderFields>(header.data());
  header.resize(local_fixed_nbytes + fields.name_nbytes + fields.extra_nbytes);
  if (!read_exact(file, c.offset + local_fixed_nbytes, header.data() + local_fixed_nbytes,
                  header.size() - local_fixed_nbytes))
    return std::nullopt;
  const auto header_n = local_header_nbytes(header, c);
  if (!header_n) return std::nullopt;
  return c.offset + *header_n;
}

// Entries of at most this many bytes (header and data, and inflated) are
// read from the file together with their neighbours, up to run_max_nbytes of
// archive in one call, and inflated in one call each by libdeflate: several
// times faster than a read or two and zlib's steps for each of the many
// small entries of a typical folder. A larger entry streams through zlib
// and fixed buffers, so memory stays bounded whatever the entry's size.
constexpr std::size_t whole_max_nbytes = 4 * 1024 * 1024;
constexpr std::size_t run_max_nbytes = 1024 * 1024;

// Where the entry after dir[i] begins: the next entry, or the directory.
std::uint64_t next_offset(const std::vector<Header>& dir, std::size_t i, std::uint64_t dir_offset) {
  return i + 1 < dir.size() ? dir[i + 1].offset : dir_offset;
}

bool is_small(const std::vector<Header>& dir, std::size_t i, std::uint64_t dir_offset) {
  const std::uint64_t next = next_offset(dir, i, dir_offset);
  return next >= dir[i].offset && next - dir[i].offset <= whole_max_nbytes &&
         dir[i].usize <= whole_max_nbytes;
}

// An entry written in parts, checked part by part: where each part lies in
// the archive, and each part's CRC-32 once it is found sound.
struct PartedCheck {
  std::size_t entry = 0;  // in the directory
  const std::vector<zip::Part>* parts = nullptr;
  std::vector<std::uint64_t> offsets;  // each part's first byte in the file
  std::vector<std::uint32_t> crcs;
};

// A piece of the check's work: the entries [first, last), small ones side
// by side or a large one alone, or one part of a large entry written in
// parts (the part's index in parted[parted_index]).
struct Unit {
  std::size_t first = 0, last = 0;
  std::size_t parted_index = 0, part = 0;
  bool is_part = false;
};

// The check's work in archive order: runs of small entries up to
// run_max_nbytes of archive, each large entry alone, or as its parts when it
// was written in parts. An entry whose parts do not add up to its sizes is
// reported in `bad` and gets no part units.
std::vector<Unit> units_of(const std::vector<Header>& dir, std::uint64_t dir_offset,
                           std::vector<PartedCheck>& parted, std::optional<std::size_t>& bad) {
  std::vector<Unit> units;
  std::uint64_t run_nbytes = 0;
  bool run_small = false;
  std::size_t p = 0;  // the next parted entry
  for (std::size_t i = 0; i < dir.size(); ++i) {
    while (p < parted.size() && parted[p].entry < i) ++p;
    const bool small = is_small(dir, i, dir_offset);
    if (!small && p < parted.size() && parted[p].entry == i) {
      PartedCheck& pc = parted[p];
      std::uint64_t csize = 0, usize = 0;
      for (const zip::Part& part : *pc.parts) {
        pc.offsets.push_back(csize);  // from the data's start, for now
        csize += part.compressed_nbytes;
        usize += part.uncompressed_nbytes;
      }
      const std::uint64_t next = next_offset(dir, i, dir_offset);
      if (dir[i].method != zip::method_deflate || csize != dir[i].csize || usize != dir[i].usize ||
          next < dir[i].offset || next - dir[i].offset < csize) {
        if (!bad) bad = i;
        continue;
      }
      for (std::uint64_t& at : pc.offsets) at += next - csize;
      pc.crcs.resize(pc.parts->size());
      for (std::size_t k = 0; k < pc.parts->size(); ++k) units.push_back({i, i + 1, p, k, true});
      run_small = false;
      continue;
    }
    const std::uint64_t span = small ? next_offset(dir, i, dir_offset) - dir[i].offset : 0;
    if (units.empty() || units.back().is_part || !small || !run_small ||
        run_nbytes + span > run_max_nbytes) {
      units.push_back({i, i + 1});
      run_nbytes = 0;
    } else {
      units.back().last = i + 1;
    }
    run_small = small;
    run_nbytes += span;
  }
  return units;
}

// One thread's inflaters and buffers, reused from run to run.
class EntryChecker {
 public:
  EntryChecker() : in_(inflate_block_nbytes), out_(inflate_block_nbytes) {
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    whole_inflater_ = libdeflate_alloc_decompressor();
    if (!whole_inflater_) {
      inflateEnd(&z_);
      throw std::bad_alloc();
    }
  }
  ~EntryChecker() {
    inflateEnd(&z_);
    libdeflate_free_decompressor(whole_inflater_);
  }
  EntryChecker(const EntryChecker&) = delete;
  EntryChecker& operator=(const EntryChecker&) = delete;

  // Checks part `k` of an entry written in parts: its bytes, followed by an
  // empty final block when it is not the last (it must end on a byte
  // boundary with no final block of its own), must inflate to exactly its
  // size; the first part's local header must agree with the entry's
  // central record and end where the data begin. Keeps the part's CRC-32.
  bool check_part(const ReadBackFile& file, const std::vector<Header>& dir, PartedCheck& pc,
                  std::size_t k) {
    const Header& c = dir[pc.entry];
    if (k == 0) {
      const auto data_offset = read_local(file, c);
      if (!data_offset || *data_offset != pc.offsets[0]) return false;
    }
    const zip::Part& part = (*pc.parts)[k];
    const bool last = k + 1 == pc.parts->size();
    const auto in_nbytes = static_cast<std::size_t>(part.compressed_nbytes);
    span_.resize(in_nbytes + 2);
    if (!read_exact(file, pc.offsets[k], span_.data(), in_nbytes)) return false;
    span_[in_nbytes] = 0x03;  // a final fixed block holding only its end
    span_[in_nbytes + 1] = 0x00;
    const std::size_t stream_nbytes = in_nbytes + (last ? 0 : 2);
    whole_out_.resize(static_cast<std::size_t>(part.uncompressed_nbytes));
    std::size_t in_used = 0, out_n = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(whole_inflater_, span_.data(), stream_nbytes,
                                         whole_out_.data(), whole_out_.size(), &in_used, &out_n);
    if (rc != LIBDEFLATE_SUCCESS || in_used != stream_nbytes || out_n != whole_out_.size())
      return false;
    pc.crcs[k] = crc32_of(0, whole_out_);
    return true;
  }

  // Checks the entries [first, last) of one run: each entry's data,
  // exactly what lies between its local header and the next entry, must
  // inflate (or, stored, be) the size and CRC-32 the job computed from the
  // source. Returns the first that does not, or nothing.
  std::optional<std::size_t> check_run(const ReadBackFile& file, const std::vector<Header>& dir,
                                       std::size_t first, std::size_t last,
                                       std::uint64_t dir_offset, const std::stop_token& stop,
                                       const CheckedHook& checked) {
    if (!is_small(dir, first, dir_offset)) {
      const Header& c = dir[first];
      const std::uint64_t next = next_offset(dir, first, dir_offset);
      if (next < c.offset) return first;
      const auto data_offset = read_local(file, c);
      if (!data_offset || *data_offset > next || next - *data_offset != c.csize) return first;
      const bool sound =
          c.method == zip::method_stored
              ? stored_as(file, *data_offset, c.csize, c.usize, c.crc, stop, checked)
              : inflates_to(file, *data_offset, c.csize, c.usize, c.crc, stop, checked);
      if (!sound) return first;
      if (checked) checked(1, 0);
      return std::nullopt;
    }
    const std::uint64_t base = dir[first].offset;
    span_.resize(static_cast<std::size_t>(next_offset(dir, last - 1, dir_offset) - base));
    if (!read_exact(file, base, span_.data(), span_.size())) return first;
    std::uint64_t usize_sum = 0;
    for (std::size_t i = first; i < last; ++i) {
      // A run of well-compressed entries can inflate to a gigabyte.
      if (stop.stop_requested()) return i;  // the caller reports the stop
      const auto from = static_cast<std::size_t>(dir[i].offset - base);
      const auto to = static_cast<std::size_t>(next_offset(dir, i, dir_offset) - base);
      if (!whole_inflates_to(std::span(span_).subspan(from, to - from), dir[i])) return i;
      usize_sum += dir[i].usize;
    }
    if (checked) checked(last - first, usize_sum);
    return std::nullopt;
  }

 private:
  // `entry` is the entry's local header and data, as read from the file.
  bool whole_inflates_to(std::span<const std::uint8_t> entry, const Header& c) {
    const auto header_n = local_header_nbytes(entry, c);
    if (!header_n || entry.size() - *header_n != c.csize) return false;
    if (c.method == zip::method_stored)
      return c.csize == c.usize && crc32_of(0, entry.subspan(*header_n)) == c.crc;
    whole_out_.resize(static_cast<std::size_t>(c.usize));
    std::size_t in_used = 0, out_n = 0;
    // The output room is the expected size: a stream that would give more
    // fails here, one that gives less shows in out_n.
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(
        whole_inflater_, entry.data() + *header_n, static_cast<std::size_t>(c.csize),
        whole_out_.data(), whole_out_.size(), &in_used, &out_n);
    return rc == LIBDEFLATE_SUCCESS && in_used == c.csize && out_n == c.usize &&
           crc32_of(0, whole_out_) == c.crc;
  }

  bool inflates_to(const ReadBackFile& file, std::uint64_t at, std::uint64_t left,
                   std::uint64_t usize, std::uint64_t crc, const std::stop_token& stop,
                   const CheckedHook& checked) {
    inflateReset(&z_);
    z_.avail_in = 0;
    std::uint64_t out_n = 0;
    std::uint32_t out_crc = 0;
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
      if (stop.stop_requested()) return false;  // the caller reports the stop
      if (z_.avail_in == 0) {
        if (left == 0) return false;  // the stream does not end inside its data
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_.size()));
        if (!read_exact(file, at, in_.data(), n)) return false;
        at += n;
        left -= n;
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(n);
      }
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return false;
      const std::size_t produced = out_.size() - z_.avail_out;
      out_crc = crc32_of(out_crc, std::span(out_.data(), produced));
      out_n += produced;
      if (checked && produced) checked(0, produced);
    }
    return left == 0 && z_.avail_in == 0 && out_n == usize && out_crc == crc;
  }

  // A stored entry's data, read through the same buffer, must be exactly
  // `usize` bytes with the CRC-32 `crc`.
  bool stored_as(const ReadBackFile& file, std::uint64_t at, std::uint64_t left,
                 std::uint64_t usize, std::uint64_t crc, const std::stop_token& stop,
                 const CheckedHook& checked) {
    if (left != usize) return false;
    std::uint32_t data_crc = 0;
    while (left > 0) {
      if (stop.stop_requested()) return false;  // the caller reports the stop
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_.size()));
      if (!read_exact(file, at, in_.data(), n)) return false;
      data_crc = crc32_of(data_crc, std::span(in_.data(), n));
      at += n;
      left -= n;
      if (checked) checked(0, n);
    }
    return data_crc == crc;
  }

  z_stream z_{};
  std::vector<std::uint8_t> in_, out_;
  libdeflate_decompressor* whole_inflater_ = nullptr;
  std::vector<std::uint8_t> span_, whole_out_;  // grown to the largest run, entry
};

// Whether the CRC-32s of an entry's parts, joined, are the entry's.
bool parts_add_up(const PartedCheck& pc, const Header& c) {
  std::uint32_t crc = 0;
  for (std::size_t k = 0; k < pc.crcs.size(); ++k)
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, pc.crcs[k], static_cast<z_off_t>((*pc.parts)[k].uncompressed_nbytes)));
  return crc == c.crc;
}

// Checks the entries on `threads` threads; returns the index of the first
// one (in archive order) that is wrong, or nothing.
std::optional<std::size_t> check_entries(const ReadBackFile& file, const std::vector<Header>& dir,
                                         std::uint64_t dir_offset,
                                         const std::vector<zip::PartedEntry>& expected_parted,
                                         unsigned threads, const std::stop_token& stop,
                                         const CheckedHook& checked) {
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::vector<PartedCheck> parted;
  for (const zip::PartedEntry& e : expected_parted) {
    PartedCheck& pc = parted.emplace_back();
    pc.entry = e.entry_index;
    pc.parts = &e.parts;
  }
  std::optional<std::size_t> bad_sizes;
  const std::vector<Unit> units = units_of(dir, dir_offset, parted, bad_sizes);
  std::atomic<std::size_t> next{0}, first_bad{bad_sizes.value_or(none)};
  std::mutex error_mutex;
  std::exception_ptr error;
  const auto report = [&](std::size_t bad) {
    std::size_t seen = first_bad.load();
    while (bad < seen && !first_bad.compare_exchange_weak(seen, bad)) {
    }
  };
  // The thread that checks an entry's last part (in whatever order they
  // end) joins the parts' CRC-32s: the count's read-modify-write makes every
  // part's CRC-32 visible to it.
  std::vector<std::atomic<std::size_t>> parts_done(parted.size());
  const auto part_checked = [&](std::size_t p, std::size_t k) {
    const PartedCheck& pc = parted[p];
    if (checked) checked(0, (*pc.parts)[k].uncompressed_nbytes);
    if (parts_done[p].fetch_add(1) + 1 != pc.parts->size()) return;
    if (!parts_add_up(pc, dir[pc.entry]))
      report(pc.entry);
    else if (checked)
      checked(1, 0);
  };
  const auto work = [&] {
    try {
      EntryChecker checker;
      for (;;) {
        const std::size_t u = next.fetch_add(1);
        // Units are taken in order, so every entry before a wrong one is
        // still checked: the one reported is the first in the archive.
        if (u >= units.size() || units[u].first > first_bad.load() || stop.stop_requested()) return;
        const Unit& unit = units[u];
        if (unit.is_part) {
          if (checker.check_part(file, dir, parted[unit.parted_index], unit.part))
            part_checked(unit.parted_index, unit.part);
          else
            report(unit.first);
          continue;
        }
        if (const auto bad =
                checker.check_run(file, dir, unit.first, unit.last, dir_offset, stop, checked))
          report(*bad);
      }
    } catch (...) {
      const std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
      first_bad.store(0);  // the others stop at their next entry
    }
  };
  const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads, units.size()));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (stop.stop_requested()) throw Stopped{};
  if (error) std::rethrow_exception(error);
  if (first_bad.load() != none) return first_bad.load();
  return std::nullopt;
}

}  // namespace

std::optional<ArchiveMismatch> check_archive(const ReadBackFile& file,
                                             const std::vector<zip::Entry>& expected,
                                             const std::vector<zip::PartedEntry>& parted,
                                             unsigned threads, std::stop_token stop,
                                             const CheckedHook& checked) {
  const auto end = read_end_records(file);
  if (!end || end->count != expected.size()) return ArchiveMismatch{};
  const auto dir = read_directory(file, *end);
  if (!dir) return ArchiveMismatch{};
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (!central_matches((*dir)[i], expected[i])) return ArchiveMismatch{expected[i].name};
  // Back to back from the start: the first entry at 0, each one's data
  // ending where the next begins (checked per entry), the last at the
  // directory.
  if (!dir->empty() && dir->front().offset != 0) return ArchiveMismatch{expected.front().name};
  if (auto bad =
          check_entries(file, *dir, end->offset, parted, worker_count(threads), stop, checked))
    return ArchiveMismatch{expected[*bad].name};
  return std::nullopt;
}

}  // namespace tolvane
