// Every listed file is in the archive, or the job says why not; every folder
// it did not go into is named with its reason; every file stored under
// another name, or that changed while it was read, is named too. Each case
// builds its tree, runs the job, and checks the entries (read back by a
// real reader, with their CRC-32s) and the whole report.
//
// Cases about permissions need a user that the permission bits stop: the
// suites run as root in CI, so those cases run the job in a child process
// that has become `nobody`. Cases that need a bind mount need root, and
// skip with the reason without it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "job/listing/listing.h"
#include "job/os/paths.h"
#include "job/pack_job.h"
#include "job/pack_seams.h"
#include "recording_sink.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The job's outcome and report as lines, sorted where the file system's
// order decides: what a case compares with what it expects.
struct Seen {
  std::string outcome;               // "success", "empty", "failure <kind>: <text>"
  std::vector<std::string> entries;  // "<name> <crc32>", sorted
  std::vector<std::string> skipped;  // "<name> <kind> <cause>", sorted
  std::vector<std::string> folders;  // "<name> <kind> <cause>", sorted
  std::vector<std::string> noticed;  // "<name> <kind> <stored_name>", sorted
};

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Seen as text and back, to cross from a child process.
std::string serialise(const Seen& s) {
  return s.outcome + "\n--\n" + join(s.entries) + "--\n" + join(s.skipped) + "--\n" +
         join(s.folders) + "--\n" + join(s.noticed);
}

Seen deserialise(const std::string& text) {
  std::vector<std::vector<std::string>> parts(1);
  for (const std::string& line : split(text)) {
    if (line == "--")
      parts.emplace_back();
    else
      parts.back().push_back(line);
  }
  parts.resize(5);
  return {parts[0].empty() ? "" : parts[0][0], parts[1], parts[2], parts[3], parts[4]};
}

