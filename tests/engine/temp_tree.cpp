#include "temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

TempTree::TempTree() {
  std::random_device rd;
  root_ = fs::temp_directory_path() / ("tolvane-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root_);
}

TempTree::~TempTree() {
  std::error_code ec;
  // Give back any permission a test took away, so that removal works.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fs::path TempTree::file(const std::string& relative, const std::string& content) {
  const fs::path p = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

fs::path TempTree::folder(const std::string& relative) {
  const fs::path p = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
  fs::create_directories(p);
  return p;
}

std::vector<std::string> zip_names_checked(const fs::path& archive) {
  const char* python = std::getenv("PYTHON");
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "bad = z.testzip()\n"
      "if bad: sys.exit(\"corrupted: \" + bad)\n"
      "for i in z.infolist(): sys.stdout.buffer.write(i.filename.encode(\"utf-8\", \"surrogateescape\") + b\"\\n\")\n";
  const std::string cmd = std::string(python ? python : "python3") + " -c '" + script +
                          "' '" + archive.string() + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run python");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  if (pclose(pipe) != 0) throw std::runtime_error("zipfile: " + out);
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    names.push_back(out.substr(start, nl - start));
  return names;
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace testing_support
