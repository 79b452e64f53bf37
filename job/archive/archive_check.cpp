#include "job/archive/archive_check.h"

#include <libdeflate.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <span>
#include <thread>

#include "job/archive/check_work.h"
#include "job/os/platform.h"
#include "job/reports/reasons.h"
#include "job/zip/deflate.h"
#include "job/zip/zip_reader.h"

namespace tolvane {
namespace {

using zip::ByteSpan;
using zip::Header;

constexpr std::size_t inflate_block_nbytes = 256 * 1024;

// Reads exactly nbytes, or says the file is too short for them.
bool read_exact(const ReadBackFile& file, std::uint64_t offset, std::uint8_t* out,
                std::size_t nbytes) {
  return file.read_at(offset, out, nbytes) == nbytes;
}

// The end records, found where a reader finds them: at the very end (our
// archives have no comment).
std::optional<zip::DirectoryPlace> read_end_records(const ReadBackFile& file) {
  const std::uint64_t size = file.size_nbytes();
  if (size < zip::end_record_nbytes) return std::nullopt;
  std::array<std::uint8_t, zip::end_records_max_nbytes> tail;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, tail.size()));
  if (!read_exact(file, size - n, tail.data(), n)) return std::nullopt;
  return zip::read_end_records(std::span(tail).first(n), size);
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
  ByteSpan data() const { return ByteSpan(buf_).subspan(at_, have_ - at_); }
  void skip(std::size_t n) { at_ += n; }
  bool at_end() const { return at_ == have_ && left_ == 0; }

 private:
  const ReadBackFile& file_;
  std::uint64_t offset_, left_;
  std::vector<std::uint8_t> buf_;
  std::size_t at_ = 0, have_ = 0;
};

// The first central record of the archive (at `d`, as long as `expected`
// says) that is not, byte for byte, the one the writer meant: its index, or
// nothing when every one is. The records are read through a window, never
// held whole.
std::optional<std::size_t> first_record_differing(const ReadBackFile& file,
                                                  const zip::DirectoryPlace& d,
                                                  const zip::CentralDirectory& expected) {
  WindowReader in(file, d.offset, d.nbytes);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ByteSpan record = expected.record(i);
    if (!in.need(record.size()) || !std::equal(record.begin(), record.end(), in.data().begin()))
      return i;
    in.skip(record.size());
  }
  return std::nullopt;
}

// The expected entries, each read when asked from the writer's central
// record (which the archive's directory has been found to equal), into a
// header the caller keeps: the check holds no copy of the directory.
class Entries {
 public:
  Entries(const zip::CentralDirectory& records, std::uint64_t dir_offset)
      : records_(records), dir_offset_(dir_offset) {}

  std::size_t size() const { return records_.size(); }
  std::uint64_t dir_offset() const { return dir_offset_; }

  // Entry i, read into `h`.
  const Header& get(std::size_t i, Header& h) const {
    // The writer's own record: one it cannot read back is a fault of ours.
    if (!zip::read_central_header(records_.record(i), h))
      throw std::logic_error("archive check: the writer's central record does not read back");
    return h;
  }

 private:
  const zip::CentralDirectory& records_;
  const std::uint64_t dir_offset_;
};

// The entries from one on, one after another, each read once: the one in
// hand, and where the one after it begins (the directory, after the last).
class EntryWalk {
 public:
  EntryWalk(const Entries& entries, std::size_t from) : entries_(entries), index_(from) {
    entries_.get(index_, here_);
    read_next();
  }

  std::size_t index() const { return index_; }
  const Header& here() const { return here_; }
  std::uint64_t next_offset() const { return next_offset_; }

  void advance() {
    std::swap(here_, next_);
    ++index_;
    read_next();
  }

 private:
  void read_next() {
    next_offset_ = index_ + 1 < entries_.size() ? entries_.get(index_ + 1, next_).local_offset
                                                : entries_.dir_offset();
  }

  const Entries& entries_;
  std::size_t index_;
  Header here_, next_;
  std::uint64_t next_offset_ = 0;
};

// Whether a local header says what its central record `c` says. The NTFS
// times are the central record's alone.
bool local_agrees(const Header& h, const Header& c) {
  return h.needed == c.needed && h.flags == c.flags && h.method == c.method && h.time == c.time &&
         h.date == c.date && h.crc32 == c.crc32 && h.compressed_nbytes == c.compressed_nbytes &&
         h.uncompressed_nbytes == c.uncompressed_nbytes && h.name == c.name &&
         h.other_extras == c.other_extras && !h.ntfs;
}

