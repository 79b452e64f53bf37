// The ZIP records this program writes, built as rows of
// (width, value, field name) through one little-endian helper, and the pure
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

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "job/dos_time.h"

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
inline constexpr std::uint16_t method_deflate = 8;
inline constexpr std::uint16_t flag_utf8 = 1u << 11;
inline constexpr std::uint16_t extra_zip64 = 0x0001;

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

// ---- ZIP64 decisions

// An upper bound of the raw DEFLATE size of `nbytes` input at level 6,
// kept loose so that it also holds when the stream is made of chunks that
// are compressed apart (each ends with a flush of a few bytes).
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

// Everything the two headers of one entry say. Local and central headers are
// built from the same value, so that they always agree (readers compare
// them).
struct Entry {
  std::string name;                   // bytes as stored; "/" separators
  bool utf8 = false;                  // general-purpose bit 11
  DosStamp stamp;                     // local modification time
  std::optional<std::int32_t> mtime;  // extended timestamp (0x5455), if it fits
  std::uint32_t unix_mode = 0;        // st_mode, for the external attributes
  bool local_zip64 = false;           // local header reserves ZIP64 sizes
  std::uint64_t local_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_nbytes = 0;
  std::uint64_t compressed_nbytes = 0;
};

// "Version needed to extract": 4.5 for an entry that carries ZIP64 fields in
// either header, 2.0 (DEFLATE) otherwise. The same in both headers.
std::uint16_t version_needed(const Entry& e);

// The local file header with name and extra fields. Its length depends only
// on the name, local_zip64 and whether mtime is set, so it can be written
// with zero sizes first and rewritten in place when they are known.
Bytes local_header(const Entry& e);

// The central directory header of the entry.
Bytes central_header(const Entry& e);

// The records after the central directory: the ZIP64 end record and locator
// when needed, then the classic end record (no comment).
Bytes end_records(std::uint64_t entry_count, std::uint64_t cd_offset, std::uint64_t cd_nbytes);

}  // namespace tolvane::zip
