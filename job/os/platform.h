// The few operating-system services the engine needs, each behind one small
// function or class with a POSIX and a Windows body.
//
// Failures carry the platform's own text (strerror / FormatMessage) in
// PlatformError, or as an error string for per-file operations that the caller
// turns into a "could not be added" report. Thread rules: an InputFile or
// OutputFile belongs to one thread at a time; the free functions are safe
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "job/os/local_time.h"
#include "job/reports/reasons.h"

namespace tolvane {

namespace fs = std::filesystem;

// A failure of the job outside the per-file guard (listing, the archive file).
// code(): the platform's error number (errno on POSIX, a GetLastError()
// value on Windows), 0 where the failure had none.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& text, unsigned long code = 0)
      : std::runtime_error(text), code_(code) {}
  unsigned long code() const { return code_; }

 private:
  unsigned long code_;
};

// "<platform text>: <path>", for messages shown to the user.
std::string describe_error(const std::string& platform_text, const fs::path& path);

// A failure of one operation on one file or folder: the platform's own text
// and what it means for the user.
struct SystemFailure {
  std::string text;
  SystemCause cause = SystemCause::other;
};

// What a platform error number (errno on POSIX, a GetLastError() value on
// Windows) means for the user: in use, no permission, vanished, or other.
SystemCause system_cause(unsigned long code);

// The same for an error_code of std::filesystem or of the platform.
SystemCause system_cause(const std::error_code& ec);

// A platform error number's text and cause, as a failed call reports them.
SystemFailure system_failure(unsigned long code);

// Asks the system to show this process the files that live in the cloud as
// what they are (Windows: placeholders of a sync client such as the one
// that keeps Documents in the cloud, which are otherwise shown to some
// processes disguised as ordinary files), so that the listing can tell
// them (FolderEntry::cloud_only). Through a call looked up at run time:
// a Windows (or Wine) without it still runs, and sees them as it can.
// True when the system took the request; false where it has no such call
// (and on POSIX, where nothing needs asking). Call once at the start of a
// program that runs packing jobs.
bool show_cloud_files_as_they_are();

// The broken-down local time of a POSIX time (seconds since 1970, UTC);
// nothing when the platform cannot convert it.
std::optional<LocalTime> to_local_time(std::int64_t unix_seconds);

// Call once at the start of a program that runs packing jobs, before it
// starts threads. The job's threads hand buffers to one another (read on
// one, freed on another); glibc's allocator gives each thread a pool of its
// own, and a pool keeps what other threads freed in it, so with sixteen
// threads the memory held grew by half again for nothing. Two pools shared
// by all keep it to what is in flight. Elsewhere the system's allocator
// needs nothing.
void share_allocator_pools();

// Hands the memory freed so far back to the system, where the allocator
// keeps it otherwise: after the job has let go of a large part of what it
// held (the files written), so that what it holds next takes other pages
// rather than adding to the peak. glibc keeps freed memory for later
// allocations of the pool that made it; elsewhere the system's allocator
// returns it on its own, and this does nothing.
void return_freed_memory();

// Lowers the calling thread below the program's normal priority, for the
// rest of its life: every thread of a packing job calls it as it starts, so
// that whatever the user runs meanwhile (the window, an editor, a build)
// gets the processor first, while on an idle computer the job runs as fast
// as before (a lower priority takes nothing from a thread that nobody
// waits behind). Windows: THREAD_PRIORITY_BELOW_NORMAL, never a background
// mode, which would also cap the thread's memory and slow its reads many
// times over. Linux: the thread's nice value is raised to
// job_nice_increment above the program's own (its first thread's), once
// however often it is called; an unprivileged thread can never lower it
// again, which is why a job's threads lower themselves and the caller's
// thread is left alone. Elsewhere nothing. Never fails: a thread the
// system does not let lower keeps its priority.
void lower_thread_priority();

// On Linux, how far above the program's nice value the job's threads run.
// The scheduler's weights fall by about 1.25 times a step: at +10 a thread
// of the user's gets about 9 parts of a shared core to the job thread's 1
// (at +5 only 3 to 1), near what Windows' below normal gives, and still
// short of +19, where any other busy program on the computer would leave
// the job next to nothing.
constexpr int job_nice_increment = 10;

// How many threads to run when `threads` are asked for: that many, or one
// per hardware thread when 0 (at least one).
unsigned worker_count(unsigned threads);

// The local clock, now. A clock the platform cannot convert gives
// LocalTime's default value rather than failing the launch.
LocalTime local_now();