// The archive's entries, name and CRC-32, as Python's zipfile reads them.
std::vector<std::string> entries_of(const fs::path& archive) {
  std::vector<std::string> entries;
  for (const auto& e : testing_support::zip_entries_checked(archive))
    entries.push_back(e.name + " " + std::to_string(e.crc32));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Runs the job; the archive's entries are read too unless the caller reads
// them itself (a child without the rights to run the reader).
Seen run_job(PackRequest req, bool read_entries = true) {
  testing_support::RecordingSink sink;
  run_pack_job(req, sink);
  Seen seen;
  seen.outcome =
      sink.outcome == "success" || sink.outcome == "empty"
          ? sink.outcome
          : std::string("failure ") + kind_name(sink.failure_kind) + ": " + sink.failure_text;
  if (sink.outcome != "success") return seen;
  if (read_entries) seen.entries = entries_of(req.saida);
  for (const SkippedFile& f : sink.result.skipped)
    seen.skipped.push_back(f.name + " " + kind_name(f.reason.kind) + " " +
                           kind_name(f.reason.cause));
  for (const SkippedFile& f : sink.result.skipped_folders)
    seen.folders.push_back(f.name + " " + kind_name(f.reason.kind) + " " +
                           kind_name(f.reason.cause));
  for (const NoticedFile& f : sink.result.noticed)
    seen.noticed.push_back(f.name + " " + kind_name(f.kind) + " " + f.stored_name);
  for (auto* v : {&seen.skipped, &seen.folders, &seen.noticed}) std::sort(v->begin(), v->end());
  return seen;
}

#ifndef _WIN32
// Runs the job as `nobody` in a child process when this one is root, so
// that permission bits count; as this process otherwise. The tree is
// handed to that user first.
Seen run_job_unprivileged(const PackRequest& req, const fs::path& tree) {
  if (!testing_support::running_as_root()) return run_job(req);
  constexpr uid_t nobody = 65534;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (::lchown(e.path().c_str(), nobody, nobody) != 0) ADD_FAILURE() << e.path();
  if (::chown(tree.c_str(), nobody, nobody) != 0) ADD_FAILURE() << tree;
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int rc = 3;
    if (::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
      // The reader (a Python under root's home, perhaps) is run by the
      // parent: this child only packs.
      const std::string text = serialise(run_job(req, false));
      rc = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
    }
    ::_exit(rc);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged child failed";
  Seen seen = deserialise(text);
  if (seen.outcome == "success") seen.entries = entries_of(req.saida);
  return seen;
}

// A bind mount undone at the end of the case.
class BindMount {
 public:
  BindMount(const fs::path& from, const fs::path& onto) : onto_(onto) {
    ok_ = ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!ok_) error_ = std::strerror(errno);
  }
  ~BindMount() {
    if (ok_) ::umount2(onto_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  fs::path onto_;
  bool ok_ = false;
  std::string error_;
};
#endif

std::string entry(const std::string& name, const std::string& content) {
  return name + " " + std::to_string(crc_of(content));
}

#ifndef _WIN32
std::string eacces_text() { return std::strerror(EACCES); }

// Compares what a job did with what a case expects, "<src>" in the
// expected outcome standing for the source's path.
void expect_seen(const Seen& got, Seen want, const fs::path& src) {
  const std::string marker = "<src>";
  if (const auto at = want.outcome.find(marker); at != std::string::npos)
    want.outcome.replace(at, marker.size(), path_to_utf8(src));
  EXPECT_EQ(got.outcome, want.outcome);
  EXPECT_EQ(got.entries, want.entries);
  EXPECT_EQ(got.skipped, want.skipped);
  EXPECT_EQ(got.folders, want.folders);
  EXPECT_EQ(got.noticed, want.noticed);
}
#endif

#ifndef _WIN32
TEST(LeftOut, FoldersAndSourcesThatCannotBeListedOrEntered) {
  struct Case {
    const char* what;
    // Builds the tree under `src`; may set `skip` to a reason.
    std::function<void(TempTree&, const fs::path& src, std::vector<std::unique_ptr<BindMount>>&,
                       std::string& skip)>
        build;
    bool unprivileged;
    Seen want;
  };
  const std::vector<Case> cases = {
      {"an unreadable subfolder",
       [](TempTree& t, const fs::path& src, auto&, std::string&) {
         t.file("src/ok.txt", "ok");
         t.file("src/fechada/a.txt", "a");
         t.file("src/fechada/dentro/b.txt", "b");
         fs::permissions(src / "fechada", fs::perms::none);
       },
       true,
       {"success", {entry("ok.txt", "ok")}, {}, {"fechada folder_unreadable no_permission"}, {}}},
      {"an unreadable source",
       [](TempTree& t, const fs::path& src, auto&, std::string&) {
         t.file("src/a.txt", "a");
         fs::permissions(src, fs::perms::none);
       },
       true,
       {"failure system: " + eacces_text() + ": <src>", {}, {}, {}, {}}},
      {"a source holding only an unreadable folder",
       [](TempTree& t, const fs::path& src, auto&, std::string&) {
         t.file("src/fechada/a.txt", "a");
         fs::permissions(src / "fechada", fs::perms::none);
       },
       true,
       {"failure no_file_readable: ", {}, {}, {}, {}}},
      {"a link to a folder",
       [](TempTree& t, const fs::path& src, auto&, std::string&) {
         t.file("src/a.txt", "a");
         t.file("fora/b.txt", "b");
         fs::create_directory_symlink("../fora", src / "atalho");
         fs::create_directory_symlink(".", src / "eu");  // a loop through a link
       },
       false,
       {"success",
        {entry("a.txt", "a")},
        {},
        {"atalho link_not_followed other", "eu link_not_followed other"},
        {}}},
      {"a folder mounted inside itself",
       [](TempTree& t, const fs::path& src, auto& mounts, std::string& skip) {
         t.file("src/a.txt", "a");
         t.file("src/sub/b.txt", "b");
         t.folder("src/sub/volta");
         if (!testing_support::running_as_root()) {
           skip = "a bind mount needs root";
           return;
         }
         mounts.push_back(std::make_unique<BindMount>(src, src / "sub/volta"));
         if (!mounts.back()->ok()) skip = "bind mount refused: " + mounts.back()->error();
       },
       false,
       {"success",
        {entry("a.txt", "a"), entry("sub/b.txt", "b")},
        {},
        {"sub/volta folder_repeated other"},
        {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fs::path src = t.folder("src");
    std::vector<std::unique_ptr<BindMount>> mounts;
    std::string skip;
    c.build(t, src, mounts, skip);
    if (!skip.empty()) {
      std::fprintf(stderr, "  skipped case \"%s\": %s\n", c.what, skip.c_str());
      continue;
    }
    PackRequest req{src, t.root() / "out.zip", true, {}};
    Seen got = c.unprivileged ? run_job_unprivileged(req, t.root()) : run_job(req);
    mounts.clear();
    // Give everything back to its owner's reach, so that the tree can go.
    for (const char* p : {"src", "src/fechada"})
      if (fs::exists(t.root() / p)) fs::permissions(t.root() / p, fs::perms::owner_all);
    expect_seen(got, c.want, src);
  }
}
#endif

#ifndef _WIN32
// Every entry that is not added is named, whether subfolders are packed or
// not; without them, only subfolders and links to folders are passed over
// in silence. A link that points nowhere is a broken link, not a file that
// vanished. A folder that can be read but not searched lists its names and
// lets none of them be opened: it is named as a folder (the source: the
// job fails), with the system's text.
TEST(LeftOut, EveryEntryIsAccountedForWithOrWithoutSubfolders) {
  struct Case {
    const char* what;
    std::function<void(TempTree&, const fs::path& src)> build;
    bool unprivileged;
    Seen with_subfolders;
    Seen without;
  };
  const std::string denied = eacces_text();
  const std::vector<Case> cases = {
      {"links and special files",
       [](TempTree& t, const fs::path& src) {
         t.file("src/a.txt", "a");
         t.file("src/sub/b.txt", "b");
         t.folder("fora");
         fs::create_symlink("nowhere", src / "quebrada");
         fs::create_symlink("eu", src / "eu");  // a link to itself
         fs::create_directory_symlink("../fora", src / "atalho");
         if (!testing_support::make_fifo(src / "fifo")) throw std::runtime_error("no FIFO");
       },
       false,
       {"success",
        {entry("a.txt", "a"), entry("sub/b.txt", "b")},
        {"eu unreadable other", "fifo not_regular other", "quebrada broken_link other"},
        {"atalho link_not_followed other"},
        {}},
       {"success",
        {entry("a.txt", "a")},
        {"eu unreadable other", "fifo not_regular other", "quebrada broken_link other"},
        {},
        {}}},
      {"a link to a file the user cannot reach",
       [](TempTree& t, const fs::path& src) {
         t.file("src/a.txt", "a");
         t.file("fechada/segredo.txt", "s");
         t.file("src/sub/b.txt", "b");
         fs::create_symlink("../fechada/segredo.txt", src / "para_segredo");
         fs::permissions(t.root() / "fechada", fs::perms::none);
       },
       true,
       {"success",
        {entry("a.txt", "a"), entry("sub/b.txt", "b")},
        {"para_segredo unreadable no_permission"},
        {},
        {}},
       {"success", {entry("a.txt", "a")}, {"para_segredo unreadable no_permission"}, {}, {}}},
      {"a subfolder that can be read but not searched",
       [](TempTree& t, const fs::path& src) {
         t.file("src/a.txt", "a");
         t.file("src/leitura/b.txt", "b");
         t.file("src/leitura/dentro/c.txt", "c");
         fs::permissions(src / "leitura", fs::perms::owner_read);
       },
       true,
       {"success", {entry("a.txt", "a")}, {}, {"leitura folder_unreadable no_permission"}, {}},
       {"success", {entry("a.txt", "a")}, {}, {}, {}}},
      {"a source that can be read but not searched",
       [](TempTree& t, const fs::path& src) {
         t.file("src/a.txt", "a");
         t.file("src/sub/b.txt", "b");
         fs::permissions(src, fs::perms::owner_read);
       },
       true,
       {"failure system: " + denied + ": <src>", {}, {}, {}, {}},
       {"failure system: " + denied + ": <src>", {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    for (const bool subpastas : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << c.what << (subpastas ? ", with" : ", without") << " subfolders");
      TempTree t;
      const fs::path src = t.folder("src");
      c.build(t, src);
      PackRequest req{src, t.root() / "out.zip", subpastas, {}};
      const Seen got = c.unprivileged ? run_job_unprivileged(req, t.root()) : run_job(req);
      expect_seen(got, subpastas ? c.with_subfolders : c.without, src);
    }
  }
}
#endif

// A file that changes while it is read is stored as read and named; one
// that is left alone is not named.
TEST(LeftOut, FilesThatChangeWhileRead) {
  enum class Change { none, grow, rewrite_in_place, grow_large };
  const struct {
    Change change;
    std::size_t whole_max;  // files up to this are read whole; 0: all in chunks
  } cases[] = {
      {Change::none, 4 << 20}, {Change::grow, 4 << 20},       {Change::rewrite_in_place, 4 << 20},
      {Change::grow, 0},       {Change::rewrite_in_place, 0}, {Change::grow_large, 4 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "change " << static_cast<int>(c.change) << ", whole up to " << c.whole_max);
    TempTree t;
    const std::string before = testing_support::random_bytes(3 << 20, 7);
    t.file("src/a.txt", "a");
    const fs::path victim = t.file("src/vitima.bin", before);
    const auto listed = list_files(t.root() / "src", false);
    const std::size_t victim_index = static_cast<std::size_t>(
        std::find_if(listed.begin(), listed.end(),
                     [](const ListedFile& f) { return f.name == "vitima.bin"; }) -
        listed.begin());
    std::string stored = before;
    PackRequest req{t.root() / "src", t.root() / "out.zip", false, {}};
    PackSeams seams;
    req.seams = &seams;
    seams.whole_file_max_nbytes = c.whole_max;
    bool done = false;
    seams.hooks.before_read = [&](std::size_t index, std::uint64_t offset) {
      if (index != victim_index || offset == 0 || done) return;  // after its first read
      done = true;
      if (c.change == Change::grow || c.change == Change::grow_large) {
        const std::string more = c.change == Change::grow
                                     ? std::string("more at the end")
                                     : testing_support::random_bytes(2 << 20, 8);
        std::ofstream(victim, std::ios::app | std::ios::binary) << more;
        stored += more;
      } else if (c.change == Change::rewrite_in_place) {
        // The same size, other bytes at the end, not yet read; and a new time.
        std::string after = before;
        std::fill(after.end() - 100, after.end(), 'Z');
        std::ofstream(victim, std::ios::binary | std::ios::in | std::ios::out) << after;
        fs::last_write_time(victim, fs::last_write_time(victim) + std::chrono::seconds(7));
        stored = after;
      }
    };
    const Seen got = run_job(req);
    ASSERT_EQ(got.outcome, "success");
    EXPECT_EQ(got.entries,
              (std::vector<std::string>{entry("a.txt", "a"), entry("vitima.bin", stored)}));
    EXPECT_EQ(got.skipped, std::vector<std::string>{});
    // A file that grows past the bound of whole files is read again from
    // its start, in chunks: what is stored is that second, undisturbed read.
    EXPECT_EQ(got.noticed,
              c.change == Change::none || c.change == Change::grow_large
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"vitima.bin changed_while_read vitima.bin"});
  }
}

#ifndef _WIN32
// Names that Windows cannot hold, or would read as something else, from a
// file system that holds them (Linux): each part of the name gets its
// visible substitute, a name that then repeats another in its folder is
// numbered, and every file keeps its own bytes.
TEST(LeftOut, NamesThatWindowsCannotHoldAreStoredUnderSubstitutes) {
  const struct {
    std::vector<std::string> files;   // under src/, each holding its own name
    std::vector<std::string> stored;  // the entries' names, sorted
  } cases[] = {
      {{"..\\..\\evil.txt", "a:b.txt", "b.txt"}, {".._.._evil.txt", "a_b.txt", "b.txt"}},
      {{"x*y", "x?y", "q\"<>|", "ctl\x01\x1f"}, {"ctl__", "q____", "x_y", "x_y_2"}},
      {{"report", "report.", "notes", "notes ", "tres...", "dir/a.txt", "dir./a.txt"},
       {"dir/a.txt", "dir_/a.txt", "notes", "notes_", "report", "report_", "tres___"}},
      {{"CON.txt", "nul", "Aux.tar.gz", "com1.log", "LPT9", "CONIN$", "com0", "console.txt",
        "CON_.txt"},
       {"Aux_.tar.gz", "CON_.txt", "CON__2.txt", "CONIN$_", "LPT9_", "com0", "com1_.log",
        "console.txt", "nul_"}},
  };
  for (const auto& c : cases) {
    TempTree t;
    for (const std::string& f : c.files) t.file("src/" + f, f);
    PackRequest req{t.root() / "src", t.root() / "out.zip", true, {}};
    const Seen got = run_job(req);
    ASSERT_EQ(got.outcome, "success") << c.files.front();
    // Each entry's bytes are its own file's: the original name is its content.
    std::vector<std::string> names;
    for (const std::string& e : got.entries) names.push_back(e.substr(0, e.rfind(' ')));
    std::vector<std::string> want_names = c.stored;
    std::sort(want_names.begin(), want_names.end());
    EXPECT_EQ(names, want_names);
    for (const std::string& n : got.noticed) {
      // "<listed> renamed <stored>": the stored entry holds the listed file's bytes.
      const std::size_t kind_at = n.find(" renamed ");
      ASSERT_NE(kind_at, std::string::npos) << n;
      const std::string listed = n.substr(0, kind_at);
      const std::string stored = n.substr(kind_at + 9);
      EXPECT_NE(listed, stored);
      EXPECT_TRUE(std::count(got.entries.begin(), got.entries.end(), entry(stored, listed)) == 1)
          << stored << " does not hold the bytes of " << listed;
    }
    // Every entry whose name is not listed as renamed kept its own name.
    for (const std::string& e : got.entries) {
      const std::string name = e.substr(0, e.rfind(' '));
      const bool renamed =
          std::any_of(got.noticed.begin(), got.noticed.end(), [&](const std::string& n) {
            return n.size() > name.size() &&
                   n.compare(n.size() - name.size(), name.size(), name) == 0 &&
                   n.find(" renamed ") != std::string::npos;
          });
      if (!renamed) {
        EXPECT_EQ(e, entry(name, name)) << "kept its name";
      }
    }
    std::size_t renamed_count = 0;
    for (const std::string& f : c.files)
      if (std::find(c.stored.begin(), c.stored.end(), f) == c.stored.end()) ++renamed_count;
    EXPECT_EQ(got.noticed.size(), renamed_count) << join(got.noticed);
  }
}
#endif

#ifndef _WIN32
// Names that Windows takes for one (windows_case.h), from a file system that
// tells them apart (Linux): all but one are numbered, and named in the
// report with the name they were stored under, so that extracting on
// Windows gives every file. Which keeps its name, and the numbers, do not
// depend on the order the file system lists them in: byte order decides.
// Names Windows tells apart are left as they are.
TEST(LeftOut, NamesThatWindowsTakesForOneAreNumbered) {
  const struct {
    std::vector<std::string> files;  // under src/, each holding its own name
    bool subpastas;
    std::vector<std::string> noticed;  // "<listed> renamed <stored>", sorted
  } cases[] = {
      {{"Foto.jpg", "foto.jpg"}, true, {"foto.jpg renamed foto_2.jpg"}},
      {{"Foto.jpg", "foto.jpg"}, false, {"foto.jpg renamed foto_2.jpg"}},
      // A substitute that is then another's name but for case.
      {{"a:b.txt", "A_B.txt"}, true, {"a:b.txt renamed a_b_2.txt"}},
      // A number that would itself be taken.
      {{"Foto.jpg", "foto.jpg", "FOTO_2.jpg"}, true, {"foto.jpg renamed foto_3.jpg"}},
      {{"ação.txt", "AÇÃO.txt", "Ação.txt"},
       true,
       {"Ação.txt renamed Ação_2.txt", "ação.txt renamed ação_3.txt"}},
      // "ς" is not "σ" on Windows: its capital leads back to the other.
      {{"Σ.txt", "σ.txt", "ς.txt"}, true, {"σ.txt renamed σ_2.txt"}},
      // Folders too: every file of the one numbered is named. Without
      // subfolders a folder takes no name in the archive, and costs none.
      {{"Fotos/a.jpg", "Fotos/b.jpg", "fotos/a.jpg"}, true, {"fotos/a.jpg renamed fotos_2/a.jpg"}},
      {{"FOTO.JPG/a.jpg", "foto.jpg"}, true, {"foto.jpg renamed foto_2.jpg"}},
      {{"FOTO.JPG/a.jpg", "foto.jpg"}, false, {}},
      // Two names on Windows as well: nothing changes.
      {{"straße.txt", "STRASSE.txt", "é.txt", "e\u0301.txt", "k.txt", "\u212A.txt"}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.files.front() << (c.subpastas ? ", with" : ", without") << " subfolders");
    TempTree t;
    for (const std::string& f : c.files) t.file("src/" + f, f);
    const Seen got = run_job({t.root() / "src", t.root() / "out.zip", c.subpastas, {}});
    ASSERT_EQ(got.outcome, "success");
    EXPECT_EQ(got.noticed, c.noticed);
    EXPECT_EQ(got.skipped, std::vector<std::string>{});
    // Each entry holds its own file's bytes: the stored name of a file
    // renamed, the listed name of every other.
    std::vector<std::string> want;
    for (const std::string& f : c.files) {
      if (!c.subpastas && f.find('/') != std::string::npos) continue;
      std::string stored = f;
      for (const std::string& n : c.noticed)
        if (n.rfind(f + " renamed ", 0) == 0) stored = n.substr(f.size() + 9);
      want.push_back(entry(stored, f));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got.entries, want);
  }
}
#endif

}  // namespace

namespace {

// A read of a file in the cloud that fails as Windows fails it when the
// file cannot be fetched: the platform's own text for that code there;
// elsewhere, where no file is ever in the cloud, a failure of that cause.
SystemFailure cloud_failure(unsigned long code) {
#ifdef _WIN32
  return system_failure(code);
#else
  return {"cloud error " + std::to_string(code), SystemCause::cloud_unavailable};
#endif
}

}  // namespace

// Files whose bytes are only in the cloud (as Windows lists placeholders)
// are packed like any other: while the job waits for one, its reports name
// it and keep that time apart; one that cannot be fetched is left out with
// the cloud's reason and the system's text, for each way the cloud fails;
// everything else is packed.
TEST(LeftOut, FilesInTheCloudAreFetchedOrNamed) {
  TempTree t;
  const std::string local = "local bytes", small = std::string(5000, 's');
  const std::string large = testing_support::random_bytes(300 * 1024, 5);
  t.file("src/local.txt", local);
  t.file("src/nuvem/espera.txt", small);
  t.file("src/nuvem/grande.bin", large);
  // ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING, _NETWORK_UNAVAILABLE,
  // _UNSUCCESSFUL, _ACCESS_DENIED (downloads blocked), _REQUEST_TIMEOUT.
  const std::vector<unsigned long> codes = {362, 388, 389, 395, 426};
  for (const unsigned long code : codes)
    t.file("src/nuvem/falha-" + std::to_string(code) + ".txt", "never read");
  const std::vector<ListedFile> listed = list_files(t.root() / "src", true);

  PackRequest req{t.root() / "src", t.root() / "out.zip", true, {}};
  PackSeams seams;
  req.seams = &seams;
  seams.progress_interval = std::chrono::milliseconds(0);
  seams.whole_file_max_nbytes = 64 * 1024;  // the large one goes in chunks
  // One file read at a time: each wait is the only one, and so is named
  // (with several at once, the first in list order is).
  seams.readers = 1;
  seams.listing_hooks.cloud_only = [](const std::string& name) {
    return name.rfind("nuvem/", 0) == 0;
  };
  const auto name_of = [&listed](std::size_t index) { return listed.at(index).name; };
  // The system fetches a file at its first read: the job waits there.
  constexpr auto fetch_time = std::chrono::milliseconds(150);
  seams.hooks.before_read = [&](std::size_t index, std::uint64_t offset) {
    const std::string name = name_of(index);
    if (offset == 0 && (name == "nuvem/espera.txt" || name == "nuvem/grande.bin"))
      std::this_thread::sleep_for(fetch_time);
  };
  seams.hooks.read_fails = [&](std::size_t index) -> std::optional<SystemFailure> {
    const std::string name = name_of(index);
    if (name.rfind("nuvem/falha-", 0) != 0) return std::nullopt;
    return cloud_failure(std::stoul(name.substr(12)));
  };
  testing_support::RecordingSink sink;
  const auto started = std::chrono::steady_clock::now();
  run_pack_job(req, sink);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(sink.outcome, "success");

  EXPECT_EQ(entries_of(req.saida),
            (std::vector<std::string>{entry("local.txt", local), entry("nuvem/espera.txt", small),
                                      entry("nuvem/grande.bin", large)}));
  std::vector<std::string> skipped, want_skipped;
  for (const SkippedFile& f : sink.result.skipped)
    skipped.push_back(f.name + " " + kind_name(f.reason.kind) + " " + kind_name(f.reason.cause) +
                      " " + f.reason.system_text);
  for (const unsigned long code : codes)
    want_skipped.push_back("nuvem/falha-" + std::to_string(code) +
                           ".txt cloud_not_fetched cloud_unavailable " + cloud_failure(code).text);
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, want_skipped);
  EXPECT_EQ(sink.result.cloud_files_fetched, 2u);
  EXPECT_EQ(sink.result.cloud_fetched_nbytes, small.size() + large.size());

  // Each wait named while it lasted (a whole file read ahead, and one read
  // in chunks), and its time kept apart from the job's own.
  const auto named = [&sink](const std::string& name) {
    return std::any_of(sink.advances.begin(), sink.advances.end(),
                       [&](const JobProgress& p) { return p.cloud_fetching == name; });
  };
  EXPECT_TRUE(named("nuvem/espera.txt"));
  EXPECT_TRUE(named("nuvem/grande.bin"));
  const JobProgress& last = sink.advances.back();
  EXPECT_EQ(last.cloud_fetching, "");
  EXPECT_EQ(last.cloud_files_fetched, 2u);
  EXPECT_GE(last.cloud_wait, fetch_time);
  EXPECT_LE(last.cloud_wait, last.elapsed);
  EXPECT_LE(last.elapsed, took);
  std::chrono::milliseconds before{0};
  for (const JobProgress& p : sink.advances) {
    EXPECT_GE(p.cloud_wait, before);
    before = p.cloud_wait;
  }
}
