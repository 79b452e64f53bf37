// fault_pack: runs the packing job with a change made to one source file at
// a precise moment, through the engine's read hooks, so that tests driven
// from outside (with real ZIP readers) can see what the job makes of files
// that change where real timing cannot be arranged.
//
//   fault_pack [--no-subfolders] [--threads N] [--readers N] [--fat-limit N]
//              [--at-open NAME ACTION]... [--at-read NAME OFFSET ACTION]...
//              SOURCE ARCHIVE
//
// --fat-limit takes N bytes for the largest file a FAT destination holds
// (the destination's kind still comes from its file system), so that a test
// meets FAT's limit on a small image without writing 4 GiB.
//
// NAME is the file's entry name (relative to SOURCE, "/"-separated).
// --at-open acts just before the job examines and opens the file; --at-read
// just before it reads the chunk at OFFSET bytes (a multiple of the
// pipeline's chunk size; 0 is the first read, after the file is open).
// Each action runs once. ACTION is one of:
//   remove        unlink the file
//   resize=N      truncate or extend it to N bytes (extending makes a hole)
//   fifo          replace it with a FIFO
//   folder        replace it with an empty folder
//   loop          replace it with a link to itself
//   link=TARGET   replace it with a link to TARGET
//   replace       rename a new file ("substituido\n") over it
//   run=COMMAND   run COMMAND through the shell (it must succeed): for
//                 changes elsewhere, such as unmounting the source
//
// Prints one line of JSON: outcome ("success", "empty", "failure"), text
// (the failure's: its kind, then the platform's text where there is one),
// files, added, skipped ([{"name", "reason", "cause"}], the reason written
// the same way, the cause as reasons.h names it), bytes_in,
// archive (the final path or null), fired (the actions that ran).
// Exit status: 0 when the tool ran (whatever the job's outcome), 64 on bad
// arguments, 70 when an action could not be carried out.
// POSIX only: it makes FIFOs and links the way a test on Linux needs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "job/listing/listing.h"
#include "job/os/paths.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"

namespace {

namespace fs = std::filesystem;

struct Action {
  bool at_open = true;
  std::string name;
  std::uint64_t offset_nbytes = 0;
  std::string what;
  std::size_t file_index = SIZE_MAX;  // resolved against the listing
  bool fired = false;
};

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;  // names used with this tool are UTF-8
    }
  }
  return out + "\"";
}

