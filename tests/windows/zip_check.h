// A strict reader of the archives the Windows tests write, and the hand-off
// of each archive to the Linux side of the test run.
//
// Under Wine no outside ZIP reader runs, so read_zip() walks the archive
// record by record (central directory, local headers) and inflates every
// entry with zlib, checking its CRC-32 and sizes. It is not the only check:
// export_for_linux_check() copies the archive, with the names read here,
// into the folder named by TOLVANE_ARCHIVE_EXPORT, where a test on the Linux
// side reads it again with Python's zipfile and Info-ZIP's unzip after the
// Windows runs. Failures throw std::runtime_error with what was wrong.
// Thread rules: pure functions of the file; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace windows_testing {

namespace fs = std::filesystem;

struct ZipEntry {
  std::string name;         // the central directory's name bytes, as stored
  std::uint16_t flags = 0;  // general-purpose bit flags (central directory)
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_nbytes = 0;
  std::uint64_t size_nbytes = 0;
  std::optional<std::int32_t> mtime_unix;  // extended timestamp (0x5455), if any
  std::string ntfs_block;                  // the central NTFS times block (0x000a),
                                           // whole, or empty
  std::string content;                     // the inflated bytes
};

// Every entry in central-directory order; throws when any record disagrees
// with another (local vs. central name, flags, method, time, CRC, sizes) or
// an entry does not inflate to its recorded CRC and size.
std::vector<ZipEntry> read_zip(const fs::path& archive);

// Copies the archive and its names for the Linux-side readers. Does nothing
// when TOLVANE_ARCHIVE_EXPORT is not set (a run by hand); throws when it is
// set and the copy fails.
void export_for_linux_check(const fs::path& archive, const std::vector<ZipEntry>& entries);

}  // namespace windows_testing
