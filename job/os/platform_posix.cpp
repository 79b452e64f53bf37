// POSIX bodies of platform.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "job/os/platform.h"

namespace tolvane {
namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

SystemFailure errno_failure(int err) {
  return {errno_text(err), system_cause(static_cast<unsigned long>(err))};
}

[[noreturn]] void throw_errno(const fs::path& path) {
  const int err = errno;
  throw PlatformError(describe_error(errno_text(err), path), static_cast<unsigned long>(err));
}

std::optional<FileId> id_of(const struct stat& st) {
  return known_id(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

}  // namespace

SystemCause system_cause(unsigned long code) {
  switch (static_cast<int>(code)) {
    case EACCES:
    case EPERM:
      return SystemCause::no_permission;
    case ENOENT:
    case ENOTDIR:
      return SystemCause::vanished;
    case EBUSY:
    case ETXTBSY:
      return SystemCause::in_use;
    default:
      return SystemCause::other;
  }
}

SystemCause system_cause(const std::error_code& ec) {
  // std::filesystem reports errno values on POSIX, in either category.
  return ec ? system_cause(static_cast<unsigned long>(ec.value())) : SystemCause::other;
}

SystemFailure system_failure(unsigned long code) { return errno_failure(static_cast<int>(code)); }

// POSIX shows every file as what it is.
bool show_cloud_files_as_they_are() { return false; }

std::optional<LocalTime> to_local_time(std::int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  // The C library counts years from 1900 in an int: the last ones it holds
  // do not fit an int once counted from 0.
  if (tm.tm_year > std::numeric_limits<int>::max() - 1900) return std::nullopt;
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

fs::path os_path(const fs::path& path) { return path; }

fs::path resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path : out;
}

bool path_taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

bool is_folder_path(const fs::path& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void share_allocator_pools() {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, 2);
#endif
}

void return_freed_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

void lower_thread_priority() {
#ifdef __linux__
  // On Linux a nice value belongs to each thread, and PRIO_PROCESS with a
  // thread's id reads or sets that thread alone; with the process's id it
  // reads its first thread, the program's own priority. Elsewhere
  // PRIO_PROCESS means the whole process, so nothing is done there.
  errno = 0;
  const int program_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  if (program_nice == -1 && errno != 0) return;
  const int target = std::min(program_nice + job_nice_increment, 19);
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, self);
  if (own == -1 && errno != 0) return;
  // A thread started by one already lowered starts lowered: never twice.
  if (own < target) ::setpriority(PRIO_PROCESS, self, target);
#endif
}

namespace {

// The modification time to the nanosecond, as FileInfo::mtime_ns holds it.
std::int64_t mtime_ns_of(const struct stat& st) {
  return unix_ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

// ---- opening below the source folder

namespace {

// The part of a native path below the source folder, as a C string; empty
// for the folder itself.
const char* relative_to(const SourceFolder& source, const std::string& native_path) {
  return native_path.size() <= source.prefix_nchars()
             ? ""
             : native_path.c_str() + source.prefix_nchars();
}

// A failure to open something below the source folder: a link in the way
// (ELOOP where no link is followed) is not what the listing found there.
SystemFailure open_failure(int err, bool link_in_the_way) {
  SystemFailure failure = errno_failure(err);
  if (link_in_the_way) failure.cause = SystemCause::not_as_listed;
  return failure;
}

#ifdef SYS_openat2
// Whether the system takes openat2 (Linux 5.6 on; a sandbox may refuse it):
// asked once.
bool have_openat2() {
  static const bool yes = [] {
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
  }();
  return yes;
}

// `relative` below the folder open as `from`, through no link at all: one
// call however deep the path, where it fits in PATH_MAX. Without
// O_NOFOLLOW, so that a link at the last name fails with ELOOP whatever
// the flags (with it, O_DIRECTORY finds the link itself: ENOTDIR).
int open_no_links(int from, const char* relative, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, from, relative, &how, sizeof how));
}
#endif

// Opens `name` in the folder open as `dir` with `flags` and O_NOFOLLOW:
// ELOOP when a link stands there, even where O_DIRECTORY finds the link
// itself and fails with ENOTDIR.
int open_not_link(int dir, const char* name, int flags) {
  const int fd = ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != ENOTDIR || !(flags & O_DIRECTORY)) return fd;
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
  return -1;
}

// `relative` below the folder open as `from`, one name at a time, no link
// followed on the way; its last name through a link only when
// `follow_last`. Reaches paths of any length. `link_in_the_way` tells an
// ELOOP of a link met where none is followed from one of a link followed.
int open_name_by_name(int from, std::string_view relative, int flags, bool follow_last,
                      bool& link_in_the_way) {
  int dir = from;  // owned when it is not `from`
  const auto close_dir = [&] {
    const int err = errno;
    if (dir != from) ::close(dir);
    errno = err;
  };
  for (std::size_t slash; (slash = relative.find('/')) != std::string_view::npos;) {
    const std::string name(relative.substr(0, slash));
    relative.remove_prefix(slash + 1);
    if (name.empty()) continue;
    const int next = open_not_link(dir, name.c_str(), O_PATH | O_DIRECTORY);
    if (next < 0) {
      link_in_the_way = errno == ELOOP;
      close_dir();
      return -1;
    }
    close_dir();
    dir = next;
  }
  const std::string leaf(relative.empty() ? "." : relative);
  const int fd = follow_last ? ::openat(dir, leaf.c_str(), flags | O_CLOEXEC)
                             : open_not_link(dir, leaf.c_str(), flags);
  if (fd < 0) link_in_the_way = !follow_last && errno == ELOOP;
  close_dir();
  return fd;
}

// Opens `relative` below the source folder open as `from` (platform.h,
// SourceFolder): with openat2 where it can, else name by name.
int open_below(int from, const char* relative, int flags, bool follow_last, bool& link_in_the_way) {
  link_in_the_way = false;
  if (*relative == '\0') return ::openat(from, ".", flags | O_CLOEXEC);
#ifdef SYS_openat2
  if (!follow_last && have_openat2()) {
    const int fd = open_no_links(from, relative, flags);
    // Longer than the system takes in one path: name by name. (EAGAIN is
    // a ".." raced with a rename, which a listed path never has.)
    if (fd >= 0 || (errno != ENAMETOOLONG && errno != EAGAIN)) {
      link_in_the_way = fd < 0 && errno == ELOOP;
      return fd;
    }
  }
#endif
  return open_name_by_name(from, relative, flags, follow_last, link_in_the_way);
}

}  // namespace

