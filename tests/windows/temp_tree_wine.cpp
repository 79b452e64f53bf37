// The engine suites' fixtures (tests/engine/temp_tree.h) for the runs under
// Wine, where no Python runs: archives are checked by the strict reader in
// zip_check.cpp here and handed to the Linux-side readers afterwards.
#include <fstream>
#include <random>
#include <stdexcept>

#include "temp_tree.h"
#include "win_fixtures.h"
#include "zip_check.h"

namespace testing_support {

TempTree::TempTree() {
  std::random_device rd;
  root_ =
      fs::temp_directory_path() / ("tolvane-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root_);
}

TempTree::~TempTree() {
  // Read-only files, hidden ones and paths past 260 characters included.
  windows_testing::remove_tree(root_);
}

fs::path TempTree::file(const std::string& relative, const std::string& content) {
  const fs::path p = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write a fixture file");
  return p;
}

fs::path TempTree::folder(const std::string& relative) {
  const fs::path p = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
  fs::create_directories(p);
  return p;
}

std::vector<std::string> zip_names_checked(const fs::path& archive) {
  const auto entries = windows_testing::read_zip(archive);
  windows_testing::export_for_linux_check(archive, entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::vector<ZipEntrySeen> zip_entries_checked(const fs::path& archive) {
  const auto entries = windows_testing::read_zip(archive);
  windows_testing::export_for_linux_check(archive, entries);
  std::vector<ZipEntrySeen> seen;
  for (const auto& e : entries) seen.push_back({e.name, e.crc32, e.size_nbytes});
  return seen;
}

std::map<std::string, int> zip_methods_checked(const fs::path& archive) {
  const auto entries = windows_testing::read_zip(archive);
  windows_testing::export_for_linux_check(archive, entries);
  std::map<std::string, int> methods;
  for (const auto& e : entries) methods[e.name] = e.method;
  return methods;
}

// Windows has no all-reading account in the POSIX sense; the cases that
// depend on it do not run here.
bool running_as_root() { return false; }

// No FIFOs on Windows: the cases that need one skip.
bool make_fifo(const fs::path&) { return false; }

}  // namespace testing_support