// Where a file or folder lies: its device and inode on POSIX, its volume's
// serial number and its file ID on Windows. Two paths with the same id reach
// the same file or folder (through a link, a bind mount, or a share that
// resolves links), whatever its name.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// Whether `a` and `b` are surely two different files or folders: both
// known and not equal. A file ID of 0 or of all ones is no identity (file
// systems without IDs, and Windows' "no ID" value), and a default FileId
// is one nobody gave: either way nothing can be told from it.
bool known_different(const FileId& a, const FileId& b);

// What the listing saw of a file or folder, to reach it again as it was
// reached (SourceFolder).
struct AsListed {
  bool link = false;  // through a link at its own name, which the listing
                      // followed (Windows: any reparse point)
  FileId id;          // its identity (a link's target's); empty where the
                      // listing has none
};

// What an open input file is.
struct FileInfo {
  bool regular = false;  // a regular file (not a FIFO, device, ...)
  std::uint64_t size_nbytes = 0;
  std::int64_t mtime_unix = 0;  // modification time, whole seconds since 1970 UTC
  std::int64_t mtime_ns = 0;    // the same to the platform's precision (ns), to
                                // tell a file that was rewritten within a second
  std::uint32_t unix_mode = 0;  // st_mode: type and permission bits
                                // (synthesised 0100644 / 0100444 on Windows)
  // The times as the file system holds them, in 100 ns ticks since
  // 1601-01-01 UTC (NTFS's own unit): 0 for a time the platform does not
  // give (Linux gives a creation time only where statx knows it) or that
  // lies outside what the unit holds.
  std::uint64_t mtime_ticks = 0;  // last modification
  std::uint64_t atime_ticks = 0;  // last access
  std::uint64_t btime_ticks = 0;  // creation ("birth")
  FileId id;                      // where it lies (empty where not known)
};

// Conversions between the platforms' forms of a time. None overflows:
// file systems keep times far outside what 64 bits of nanoseconds since
// 1970 hold (1677-09-21 to 2262-04-11): tmpfs any year, ext4 1901 to 2446,
// NTFS 1601 to 30828, and a broken or hostile one anything at all.

// Nanoseconds since 1970 UTC of a POSIX time (seconds since 1970 and
// nanoseconds into that second); the least or the greatest int64 for a
// time before or after what that holds.
std::int64_t unix_ns(std::int64_t unix_seconds, std::int64_t nanoseconds);

// 100 ns ticks since 1601-01-01 UTC of a POSIX time (seconds since 1970 and
// nanoseconds into that second, which are cut to the tick); 0 when it lies
// before 1601 or past what 63 bits of ticks hold.
std::uint64_t ticks_since_1601(std::int64_t unix_seconds, std::uint32_t nanoseconds);

// A Windows time (100 ns ticks since 1601-01-01 UTC, signed as the system
// keeps them: a negative one lies before 1601) as nanoseconds since 1970,
// saturated as unix_ns, and as whole seconds since 1970, rounded down
// (every such time has them).
std::int64_t unix_ns_from_ticks(std::int64_t ticks);
std::int64_t unix_seconds_from_ticks(std::int64_t ticks);

// The source folder of a job, opened once by the listing and held until the
// last file is read: every folder listed and every file read is reached
// from it again, as the listing reached it, so that nothing swapped in on
// the way between the listing and the read (a folder renamed away and a
// link to a folder outside in its place, or a link in place of a file)
// brings a byte from outside the source into the archive.
//  - POSIX: a descriptor on the folder; each path below it is opened
//    relative to it, no link followed on the way nor at the last name
//    (openat2 with RESOLVE_NO_SYMLINKS, or one name at a time with
//    O_NOFOLLOW where the system has no openat2 or the path is longer than
//    it takes), but a file's own link that the listing followed. The same
//    opening reaches paths of any length (past PATH_MAX).
//  - Windows: the path whole, in its extended form; the last name is opened
//    without following a reparse point where the listing met none, and the
//    identity of what was opened is compared with the one listed
//    (InputFile::open, FolderLister::open).
// A link found in the way fails with SystemCause::not_as_listed.
// Paths given to it are a listed file's or folder's native_path: the
// source's own path (os_path's form), joined with names below it as text.
// Thread rules: read-only once open; any number of threads may open files
// from it at once. It must outlive every FolderLister and InputFile opened
// from it that is still in use (the listing's feed holds it).
class SourceFolder {
 public:
  SourceFolder() = default;
  SourceFolder(const SourceFolder&) = delete;
  SourceFolder& operator=(const SourceFolder&) = delete;
  ~SourceFolder();