SourceFolder::~SourceFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceFolder::open(const fs::path& folder, SystemFailure& error) {
  path_ = folder;
  prefix_nchars_ = (folder / "x").native().size() - 1;
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0) return true;
  error = errno_failure(errno);
  return false;
}

// ---- folders

namespace {

// Fills in what `entry` (named `name` in the folder open as `dir_fd`) is,
// from the type the listing gave and, where the type or the size is not
// known from it, one fstatat relative to the folder (cheaper than a stat
// of the whole path). An entry that cannot be examined stays a `file`;
// returns the errno of that failure, 0 when there is none.
int examine(int dir_fd, const char* name, unsigned char d_type, FolderEntry& entry) {
  struct stat st {};
  if (d_type == DT_UNKNOWN) {  // some file systems give no type
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    d_type = S_ISLNK(st.st_mode)   ? DT_LNK
             : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_UNKNOWN;
    if (d_type == DT_UNKNOWN) entry.id = id_of(st);
  }
  switch (d_type) {
    case DT_DIR:
      entry.kind = EntryKind::folder;
      return 0;
    case DT_REG:
    case DT_LNK:
      // The size and times of a regular file (of the link's target for a
      // link); a broken link stays a `file` that is not regular.
      entry.link = d_type == DT_LNK;
      if (::fstatat(dir_fd, name, &st, 0) != 0) return errno;
      if (S_ISDIR(st.st_mode) && d_type == DT_LNK) entry.kind = EntryKind::link_to_folder;
      entry.regular = S_ISREG(st.st_mode);
      entry.id = id_of(st);
      if (!entry.regular) return 0;
      entry.size_nbytes = static_cast<std::uint64_t>(st.st_size);
      entry.mtime_ns = mtime_ns_of(st);
      entry.atime_ticks =
          ticks_since_1601(st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec));
      return 0;
    default:  // FIFOs, devices, sockets: listed, never opened
      return 0;
  }
}

