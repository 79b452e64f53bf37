#include "job/archive_file.h"

#include <string>
#include <system_error>

#include "job/archive_name.h"
#include "job/paths.h"

namespace tolvane {
namespace {

fs::path with_suffix(const fs::path& p, const std::string& suffix) {
  fs::path out = p;
  out += path_from_utf8(suffix);
  return out;
}

// A bound on how many names are tried: past it something is wrong with the
// folder, and the platform's last answer is reported.
constexpr unsigned kMaxTries = 10000;

}  // namespace

TempArchive::TempArchive(const fs::path& saida) : saida_(saida) {
  for (unsigned n = 1; n <= kMaxTries; ++n) {
    std::string suffix = ".";  // appended: GCC 12 at -O3 warns falsely about "." + ...
    if (n > 1) suffix.append(std::to_string(n)).append(".");
    suffix += "part";
    if (file_.create_new(with_suffix(saida, suffix))) return;
  }
  throw PlatformError(describe_error(std::make_error_code(std::errc::file_exists).message(),
                                     with_suffix(saida, ".part")));
}

TempArchive::~TempArchive() {
  if (published_) return;
  try {
    file_.close();
  } catch (const PlatformError&) {
    // Being thrown away; the failure that brought us here is what counts.
  }
  std::error_code ec;
  fs::remove(os_path(file_.path()), ec);  // nothing more can be done if this fails
}

fs::path TempArchive::publish() {
  file_.sync();
  file_.close();
  const std::string nome = path_to_utf8(saida_.filename());
  fs::path target = saida_;
  for (unsigned n = 2; n <= kMaxTries; ++n) {
    if (rename_no_replace(file_.path(), target) == RenameResult::done) {
      published_ = true;
      sync_folder(target.parent_path());
      return target;
    }
    target = saida_.parent_path() / path_from_utf8(numbered_name(nome, n));
  }
  throw PlatformError(describe_error(std::make_error_code(std::errc::file_exists).message(),
                                     saida_));
}

}  // namespace tolvane
