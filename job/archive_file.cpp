#include "job/archive_file.h"

#include <string>
#include <system_error>

#include "job/archive_name.h"
#include "job/paths.h"

namespace tolvane {
namespace {

// "<saida>.part", then "<saida>.2.part", "<saida>.3.part", ...
fs::path part_path(const fs::path& saida, unsigned n) {
  std::string suffix = ".";  // appended: see numbered_name (archive_name.cpp)
  if (n > 1) suffix.append(std::to_string(n)).append(".");
  suffix += "part";
  fs::path out = saida;
  out += path_from_utf8(suffix);
  return out;
}

[[noreturn]] void throw_all_taken(const fs::path& path) {
  throw PlatformError(describe_error(std::make_error_code(std::errc::file_exists).message(), path));
}

}  // namespace

TempArchive::TempArchive(const fs::path& saida) : saida_(saida) {
  // The user chose a folder and sees the archive's name; the temporary name
  // means nothing to them, so a failure names the archive.
  file_.name_in_errors(saida);
  if (!first_free([&](unsigned n) { return file_.create_new(part_path(saida, n)); }))
    throw_all_taken(saida);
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

void TempArchive::seal() {
  if (sealed_) return;
  file_.sync();
  file_.close();
  sealed_ = true;
}

fs::path TempArchive::publish() {
  seal();
  const std::string nome = path_to_utf8(saida_.filename());
  const auto target = [&](unsigned n) {
    return n == 1 ? saida_ : saida_.parent_path() / path_from_utf8(numbered_name(nome, n));
  };
  const std::optional<unsigned> n = first_free(
      [&](unsigned k) { return rename_no_replace(file_.path(), target(k)) == RenameResult::done; });
  if (!n) throw_all_taken(saida_);
  published_ = true;
  sync_folder(target(*n).parent_path());
  return target(*n);
}

}  // namespace tolvane
