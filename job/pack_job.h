// The packing job: list the source folder, write every file into one ZIP
// archive, and report progress and exactly one outcome to a sink.
//
// The job is synchronous: run_pack_job returns when the outcome has been
// reported. Its listing runs on a thread of its own, and the writing starts
// with the first files listed: a large tree on a cold disk or a share is
// not listed whole before anything is read. The reports wait for the
// listing's end, since they count against the totals it gives.
// The window runs the job on a background thread; the sink's calls then
// arrive on that thread, and the window posts each one to its own thread.
// The engine knows nothing of windows: it reports kinds and the platform's
// own texts (reasons.h), and the caller words them for the user.
//
// What the job promises:
//  - a complete archive under the final name, or a failure and nothing under
//    that name (the archive is written without a name, or to "<saida>.part"
//    beside it, flushed to disk, and named only when complete and checked;
//    never over an existing file; archive_file.h);
//  - every folder not gone into is named in the report with its reason, and
//    every file stored under another name, or that changed while it was
//    read (listing.h, pipeline.h);
//  - a file that could not be added is named in the success report with
//    the reason, never counted as added; if no file at all could be added,
//    the job fails (FailureKind::no_file_readable) and keeps no archive;
//  - a file that fails part-way leaves nothing of itself in the archive;
//  - the archive is read back from its file before it is published, and
//    every entry is inflated (or, stored, read) and compared with the size
//    and CRC-32 computed from the source (archive_check.h); a difference fails the job
//    (FailureKind::archive_mismatch) and nothing is published;
//  - an archive that would pass the largest file its destination's file
//    system holds (FAT: 4 GiB) fails the job (FailureKind::destination_limit)
//    as it is about to, never a job that could succeed: DEFLATE can shrink
//    a source of any size, and any file may be left out, so no size
//    is refused at the start; nothing is kept;
//  - a stop request is honoured within a chunk or a batch of small files of
//    any step (listing, reading, the read-back), and ends the job with
//    `cancelled` once the temporary archive is gone. The last look at the
//    request is made just before the rename that publishes: a request that
//    comes later is too late, and the job reports its success as usual.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "job/os/platform.h"
#include "job/pipeline/pipeline.h"
#include "job/reports/reasons.h"

namespace tolvane {

namespace fs = std::filesystem;

// The largest file a FAT file system holds: its size field has 32 bits.
inline constexpr std::uint64_t fat_largest_file_nbytes_real = 0xFFFFFFFF;

struct PackRequest {
  fs::path origem;        // the source folder, as typed (trimmed)
  fs::path saida;         // the archive's path; the job never replaces a file
  bool subpastas = true;  // include the files of subfolders
  // When stop is requested the job ends as soon as it can, removes its
  // temporary archive and reports `cancelled` (see the head of this file).
  std::stop_token stop;
  // Compression threads; 0 means one per hardware thread. The archive's
  // bytes are the same whatever the number.
  unsigned threads = 0;
  // Folders listed and files read at once, ahead of the compression (the
  // listing's and ReadAhead's threads); 0 means eight. The archive's bytes
  // are the same whatever the number.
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
  std::uint64_t fat_largest_file_nbytes = fat_largest_file_nbytes_real;
};

// SkippedFile (a file left out, or a folder whose files were not listed)
// is in reasons.h, where the listing reports folders too.

// A file that is in the archive with something to say about it.
struct NoticedFile {
  std::string name;  // relative to origem, "/"-separated, UTF-8
  NoticeKind kind;
  std::string stored_name;  // the entry's name in the archive
};

struct PackResult {
  std::size_t total = 0;             // files listed
  std::size_t added = 0;             // entries in the archive
  std::vector<SkippedFile> skipped;  // total - added files, in list order
  // Folders left out, with all they hold (unreadable, links not followed,
  // repeats of a folder above), in the order the walk met them.
  std::vector<SkippedFile> skipped_folders;
  std::vector<NoticedFile> noticed;  // added files to say something of,
                                     // in list order
  fs::path saida;                    // the archive's final path (a numbered
                                     // alternative when the name was taken meanwhile)
  std::uint64_t archive_nbytes = 0;  // size of the finished archive
  std::uint64_t input_nbytes = 0;    // uncompressed bytes of the added files
  std::size_t verified_entries = 0;  // entries read back and found as written
};

// How far a job has come, as facts for the caller to weigh and show as it
// likes: files, the bytes read from them, and the read-back. Every count
// only grows, and never passes its total; the last report, just before
// success, has each count equal to its total.
struct JobProgress {
  std::chrono::milliseconds elapsed{0};  // since the job started, listing included
  std::size_t files_done = 0;            // files handled, added or not
  std::size_t files_total = 0;           // files listed
  // The listed sizes of the files handled, plus what has been read of the
  // file in hand (up to its listed size): a file that changed size since
  // the listing still counts as listed once done with.
  std::uint64_t input_done_nbytes = 0;
  std::uint64_t input_total_nbytes = 0;  // the listed sizes of all files
  // The read-back: entries and their uncompressed bytes found as written.
  // Until the archive is complete the totals are what it should hold (every
  // listed file at its listed size), then what it holds. All 0 when the
  // archive is not read back.
  std::size_t checked_entries = 0;
  std::size_t check_total_entries = 0;
  std::uint64_t checked_nbytes = 0;
  std::uint64_t check_total_nbytes = 0;
};

// Receives the job's reports, in this order: progress_setup (once the
// listing has ended; not when nothing was listed); then, interleaved,
// progress (after every fifth file and the last; files handled before the
// setup are not reported one by one) and advanced (at most once per
// progress_interval, and once more, exact, before success); then exactly
// one of empty / failure / success / cancelled. Every call comes from the
// job's thread, except `advanced` during the read-back, which may come
// from one of its threads; never two calls at once.
class JobSink {
 public:
  virtual ~JobSink() = default;
  // total >= 1 files were listed; the progress bar runs from 0 to total.
  virtual void progress_setup(std::size_t total) = 0;
  // File i (1-based) of total has been handled, added or not.
  virtual void progress(std::size_t i, std::size_t total) = 0;
  // The job has come this far (see JobProgress).
  virtual void advanced(const JobProgress& progress) = 0;
  // Nothing was listed; no archive file was created.
  virtual void empty() = 0;
  // The job failed; no archive is left under the final name.
  virtual void failure(const JobFailure& failure) = 0;
  // The archive is complete under result.saida.
  virtual void success(const PackResult& result) = 0;
  // A stop was requested in time: nothing was published and the temporary
  // archive is gone (or the stop came before there was one).
  virtual void cancelled() = 0;
};

// Runs one job to its end. Never throws: every failure becomes
// sink.failure(...).
void run_pack_job(const PackRequest& request, JobSink& sink);

}  // namespace tolvane