// Also called on the job's reading thread: ends the process at once, without
// running destructors under the job's other threads.
[[noreturn]] void die(const std::string& text, int status) {
  std::fprintf(stderr, "fault_pack: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

void perform(const Action& a, const fs::path& file) {
  const std::string path = file.string();
  const auto check = [&](bool ok) {
    if (!ok) die("cannot " + a.what + " " + path, 70);
  };
  if (a.what == "remove") {
    check(::unlink(path.c_str()) == 0);
  } else if (a.what.rfind("resize=", 0) == 0) {
    check(::truncate(path.c_str(), std::strtoll(a.what.c_str() + 7, nullptr, 10)) == 0);
  } else if (a.what == "fifo") {
    check(::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0600) == 0);
  } else if (a.what == "folder") {
    check(::unlink(path.c_str()) == 0 && ::mkdir(path.c_str(), 0755) == 0);
  } else if (a.what == "loop") {
    check(::unlink(path.c_str()) == 0 && ::symlink(file.filename().c_str(), path.c_str()) == 0);
  } else if (a.what.rfind("link=", 0) == 0) {
    check(::unlink(path.c_str()) == 0 && ::symlink(a.what.c_str() + 5, path.c_str()) == 0);
  } else if (a.what.rfind("run=", 0) == 0) {
    check(std::system(a.what.c_str() + 4) == 0);
  } else if (a.what == "replace") {
    const std::string fresh = path + ".novo";
    std::ofstream(fresh, std::ios::binary) << "substituido\n";
    check(::rename(fresh.c_str(), path.c_str()) == 0);
  } else {
    die("unknown action " + a.what, 64);
  }
}

// "<kind>" or "<kind>: <platform text>".
std::string described(const char* kind, const std::string& system_text) {
  return system_text.empty() ? kind : std::string(kind) + ": " + system_text;
}

class ReportSink : public tolvane::JobSink {
 public:
  void advanced(const tolvane::JobProgress&) override {}
  void empty() override { outcome = "empty"; }
  void cancelled() override { outcome = "cancelled"; }
  void failure(const tolvane::JobFailure& f) override {
    outcome = "failure";
    text = described(tolvane::kind_name(f.kind), f.system_text);
  }
  void success(const tolvane::PackResult& r) override {
    outcome = "success";
    result = r;
  }
  std::string outcome = "none";
  std::string text;
  tolvane::PackResult result;
};

int usage() {
  std::fputs(
      "usage: fault_pack [--no-subfolders] [--threads N] [--readers N] [--fat-limit N] "
      "[--at-open NAME ACTION]... "
      "[--at-read NAME OFFSET ACTION]... SOURCE ARCHIVE\n",
      stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  tolvane::PackRequest request;
  tolvane::PackSeams seams;
  request.seams = &seams;
  std::vector<Action> actions;
  int arg = 1;
  for (; arg < argc && std::string_view(argv[arg]).rfind("--", 0) == 0; ++arg) {
    const std::string_view opt = argv[arg];
    if (opt == "--no-subfolders") {
      request.subpastas = false;
    } else if (opt == "--threads" && arg + 1 < argc) {
      seams.threads = static_cast<unsigned>(std::strtoul(argv[++arg], nullptr, 10));
    } else if (opt == "--readers" && arg + 1 < argc) {
      seams.readers = static_cast<unsigned>(std::strtoul(argv[++arg], nullptr, 10));
    } else if (opt == "--fat-limit" && arg + 1 < argc) {
      seams.fat_largest_file_nbytes = std::strtoull(argv[++arg], nullptr, 10);
    } else if (opt == "--at-open" && arg + 2 < argc) {
      actions.push_back({true, argv[arg + 1], 0, argv[arg + 2]});
      arg += 2;
    } else if (opt == "--at-read" && arg + 3 < argc) {
      actions.push_back(
          {false, argv[arg + 1], std::strtoull(argv[arg + 2], nullptr, 10), argv[arg + 3]});
      arg += 3;
    } else {
      return usage();
    }
  }
  if (argc - arg != 2) return usage();
  request.origem = tolvane::path_from_utf8(argv[arg]);
  request.saida = tolvane::path_from_utf8(argv[arg + 1]);

  // The job lists the same unchanged tree in the same order.
  const std::vector<tolvane::ListedFile> files =
      tolvane::list_files(request.origem, request.subpastas);
  for (Action& a : actions) {
    for (std::size_t i = 0; i < files.size(); ++i)
      if (files[i].name == a.name) a.file_index = i;
    if (a.file_index == SIZE_MAX) die("not in the listing: " + a.name, 64);
  }

  std::mutex m;  // the hooks run on the job's reading threads, several at once
  const auto fire = [&](bool at_open, std::size_t index, std::uint64_t offset) {
    std::lock_guard lk(m);
    for (Action& a : actions) {
      if (a.fired || a.at_open != at_open || a.file_index != index) continue;
      if (!at_open && a.offset_nbytes != offset) continue;
      perform(a, files[index].path());
      a.fired = true;
    }
  };
  seams.hooks.before_open = [&](std::size_t i) { fire(true, i, 0); };
  seams.hooks.before_read = [&](std::size_t i, std::uint64_t off) { fire(false, i, off); };

  ReportSink sink;
  tolvane::run_pack_job(request, sink);

  const tolvane::PackResult& r = sink.result;
  std::string skipped = "[";
  for (std::size_t i = 0; i < r.skipped.size(); ++i)
    skipped += std::string(i ? ", " : "") + "{\"name\": " + json_string(r.skipped[i].name) +
               ", \"reason\": " +
               json_string(described(tolvane::kind_name(r.skipped[i].reason.kind),
                                     r.skipped[i].reason.system_text)) +
               ", \"cause\": " + json_string(tolvane::kind_name(r.skipped[i].reason.cause)) + "}";
  skipped += "]";
  std::string fired = "[";
  for (const Action& a : actions)
    if (a.fired) fired += std::string(fired.size() > 1 ? ", " : "") + json_string(a.name);
  fired += "]";
  std::printf(
      "{\"outcome\": %s, \"text\": %s, \"files\": %zu, \"added\": %zu, \"skipped\": %s, "
      "\"bytes_in\": %llu, \"archive\": %s, \"fired\": %s}\n",
      json_string(sink.outcome).c_str(), json_string(sink.text).c_str(), r.total, r.added,
      skipped.c_str(), static_cast<unsigned long long>(r.input_nbytes),
      sink.outcome == "success" ? json_string(tolvane::path_to_utf8(r.saida)).c_str() : "null",
      fired.c_str());
  return 0;
}