// Whether the entries of the folder open as `dir_fd` can be examined, once
// examining one of them failed with `err`: a folder that may be read but
// not searched lists its names and refuses every look at them. Every
// lookup in a folder, even of ".", needs its search permission; a link
// whose target lies behind another such folder, or a file that a share
// will not describe, fails alone.
bool can_search(int dir_fd, int err) {
  if (err != EACCES) return true;
  struct stat st {};
  return ::fstatat(dir_fd, ".", &st, 0) == 0 || errno != EACCES;
}

}  // namespace

std::optional<FileId> path_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

bool is_link_path(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

FolderLister::~FolderLister() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

bool FolderLister::open(const SourceFolder& source, const fs::path& folder, const AsListed&,
                        SystemFailure& error) {
  // Reached from the source folder, no link followed: the folder the
  // listing of its parent found, or a failure.
  folder_ = folder;
  bool link_in_the_way = false;
  const int fd = open_below(source.fd_, relative_to(source, folder.native()),
                            O_RDONLY | O_DIRECTORY, false, link_in_the_way);
  if (fd < 0) {
    error = open_failure(errno, link_in_the_way);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    error = errno_failure(errno);
    ::close(fd);
    return false;
  }
  dir_ = dir;
  struct stat st {};
  if (::fstat(::dirfd(dir), &st) != 0) {
    error = errno_failure(errno);
    return false;
  }
  id_ = id_of(st);
  return true;
}

bool FolderLister::read(std::vector<FolderEntry>& out, SystemFailure& error, bool) {
  DIR* dir = static_cast<DIR*>(dir_);
  const int dir_fd = ::dirfd(dir);
  const std::size_t first = out.size();
  for (;;) {
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (found == nullptr) break;
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.leaf = fs::path(std::string(name));
    // Examined relative to the folder: a path of any length.
    const int err = examine(dir_fd, found->d_name, found->d_type, entry);
    if (!can_search(dir_fd, err)) {
      // None of its files could be opened: the folder is what to name.
      out.resize(first);
      error = errno_failure(err);
      return false;
    }
    out.push_back(std::move(entry));
  }
  if (errno == 0) return true;
  error = errno_failure(errno);
  return false;
}

// ---- InputFile

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);  // read-only: nothing to report on close
}

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.size_nbytes = static_cast<std::uint64_t>(st.st_size);
  info.mtime_unix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.mtime_ns = mtime_ns_of(st);
  info.unix_mode = static_cast<std::uint32_t>(st.st_mode);
  info.mtime_ticks =
      ticks_since_1601(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  info.atime_ticks =
      ticks_since_1601(st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec));
  info.id = id_of(st).value_or(FileId{});
  return info;
}

#ifdef STATX_BTIME
std::uint64_t ticks_of(const struct statx_timestamp& t) {
  return ticks_since_1601(t.tv_sec, t.tv_nsec);
}

