// Windows bodies of platform.h. Wide-character calls only, so that no name
// passes through the ANSI code page, and every path handed to the system goes
// through os_path(), the extended form (\\?\), so that each name reaches the
// file system exactly (no trimmed dots or spaces, no devices) and paths past
// the classic 260-character limit work.
#include <windows.h>

#include <malloc.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "job/os/platform.h"

namespace tolvane {
namespace {

std::string win_text(DWORD err) { return std::system_category().message(static_cast<int>(err)); }

SystemFailure win_failure(DWORD err) { return {win_text(err), system_cause(err)}; }

[[noreturn]] void throw_error(DWORD err, const fs::path& path) {
  throw PlatformError(describe_error(win_text(err), path), err);
}

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
constexpr std::int64_t ticks_per_second = 10000000LL;

std::uint64_t raw_ticks(const FILETIME& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// A FILETIME's ticks; 0 for one past the 63 bits that a valid one uses.
std::uint64_t ticks_of(const FILETIME& ft) {
  const std::uint64_t ticks = raw_ticks(ft);
  return ticks >> 63 ? 0 : ticks;
}

// The ticks signed, as the system keeps them (LARGE_INTEGER): one with the
// top bit set lies before 1601.
std::int64_t signed_ticks(const FILETIME& ft) { return static_cast<std::int64_t>(raw_ticks(ft)); }

// The time to the platform's precision, as FileInfo::mtime_ns holds it.
std::int64_t filetime_to_unix_ns(const FILETIME& ft) {
  return unix_ns_from_ticks(signed_ticks(ft));
}

std::int64_t filetime_to_unix(const FILETIME& ft) {
  return unix_seconds_from_ticks(signed_ticks(ft));
}

// The current folder, or the one of a drive ("C:"), or the current drive's
// root ("\\"), as the system gives it: where a relative path begins.
std::wstring full_path_of(const wchar_t* anchor) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(anchor, static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return anchor;  // let the call that follows report it
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);  // n counts the terminating null when the buffer was short
  }
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Joins the components of `rest` to `base` (which ends with "\\"), as
// text: "." goes, ".." takes the last one back (never past `base`), and
// every other name is kept exactly, trailing dots and spaces included.
std::wstring join_components(std::wstring base, std::wstring_view rest) {
  const std::size_t floor = base.size();
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (base.size() > floor) {
        base.pop_back();  // the "\\" that ends it
        base.resize(std::max(floor, base.rfind(L'\\') + 1));
      }
      continue;
    }
    base.append(part).push_back(L'\\');
  }
  if (base.size() > floor) base.pop_back();
  return base;
}

// Closes a search handle on every way out.
struct FindHandle {
  HANDLE h;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

std::optional<FileId> id_from(const BY_HANDLE_FILE_INFORMATION& fi) {
  return known_id(fi.dwVolumeSerialNumber,
                  (std::uint64_t{fi.nFileIndexHigh} << 32) | fi.nFileIndexLow);
}

// The identity of the file or folder open as `h`.
std::optional<FileId> id_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) return std::nullopt;
  return id_from(fi);
}

// What the system keeps on the file or folder at `path` (its extended
// form), read without opening its contents; a link leads to its target,
// unless `flags` hold FILE_FLAG_OPEN_REPARSE_POINT. False with the system's
// code in `err`.
bool information_of(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& fi, DWORD& err,
                    DWORD flags = 0) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    err = GetLastError();
    return false;
  }
  const bool ok = GetFileInformationByHandle(h, &fi);
  err = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  return ok;
}

// What a name-surrogate reparse point (symbolic link, junction) leads to.
// Other reparse points, such as cloud placeholders, are the ordinary files
// and folders they stand for.
FolderEntry follow_link(const fs::path& link, FolderEntry entry) {
  BY_HANDLE_FILE_INFORMATION target{};
  DWORD err = ERROR_SUCCESS;
  // Broken: listed, then named as not added.
  if (!information_of(os_path(link).native(), target, err)) return entry;
  entry.id = id_from(target);
  if (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = EntryKind::link_to_folder;
  } else {
    entry.regular = true;
    entry.size_nbytes = (std::uint64_t{target.nFileSizeHigh} << 32) | target.nFileSizeLow;
    entry.mtime_ns = filetime_to_unix_ns(target.ftLastWriteTime);
    entry.atime_ticks = ticks_of(target.ftLastAccessTime);
  }
  return entry;
}

