/*
 * Builds, marks and removes test files through Win32. A path given to a helper is first made
 * absolute and put in extended form, and that string goes to the system call. Failures of the
 * creating and marking helpers end in one throwing function that reads the thread's last error,
 * while tree removal ignores failed deletions. The two scope objects undo their effect on
 * destruction, and the working folder one goes through std::filesystem instead.
 */
#include "win_fixtures.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

namespace windows_testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + system_text(GetLastError()));
}

std::wstring full_path(const fs::path& path) {
  // With no buffer the call returns the size including the terminating null, and the second call
  // returns the length without it: for C:\a, 5 and then 4, so the resize drops the null's slot.
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) fail("GetFullPathNameW");
  std::wstring out(n, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (got == 0 || got >= n) fail("GetFullPathNameW");
  out.resize(got);
  return out;
}

void create_folders_long(const fs::path& folder) {
  // Index 7 is the first character after the root in \\?\C:\dir. Results inside the loop are
  // ignored because most prefixes already exist; the last call decides.
  const std::wstring target = extended(folder);
  // Every prefix ending at a separator after the root, shortest first.
  for (std::size_t at = target.find(L'\\', 7); at != std::wstring::npos;
       at = target.find(L'\\', at + 1))
    CreateDirectoryW(target.substr(0, at).c_str(), nullptr);
  if (!CreateDirectoryW(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    fail("CreateDirectoryW");
}

void remove_extended(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A read-only file cannot be deleted, so the attributes are reset first; the tests below use the
  // value saved before that.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  const bool is_link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!is_link) {  // never follow a link out of the tree
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring leaf = found.cFileName;
        if (leaf != L"." && leaf != L"..") remove_extended(path + L"\\" + leaf);
      } while (FindNextFileW(h, &found));
      // An open search handle would keep the folder from being removed.
      FindClose(h);
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

std::string system_text(std::uint32_t error) {
  return std::system_category().message(static_cast<int>(error));
}

std::wstring extended(const fs::path& absolute) {
  const std::wstring full = full_path(absolute);
  // This test must come first: an extended path also starts with two backslashes and would be
  // taken for UNC. \\srv\share\a becomes \\?\UNC\srv\share\a.
  if (full.rfind(LR"(\\?\)", 0) == 0) return full;
  if (full.rfind(LR"(\\)", 0) == 0) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

void write_file_long(const fs::path& path, const std::string& content) {
  create_folders_long(path.parent_path());
  HANDLE h = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW");
  DWORD done = 0;
  const BOOL ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &done, nullptr);
  CloseHandle(h);
  // Comparing with the full size also catches content too long for the DWORD cast.
  if (!ok || done != content.size()) fail("WriteFile");
}

void add_attributes(const fs::path& path, std::uint32_t attributes) {
  const std::wstring p = extended(path);
  const DWORD now = GetFileAttributesW(p.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) fail("GetFileAttributesW");
  if (!SetFileAttributesW(p.c_str(), now | attributes)) fail("SetFileAttributesW");
}

namespace {

FILETIME filetime(std::uint64_t ticks) {
  // Low half first: 0x100000002 gives 2, then 1.
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// SetFileTime on the file; a null time is left as it is.
void set_times(const fs::path& path, const FILETIME* created, const FILETIME* accessed,
               const FILETIME* written) {
  HANDLE h =
      CreateFileW(extended(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW");
  const BOOL ok = SetFileTime(h, created, accessed, written);
  CloseHandle(h);
  if (!ok) fail("SetFileTime");
}

}  // namespace

void set_mtime_ticks_since_1970(const fs::path& path, std::int64_t ticks) {
  // Shifts the 1970 epoch to FILETIME's 1601, so 0 becomes 1970-01-01.
  const FILETIME ft = filetime(static_cast<std::uint64_t>(ticks + 116444736000000000LL));
  set_times(path, nullptr, nullptr, &ft);
}

void set_file_times(const fs::path& path, std::uint64_t created, std::uint64_t accessed,
                    std::uint64_t written) {
  const FILETIME c = filetime(created), a = filetime(accessed), w = filetime(written);
  set_times(path, &c, &a, &w);
}

void remove_tree(const fs::path& path) { remove_extended(extended(path)); }

ExclusiveHandle::ExclusiveHandle(const fs::path& path)
    : handle_(CreateFileW(extended(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
  // Throws if another handle's access or sharing conflicts; the destructor then does not run.
  if (handle_ == INVALID_HANDLE_VALUE) fail("CreateFileW without sharing");
}

ExclusiveHandle::~ExclusiveHandle() { CloseHandle(handle_); }

// The working folder is process-wide, so nested objects must end in reverse order.
WorkingFolder::WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace windows_testing
