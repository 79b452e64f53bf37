// Windows bodies of platform.h. Wide-character calls only, so that no name
// passes through the ANSI code page, and every path handed to the system goes
// through os_path(), so that paths past the classic 260-character limit work
// without the process having to be long-path aware.
#include <windows.h>

#include <malloc.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "job/platform.h"

namespace tolvane {
namespace {

std::string win_text(DWORD err) { return std::system_category().message(static_cast<int>(err)); }

[[noreturn]] void throw_error(DWORD err, const fs::path& path) {
  throw PlatformError(describe_error(win_text(err), path));
}

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
constexpr std::int64_t ticks_per_second = 10000000LL;

std::int64_t filetime_to_unix(const FILETIME& ft) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const std::int64_t rel = ticks - ticks_1601_to_1970;
  // Floor, so that times before 1970 round the same way as on POSIX.
  return rel >= 0 ? rel / ticks_per_second : -((-rel + ticks_per_second - 1) / ticks_per_second);
}

// The longest full path that every classic call accepts: CreateDirectoryW
// stops 12 characters short of MAX_PATH, the others at MAX_PATH.
constexpr std::size_t classic_path_limit = MAX_PATH - 12;

std::wstring full_path(const fs::path& path) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return path.native();  // let the call that follows report it
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);  // n counts the terminating null when the buffer was short
  }
}

// Closes a search handle on every way out.
struct FindHandle {
  HANDLE h;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

// What a name-surrogate reparse point (symbolic link, junction) leads to.
// Other reparse points, such as cloud placeholders, are the ordinary files
// and folders they stand for.
FolderEntry follow_link(const fs::path& link, FolderEntry entry) {
  HANDLE h = CreateFileW(os_path(link).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return entry;  // broken: listed, then named as not added
  BY_HANDLE_FILE_INFORMATION target{};
  const BOOL ok = GetFileInformationByHandle(h, &target);
  CloseHandle(h);
  if (!ok) return entry;
  if (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = EntryKind::link_to_folder;
  } else {
    entry.regular = true;
    entry.size_nbytes = (std::uint64_t{target.nFileSizeHigh} << 32) | target.nFileSizeLow;
  }
  return entry;
}

}  // namespace

fs::path os_path(const fs::path& path) {
  const std::wstring& text = path.native();
  if (text.rfind(LR"(\\?\)", 0) == 0 || text.rfind(LR"(\\.\)", 0) == 0) return path;
  if (path.is_absolute() && text.size() < classic_path_limit) return path;
  // A relative path is as long as the working folder makes it.
  const std::wstring full = full_path(path);
  if (full.size() < classic_path_limit) return path;
  // The extended form takes the path as it is: no "/" and no "." or "..",
  // which GetFullPathNameW has already resolved.
  if (full.rfind(LR"(\\)", 0) == 0) return fs::path(LR"(\\?\UNC\)" + full.substr(2));
  return fs::path(LR"(\\?\)" + full);
}

std::optional<LocalTime> to_local_time(std::int64_t unix_seconds) {
  constexpr std::int64_t max_seconds = (INT64_MAX - ticks_1601_to_1970) / ticks_per_second;
  if (unix_seconds < -ticks_1601_to_1970 / ticks_per_second || unix_seconds > max_seconds)
    return std::nullopt;
  const auto ticks =
      static_cast<std::uint64_t>(unix_seconds * ticks_per_second + ticks_1601_to_1970);
  const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&ft, &utc)) return std::nullopt;
  // The time zone's rules of that year, as Explorer shows file times: a file
  // from before a change of daylight-saving rules keeps its own offset. The
  // C runtime's localtime() applies this year's rules to every year, and
  // follows a TZ variable in the environment over the system's zone.
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) return std::nullopt;
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return std::nullopt;
  return LocalTime{local.wYear, local.wMonth,  local.wDay,
                   local.wHour, local.wMinute, local.wSecond};
}

// ---- folders

bool list_folder(const fs::path& folder, std::vector<FolderEntry>& out, std::string& error) {
  std::wstring pattern = os_path(folder).native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const FindHandle search{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH)};
  if (search.h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A drive's root folder has no "." entry: empty, it finds nothing at all.
    const DWORD attributes = GetFileAttributesW(os_path(folder).c_str());
    if (err == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return true;
    error = win_text(err);
    return false;
  }
  do {
    const std::wstring_view leaf = found.cFileName;
    if (leaf == L"." || leaf == L"..") continue;
    FolderEntry entry{fs::path(leaf), EntryKind::file, false};
    const bool is_folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(found.dwReserved0)) {
      entry = follow_link(folder / entry.leaf, entry);
    } else {
      entry.kind = is_folder ? EntryKind::folder : EntryKind::file;
      entry.regular = !is_folder;
      // The search hands over each file's size with its name.
      if (!is_folder)
        entry.size_nbytes = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    }
    out.push_back(std::move(entry));
  } while (FindNextFileW(search.h, &found));
  const DWORD err = GetLastError();
  if (err == ERROR_NO_MORE_FILES) return true;
  error = win_text(err);
  return false;
}

// ---- InputFile

InputFile::~InputFile() {
  if (handle_) CloseHandle(handle_);
}