// A file whose bytes are elsewhere: a cloud placeholder that the system
// fetches when it is read (shown as such once the process asks for it,
// show_cloud_files_as_they_are), or a file moved to offline storage. Not
// every SDK names the first.
constexpr DWORD recall_on_data_access_attribute = 0x00400000;
constexpr DWORD cloud_only_attributes = recall_on_data_access_attribute | FILE_ATTRIBUTE_OFFLINE;

// What a listing call says of one file besides its name and attributes.
struct ListedFacts {
  DWORD reparse_tag = 0;
  std::uint64_t size_nbytes = 0;
  FILETIME written{};
  FILETIME accessed{};
};

FILETIME filetime_of(const LARGE_INTEGER& t) {
  return FILETIME{static_cast<DWORD>(t.LowPart), static_cast<DWORD>(t.HighPart)};
}

// One entry of `folder` (its extended form) as a listing call gives it.
FolderEntry entry_of(const fs::path& folder, std::wstring_view leaf, DWORD attributes,
                     const ListedFacts& facts) {
  FolderEntry entry;
  entry.leaf = fs::path(leaf);
  const bool is_folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  // Every reparse point counts as a link: a file read through one (a cloud
  // placeholder) is opened as the system leads to it.
  entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (entry.link && IsReparseTagNameSurrogate(facts.reparse_tag))
    return follow_link(fs::path(folder.native() + L"\\" + std::wstring(leaf)), entry);
  entry.kind = is_folder ? EntryKind::folder : EntryKind::file;
  entry.regular = !is_folder;
  if (is_folder) return entry;
  entry.cloud_only = (attributes & cloud_only_attributes) != 0;
  // The listing hands over each file's size and times with its name.
  entry.size_nbytes = facts.size_nbytes;
  entry.mtime_ns = filetime_to_unix_ns(facts.written);
  entry.atime_ticks = ticks_of(facts.accessed);
  return entry;
}

// Lists `folder` (its extended form) with each entry's file ID, which
// FindFirstFileEx does not give: through the folder's handle, a batch of
// entries per call, as FIND_FIRST_EX_LARGE_FETCH does.
bool read_with_ids(const fs::path& folder, std::uint64_t volume, std::vector<FolderEntry>& out,
                   SystemFailure& error) {
  HANDLE h = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = win_failure(GetLastError());
    return false;
  }
  const std::unique_ptr<void, decltype(&CloseHandle)> closing(h, &CloseHandle);
  // 64 KiB, aligned for the records' 64-bit fields.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  const auto nbytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  for (FILE_INFO_BY_HANDLE_CLASS what = FileIdBothDirectoryRestartInfo;;
       what = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(h, what, buffer.data(), nbytes)) {
      const DWORD err = GetLastError();
      // The end; or, at the first call, an empty drive root (no "." entry).
      if (err == ERROR_NO_MORE_FILES ||
          (err == ERROR_FILE_NOT_FOUND && what == FileIdBothDirectoryRestartInfo))
        return true;
      error = win_failure(err);
      return false;
    }
    const auto* at = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring_view leaf(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (leaf != L"." && leaf != L"..") {
        // For a reparse point, EaSize holds its tag.
        const ListedFacts facts{info->EaSize, static_cast<std::uint64_t>(info->EndOfFile.QuadPart),
                                filetime_of(info->LastWriteTime),
                                filetime_of(info->LastAccessTime)};
        FolderEntry entry = entry_of(folder, leaf, info->FileAttributes, facts);
        if (!entry.id)
          entry.id = known_id(volume, static_cast<std::uint64_t>(info->FileId.QuadPart));
        out.push_back(std::move(entry));
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

}  // namespace

SystemCause system_cause(unsigned long code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return SystemCause::in_use;
    case ERROR_ACCESS_DENIED:
      return SystemCause::no_permission;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return SystemCause::vanished;
    // The cloud's own failures to fetch a file (not every SDK names them):
    // its sync client not running (362), its sign-in failed (386), no
    // network (388), the fetch failed (389), was aborted (393), blocked by
    // the user (395), cancelled (398), the client ended (404), or timed out
    // (426, 475).
    case 362:
    case 386:
    case 388:
    case 389:
    case 393:
    case 395:
    case 398:
    case 404:
    case 426:
    case 475:
      return SystemCause::cloud_unavailable;
    default:
      return SystemCause::other;
  }
}

