#include "job/archive/archive_file.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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

// This process's named temporary archives that are not published yet
// (remove_unpublished_archives). A named one is made, marked for deletion,
// renamed and forgotten holding `mutex`, so that the removal never misses
// one being made nor removes one being published.
struct Unpublished {
  std::timed_mutex mutex;
  std::vector<fs::path> paths;
  bool removed = false;  // no more may be made or published
};

// Made once and never destroyed: a job the program no longer waits for may
// still be using it while the process ends.
Unpublished& unpublished() {
  static Unpublished* const registry = new Unpublished;
  return *registry;
}

// Holds the registry, throwing (with `saida`'s name) once it is closed.
std::unique_lock<std::timed_mutex> hold_unpublished(const fs::path& saida) {
  std::unique_lock lock(unpublished().mutex);
  if (unpublished().removed)
    throw PlatformError(
        describe_error(std::make_error_code(std::errc::operation_canceled).message(), saida));
  return lock;
}

// Called holding the registry.
void forget_unpublished(const fs::path& path) {
  std::vector<fs::path>& paths = unpublished().paths;
  const auto found = std::find(paths.begin(), paths.end(), path);
  if (found != paths.end()) paths.erase(found);
}

// An unnamed archive gets its name only at the end, so a name the folder
// cannot hold (too long, say) would fail a whole job at its last step. Made
// and removed at once, its ".part" name shows that now, as a named
// temporary file always did; one that exists already shows it too.
void check_name_can_be_made(const fs::path& saida) {
  const auto registry = hold_unpublished(saida);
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
  // Held for a named file until it is marked for deletion.
  std::unique_lock<std::timed_mutex> registry;
  {
    std::unique_lock<std::mutex> held;
    if (own) held = own->hold();
    if (!named && file_.create_unnamed(saida.parent_path())) {
      check_name_can_be_made(saida);
    } else {
      registry = hold_unpublished(saida);
      if (!first_free([&](unsigned n) { return file_.create_new(part_path(saida, n)); }))
        throw_all_taken(saida);
      unpublished().paths.push_back(file_.path());
    }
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
  if (file_.unnamed()) return;
  if (!gone_with_handle) {
    std::error_code ec;
    fs::remove(os_path(file_.path()), ec);  // nothing more can be done if this fails
  }
  const std::lock_guard registry(unpublished().mutex);
  forget_unpublished(file_.path());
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
    const auto registry = hold_unpublished(saida_);
    // Just before the rename: from here a crash leaves the ".part" file.
    if (file_.marked_for_deletion()) file_.mark_for_deletion(false);
    file_.close();
    n = first_free([&](unsigned k) {
      return rename_no_replace(file_.path(), target(k)) == RenameResult::done;
    });
    if (!n) throw_all_taken(saida_);
    published_ = true;
    forget_unpublished(file_.path());
  }
  sync_folder(target(*n).parent_path());
  return target(*n);
}

bool remove_unpublished_archives(std::chrono::milliseconds wait_limit) {
  Unpublished& registry = unpublished();
  std::unique_lock lock(registry.mutex, std::defer_lock);
  if (!lock.try_lock_for(wait_limit)) return false;
  registry.removed = true;
  for (const fs::path& path : registry.paths) {
    // Where an open file cannot be removed (Windows), it is marked for
    // deletion and goes with the process.
    std::error_code ec;
    fs::remove(os_path(path), ec);
  }
  registry.paths.clear();
  return true;
}

}  // namespace tolvane
