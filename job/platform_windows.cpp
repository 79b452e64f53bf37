// Windows bodies of platform.h. Wide-character calls only, so that no name
// passes through the ANSI code page.
#include <windows.h>

#include <ctime>
#include <system_error>

#include "job/platform.h"

namespace tolvane {
namespace {

std::string win_text(DWORD err) {
  return std::system_category().message(static_cast<int>(err));
}

[[noreturn]] void throw_last_error(const fs::path& path) {
  throw PlatformError(describe_error(win_text(GetLastError()), path));
}

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
std::int64_t filetime_to_unix(const FILETIME& ft) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime);
  constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
  constexpr std::int64_t ticks_per_second = 10000000LL;
  const std::int64_t rel = ticks - ticks_1601_to_1970;
  // Floor, so that times before 1970 round the same way as on POSIX.
  return rel >= 0 ? rel / ticks_per_second : -((-rel + ticks_per_second - 1) / ticks_per_second);
}

}  // namespace

std::optional<LocalTime> to_local_time(std::int64_t unix_seconds) {
  const __time64_t t = unix_seconds;
  std::tm tm{};
  if (_localtime64_s(&tm, &t) != 0) return std::nullopt;  // before 1970, after 3000
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                   tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

// ---- InputFile

InputFile::~InputFile() {
  if (handle_) CloseHandle(handle_);
}

bool InputFile::open(const fs::path& path, std::string& error) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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
  info_.regular = GetFileType(h) == FILE_TYPE_DISK &&
                  !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  info_.size_nbytes = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  info_.mtime_unix = filetime_to_unix(fi.ftLastWriteTime);
  info_.unix_mode = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444u : 0100644u;
  return true;
}

std::int64_t InputFile::read(void* out, std::size_t out_nbytes_avail, std::string& error) {
  const DWORD want = out_nbytes_avail > 0x40000000 ? 0x40000000 : static_cast<DWORD>(out_nbytes_avail);
  DWORD got = 0;
  if (!ReadFile(handle_, out, want, &got, nullptr)) {
    error = win_text(GetLastError());
    return -1;
  }
  return got;
}

// ---- OutputFile

OutputFile::~OutputFile() {
  if (handle_) CloseHandle(handle_);
}

bool OutputFile::create_new(const fs::path& path) {
  path_ = path;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    handle_ = h;
    return true;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
  throw PlatformError(describe_error(win_text(err), path));
}

void OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t nbytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (nbytes > 0) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = nbytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nbytes);
    DWORD done = 0;
    if (!WriteFile(handle_, p, want, &done, &ov)) throw_last_error(path_);
    p += done;
    nbytes -= done;
    offset += done;
  }
}

void OutputFile::truncate(std::uint64_t size_nbytes) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(size_nbytes);
  if (!SetFilePointerEx(handle_, pos, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
    throw_last_error(path_);
}

void OutputFile::sync() {
  if (!FlushFileBuffers(handle_)) throw_last_error(path_);
}

void OutputFile::close() {
  if (!handle_) return;
  const BOOL ok = CloseHandle(handle_);
  handle_ = nullptr;
  if (!ok) throw_last_error(path_);
}

// ---- renaming

RenameResult rename_no_replace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the call fails rather than replace.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return RenameResult::done;
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return RenameResult::target_exists;
  throw PlatformError(describe_error(win_text(err), to));
}

void sync_folder(const fs::path&) {
  // MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

}  // namespace tolvane