  // Opens `folder` (os_path's form), following links: the user named it.
  // False with `error` set when it cannot be opened.
  bool open(const fs::path& folder, SystemFailure& error);
  const fs::path& path() const { return path_; }
  // The length of the text that every path below the folder begins with
  // (its own path and a separator): what follows is relative to it.
  std::size_t prefix_nchars() const { return prefix_nchars_; }

 private:
  friend class FolderLister;
  friend class InputFile;
  fs::path path_;
  std::size_t prefix_nchars_ = 0;
#ifndef _WIN32
  int fd_ = -1;
#endif
};

// A source file opened for one sequential read. Opening never blocks: a FIFO
// or device is opened without waiting and then shows regular == false.
// Files are opened from their source folder (SourceFolder) by their
// native_path, as the listing found them (AsListed): a link at the file's
// own name is followed only where the listing followed one.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens and examines the file. False with `error` set when the file
  // cannot be opened or examined, or is not the one listed: a link in the
  // way, or (Windows) a file known to be another than the listed one:
  // SystemCause::not_as_listed.
  bool open(const SourceFolder& source, const fs::path::string_type& native_path,
            const AsListed& listed, SystemFailure& error);
  // Opens, without examining it (info() stays empty), a file that the
  // listing saw as a regular file reached without a link: examining it
  // would repeat what the listing knows, one system call more for each of
  // many small files, and info_now() after reading it shows what it was.
  // A link found there now is not followed, so that nothing but a regular
  // file or a FIFO (which reads, without waiting, what its maker put in)
  // can be read before info_now() says what it is: POSIX fails with ELOOP;
  // Windows opens the link itself, which reads as another file than the
  // one listed. False with `error` set when the file cannot be opened.
  // info_now() gives the open file's identity, to compare with the listed
  // one before a byte read is used.
  bool open_unexamined(const SourceFolder& source, const fs::path::string_type& native_path,
                       SystemFailure& error);
  const FileInfo& info() const { return info_; }
  // Reads up to out_nbytes_avail bytes; returns the number read (0 at the
  // end), or -1 with `error` set.
  std::int64_t read(void* out, std::size_t out_nbytes_avail, SystemFailure& error);
  // The open file examined again (one fstat), to tell whether it changed
  // while it was read; nothing when the platform cannot say.
  std::optional<FileInfo> info_now() const;

 private:
  FileInfo info_;
#ifdef _WIN32
  void* handle_ = nullptr;
  bool links_not_followed_ = false;  // opened by open_unexamined
#else
  int fd_ = -1;
#endif
};

// The form of `path` to hand to the operating system's file calls. On
// Windows the extended form (\\?\C:\..., \\?\UNC\...), made absolute by
// joining names as text ("." and ".." resolved, every other name kept as it
// is), since the classic form trims trailing dots and spaces and reads
// "CON" or "nul.txt" as devices; a path already in that form is returned as
// it is, at no cost. On POSIX, `path` itself. Names that are shown or
// stored keep `path`.
fs::path os_path(const fs::path& path);

// Whether anything at all is at `path` (a file, a folder, even a broken
// link), and whether it is a folder (after following links). Through the
// platform's own calls: std::filesystem's MinGW build cannot examine every
// extended-form path (a drive's root).
bool path_taken(const fs::path& path);
bool is_folder_path(const fs::path& path);

// The identity of file number `file` on volume number `volume` as the
// platform gives them; nothing when either is a value that stands for
// "none": 0 (file systems without file IDs report 0, network redirectors
// and some FUSE drives among them, often with a volume serial of 0 too) or,
// for the file, every bit set (Windows: an ID that cannot be established).
// Every identity of this interface is made here, so that an unknown one is
// nothing and never equal to another.
std::optional<FileId> known_id(std::uint64_t volume, std::uint64_t file);

// For tests only: while one lives, the platform reports every file ID and
// volume serial number as 0, as the file systems above do, in the whole
// process. In use it costs known_id one relaxed load.
class IdsReportedAsZero {
 public:
  IdsReportedAsZero();
  ~IdsReportedAsZero();
  IdsReportedAsZero(const IdsReportedAsZero&) = delete;
  IdsReportedAsZero& operator=(const IdsReportedAsZero&) = delete;
};

// The identity of what is at `path`, following links; nothing when it
// cannot be examined or the platform does not know it.
std::optional<FileId> path_id(const fs::path& path);

