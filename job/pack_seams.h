// The knobs of a packing job that users never turn: how many threads, the
// read-back, the bound for whole files, how often to report, and the
// points where tests step in. Tools and tests hand them to run_pack_job
// through PackRequest::seams; without them the job runs as users run it.
//
// Every field's default is what users get. The archive's bytes are the
// same whatever the numbers of threads and readers. Plain values; the
// hooks are called from the job's threads (each hook's own header says
// which).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "job/listing/listing.h"
#include "job/os/platform.h"
#include "job/pipeline/file_reader.h"
#include "job/pipeline/pipeline.h"

namespace tolvane {

struct PackSeams {
  // Compression threads; 0 means one per hardware thread.
  unsigned threads = 0;
  // Folders listed and files read at once, ahead of the compression (the
  // listing's and ReadAhead's threads); 0 means eight.
  unsigned readers = 0;
  // Whether to read the archive back before publishing it. Off only for
  // measuring what the check costs.
  bool verify = true;
  // Files up to this size (bytes) at open are compressed whole; larger ones
  // in chunks on several cores, and 0 sends every file through the chunks.
  // Changed only to compare the two, and by tests.
  std::size_t whole_file_max_nbytes = Pipeline::whole_file_max_nbytes;
  // The shortest time between two `advanced` reports, so that reports stay
  // few whatever the number of files or bytes; 0 reports every step (tests).
  std::chrono::milliseconds progress_interval{100};
  // For tests only: points at which a test can change files mid-job or
  // hold the listing, and a seam between the writer and the archive file.
  ReadHooks hooks;
  ListingHooks listing_hooks;
  WriteHook write_hook;
  // For tests only: the destination's file system as the job takes it
  // (unset: what the platform says), and the largest file a FAT one holds,
  // so that a test meets that limit without writing 4 GiB.
  std::optional<FileSystemKind> destination_kind;
  std::uint64_t fat_largest_file_nbytes = fat_file_max_nbytes;
  // For tests only: the temporary archive gets a name ("<saida>.part") even
  // where the file system could make it without one, as on FAT drives and
  // shares.
  bool named_temp_archive = false;
  // For tests only: the platform reports every file ID and volume serial
  // number as 0 while the job runs (platform.h, IdsReportedAsZero), as
  // network drives without file IDs do.
  bool ids_reported_as_zero = false;
};

}  // namespace tolvane
