// Why a listed file was left out of the archive, and why a job failed: as a
// kind plus, where the platform gave one, its own text; and what ends a job
// that was asked to stop.
//
// The engine reports facts; the window words them in the user's language,
// and tools print the kind's name. system_text is the platform's description
// (strerror / FormatMessage), with the path it concerns where there is one,
// or empty. Plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

enum class SkipKind {
  unreadable,         // opening, examining or reading it failed (system_text)
  not_regular,        // a FIFO, device, socket, ...: never opened
  broken_link,        // a link whose target is not there: nothing to read
  name_too_long,      // its entry name is longer than a ZIP name can be
  shrank,             // it got shorter while it was read
  grew_past_4gib,     // it grew past 4 GiB while read, with no room reserved
                      // for ZIP64 sizes in its local header
  cloud_not_fetched,  // its bytes are only in the cloud and the system could
                      // not fetch them (system_text; cause cloud_unavailable)
  // Folders (PackResult::skipped_folders): nothing of them is in the archive.
  folder_unreadable,  // its entries could not be listed (system_text)
  link_not_followed,  // a link or junction to a folder: never gone into
  folder_repeated,    // the same folder as one above it (a loop through a
                      // mount or a share that resolves links)
};

// What the platform's failure means for the user, where it is one of the
// few a user can act on; `other` for the rest (the system_text says it).
enum class SystemCause {
  other,
  in_use,         // another program holds it (sharing or lock violation)
  no_permission,  // the user may not read it
  vanished,       // it is gone since it was listed
  // Windows: its bytes are only in the cloud, and the system could not
  // fetch them (no network, the sync client not running, downloads
  // blocked, ...).
  cloud_unavailable,
  // What is at its name now is not what the listing found there: a link
  // stands where the listing met none (at its own name or on the way to it
  // from the source folder), or, where the path is followed whole
  // (Windows), another file or folder than the one listed is reached. Never
  // read: it may lead out of the source folder.
  not_as_listed,
};

struct SkipReason {
  SkipKind kind = SkipKind::unreadable;
  std::string system_text;  // for `unreadable` and `folder_unreadable`;
                            // empty for the others
  SystemCause cause = SystemCause::other;
};

// A file that was listed but could not be added, or a folder whose files
// were not listed.
struct SkippedFile {
  std::string name;  // relative to origem, "/"-separated, UTF-8, as listed
                     // (before any renaming for Windows)
  SkipReason reason;
};

// A file that is in the archive, with something the user should know.
enum class NoticeKind {
  renamed,             // its name cannot stand on Windows as it is: stored
                       // under another (NoticedFile::stored_name)
  changed_while_read,  // its size or time changed while it was read: stored
                       // as read, which may mix old and new bytes
};

enum class FailureKind {
  system,             // listing the source or writing the archive (system_text)
  no_file_readable,   // every listed file was left out, or no file was
                      // listed while folders were left out
                      // (PackResult::skipped_folders' kinds); no archive
                      // is kept
  internal,           // anything else that escaped the job, such as memory
                      // running out (system_text: the exception's text)
  archive_mismatch,   // the archive read back from its file differs from what
                      // was written (entry_name); it was not published
  destination_limit,  // the archive was about to pass the largest file the
                      // destination's file system holds (limit_nbytes: FAT
                      // holds none of 4 GiB or more); stopped before it
                      // did, and no archive is kept
};

// Where a `system` failure happened, where the user can act on it.
enum class FailureStep {
  other,
  creating_archive,  // creating the archive's file in the destination folder
};

struct JobFailure {
  FailureKind kind = FailureKind::system;
  std::string system_text;  // empty for no_file_readable and archive_mismatch
  // archive_mismatch: the first entry that differs (UTF-8, as stored), or
  // empty when the end records or the central directory are wrong.
  std::string entry_name = {};
  // destination_limit: the largest file, in bytes, that the destination holds.
  std::uint64_t limit_nbytes = 0;
  // system: where it failed, the platform's error number (errno on POSIX,
  // a GetLastError() value on Windows; 0 when there was none) and what
  // that means for the user.
  FailureStep step = FailureStep::other;
  unsigned long system_code = 0;
  SystemCause cause = SystemCause::other;
};

// Thrown inside the job when a stop was requested: the job ends as soon as
// it can and reports nothing more.
struct Stopped {};

// Thrown inside the job when the archive was about to pass the largest file
// its destination holds, before the byte that would pass it is written.
struct PastDestinationLimit {
  std::uint64_t limit_nbytes = 0;
};

// The kinds' names as written here ("unreadable", "no_file_readable", ...),
// for logs and tools; never shown to the user.
const char* kind_name(SkipKind kind);
const char* kind_name(FailureKind kind);
const char* kind_name(SystemCause cause);
const char* kind_name(NoticeKind kind);

}  // namespace tolvane