// `path` made absolute in one spelling for each folder, as far as names
// tell: "." and ".." resolved and, on POSIX, every link followed (where the
// path exists); on Windows, os_path()'s form, names as given. `path`
// itself when it cannot be resolved. For telling by name where one folder
// lies in another when their identities are unknown.
fs::path resolved_path(const fs::path& path);

// Whether `path` is itself a link (a symbolic link, or on Windows any
// reparse point such as a junction), not following it.
bool is_link_path(const fs::path& path);

// What a folder entry is, seen without following a link. `file` is
// everything that is not a folder: regular files, links to files, broken
// links, FIFOs, devices, ...
enum class EntryKind { file, folder, link_to_folder };

struct FolderEntry {
  fs::path leaf;  // the entry's name within its folder
  EntryKind kind = EntryKind::file;
  bool regular = false;           // a regular file after following links
  bool link = false;              // a link, followed (or a reparse point on Windows)
  std::uint64_t size_nbytes = 0;  // a regular file's size when listed; 0 otherwise
  // The identity of what the entry leads to (for a link, its target), where
  // the listing gave it or examined the entry (see FolderLister::read) and
  // the platform knows it (known_id).
  std::optional<FileId> id;
  std::int64_t mtime_ns = 0;      // a regular file's modification time when
                                  // listed, as FileInfo::mtime_ns; 0 otherwise
  std::uint64_t atime_ticks = 0;  // and its last access, as FileInfo::atime_ticks
  // A file whose bytes are only in the cloud (Windows: a placeholder to be
  // recalled on reading, or offline): reading it waits while the system
  // fetches it, and fails when it cannot. Never on POSIX.
  bool cloud_only = false;
};

// One folder, opened to be listed: its identity first, so that the caller
// can pass over a folder it has met already before reading a single entry.
class FolderLister {
 public:
  FolderLister() = default;
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;
  ~FolderLister();

  // Opens `folder`, the source or a folder below it (its native path, see
  // SourceFolder), from `source`, as its parent's listing saw it (nothing
  // for the source itself). A link in the way, or (Windows) a folder known
  // to be another than the one listed, fails as SystemCause::not_as_listed.
  // False, with `error` set to the platform's text, when the folder cannot
  // be opened or examined.
  bool open(const SourceFolder& source, const fs::path& folder, const AsListed& listed,
            SystemFailure& error);
  // The folder's identity; nothing where the platform does not know it.
  const std::optional<FileId>& id() const { return id_; }
  // Appends the folder's entries (without "." and "..") to `out` in the
  // order the file system lists them. False, with `error` set, when the
  // listing fails or breaks off; what was read before the break is in
  // `out`. A folder whose entries can be listed but not examined (on POSIX,
  // read permission without search permission: no file of it can be
  // opened) fails too, with the system's text and none of its entries in
  // `out`. Any other entry that cannot be examined is a `file`, so that
  // adding it fails and names it. Sizes serve only to show progress: a file
  // is read to its end whatever its listed size.
  // `with_ids`: every entry that is not a folder gets its `id` where the
  // platform can give it (on Windows, every folder too). On POSIX each
  // examined entry has it anyway, from the examination; on Windows it takes
  // a listing call that gives file IDs, which the job's listing asks for in
  // every folder: the files and folders are checked against them when they
  // are opened (SourceFolder).
  bool read(std::vector<FolderEntry>& out, SystemFailure& error, bool with_ids = false);

 private:
  fs::path folder_;
  std::optional<FileId> id_;
#ifndef _WIN32
  void* dir_ = nullptr;  // DIR*
#endif
};

// For tests only: sees every run of bytes on its way from the writer to the
// archive file, at its offset, and may change them (the writer's own copy
// stays as it was), to show what happens when the disk keeps something else.
using WriteHook = std::function<void(std::uint64_t offset, std::uint8_t* data, std::size_t nbytes)>;

