// pack_folder: runs the packing job from the command line, for benchmarks and
// tests that look at the engine from outside.
//
//   pack_folder [--no-subfolders] [--threads N] [--readers N] [--no-verify]
//               [--whole-file-max NBYTES] SOURCE ARCHIVE
//
// --threads sets the number of compression threads (default: one per
// hardware thread); the archive's bytes do not depend on it. --readers sets
// how many folders are listed and files read at once (default 8), to see
// what reading ahead gains on a cold disk; neither do the bytes. --no-verify
// publishes the archive without reading it back, to measure what the check
// costs. --whole-file-max sets the size up to which a file is compressed
// whole (default: the engine's bound); larger ones go in chunks, and 0
// sends every file through the chunks.
// Prints one line of JSON: files (listed), added, skipped (names that could
// not be added), bytes_in, bytes_out, seconds, verified (entries read back),
// archive (the final path), and the whole report with reasons:
// skipped_why (each file of `skipped`: {name, kind, cause, text}),
// skipped_folders (each folder left out: {name, kind, cause, text}) and
// noticed (each file added with something to say: {name, kind,
// stored_name}). Kinds and causes are the engine's names (reasons.h); text
// is the platform's, or "".
// Exit status: 0 success, 2 the empty outcome, 1 failure (on stderr: the
// failure's kind, then the platform's text where there is one).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "job/base/utf8.h"
#include "job/os/paths.h"
#include "job/os/platform.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"

namespace {

// JSON string. Names may hold bytes that are not UTF-8 (Linux): each such
// byte is written as the lone surrogate \udcXX, as Python's
// "surrogateescape" does, so that os.fsencode() gives the bytes back.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const std::size_t n = tolvane::utf8_sequence_nbytes(s);
    const auto c = static_cast<unsigned char>(s[0]);
    char esc[8];
    if (n == 0) {
      std::snprintf(esc, sizeof esc, "\\udc%02x", c);
      out += esc;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return out + "\"";
}

// [{"name", "kind", "cause", "text"}, ...]
std::string reasons_json(const std::vector<tolvane::SkippedFile>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const tolvane::SkipReason& why = files[i].reason;
    out += std::string(i ? ", " : "") + "{\"name\": " + json_string(files[i].name) +
           ", \"kind\": " + json_string(tolvane::kind_name(why.kind)) +
           ", \"cause\": " + json_string(tolvane::kind_name(why.cause)) +
           ", \"text\": " + json_string(why.system_text) + "}";
  }
  return out + "]";
}

// [{"name", "kind", "stored_name"}, ...]
std::string noticed_json(const std::vector<tolvane::NoticedFile>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"name\": " + json_string(files[i].name) +
           ", \"kind\": " + json_string(tolvane::kind_name(files[i].kind)) +
           ", \"stored_name\": " + json_string(files[i].stored_name) + "}";
  return out + "]";
}

class ReportSink : public tolvane::JobSink {
 public:
  void advanced(const tolvane::JobProgress&) override {}
  void empty() override { status = 2; }
  void cancelled() override { failure_text = "cancelled"; }  // nothing here asks for a stop
  void failure(const tolvane::JobFailure& f) override {
    status = 1;
    failure_text = tolvane::kind_name(f.kind);
    if (!f.system_text.empty()) failure_text += ": " + f.system_text;
    if (!f.entry_name.empty()) failure_text += ": " + f.entry_name;
  }
  void success(const tolvane::PackResult& r) override {
    status = 0;
    result = r;
  }
  int status = 1;
  std::string failure_text = "no outcome";
  tolvane::PackResult result;
};

int usage() {
  std::fputs(
      "usage: pack_folder [--no-subfolders] [--threads N] [--readers N] [--no-verify] "
      "[--whole-file-max NBYTES] SOURCE ARCHIVE\n",
      stderr);
  return 64;
}

// The arguments as UTF-8. Windows hands main() its arguments in the ANSI
// code page, which cannot hold every name (and path_from_utf8 rejects
// what it makes of them); the wide command line holds them all.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; wide && i < n; ++i) out.push_back(tolvane::path_to_utf8(wide[i]));
  LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv_native) {
  tolvane::share_allocator_pools();
  // Files in the cloud listed as what they are, where Windows can say so.
  tolvane::show_cloud_files_as_they_are();
  const std::vector<std::string> args = utf8_arguments(argc, argv_native);
  argc = static_cast<int>(args.size());
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  bool subpastas = true;
  tolvane::PackSeams seams;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    const std::string_view opt = argv[arg];
    if (opt == "--no-subfolders") {
      subpastas = false;
    } else if (opt == "--no-verify") {
      seams.verify = false;
    } else if (opt == "--threads" && arg + 1 < argc) {
      seams.threads = static_cast<unsigned>(std::strtoul(argv[++arg], nullptr, 10));
    } else if (opt == "--readers" && arg + 1 < argc) {
      seams.readers = static_cast<unsigned>(std::strtoul(argv[++arg], nullptr, 10));
    } else if (opt == "--whole-file-max" && arg + 1 < argc) {
      seams.whole_file_max_nbytes =
          static_cast<std::size_t>(std::strtoull(argv[++arg], nullptr, 10));
    } else {
      return usage();
    }
  }
  if (argc - arg != 2) return usage();

  tolvane::PackRequest request;
  request.origem = tolvane::path_from_utf8(argv[arg]);
  request.saida = tolvane::path_from_utf8(argv[arg + 1]);
  request.subpastas = subpastas;
  request.seams = &seams;

  ReportSink sink;
  const auto t0 = std::chrono::steady_clock::now();
  tolvane::run_pack_job(request, sink);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  if (sink.status == 1) {
    std::fprintf(stderr, "%s\n", sink.failure_text.c_str());
    return 1;
  }
  const tolvane::PackResult& r = sink.result;
  std::string skipped = "[";
  for (std::size_t i = 0; i < r.skipped.size(); ++i)
    skipped += (i ? ", " : "") + json_string(r.skipped[i].name);
  skipped += "]";
  std::printf(
      "{\"files\": %zu, \"added\": %zu, \"skipped\": %s, \"bytes_in\": %llu, "
      "\"bytes_out\": %llu, \"seconds\": %.3f, \"verified\": %zu, \"archive\": %s, "
      "\"skipped_why\": %s, \"skipped_folders\": %s, \"noticed\": %s}\n",
      r.total, r.added, skipped.c_str(), static_cast<unsigned long long>(r.input_nbytes),
      static_cast<unsigned long long>(r.archive_nbytes), seconds, r.verified_entries,
      sink.status == 0 ? json_string(tolvane::path_to_utf8(r.saida)).c_str() : "null",
      reasons_json(r.skipped).c_str(), reasons_json(r.skipped_folders).c_str(),
      noticed_json(r.noticed).c_str());
  return sink.status;
}