SystemFailure system_failure(unsigned long code) { return win_failure(code); }

bool show_cloud_files_as_they_are() {
  // RtlSetProcessPlaceholderCompatibilityMode, from Windows 10 1803 on;
  // looked up rather than imported, so that a system without it (older
  // Windows, Wine) still starts the program. It returns the mode before,
  // or a negative value when it refused.
  using SetMode = CHAR(NTAPI*)(CHAR mode);
  constexpr CHAR expose_placeholders = 2;  // PHCM_EXPOSE_PLACEHOLDERS
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto set_mode = reinterpret_cast<SetMode>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode")));
  return set_mode != nullptr && set_mode(expose_placeholders) >= 0;
}

SystemCause system_cause(const std::error_code& ec) {
  if (!ec) return SystemCause::other;
  if (ec.category() == std::system_category())
    return system_cause(static_cast<unsigned long>(ec.value()));
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    return SystemCause::no_permission;
  if (c == std::errc::no_such_file_or_directory || c == std::errc::not_a_directory)
    return SystemCause::vanished;
  if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
    return SystemCause::in_use;
  return SystemCause::other;
}

namespace {

// An absolute path (C:\..., \\server\share\...) in the extended form;
// nothing for any other.
std::optional<std::wstring> extended_absolute(std::wstring_view text) {
  const std::size_t n = text.size();
  if (n >= 2 && is_separator(text[0]) && is_separator(text[1]))
    return join_components(LR"(\\?\UNC\)", text.substr(2));
  if (n >= 3 && text[1] == L':' && is_separator(text[2]))
    return join_components(LR"(\\?\)" + std::wstring(text.substr(0, 2)) + L"\\", text.substr(3));
  return std::nullopt;
}

}  // namespace