// What the open file is, with its creation time where the file system keeps
// one: statx, at the cost of fstat. False where the system has no statx
// (an old kernel, or a sandbox that refuses the call): fstat then.
bool examine_with_birth(int fd, FileInfo& info) {
  struct statx stx {};
  constexpr unsigned wanted = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, wanted, &stx) != 0) return false;
  info.regular = S_ISREG(stx.stx_mode);
  info.size_nbytes = stx.stx_size;
  info.mtime_unix = stx.stx_mtime.tv_sec;
  info.mtime_ns = unix_ns(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  info.unix_mode = stx.stx_mode;
  info.mtime_ticks = ticks_of(stx.stx_mtime);
  info.atime_ticks = (stx.stx_mask & STATX_ATIME) ? ticks_of(stx.stx_atime) : 0;
  info.btime_ticks = (stx.stx_mask & STATX_BTIME) ? ticks_of(stx.stx_btime) : 0;
  info.id = {static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)),
             stx.stx_ino};
  return true;
}
#endif

// The open file examined: false with errno set when it cannot be.
bool examine_open(int fd, FileInfo& info) {
#ifdef STATX_BTIME
  // A system (or a sandbox) without statx says so for every file: asked
  // once, not once a file.
  static std::atomic<bool> no_statx{false};
  if (!no_statx.load(std::memory_order_relaxed)) {
    if (examine_with_birth(fd, info)) return true;
    if (errno != ENOSYS && errno != EPERM) return false;
    no_statx.store(true, std::memory_order_relaxed);
  }
#endif
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  info = info_of(st);
  return true;
}

}  // namespace

bool InputFile::open_unexamined(const SourceFolder& source,
                                const fs::path::string_type& native_path, SystemFailure& error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // for ever, and reading it would wait for data. It changes nothing for
  // regular files. Devices cannot be here without a link: making one takes
  // a privilege, and a hard link cannot reach into /dev, another file system.
  bool link_in_the_way = false;
  fd_ = open_below(source.fd_, relative_to(source, native_path), O_RDONLY | O_NONBLOCK, false,
                   link_in_the_way);
  if (fd_ >= 0) return true;
  error = open_failure(errno, link_in_the_way);
  return false;
}

bool InputFile::open(const SourceFolder& source, const fs::path::string_type& native_path,
                     const AsListed& listed, SystemFailure& error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // for ever. It changes nothing for regular files. Reached from the source
  // folder, the file is the one at its listed name whatever was swapped on
  // the way: what lies there now, read as any file changed since listed.
  bool link_in_the_way = false;
  fd_ = open_below(source.fd_, relative_to(source, native_path), O_RDONLY | O_NONBLOCK, listed.link,
                   link_in_the_way);
  if (fd_ < 0) {
    error = open_failure(errno, link_in_the_way);
    return false;
  }
  if (!examine_open(fd_, info_)) {
    error = errno_failure(errno);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  // A hint for read-ahead, worth its system call only on larger files.
  constexpr std::uint64_t hint_from_nbytes = 1 << 20;
  if (info_.regular && info_.size_nbytes >= hint_from_nbytes)
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

std::int64_t InputFile::read(void* out, std::size_t out_nbytes_avail, SystemFailure& error) {
  for (;;) {
    const ssize_t n = ::read(fd_, out, out_nbytes_avail);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = errno_failure(errno);
    return -1;
  }
}

std::optional<FileInfo> InputFile::info_now() const {
  FileInfo info;
  if (!examine_open(fd_, info)) return std::nullopt;
  return info;
}

// ---- OutputFile

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);  // only reached on a failure path, already reported
}

bool OutputFile::create_new(const fs::path& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ >= 0) return true;
  if (errno == EEXIST) return false;
  throw_errno(error_path(path));
}

bool OutputFile::create_unnamed(const fs::path& folder) {
#ifdef O_TMPFILE
  const int fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    // The file system (or an old kernel) has no unnamed files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    throw_errno(error_path(folder));
  }
  fd_ = fd;
  unnamed_ = true;
  // Both the read-back and the naming reach the file through /proc; without
  // it (a chroot, a container without /proc) a named file it is.
  struct stat st {};
  if (::stat(reopen_path().c_str(), &st) != 0) {
    ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    return false;
  }
  path_.clear();
  return true;