// The length of the local header at the start of `bytes` (the archive from
// `c.local_offset` on), once it is found to agree with its central record `c`;
// nothing when it does not, or when `bytes` ends inside it. `local` holds
// the local header read.
std::optional<std::size_t> agreeing_local_nbytes(ByteSpan bytes, const Header& c, Header& local) {
  const auto n = zip::local_header_nbytes(bytes);
  if (!n || bytes.size() < *n) return std::nullopt;
  if (!zip::read_local_header(bytes.first(*n), local) || !local_agrees(local, c))
    return std::nullopt;
  return n;
}

// The local header at `c.local_offset`, read from the file and compared with `c`;
// returns where the entry's data begins, or nothing.
std::optional<std::uint64_t> read_local(const ReadBackFile& file, const Header& c) {
  std::vector<std::uint8_t> header(zip::local_fixed_nbytes);
  if (!read_exact(file, c.local_offset, header.data(), header.size())) return std::nullopt;
  const auto n = zip::local_header_nbytes(header);
  if (!n) return std::nullopt;
  header.resize(*n);
  if (!read_exact(file, c.local_offset + zip::local_fixed_nbytes,
                  header.data() + zip::local_fixed_nbytes, header.size() - zip::local_fixed_nbytes))
    return std::nullopt;
  Header local;
  const auto header_n = agreeing_local_nbytes(header, c, local);
  if (!header_n) return std::nullopt;
  return c.local_offset + *header_n;
}

// Entries of at most this many bytes (header and data, and inflated) are
// read from the file together with their neighbours, up to run_max_nbytes of
// archive in one call, and inflated in one call each by libdeflate: several
// times faster than a read or two and zlib's steps for each of the many
// small entries of a typical folder. A larger entry streams through zlib
// and fixed buffers, so memory stays bounded whatever the entry's size.
constexpr std::size_t whole_max_nbytes = 4 * 1024 * 1024;
constexpr std::size_t run_max_nbytes = 1024 * 1024;

