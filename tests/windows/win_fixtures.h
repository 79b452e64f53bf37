// Windows-only fixture helpers for the tests in this folder, all through
// wide-character Win32 calls so that no name passes the ANSI code page, and
// through the extended-length form (\\?\) so that they work past 260
// characters. Failures throw std::runtime_error with the system's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace windows_testing {

namespace fs = std::filesystem;

// "\\?\C:\..." for an absolute path ("\\?\UNC\server\share\..." for UNC).
std::wstring extended(const fs::path& absolute);

// Creates the file with `content`, and its folders, however long the path.
void write_file_long(const fs::path& path, const std::string& content);

// Adds attributes such as FILE_ATTRIBUTE_HIDDEN to a file or folder.
void add_attributes(const fs::path& path, std::uint32_t attributes);

// Sets the last-write time of a file: 100 ns ticks since 1970-01-01 UTC.
void set_mtime_ticks_since_1970(const fs::path& path, std::int64_t ticks);

// Sets all three times of a file, in 100 ns ticks since 1601-01-01 UTC
// (FILETIME's own unit).
void set_file_times(const fs::path& path, std::uint64_t created, std::uint64_t accessed,
                    std::uint64_t written);

// Deletes a tree whatever its attributes and path lengths; best effort.
void remove_tree(const fs::path& path);

// Holds the file open for reading and writing, sharing nothing with other
// handles, for as long as it lives: what an editor or a database does.
class ExclusiveHandle {
 public:
  explicit ExclusiveHandle(const fs::path& path);
  ~ExclusiveHandle();
  ExclusiveHandle(const ExclusiveHandle&) = delete;
  ExclusiveHandle& operator=(const ExclusiveHandle&) = delete;

 private:
  void* handle_;
};

// Makes `folder` the working folder until destroyed.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path previous_;
};

// The text of a Windows error code, as the engine reports it.
std::string system_text(std::uint32_t error);

}  // namespace windows_testing