#else
  (void)folder;
  return false;
#endif
}

std::optional<FileId> OutputFile::id() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return id_of(st);
}

bool OutputFile::mark_for_deletion(bool) { return false; }

fs::path OutputFile::reopen_path() const {
  if (!unnamed_) return path_;
  return fs::path("/proc/self/fd") / std::to_string(fd_);
}

bool OutputFile::link_to(const fs::path& to) {
  // linkat never replaces: EEXIST when the name is taken. Through /proc
  // (AT_SYMLINK_FOLLOW), since AT_EMPTY_PATH needs a privilege.
  if (::linkat(AT_FDCWD, reopen_path().c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno == EEXIST) return false;
  throw_errno(to);
}

void OutputFile::write_raw(std::uint64_t offset, const void* data, std::size_t nbytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (nbytes > 0) {
    const ssize_t n = ::pwrite(fd_, p, nbytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(error_path(path_));
    }
    p += n;
    nbytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void OutputFile::truncate(std::uint64_t size_nbytes) {
  if (::ftruncate(fd_, static_cast<off_t>(size_nbytes)) != 0) throw_errno(error_path(path_));
}

void OutputFile::sync() {
  if (::fsync(fd_) != 0) throw_errno(error_path(path_));
}

void OutputFile::close() {
  if (fd_ < 0) return;
  const int rc = ::close(fd_);
  fd_ = -1;
  // close() can report a delayed write error (NFS, full disk): the file
  // is then not what we wrote. EINTR leaves the descriptor closed on Linux.
  if (rc != 0 && errno != EINTR) throw_errno(error_path(path_));
}

// ---- ReadBackFile

ReadBackFile::~ReadBackFile() {
  if (fd_ >= 0) ::close(fd_);  // read-only: nothing to report on close
}

void ReadBackFile::open(const fs::path& path, const fs::path& shown_as) {
  path_ = shown_as;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw_errno(path_);
}

void ReadBackFile::begin() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw_errno(path_);
  size_nbytes_ = static_cast<std::uint64_t>(st.st_size);
#ifdef POSIX_FADV_DONTNEED
  // The writer's pages are clean after the sync: dropping them makes the
  // reads below come from the disk, not from what we have just written.
  // A hint the system may ignore in part (pages mapped elsewhere).
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

void ReadBackFile::close() {
  if (fd_ >= 0) ::close(fd_);  // read-only: nothing to report on close
  fd_ = -1;
}

std::size_t ReadBackFile::read_at(std::uint64_t offset, void* out, std::size_t nbytes) const {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < nbytes) {
    const ssize_t n = ::pread(fd_, p + done, nbytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(path_);
    }
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// ---- renaming

RenameResult rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return RenameResult::done;
  if (errno == EEXIST) return RenameResult::target_exists;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw_errno(to);

  // The file system cannot rename without replacing: a hard link fails
  // rather than replace, then the temporary name goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) throw_errno(from);
    return RenameResult::done;
  }
  if (errno == EEXIST) return RenameResult::target_exists;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) throw_errno(to);

  // No hard links either (FAT, some network shares): check, then rename.
  // A file appearing between the two calls is the one race left here.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return RenameResult::target_exists;
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno(to);
  return RenameResult::done;
}

FileSystemKind file_system_kind(const fs::path& folder) {
#ifdef __linux__
  struct statfs sf {};
  if (::statfs(folder.empty() ? "." : folder.c_str(), &sf) == 0 && sf.f_type == MSDOS_SUPER_MAGIC)
    return FileSystemKind::fat;  // vfat and msdos alike
#else
  (void)folder;
#endif
  return FileSystemKind::other;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the archive's bytes are already synced
  ::fsync(fd);         // some file systems refuse fsync on a folder (EINVAL)
  ::close(fd);
}

}  // namespace tolvane
