#include "job/archive/archive_file.h"

#include <string>
#include <system_error>

#include "job/names/archive_name.h"
#include "job/os/paths.h"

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

// An unnamed archive gets its name only at the end, so a name the folder
// cannot hold (too long, say) would fail a whole job at its last step. Made
// and removed at once, its ".part" name shows that now, as a named
// temporary file always did; one that exists already shows it too.
void check_name_can_be_made(const fs::path& saida) {
  OutputFile probe;
  probe.name_in_errors(saida);
  if (!probe.create_new(part_path(saida, 1))) return;
  probe.close();
  std::error_code ec;
  fs::remove(os_path(probe.path()), ec);
}

}  // namespace

TempArchive::TempArchive(const fs::path& saida, OwnFiles* own, bool named) : saida_(saida) {
  // The user chose a folder and sees the archive's name; the temporary name
  // means nothing to them, so a failure names the archive.
  file_.name_in_errors(saida);
  {
    std::unique_lock<std::mutex> held;
    if (own) held = own->hold();
    if (!named && file_.create_unnamed(saida.parent_path()))
      check_name_can_be_made(saida);
    else if (!first_free([&](unsigned n) { return file_.create_new(part_path(saida, n)); }))
      throw_all_taken(saida);
    if (own) own->add(file_.id(), file_.path().filename(), held);
  }
  // Opened now, on the file just made: once it is marked for deletion,
  // nothing can open it any more.
  read_back_.open(file_.reopen_path(), saida);
  file_.mark_for_deletion(true);
}

TempArchive::~TempArchive() {
  if (published_) return;
  read_back_.close();
  const bool gone_with_handle = file_.open_until_published();
  try {
    file_.close();  // an unnamed or marked file goes with its last handle
  } catch (const PlatformError&) {
    // Being thrown away; the failure that brought us here is what counts.
  }
  if (gone_with_handle) return;
  std::error_code ec;
  fs::remove(os_path(file_.path()), ec);  // nothing more can be done if this fails
}

void TempArchive::seal() {
  if (sealed_) return;
  file_.sync();
  // close() can report a delayed write error (NFS, full disk): where the
  // file need not stay open, that comes before the read-back.
  if (!file_.open_until_published()) file_.close();
  sealed_ = true;
}

const ReadBackFile& TempArchive::read_back() {
  seal();
  if (!read_back_begun_) read_back_.begin();
  read_back_begun_ = true;
  return read_back_;
}

fs::path TempArchive::publish() {
  seal();
  read_back_.close();
  const std::string nome = path_to_utf8(saida_.filename());
  const auto target = [&](unsigned n) {
    return n == 1 ? saida_ : saida_.parent_path() / path_from_utf8(numbered_name(nome, n));
  };
  std::optional<unsigned> n;
  if (file_.unnamed()) {
    n = first_free([&](unsigned k) { return file_.link_to(target(k)); });
    if (!n) throw_all_taken(saida_);
    published_ = true;
    try {
      file_.close();  // synced and read back: what close could report is moot
    } catch (const PlatformError&) {
    }
  } else {
    // Just before the rename: from here a crash leaves the ".part" file.
    if (file_.marked_for_deletion()) file_.mark_for_deletion(false);
    file_.close();
    n = first_free([&](unsigned k) {
      return rename_no_replace(file_.path(), target(k)) == RenameResult::done;
    });
    if (!n) throw_all_taken(saida_);
    published_ = true;
  }
  sync_folder(target(*n).parent_path());
  return target(*n);
}

}  // namespace tolvane
