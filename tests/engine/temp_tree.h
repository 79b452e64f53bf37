// Test fixtures built at run time: a private temporary folder and small
// helpers to fill it, plus a bridge to an outside ZIP reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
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

// Each entry's compression method (0 stored, 8 deflated), by name, as the
// same reader sees it.
std::map<std::string, int> zip_methods_checked(const fs::path& archive);

// `nbytes` pseudo-random bytes from `seed`: data that DEFLATE cannot shrink.
inline std::string random_bytes(std::size_t nbytes, std::uint32_t seed) {
  std::string s(nbytes, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (auto& c : s) {  // xorshift64*: its high bytes pass as random for DEFLATE
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    c = static_cast<char>((x * 0x2545F4914F6CDD1DULL) >> 56);
  }
  return s;
}

// Reads every file under `folder` once. The system marks a file read (its
// access time, which archives keep) on a read while that time is not later
// than its last change, and then at most once a day (Linux's relatime;
// Windows updates it at most hourly): a test that compares the archives of
// two jobs reads the tree first, so that the first job's reading does not
// make the second archive differ. The wait first puts the reads past the
// tick of the clock that stamped the writes (a few milliseconds).
inline void read_every_file(const fs::path& folder) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    char c;
    in.read(&c, 1);
  }
}

bool running_as_root();

// Creates a FIFO at `path`; false where the platform has none (Windows), so
// that a test can skip. Throws std::runtime_error when creating one fails.
bool make_fifo(const fs::path& path);

}  // namespace testing_support