bool InputFile::open(const fs::path& path, std::string& error) {
  // Sharing everything: a file that another program is writing or renaming
  // can still be read, as on POSIX. A file held open by a program that
  // shares no reading fails here with a sharing violation.
  HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = win_text(GetLastError());
    return false;
  }
  handle_ = h;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) {
    error = win_text(GetLastError());
    return false;
  }
  info_.regular =
      GetFileType(h) == FILE_TYPE_DISK && !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  info_.size_nbytes = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  info_.mtime_unix = filetime_to_unix(fi.ftLastWriteTime);
  info_.unix_mode = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444u : 0100644u;
  return true;
}

std::int64_t InputFile::read(void* out, std::size_t out_nbytes_avail, std::string& error) {
  const DWORD want =
      out_nbytes_avail > 0x40000000 ? 0x40000000 : static_cast<DWORD>(out_nbytes_avail);
  DWORD got = 0;
  if (!ReadFile(handle_, out, want, &got, nullptr)) {
    error = win_text(GetLastError());
    return -1;
  }
  return got;
}

// ---- OutputFile

OutputFile::~OutputFile() {
  if (handle_) CloseHandle(handle_);  // only reached on a failure path, already reported
}

bool OutputFile::create_new(const fs::path& path) {
  path_ = path;
  // CREATE_NEW fails rather than open or replace an existing file. Others
  // may read the unfinished archive but not write, rename or delete it.
  HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    handle_ = h;
    return true;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
  throw_error(err, error_path(path));
}

void OutputFile::write_raw(std::uint64_t offset, const void* data, std::size_t nbytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (nbytes > 0) {
    // On a handle opened for synchronous I/O, the OVERLAPPED only names the
    // offset; the call still returns when the bytes are written.
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = nbytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nbytes);
    DWORD done = 0;
    if (!WriteFile(handle_, p, want, &done, &ov)) throw_error(GetLastError(), error_path(path_));
    if (done == 0) throw_error(ERROR_WRITE_FAULT, error_path(path_));  // never loop for ever
    p += done;
    nbytes -= done;
    offset += done;
  }
}

void OutputFile::truncate(std::uint64_t size_nbytes) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(size_nbytes);
  if (!SetFilePointerEx(handle_, pos, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
    throw_error(GetLastError(), error_path(path_));
}

void OutputFile::sync() {
  if (!FlushFileBuffers(handle_)) throw_error(GetLastError(), error_path(path_));
}

void OutputFile::close() {
  if (!handle_) return;
  const BOOL ok = CloseHandle(handle_);
  handle_ = nullptr;
  if (!ok) throw_error(GetLastError(), error_path(path_));
}

// ---- ReadBackFile

namespace {

// Unbuffered reads take whole sectors into sector-aligned memory; 4096 is a
// multiple of every sector size in use (512 and 4096 bytes).
constexpr std::uint64_t unbuffered_align = 4096;

struct AlignedFree {
  void operator()(void* p) const { _aligned_free(p); }
};

}  // namespace

ReadBackFile::~ReadBackFile() {
  if (handle_) CloseHandle(handle_);
}

void ReadBackFile::open(const fs::path& path, const fs::path& shown_as) {
  path_ = shown_as;
  HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_error(GetLastError(), path_);
  handle_ = h;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) throw_error(GetLastError(), path_);
  size_nbytes_ = static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadBackFile::read_at(std::uint64_t offset, void* out, std::size_t nbytes) const {
  if (nbytes == 0 || offset >= size_nbytes_) return 0;
  const std::uint64_t end = std::min<std::uint64_t>(offset + nbytes, size_nbytes_);
  const std::uint64_t first = offset & ~(unbuffered_align - 1);
  const std::uint64_t last = (end + unbuffered_align - 1) & ~(unbuffered_align - 1);
  const auto span = static_cast<std::size_t>(last - first);
  std::unique_ptr<std::uint8_t, AlignedFree> block(
      static_cast<std::uint8_t*>(_aligned_malloc(span, unbuffered_align)));
  if (!block) throw std::bad_alloc();
  std::size_t got_total = 0;
  while (got_total < span) {
    OVERLAPPED ov{};
    const std::uint64_t at = first + got_total;
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = span - got_total;
    const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(handle_, block.get() + got_total, want, &got, &ov)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      throw_error(err, path_);
    }
    if (got == 0) break;  // the end of the file
    got_total += got;
  }
  const std::uint64_t have_end = std::min<std::uint64_t>(first + got_total, end);
  if (have_end <= offset) return 0;
  const auto n = static_cast<std::size_t>(have_end - offset);
  std::memcpy(out, block.get() + (offset - first), n);
  return n;
}

// ---- renaming

RenameResult rename_no_replace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the call fails rather than replace;
  // MOVEFILE_WRITE_THROUGH returns only when the rename is on disk.
  const fs::path os_from = os_path(from), os_to = os_path(to);
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(os_from.c_str(), os_to.c_str(), MOVEFILE_WRITE_THROUGH))
      return RenameResult::done;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return RenameResult::target_exists;
    // A virus scanner or indexer that opens a newly closed file without
    // sharing its deletion blocks the rename for a moment: wait it out, a
    // bounded number of times, rather than fail a finished archive.
    if (err != ERROR_SHARING_VIOLATION || attempt == 40) throw_error(err, to);
    Sleep(50);
  }
}

void sync_folder(const fs::path&) {
  // MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

}  // namespace tolvane