// Whether the entry `c`, followed by the next entry (or the directory) at
// `next`, is checked whole, with its neighbours.
bool is_small(const Header& c, std::uint64_t next) {
  return next >= c.local_offset && next - c.local_offset <= whole_max_nbytes &&
         c.uncompressed_nbytes <= whole_max_nbytes;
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
// by side (the archive's bytes [begin, end) hold them) or a large one alone,
// or one part of a large entry written in parts (the part's index in
// parted[parted_index]).
struct Unit {
  std::size_t first = 0, last = 0;
  std::size_t parted_index = 0, part = 0;
  bool is_part = false;
  std::uint64_t begin = 0, end = 0;
};

// The check's work in archive order: runs of small entries up to
// run_max_nbytes of archive, each large entry alone, or as its parts when it
// was written in parts. An entry whose parts do not add up to its sizes is
// reported in `bad` and gets no part units.
std::vector<Unit> units_of(const Entries& entries, std::vector<PartedCheck>& parted,
                           std::optional<std::size_t>& bad) {
  std::vector<Unit> units;
  if (entries.size() == 0) return units;
  std::uint64_t run_nbytes = 0;
  bool run_small = false;
  std::size_t p = 0;  // the next parted entry
  for (EntryWalk walk(entries, 0);; walk.advance()) {
    const std::size_t i = walk.index();
    const Header& c = walk.here();
    const std::uint64_t next = walk.next_offset();
    while (p < parted.size() && parted[p].entry < i) ++p;
    const bool small = is_small(c, next);
    if (!small && p < parted.size() && parted[p].entry == i) {
      PartedCheck& pc = parted[p];
      std::uint64_t csize = 0, usize = 0;
      for (const zip::Part& part : *pc.parts) {
        pc.offsets.push_back(csize);  // from the data's start, for now
        csize += part.compressed_nbytes;
        usize += part.uncompressed_nbytes;
      }
      if (c.method != zip::method_deflate || csize != c.compressed_nbytes ||
          usize != c.uncompressed_nbytes || next < c.local_offset ||
          next - c.local_offset < csize) {
        if (!bad) bad = i;
      } else {
        for (std::uint64_t& at : pc.offsets) at += next - csize;
        pc.crcs.resize(pc.parts->size());
        for (std::size_t k = 0; k < pc.parts->size(); ++k) units.push_back({i, i + 1, p, k, true});
        run_small = false;
      }
    } else {
      const std::uint64_t span = small ? next - c.local_offset : 0;
      if (units.empty() || units.back().is_part || !small || !run_small ||
          run_nbytes + span > run_max_nbytes) {
        units.push_back({i, i + 1});
        units.back().begin = c.local_offset;
        run_nbytes = 0;
      } else {
        units.back().last = i + 1;
      }
      units.back().end = next;
      run_small = small;
      run_nbytes += span;
    }
    if (i + 1 == entries.size()) break;
  }
  return units;
}

// One thread's streaming checks of large entries: zlib's inflater and
// fixed buffers, reused from entry to entry.
class StreamChecker {
 public:
  StreamChecker() : in_(inflate_block_nbytes), out_(inflate_block_nbytes) {
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~StreamChecker() { inflateEnd(&z_); }
  StreamChecker(const StreamChecker&) = delete;
  StreamChecker& operator=(const StreamChecker&) = delete;

  // The `left` bytes of deflated data at `at` must inflate to exactly
  // `usize` bytes with the CRC-32 `crc`, and end there.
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

 private:
  z_stream z_{};
  std::vector<std::uint8_t> in_, out_;
};

// One thread's checks of entries and parts: libdeflate's inflater and the
// buffers of whole runs and entries, reused from run to run, and the
// streaming checks for large entries.
class EntryChecker {
 public:
  EntryChecker() : whole_inflater_(libdeflate_alloc_decompressor()) {
    if (!whole_inflater_) throw std::bad_alloc();
  }
  ~EntryChecker() { libdeflate_free_decompressor(whole_inflater_); }
  EntryChecker(const EntryChecker&) = delete;
  EntryChecker& operator=(const EntryChecker&) = delete;

  // Checks part `k` of an entry written in parts: its bytes, followed by an
  // empty final block when it is not the last (it must end on a byte
  // boundary with no final block of its own), must inflate to exactly its
  // size; the first part's local header must agree with the entry's
  // central record and end where the data begin. Keeps the part's CRC-32.
  bool check_part(const ReadBackFile& file, const Entries& entries, PartedCheck& pc,
                  std::size_t k) {
    const Header& c = entries.get(pc.entry, central_);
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
  std::optional<std::size_t> check_run(const ReadBackFile& file, const Entries& entries,
                                       const Unit& unit, const std::stop_token& stop,
                                       const CheckedHook& checked) {
    const std::size_t first = unit.first, last = unit.last;
    EntryWalk walk(entries, first);
    if (!is_small(walk.here(), walk.next_offset())) {
      const Header& c = walk.here();
      const std::uint64_t next = walk.next_offset();
      if (next < c.local_offset) return first;
      const auto data_offset = read_local(file, c);
      if (!data_offset || *data_offset > next || next - *data_offset != c.compressed_nbytes)
        return first;
      const bool sound = c.method == zip::method_stored
                             ? stream_.stored_as(file, *data_offset, c.compressed_nbytes,
                                                 c.uncompressed_nbytes, c.crc32, stop, checked)
                             : stream_.inflates_to(file, *data_offset, c.compressed_nbytes,
                                                   c.uncompressed_nbytes, c.crc32, stop, checked);
      if (!sound) return first;
      if (checked) checked(1, 0);
      return std::nullopt;
    }
    const std::uint64_t base = unit.begin;
    span_.resize(static_cast<std::size_t>(unit.end - base));
    if (!read_exact(file, base, span_.data(), span_.size())) return first;
    std::uint64_t usize_sum = 0;
    for (;; walk.advance()) {
      const std::size_t i = walk.index();
      const Header& c = walk.here();
      // A run of well-compressed entries can inflate to a gigabyte.
      if (stop.stop_requested()) return i;  // the caller reports the stop
      const auto from = static_cast<std::size_t>(c.local_offset - base);
      const auto to = static_cast<std::size_t>(walk.next_offset() - base);
      if (!whole_inflates_to(std::span(span_).subspan(from, to - from), c)) return i;
      usize_sum += c.uncompressed_nbytes;
      if (i + 1 == last) break;
    }
    if (checked) checked(last - first, usize_sum);
    return std::nullopt;
  }

 private:
  // `entry` is the entry's local header and data, as read from the file.
  bool whole_inflates_to(std::span<const std::uint8_t> entry, const Header& c) {
    const auto header_n = agreeing_local_nbytes(entry, c, local_);
    if (!header_n || entry.size() - *header_n != c.compressed_nbytes) return false;
    if (c.method == zip::method_stored)
      return c.compressed_nbytes == c.uncompressed_nbytes &&
             crc32_of(0, entry.subspan(*header_n)) == c.crc32;
    whole_out_.resize(static_cast<std::size_t>(c.uncompressed_nbytes));
    std::size_t in_used = 0, out_n = 0;
    // The output room is the expected size: a stream that would give more
    // fails here, one that gives less shows in out_n.
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(
        whole_inflater_, entry.data() + *header_n, static_cast<std::size_t>(c.compressed_nbytes),
        whole_out_.data(), whole_out_.size(), &in_used, &out_n);
    return rc == LIBDEFLATE_SUCCESS && in_used == c.compressed_nbytes &&
           out_n == c.uncompressed_nbytes && crc32_of(0, whole_out_) == c.crc32;
  }

  StreamChecker stream_;
  libdeflate_decompressor* whole_inflater_ = nullptr;
  std::vector<std::uint8_t> span_, whole_out_;  // grown to the largest run, entry
  Header central_, local_;                      // the headers in hand
};

// Whether the CRC-32s of an entry's parts, joined, are the entry's.
bool parts_add_up(const PartedCheck& pc, const Header& c) {
  std::uint32_t crc = 0;
  for (std::size_t k = 0; k < pc.crcs.size(); ++k)
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, pc.crcs[k], static_cast<z_off_t>((*pc.parts)[k].uncompressed_nbytes)));
  return crc == c.crc32;
}

// What every thread of the check reads. Only a PartedCheck's CRC-32s are
// written during the check, each by the thread that checks its part.
struct CheckInput {
  const ReadBackFile& file;
  const Entries& entries;
  std::vector<PartedCheck>& parted;
  const std::vector<Unit>& units;
  const std::stop_token& stop;
  const CheckedHook& checked;
};

// Checks one part of a parted entry; the thread that checks an entry's last
// part (in whatever order they end) joins the parts' CRC-32s.
void check_part_unit(EntryChecker& checker, const CheckInput& in, CheckWork& work,
                     const Unit& unit) {
  PartedCheck& pc = in.parted[unit.parted_index];
  if (!checker.check_part(in.file, in.entries, pc, unit.part)) return work.wrong(unit.first);
  if (in.checked) in.checked(0, (*pc.parts)[unit.part].uncompressed_nbytes);
  if (!work.part_done(unit.parted_index)) return;
  Header c;
  if (!parts_add_up(pc, in.entries.get(pc.entry, c)))
    work.wrong(pc.entry);
  else if (in.checked)
    in.checked(1, 0);
}

// One thread's share of the check: units as CheckWork hands them out, until
// none is left. An error ends every thread's share at its next unit.
void check_units(const CheckInput& in, CheckWork& work) {
  try {
    EntryChecker checker;
    while (const auto u = work.take()) {
      const Unit& unit = in.units[*u];
      if (unit.is_part)
        check_part_unit(checker, in, work, unit);
      else if (const auto bad = checker.check_run(in.file, in.entries, unit, in.stop, in.checked))
        work.wrong(*bad);
    }
  } catch (...) {
    work.fail(std::current_exception());
  }
}

// The parted entries to check, as the writer recorded them.
std::vector<PartedCheck> parted_checks(const std::vector<zip::PartedEntry>& expected_parted) {
  std::vector<PartedCheck> parted;
  for (const zip::PartedEntry& e : expected_parted) {
    PartedCheck& pc = parted.emplace_back();
    pc.entry = e.entry_index;
    pc.parts = &e.parts;
  }
  return parted;
}

// Checks the entries on `threads` threads; returns the index of the first
// one (in archive order) that is wrong, or nothing.
std::optional<std::size_t> check_entries(const ReadBackFile& file, const Entries& entries,
                                         const std::vector<zip::PartedEntry>& expected_parted,
                                         unsigned threads, const std::stop_token& stop,
                                         const CheckedHook& checked) {
  std::vector<PartedCheck> parted = parted_checks(expected_parted);
  std::optional<std::size_t> bad_sizes;
  const std::vector<Unit> units = units_of(entries, parted, bad_sizes);
  std::vector<std::size_t> unit_first_entries, parts_per_entry;
  for (const Unit& unit : units) unit_first_entries.push_back(unit.first);
  for (const PartedCheck& pc : parted) parts_per_entry.push_back(pc.parts->size());
  CheckWork work(std::move(unit_first_entries), std::move(parts_per_entry), bad_sizes, stop);
  const CheckInput in{file, entries, parted, units, stop, checked};
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, units.size()); ++t)
      pool.emplace_back([&in, &work] {
        lower_thread_priority();
        check_units(in, work);
      });
    check_units(in, work);
  }  // joined here
  return work.verdict();
}

}  // namespace

std::optional<ArchiveMismatch> check_archive(const ReadBackFile& file,
                                             const zip::CentralDirectory& expected,
                                             const std::vector<zip::PartedEntry>& parted,
                                             unsigned threads, std::stop_token stop,
                                             const CheckedHook& checked) {
  const auto end = read_end_records(file);
  if (!end || end->count != expected.size() || end->nbytes != expected.nbytes())
    return ArchiveMismatch{};
  const Entries entries(expected, end->offset);
  Header named;
  if (const auto bad = first_record_differing(file, *end, expected))
    return ArchiveMismatch{entries.get(*bad, named).name};
  // Back to back from the start: the first entry at 0, each one's data
  // ending where the next begins (checked per entry), the last at the
  // directory.
  if (entries.size() != 0 && entries.get(0, named).local_offset != 0)
    return ArchiveMismatch{named.name};
  if (auto bad = check_entries(file, entries, parted, worker_count(threads), stop, checked))
    return ArchiveMismatch{entries.get(*bad, named).name};
  return std::nullopt;
}

}  // namespace tolvane
