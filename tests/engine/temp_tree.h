// Test fixtures built at run time: a private temporary folder and small
// helpers to fill it, plus a bridge to an outside ZIP reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  const fs::path& root() const { return root_; }
  // Creates the file (and its folders) with the given content.
  fs::path file(const std::string& relative, const std::string& content = "x");
  fs::path folder(const std::string& relative);

 private:
  fs::path root_;
};

// The names of the archive's entries in order, as Python's zipfile reads
// them after checking every entry's CRC; throws std::runtime_error when the
// reader reports any problem.
std::vector<std::string> zip_names_checked(const fs::path& archive);

// The same reading, with each entry's CRC-32 and uncompressed size as the
// archive records them.
struct ZipEntrySeen {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint64_t size_nbytes = 0;
  bool operator==(const ZipEntrySeen&) const = default;
};
std::vector<ZipEntrySeen> zip_entries_checked(const fs::path& archive);

bool running_as_root();

// Creates a FIFO at `path`; false where the platform has none (Windows), so
// that a test can skip. Throws std::runtime_error when creating one fails.
bool make_fifo(const fs::path& path);

}  // namespace testing_support
