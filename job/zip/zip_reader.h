// Reads back the ZIP records this program writes (zip_format.h), from bytes
// the caller has read: the end records, the ZIP64 end record and locator,
// central and local headers, and their extra fields. Each record is taken
// through the same rows the writer puts it with (zip::get), so the two
// cannot drift apart.
//
// The reader accepts the form the writer writes and nothing looser: one
// disk, no comments, ZIP64 values exactly where a classic field holds the
// sentinel, at most one ZIP64 block and one NTFS times block (of the one
// form written, zip_format.h) in an extra field. Whatever else is
// malformed gives nothing (std::nullopt); whether well-formed values are the
// expected ones is for the caller to judge.
//
// All functions are pure; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "job/zip/zip_format.h"

namespace tolvane::zip {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t end_record_nbytes = fixed_nbytes<EndRecordFields>;
inline constexpr std::size_t zip64_locator_nbytes = fixed_nbytes<Zip64LocatorFields>;
inline constexpr std::size_t zip64_end_record_nbytes = fixed_nbytes<Zip64EndRecordFields>;
inline constexpr std::size_t central_fixed_nbytes = fixed_nbytes<CentralHeaderFields>;
inline constexpr std::size_t local_fixed_nbytes = fixed_nbytes<LocalHeaderFields>;

// The most bytes at an archive's end that the end records can take: the
// classic record and, before it, the ZIP64 record and locator.
inline constexpr std::size_t end_records_max_nbytes =
    zip64_end_record_nbytes + zip64_locator_nbytes + end_record_nbytes;

// Where the central directory lies, as the end records say.
struct DirectoryPlace {
  std::uint64_t count = 0;   // entries
  std::uint64_t offset = 0;  // of its first record
  std::uint64_t nbytes = 0;
  std::uint64_t end_offset = 0;  // where the end records begin
  friend bool operator==(const DirectoryPlace&, const DirectoryPlace&) = default;
};

// The end records of an archive of `archive_nbytes`, from `tail`, its last
// min(archive_nbytes, end_records_max_nbytes) bytes: the classic record at
// the very end, and the ZIP64 record and locator right before it when a
// classic field holds a sentinel (each classic field that does not must
// agree with the ZIP64 record). Nothing when they are malformed, or the
// directory does not end where they begin.
std::optional<DirectoryPlace> read_end_records(ByteSpan tail, std::uint64_t archive_nbytes);

// What one header (local or central) says about its entry. The directory
// holds one per entry, hence the fields as narrow as the format's.
struct Header {
  std::uint16_t needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc32 = 0;
  // From the ZIP64 block where it holds them.
  std::uint64_t compressed_nbytes = 0, uncompressed_nbytes = 0;
  std::uint64_t local_offset = 0;  // central headers only
  std::string name;
  std::optional<NtfsTimes> ntfs;  // from the NTFS times block, where there is one
  std::string other_extras;       // the extra blocks other than ZIP64 and
                                  // NTFS, as stored
};

// The whole length of the header that begins `bytes` (fixed part, name and
// extra field), from its fixed part; nothing when `bytes` is shorter than
// the fixed part or does not begin with the header's signature.
std::optional<std::size_t> central_header_nbytes(ByteSpan bytes);
std::optional<std::size_t> local_header_nbytes(ByteSpan bytes);

// The header that `bytes` holds, exactly (as long as *_header_nbytes says);
// nothing when it does not, or the header is malformed. A central header has no comment and
// starts on disk 0; a local header's two sizes both hold the sentinel or
// neither does, and then its ZIP64 block holds both.
std::optional<Header> read_central_header(ByteSpan bytes);
std::optional<Header> read_local_header(ByteSpan bytes);
// The same into `h`, whose strings keep their room: no allocation once
// they have grown to the longest name and extra field met. False where the
// above give nothing; `h` then holds part of the header.
bool read_central_header(ByteSpan bytes, Header& h);
bool read_local_header(ByteSpan bytes, Header& h);

}  // namespace tolvane::zip
