// Reads a finished archive back from its file, as a reader would, and checks
// it against what the job meant to write, before the archive is published.
//
// What is checked: the end records (and the ZIP64 ones where the classic
// fields hold sentinels) lead to a central directory of exactly the expected
// entries; the directory is, byte for byte, the one the writer meant (every
// name, flag, time (MS-DOS fields, extended timestamp, NTFS times), CRC-32,
// size, offset and extra field of every record); each local header agrees
// with its central record (and holds no NTFS times), and the entries lie
// back to back up to the directory; each entry's data inflates to (or, for
// a stored entry, are) exactly the size and CRC-32 that were computed from
// the source when it was read. The expected values are the writer's own
// record of each entry (its central directory), whose CRCs and sizes come
// from the source, never from the archive.
//
// Everything is read from the file (ReadBackFile: from the disk where the
// platform allows), never from the writer's buffers. Entries are checked on
// `threads` threads at once (0: one per hardware thread). Entries of up to
// 4 MiB are read with their neighbours, up to 1 MiB of archive in one call,
// and inflated whole (libdeflate). A larger deflated entry that the writer
// wrote in parts (the pipeline's chunks, each ending on a byte boundary and
// inflating alone) is inflated part by part (libdeflate), its parts spread
// over the threads, and their CRC-32s joined; any other larger one is
// inflated as a stream through fixed buffers (zlib). Stored data are only
// read and summed.
// Memory stays under 10 MiB a thread whatever the archive's size: the
// directory is read through a window and compared with the writer's, whose
// records the check reads one at a time as it needs them, never holding a
// copy of them.
//
// Progress: `checked` (when set) is told of each run of entries found as
// written, with their uncompressed bytes, and of each block inflated of a
// large entry (entries 0, then 1 and no bytes when it is found right); from
// any of the check's threads, several at once.
// Failure: a difference is returned as an ArchiveMismatch naming the first
// entry (in archive order) that differs; an unreadable file throws
// PlatformError; a stop request throws Stopped (reasons.h).
// Thread rules: call from one thread, which checks a share of the entries
// itself; it starts and joins its own, below normal priority
// (lower_thread_priority), which take their work in archive order from one
// CheckWork (check_work.h). The records are read by job/zip/zip_reader.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "job/os/platform.h"
#include "job/zip/central_directory.h"
#include "job/zip/zip_format.h"

namespace tolvane {

namespace fs = std::filesystem;

struct ArchiveMismatch {
  // The entry's name as the job meant to store it; empty when the end
  // records or the central directory as a whole are wrong.
  std::string entry_name;
};

using CheckedHook = std::function<void(std::size_t entries, std::uint64_t nbytes)>;

// Reads the archive from `file` (begun: see ReadBackFile). `expected` is the
// writer's directory (ZipWriter::directory), `parted` lists the expected
// entries written in parts (ZipWriter::parted).
std::optional<ArchiveMismatch> check_archive(const ReadBackFile& file,
                                             const zip::CentralDirectory& expected,
                                             const std::vector<zip::PartedEntry>& parted,
                                             unsigned threads, std::stop_token stop,
                                             const CheckedHook& checked = {});

}  // namespace tolvane
