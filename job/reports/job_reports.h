// What a packing job reports to its caller: how far it has come, and
// exactly one outcome (nothing to pack, a failure, a cancel, or the
// archive with everything that was left out, renamed or changed).
//
// The engine reports facts: kinds, counts and the platform's own texts
// (reasons.h). The caller words them for the user; nothing here is ever
// shown as it is. Plain values, and the interface the job calls; safe from
// any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "job/reports/reasons.h"

namespace tolvane {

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
  std::filesystem::path saida;       // the archive's final path (a numbered
                                     // alternative when the name was taken meanwhile)
  std::uint64_t archive_nbytes = 0;  // size of the finished archive
  std::uint64_t input_nbytes = 0;    // uncompressed bytes of the added files
  std::size_t verified_entries = 0;  // entries read back and found as written
  // Added files whose bytes were only in the cloud, fetched by the system
  // as the job read them, and their bytes (in input_nbytes too).
  std::size_t cloud_files_fetched = 0;
  std::uint64_t cloud_fetched_nbytes = 0;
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
  // archive is not read back, and until the listing has ended.
  std::size_t checked_entries = 0;
  std::size_t check_total_entries = 0;
  std::uint64_t checked_nbytes = 0;
  std::uint64_t check_total_nbytes = 0;
  // Whether the listing has ended. Until it has, the file and input totals
  // are what has been listed so far, and they grow: the job is already
  // writing while a large tree is still being counted.
  bool listing_done = false;
  // Files whose bytes are only in the cloud (ListedFile::cloud_only), which
  // the system fetches as the job reads them: the one being fetched now,
  // as listed (relative to origem, "/"-separated, UTF-8; the first in list
  // order when several are, empty when none is), how many have been
  // fetched whole so far, and how much of `elapsed` went by while at least
  // one was being fetched: time the job spent waiting on the network,
  // which says nothing of how fast it works.
  std::string cloud_fetching;
  std::size_t cloud_files_fetched = 0;
  std::chrono::milliseconds cloud_wait{0};
};

// Receives the job's reports: `advanced` at most once per interval (about
// ten a second), from the listing's first files on (never when nothing was
// listed), and once more, exact, just before success; then exactly one of
// empty / failure / success / cancelled. The calls come from the job's threads (the listing's while
// it lists, the job's own, the read-back's), never two at once.
class JobSink {
 public:
  virtual ~JobSink() = default;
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

}  // namespace tolvane
