/*
 * Builds throwaway folder trees for tests and reads finished archives back with Python's zipfile,
 * so that a test's check does not rest on the program's own ZIP code. The archive readers share
 * one path: each passes a Python expression to `zipfile_lines`, which writes a script into a
 * scratch tree, runs it through the shell and returns one line per entry for the caller to split.
 * A failed run throws instead of returning a partial list.
 */
#include "temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testing_support {

TempTree::TempTree() {
  std::random_device rd;
  // `create_directories` accepts a folder that already exists, so only the two random numbers keep
  // trees apart.
  root_ =
      fs::temp_directory_path() / ("tolvane-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root_);
}

TempTree::~TempTree() {
  // The error_code overloads keep the destructor from throwing; a removal that fails leaves the
  // folder behind silently.
  std::error_code ec;
  // Give back any permission a test took away, so that removal works.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fs::path TempTree::file(const std::string& relative, const std::string& content) {
  // Going through u8string makes the bytes count as UTF-8; on Windows a plain std::string would be
  // read in the ANSI code page.
  const fs::path p = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
  fs::create_directories(p.parent_path());
  // Binary mode keeps "\n" as one byte on Windows, and the temporary stream closes here, so the
  // content is written out before the path is returned.
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

fs::path TempTree::folder(const std::string& relative) {
  const fs::path p = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
  fs::create_directories(p);
  return p;
}

namespace {

// The command line runs through the shell: /bin/sh on POSIX, cmd.exe on
// Windows, where it is UTF-16 so that no name passes the ANSI code page.
#ifdef _WIN32
FILE* run_reading(const fs::path& python, const fs::path& script, const fs::path& archive) {
  // cmd /c takes the whole line in one more pair of quotes.
  const std::wstring cmd = L"\"\"" + python.native() + L"\" \"" + script.native() + L"\" \"" +
                           archive.native() + L"\" 2>&1\"";
  return _wpopen(cmd.c_str(), L"rb");
}
int finish_reading(FILE* pipe) { return _pclose(pipe); }
#else
std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and reopens
  // it: it's becomes 'it'\''s'.
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
FILE* run_reading(const fs::path& python, const fs::path& script, const fs::path& archive) {
  const std::string cmd = shell_quoted(python.native()) + " " + shell_quoted(script.native()) +
                          " " + shell_quoted(archive.native()) + " 2>&1";
  return popen(cmd.c_str(), "r");
}
int finish_reading(FILE* pipe) { return pclose(pipe); }
#endif

// Runs Python's zipfile over the archive after its CRC check; one line per
// entry: the name, then a tab and `extra`'s fields for that entry.
std::vector<std::string> zipfile_lines(const fs::path& archive, const std::string& extra) {
  const char* python = std::getenv("PYTHON");
  // Must outlive the child process, which reads its script from here.
  TempTree scratch;
  // `extra` is pasted in as Python source: it must yield a str and may use `i`, the entry's
  // ZipInfo.
  const fs::path script =
      scratch.file("read.py",
                   "import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "bad = z.testzip()\n"
                   "if bad: sys.exit(\"corrupted: \" + bad)\n"
                   "for i in z.infolist(): sys.stdout.buffer.write(i.filename.encode(\"utf-8\", "
                   "\"surrogateescape\") + (" +
                       extra + ").encode() + b\"\\n\")\n");
  FILE* pipe = run_reading(fs::path(python ? python : "python3"), script, archive);
  if (!pipe) throw std::runtime_error("cannot run python");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The child's stderr was merged into the pipe, so `out` carries Python's own error text.
  if (finish_reading(pipe) != 0) throw std::runtime_error("zipfile: " + out);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  return lines;
}

}  // namespace

std::vector<std::string> zip_names_checked(const fs::path& archive) {
  return zipfile_lines(archive, "\"\"");
}

std::vector<ZipEntrySeen> zip_entries_checked(const fs::path& archive) {
  std::vector<ZipEntrySeen> entries;
  for (const std::string& line : zipfile_lines(archive, "\"\\t%d %d\" % (i.CRC, i.file_size)")) {
    // The last tab is the separator, since a name may hold tabs itself while the fields are only
    // digits.
    const std::size_t tab = line.rfind('\t');
    ZipEntrySeen e{line.substr(0, tab)};
    char* size_text = nullptr;
    // For "a.txt\t255 12" this reads 255 and leaves `size_text` at the space, which the next call
    // skips to read 12.
    e.crc32 = static_cast<std::uint32_t>(std::strtoul(line.c_str() + tab + 1, &size_text, 10));
    e.size_nbytes = std::strtoull(size_text, nullptr, 10);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::map<std::string, int> zip_methods_checked(const fs::path& archive) {
  std::map<std::string, int> methods;
  for (const std::string& line : zipfile_lines(archive, "\"\\t%d\" % i.compress_type")) {
    const std::size_t tab = line.rfind('\t');
    // Entries that share a name collapse into one, the last in the archive winning.
    methods[line.substr(0, tab)] = std::atoi(line.c_str() + tab + 1);
  }
  return methods;
}

#ifdef _WIN32
bool running_as_root() { return false; }  // no all-reading account in this sense
bool make_fifo(const fs::path&) { return false; }
#else
bool running_as_root() { return ::geteuid() == 0; }
bool make_fifo(const fs::path& path) {
  // An existing path also fails here, with EEXIST.
  if (::mkfifo(path.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo: " + std::generic_category().message(errno));
  return true;
}
#endif

}  // namespace testing_support