// The archive file: created new (never over an existing file), written at
// explicit offsets. Every failure throws PlatformError with the platform's text
// and the file's path, or the name given to name_in_errors().
//
// Nothing of it may outlive a crash or a kill before it is published:
//  - create_unnamed makes a file with no name at all in a folder (Linux:
//    O_TMPFILE), which the system removes with the last descriptor;
//    link_to gives it its name once it is complete.
//  - A named temporary file is marked for deletion (Windows: the handle's
//    delete disposition) from its creation until just before it is renamed,
//    so that the system removes it when the process ends in any way; where
//    the platform has no such mark (POSIX) it stays a leftover after a crash.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates `path`; false (and nothing thrown) when something already
  // exists there, so that the caller can try another name.
  bool create_new(const fs::path& path);
  // Creates a file without a name in `folder`; false (and nothing thrown)
  // where the platform or the folder's file system cannot (then create a
  // named one).
  bool create_unnamed(const fs::path& folder);
  bool unnamed() const { return unnamed_; }
  // The open file's identity; nothing when the platform cannot say or does
  // not know it.
  std::optional<FileId> id() const;
  // Marks a named file for deletion when its last handle closes, or takes
  // the mark away; false where the platform has no such mark (POSIX).
  // Throws when the mark cannot be taken away.
  bool mark_for_deletion(bool on);
  bool marked_for_deletion() const { return marked_; }
  // Whether the file must stay open until it is published: unnamed, or
  // marked for deletion.
  bool open_until_published() const { return unnamed_ || marked_; }
  // A path that opens this very file again while it is open (the
  // file's own for a named one; /proc/self/fd/N for an unnamed one).
  fs::path reopen_path() const;
  // Gives an unnamed file the name `to`, never over an existing file.
  bool link_to(const fs::path& to);  // false: something is there

  void write_at(std::uint64_t offset, const void* data, std::size_t nbytes);
  void set_write_hook(WriteHook hook) { hook_ = std::move(hook); }
  void truncate(std::uint64_t size_nbytes);
  void sync();                                    // flush the file's data to the disk
  void close();                                   // idempotent; reports a failure to close
  const fs::path& path() const { return path_; }  // empty when unnamed
  // The path that failures name from now on instead of the file's own: a
  // temporary file is reported under the name the user will know it by.
  void name_in_errors(const fs::path& name) { named_ = name; }

 private:
  const fs::path& error_path(const fs::path& own) const { return named_.empty() ? own : named_; }
  void write_raw(std::uint64_t offset, const void* data, std::size_t nbytes);

  fs::path path_;
  fs::path named_;
  WriteHook hook_;
  bool unnamed_ = false;
  bool marked_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The archive opened again to be checked. It is opened early, while it is
// written (a file marked for deletion cannot be opened any more), and
// begin() is called once it is complete and synced. Reads come from the
// disk rather than from the system's cache where the platform allows it:
// on POSIX the file's cached pages are dropped by begin() (they are clean
// after the sync, so the system can let them go); on Windows the file is
// read without buffering (FILE_FLAG_NO_BUFFERING, in whole aligned blocks).
// Positioned reads: any number of threads may read at once.
// Every failure throws PlatformError with the platform's text.
class ReadBackFile {
 public:
  ReadBackFile() = default;
  ReadBackFile(const ReadBackFile&) = delete;
  ReadBackFile& operator=(const ReadBackFile&) = delete;
  ~ReadBackFile();

  // Failures name `shown_as` (the name the user knows the archive by), not
  // the temporary path that is read.
  void open(const fs::path& path, const fs::path& shown_as);
  // The file is complete: takes its size, and drops its cached pages.
  void begin();
  void close();
  std::uint64_t size_nbytes() const { return size_nbytes_; }
  // Reads up to nbytes at `offset`; fewer only at the end of the file.
  std::size_t read_at(std::uint64_t offset, void* out, std::size_t nbytes) const;

 private:
  fs::path path_;
  std::uint64_t size_nbytes_ = 0;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The kind of file system that holds a folder, as far as the job cares:
// the FAT family (FAT12, FAT16, FAT32) keeps a file's size in 32 bits, so
// it holds no file of 4 GiB or more; every other kind (exFAT, NTFS, ext4,
// ...) holds files larger than any limit a job meets.
enum class FileSystemKind { other, fat };

// The largest file a FAT file system holds: its size field has 32 bits.
inline constexpr std::uint64_t fat_file_max_nbytes = 0xFFFFFFFF;

// The kind of the file system that holds `folder` (Linux: statfs's type;
// Windows: the volume's file system name). `other` when it cannot be told
// (a folder that cannot be examined, FAT reached through FUSE or a share):
// a write past the limit then fails with the system's own text.
FileSystemKind file_system_kind(const fs::path& folder);

enum class RenameResult { done, target_exists };

// Renames `from` to `to` without ever replacing what is at `to`; throws
// PlatformError on any other failure.
RenameResult rename_no_replace(const fs::path& from, const fs::path& to);

// Makes a rename inside `folder` durable where the platform needs it (POSIX:
// fsync of the folder). Best effort: the archive itself is already on disk.
void sync_folder(const fs::path& folder);

}  // namespace tolvane