fs::path os_path(const fs::path& path) {
  const std::wstring& text = path.native();
  if (text.rfind(LR"(\\?\)", 0) == 0 || text.rfind(LR"(\\.\)", 0) == 0) return path;
  // The classic path layer trims trailing dots and spaces and reads "CON"
  // or "nul.txt" as devices: "report." would open "report". The extended
  // form hands every name to the file system as it is, so the path is
  // made absolute here by joining names as text, never normalised by the
  // system.
  if (auto extended = extended_absolute(text)) return fs::path(*extended);
  // Relative to the current folder, to a drive's current folder ("C:x"),
  // or to the current drive's root ("\\x"): the system's own folder for
  // it (already a plain one), then the names as they are.
  std::wstring anchor = L".";
  std::wstring_view rest = text;
  if (text.size() >= 2 && text[1] == L':') {
    anchor = text.substr(0, 2);
    rest.remove_prefix(2);
  } else if (!text.empty() && is_separator(text[0])) {
    anchor = L"\\";
    rest.remove_prefix(1);
  }
  std::wstring full = full_path_of(anchor.c_str());
  if (!full.empty() && !is_separator(full.back())) full.push_back(L'\\');
  full.append(rest);
  if (auto extended = extended_absolute(full)) return fs::path(*extended);
  return path;  // let the call that uses it report it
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

fs::path resolved_path(const fs::path& path) { return os_path(path); }

bool path_taken(const fs::path& path) {
  return GetFileAttributesW(os_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<FileId> path_id(const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION fi{};
  DWORD err = ERROR_SUCCESS;
  if (!information_of(os_path(path).native(), fi, err)) return std::nullopt;
  return id_from(fi);
}

bool is_link_path(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(os_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_folder_path(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(os_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The process heap's low-fragmentation front end serves every thread from
// shared buckets: nothing to set.
void share_allocator_pools() {}

void return_freed_memory() {}

void lower_thread_priority() {
  // Not inherited: each thread of the job sets it for itself.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// ---- the source folder

SourceFolder::~SourceFolder() = default;

bool SourceFolder::open(const fs::path& folder, SystemFailure&) {
  // Paths stay whole here (see InputFile::open): nothing to hold open.
  path_ = os_path(folder);
  prefix_nchars_ = (path_ / L"x").native().size() - 1;
  return true;
}

namespace {

// Whether what was opened by a listed name is not what the listing found:
// a reparse point where it met none (its last name was opened without
// following one), or another identity than the one listed (a junction
// swapped in on the way, which the whole path follows).
bool not_as_listed(const BY_HANDLE_FILE_INFORMATION& fi, const AsListed& listed) {
  return (!listed.link && (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
         known_different(id_from(fi).value_or(FileId{}), listed.id);
}

const SystemFailure not_as_listed_failure{{}, SystemCause::not_as_listed};

}  // namespace

// ---- folders

FolderLister::~FolderLister() = default;

bool FolderLister::open(const SourceFolder& source, const fs::path& folder, const AsListed& listed,
                        SystemFailure& error) {
  folder_ = os_path(folder);
  // The source itself is followed wherever it leads: the user named it.
  const bool is_source = folder_.native() == source.path().native();
  const DWORD flags = is_source || listed.link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  BY_HANDLE_FILE_INFORMATION fi{};
  DWORD err = ERROR_SUCCESS;
  if (!information_of(folder_.native(), fi, err, flags)) {
    error = win_failure(err);
    return false;
  }
  if (!is_source && not_as_listed(fi, listed)) {
    error = not_as_listed_failure;
    return false;
  }
  id_ = id_from(fi);
  return true;
}

bool FolderLister::read(std::vector<FolderEntry>& out, SystemFailure& error, bool with_ids) {
  // A folder whose volume is not known has entries not known either.
  if (with_ids) return read_with_ids(folder_, id_ ? id_->volume : 0, out, error);
  std::wstring pattern = folder_.native();
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const FindHandle search{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH)};
  if (search.h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A drive's root folder has no "." entry: empty, it finds nothing at all.
    if (err == ERROR_FILE_NOT_FOUND) return true;
    error = win_failure(err);
    return false;
  }
  do {
    const std::wstring_view leaf = found.cFileName;
    if (leaf == L"." || leaf == L"..") continue;
    const ListedFacts facts{found.dwReserved0,
                            (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                            found.ftLastWriteTime, found.ftLastAccessTime};
    out.push_back(entry_of(folder_, leaf, found.dwFileAttributes, facts));
  } while (FindNextFileW(search.h, &found));
  const DWORD err = GetLastError();
  if (err == ERROR_NO_MORE_FILES) return true;
  error = win_failure(err);
  return false;
}

// ---- InputFile

InputFile::~InputFile() {
  if (handle_) CloseHandle(handle_);
}

namespace {

FileInfo info_of(HANDLE h, const BY_HANDLE_FILE_INFORMATION& fi) {
  FileInfo info;
  info.regular =
      GetFileType(h) == FILE_TYPE_DISK && !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  info.size_nbytes = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  info.mtime_unix = filetime_to_unix(fi.ftLastWriteTime);
  info.mtime_ns = filetime_to_unix_ns(fi.ftLastWriteTime);
  info.unix_mode = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444u : 0100644u;
  // The file's own three times, as NTFS keeps them.
  info.mtime_ticks = ticks_of(fi.ftLastWriteTime);
  info.atime_ticks = ticks_of(fi.ftLastAccessTime);
  info.btime_ticks = ticks_of(fi.ftCreationTime);
  info.id = id_from(fi).value_or(FileId{});
  return info;
}

}  // namespace

namespace {

// Sharing everything: a file that another program is writing or renaming
// can still be read, as on POSIX. A file held open by a program that shares
// no reading fails here with a sharing violation.
HANDLE open_for_reading(const std::wstring& os_path_text, DWORD flags) {
  return CreateFileW(os_path_text.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

}  // namespace

bool InputFile::open_unexamined(const SourceFolder&, const fs::path::string_type& native_path,
                                SystemFailure& error) {
  // A link (any reparse point) is opened as itself, not followed: it reads
  // as its own data, which info_now() then shows is not the listed file;
  // its identity shows a file reached through a junction swapped in on the
  // way.
  HANDLE h = open_for_reading(native_path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    error = win_failure(GetLastError());
    return false;
  }
  handle_ = h;
  links_not_followed_ = true;
  return true;
}

bool InputFile::open(const SourceFolder&, const fs::path::string_type& native_path,
                     const AsListed& listed, SystemFailure& error) {
  // The path whole, its last name not followed where the listing followed
  // no reparse point; then, before a byte is read, the file opened is
  // checked against the listed one.
  HANDLE h = open_for_reading(native_path, listed.link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    error = win_failure(GetLastError());
    return false;
  }
  handle_ = h;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) {
    error = win_failure(GetLastError());
    return false;
  }
  if (not_as_listed(fi, listed)) {
    error = not_as_listed_failure;
    return false;
  }
  info_ = info_of(h, fi);
  return true;
}

std::int64_t InputFile::read(void* out, std::size_t out_nbytes_avail, SystemFailure& error) {
  const DWORD want =
      out_nbytes_avail > 0x40000000 ? 0x40000000 : static_cast<DWORD>(out_nbytes_avail);
  DWORD got = 0;
  if (!ReadFile(handle_, out, want, &got, nullptr)) {
    error = win_failure(GetLastError());
    return -1;
  }
  return got;
}

std::optional<FileInfo> InputFile::info_now() const {
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(handle_, &fi)) return std::nullopt;
  FileInfo info = info_of(handle_, fi);
  // A reparse point opened as itself is not the file it leads to.
  if (links_not_followed_ && (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    info.regular = false;
  return info;
}

// ---- OutputFile

OutputFile::~OutputFile() {
  if (handle_) CloseHandle(handle_);  // only reached on a failure path, already reported
}

bool OutputFile::create_new(const fs::path& path) {
  path_ = path;
  // CREATE_NEW fails rather than open or replace an existing file. DELETE
  // access, to mark it for deletion (mark_for_deletion). Our own read-back
  // opens it once more (FILE_SHARE_READ); nobody may write, rename or
  // delete it meanwhile, and once it is marked nobody can open it.
  HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    handle_ = h;
    return true;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
  throw_error(err, error_path(path));
}

bool OutputFile::create_unnamed(const fs::path&) {
  return false;  // Windows has no file without a name: a named one, marked
}

std::optional<FileId> OutputFile::id() const { return id_of(handle_); }

bool OutputFile::mark_for_deletion(bool on) {
  // The delete disposition: the system removes the file when its last
  // handle closes, however the process ends.
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = on ? TRUE : FALSE;
  if (SetFileInformationByHandle(handle_, FileDispositionInfo, &info, sizeof info)) {
    marked_ = on;
    return true;
  }
  if (!on) throw_error(GetLastError(), error_path(path_));
  return false;  // then it is removed by its name on a failure
}

fs::path OutputFile::reopen_path() const { return path_; }

bool OutputFile::link_to(const fs::path& to) { throw_error(ERROR_NOT_SUPPORTED, to); }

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
  // Opened while the writer holds the file (with write and delete access),
  // which this handle must share.
  HANDLE h = CreateFileW(os_path(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_error(GetLastError(), path_);
  handle_ = h;
}

void ReadBackFile::begin() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) throw_error(GetLastError(), path_);
  size_nbytes_ = static_cast<std::uint64_t>(size.QuadPart);
}

void ReadBackFile::close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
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

FileSystemKind file_system_kind(const fs::path& folder) {
  // The root of the volume that holds the folder (a drive, a volume
  // mounted on a folder, a share), then the name of its file system:
  // "FAT", "FAT12", "FAT16" or "FAT32" for the FAT family; "exFAT",
  // "NTFS", "ReFS", ... for the others.
  const fs::path path = os_path(folder.empty() ? fs::path(L".") : folder);
  std::wstring root(path.native().size() + 2, L'\0');
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return FileSystemKind::other;
  root.resize(std::wcslen(root.c_str()));
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name,
                             MAX_PATH + 1))
    return FileSystemKind::other;
  return std::wstring_view(name).substr(0, 3) == L"FAT" ? FileSystemKind::fat
                                                        : FileSystemKind::other;
}

void sync_folder(const fs::path&) {
  // MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

}  // namespace tolvane
