// The packing job: list the source folder, write every file into one ZIP
// archive, and report progress and exactly one outcome to a sink.
//
// The job is synchronous: run_pack_job returns when the outcome has been
// reported. It runs the job on a thread of its own and waits for it; every
// thread of the job (that one, the listing, the reading, the compression,
// the read-back) runs below normal priority (lower_thread_priority in
// os/platform.h), so that the computer stays usable while a job runs, and
// the caller's thread keeps its own. Its listing runs on a thread of its
// own, and the writing starts with the first files listed: a large tree on
// a cold disk or a share is not listed whole before anything is read; its
// progress reports say so (JobProgress::listing_done) while the totals
// still grow.
// The window runs the job on a background thread, and posts each of the
// sink's calls to its own thread. The engine knows nothing of windows: it
// reports kinds, counts and the platform's own texts (reports/), and the
// caller words them for the user.
//
// What the job promises:
//  - a complete archive under the final name, or a failure and nothing under
//    that name (the archive is written without a name, or to "<saida>.part"
//    beside it, flushed to disk, and named only when complete and checked;
//    never over an existing file; archive_file.h);
//  - every folder not gone into is named in the report with its reason, and
//    every file stored under another name, or that changed while it was
//    read (listing.h, pipeline.h);
//  - the job's own files (the temporary archive, the probe of its name)
//    are never listed, read or reported, even when the destination lies
//    inside the source (own_files.h);
//  - a file that could not be added is named in the success report with
//    the reason, never counted as added; if no file at all could be added,
//    the job fails (FailureKind::no_file_readable) and keeps no archive;
//  - a file that fails part-way leaves nothing of itself in the archive;
//  - the archive is read back from its file before it is published, and
//    every entry is inflated (or, stored, read) and compared with the size
//    and CRC-32 computed from the source (archive_check.h); a difference fails the job
//    (FailureKind::archive_mismatch) and nothing is published;
//  - a stop request is honoured within a chunk or a batch of small files of
//    any step (listing, reading, the read-back), and ends the job with
//    `cancelled` once the temporary archive is gone. The last look at the
//    request is made just before the rename that publishes: a request that
//    comes later is too late, and the job reports its success as usual.
#pragma once

#include <filesystem>
#include <stop_token>

#include "job/reports/job_reports.h"

namespace tolvane {

struct PackSeams;

struct PackRequest {
  std::filesystem::path origem;  // the source folder, as typed (trimmed)
  std::filesystem::path saida;   // the archive's path; the job never replaces a file
  bool subpastas = true;         // include the files of subfolders
  // When stop is requested the job ends as soon as it can, removes its
  // temporary archive and reports `cancelled` (see the head of this file).
  std::stop_token stop;
  // Tools' and tests' knobs (pack_seams.h); null: as users run it. Must
  // outlive the call.
  const PackSeams* seams = nullptr;
};

// Runs one job to its end, reporting to `sink` (job_reports.h). Never
// throws: every failure becomes sink.failure(...).
void run_pack_job(const PackRequest& request, JobSink& sink);

}  // namespace tolvane
