// The listing's order and what it includes, in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "job/archive/own_files.h"
#include "job/listing/listing.h"
#include "job/os/paths.h"
#include "job/os/platform.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

std::vector<std::string> names(const std::vector<ListedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

std::size_t position(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(ListFiles, FolderFilesComeBeforeSubfoldersDepthFirst) {
  TempTree t;
  const fs::path src = t.folder("src");
  for (const char* f : {"src/r1", "src/r2", "src/A/a1", "src/A/X/x1", "src/A/X/x2", "src/A/a2",
                        "src/B/b1", "src/B/Y/y1"})
    t.file(f);
  t.folder("src/empty/inner");
  const auto got = names(list_files(src, true));
  ASSERT_EQ(got.size(), 8u);
  // The source's own files first, whatever order the file system gives.
  EXPECT_LT(std::max(position(got, "r1"), position(got, "r2")), 2u);
  // Each subtree is contiguous, its folder's files before its subfolders'.
  const std::size_t a = std::min(position(got, "A/a1"), position(got, "A/a2"));
  EXPECT_LT(std::max(position(got, "A/a1"), position(got, "A/a2")), a + 2);
  EXPECT_EQ(std::min(position(got, "A/X/x1"), position(got, "A/X/x2")), a + 2);
  EXPECT_EQ(position(got, "B/Y/y1"), position(got, "B/b1") + 1);
}

#ifndef _WIN32
// Names that are not UTF-8 exist only on POSIX file systems.
TEST(ListFiles, NamesThatAreNotUtf8AreReadAsWindows1252AndKeptApart) {
  const struct {
    std::vector<std::string> files;  // raw bytes, under src/
    std::vector<std::string> want;   // the stored names, sorted
  } cases[] = {
      {{"Relat\xF3rio.txt"}, {"Relatório.txt"}},
      {{"caf\xE9/a.txt", "caf\xE9/Relat\xF3rio.txt"}, {"café/Relatório.txt", "café/a.txt"}},
      // 0x80..0x9F are Windows-1252's; its five unassigned bytes are
      // ISO-8859-1's control characters.
      {{"\x80\x96\x9F.txt"}, {"€–Ÿ.txt"}},
      {{"x\x81\x8D\x8F\x90\x9D"}, {"x\u0081\u008D\u008F\u0090\u009D"}},
      // The decoded name of another entry in the folder: numbered, the
      // UTF-8 original keeps its name; the same name in another folder does not count.
      {{"Relatório.txt", "Relat\xF3rio.txt", "sub/Relat\xF3rio.txt"},
       {"Relatório.txt", "Relatório_2.txt", "sub/Relatório.txt"}},
      {{"Relatório.txt", "Relatório_2.txt", "Relat\xF3rio.txt"},
       {"Relatório.txt", "Relatório_2.txt", "Relatório_3.txt"}},
      {{"caf\xE9", "café"}, {"café", "café_2"}},
  };
  for (const auto& c : cases) {
    TempTree t;
    for (const std::string& f : c.files) t.file("src/" + f);
    for (const bool subpastas : {true, false}) {
      auto got = names(list_files(t.root() / "src", subpastas));
      std::sort(got.begin(), got.end());
      auto want = c.want;
      if (!subpastas)
        std::erase_if(want, [](const std::string& n) { return n.find('/') != n.npos; });
      EXPECT_EQ(got, want) << c.files.front() << (subpastas ? " with" : " without")
                           << " subfolders";
    }
  }
}
#endif

TEST(ListFiles, LinksAndSpecialFilesInBothModes) {
  TempTree t;
  const fs::path src = t.folder("src");
  t.file("src/plain.txt", "12345");
  t.file("src/sub/inner.txt", "");
  t.file("outside/target.txt", "123");
  if (!testing_support::make_fifo(src / "fifo")) GTEST_SKIP() << "no FIFOs on this platform";
  fs::create_symlink("../outside/target.txt", src / "to_file");
  fs::create_symlink("../outside", src / "to_folder");
  fs::create_symlink("nowhere", src / "broken");

  auto tree = names(list_files(src, true));
  std::sort(tree.begin(), tree.end());
  // A link to a folder is neither listed nor entered; everything else that
  // is not a folder is listed, to be added or named as not added.
  EXPECT_EQ(tree,
            (std::vector<std::string>{"broken", "fifo", "plain.txt", "sub/inner.txt", "to_file"}));
  // Only what is regular after following links is opened without a
  // second look: the FIFO and the broken link are examined first.
  // Their sizes come with the listing (a link's is its target's), for the
  // job's progress; the rest have none.
  std::vector<std::string> regular;
  for (const ListedFile& f : list_files(src, true)) {
    if (f.regular) regular.push_back(f.name + " " + std::to_string(f.size_nbytes));
    if (!f.regular) {
      EXPECT_EQ(f.size_nbytes, 0u) << f.name;
    }
  }
  std::sort(regular.begin(), regular.end());
  EXPECT_EQ(regular, (std::vector<std::string>{"plain.txt 5", "sub/inner.txt 0", "to_file 3"}));

  std::vector<std::string> flat;
  for (const ListedFile& f : list_files(src, false))
    flat.push_back(f.name + " " + std::to_string(f.size_nbytes));
  std::sort(flat.begin(), flat.end());
  // Without subfolders: the same, but for what is under subfolders; the
  // FIFO and the broken link too, to be named as not added.
  EXPECT_EQ(flat, (std::vector<std::string>{"broken 0", "fifo 0", "plain.txt 5", "to_file 3"}));
}

// The source is made absolute once, as the system reaches it (on POSIX: as
// handed over; on Windows: its extended form), and every path is joined to
// it as text.
TEST(ListFiles, PathsBeginWithTheSourceAsTheSystemReachesIt) {
  TempTree t;
  t.file("src/sub/f.txt");
  const std::string origem = path_to_utf8(t.root()) + "/src/";
  const std::string reached = path_to_utf8(os_path(path_from_utf8(origem)));
  for (const bool sub : {true, false}) {
    for (const auto& f : list_files(path_from_utf8(origem), sub))
      EXPECT_EQ(path_to_utf8(f.path()).rfind(reached, 0), 0u) << path_to_utf8(f.path());
  }
  EXPECT_EQ(names(list_files(path_from_utf8(origem), true)), std::vector<std::string>{"sub/f.txt"});
}

// The job's own files in a folder of the source, known by identity: one
// made and known before the folder is read is passed over, one made and
// removed in one hold (the probe of a name) is never met, since the folder
// is read holding the same hold; an earlier job's ".part" file is the
// user's, and listed. Where the platform reports no identities, the folder
// and the files are known by name, with the same outcome, and the
// subfolders are not taken for repeats of the source.
TEST(ListFiles, TheJobsOwnFilesAreNeverListed) {
  for (const bool ids_known : {true, false}) {
    SCOPED_TRACE(ids_known ? "identities known" : "identities reported as 0");
    std::optional<IdsReportedAsZero> zero;
    if (!ids_known) zero.emplace();
    TempTree t;
    const fs::path src = t.folder("src");
    t.file("src/a.txt");
    const fs::path dest = t.folder("src/dest");
    t.file("src/dest/b.txt", "12345");
    t.file("src/dest/earlier.zip.part", "left by a killed job");
    EXPECT_EQ(path_id(dest).has_value(), ids_known);
    OwnFiles own(path_id(dest), folder_as_listed(src, dest));
    OutputFile made;
    {
      const auto held = own.hold();
      ASSERT_TRUE(made.create_new(dest / "new.zip.part"));
      EXPECT_EQ(made.id().has_value(), ids_known);
      own.add(made.id(), "new.zip.part", held);
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
    ListingHooks hooks;
    hooks.before_folder = [&](const std::string& name) {
      if (name != "dest") return;
      const std::lock_guard lock(mutex);
      reached = true;
      cv.notify_all();
    };
    auto held = own.hold();
    OutputFile probe;
    ASSERT_TRUE(probe.create_new(dest / "new.zip.probe"));
    FileFeed feed;
    std::thread lister([&] { list_into(src, true, {}, 2, hooks, &own, feed); });
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return reached; }));
    }
    // Time for a listing that did not wait to read the folder meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    probe.close();
    fs::remove(dest / "new.zip.probe");
    held.unlock();
    lister.join();

    Listing got;
    feed.take_all(got.files, got.renamed, got.skipped_folders);
    auto listed = names(got.files);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "dest/b.txt", "dest/earlier.zip.part"}));
    EXPECT_TRUE(got.skipped_folders.empty());
    made.close();

    // The folder read for its identities (another call on Windows) lists
    // the same entries, as the same kinds and sizes.
    std::vector<std::string> seen[2];
    const auto source = open_source_folder(dest);
    for (const bool with_ids : {false, true}) {
      FolderLister lister_of_dest;
      SystemFailure error;
      ASSERT_TRUE(lister_of_dest.open(*source, source->path(), {}, error)) << error.text;
      EXPECT_EQ(lister_of_dest.id().has_value(), ids_known);
      std::vector<FolderEntry> entries;
      ASSERT_TRUE(lister_of_dest.read(entries, error, with_ids)) << error.text;
      for (const FolderEntry& e : entries) {
        seen[with_ids].push_back(path_to_utf8(e.leaf) + " " + std::to_string(int(e.kind)) + " " +
                                 std::to_string(e.regular) + " " + std::to_string(e.size_nbytes));
        if (with_ids) {
          EXPECT_EQ(e.id, path_id(dest / e.leaf)) << path_to_utf8(e.leaf);
          EXPECT_EQ(e.id.has_value(), ids_known) << path_to_utf8(e.leaf);
        }
      }
      std::sort(seen[with_ids].begin(), seen[with_ids].end());
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1].size(), 3u);
  }
}

// The destination folder as the listing spells it, whatever way the
// caller spelled it, and nothing for a folder outside the source.
TEST(ListFiles, DestinationAsTheListingSpellsIt) {
  TempTree t;
  const fs::path src = t.folder("src");
  t.folder("src/a/b");
  t.folder("other");
  const fs::path listed = os_path(src);
  EXPECT_EQ(folder_as_listed(src, src), listed);
  EXPECT_EQ(folder_as_listed(src, src / "a" / "b"), listed / "a" / "b");
  EXPECT_EQ(folder_as_listed(src, src / "a" / ".." / "a" / "b" / "."), listed / "a" / "b");
  EXPECT_EQ(folder_as_listed(src, src / "a" / "new"), listed / "a" / "new");
  EXPECT_EQ(folder_as_listed(src, t.root() / "other"), fs::path());
  EXPECT_EQ(folder_as_listed(src, t.root()), fs::path());
  EXPECT_EQ(folder_as_listed(src / "a", src), fs::path());
#ifndef _WIN32
  // Through a link to the source: the same folder.
  fs::create_directory_symlink(src, t.root() / "link");
  EXPECT_EQ(folder_as_listed(src, t.root() / "link" / "a"), listed / "a");
  EXPECT_EQ(folder_as_listed(t.root() / "link", src / "a"), os_path(t.root() / "link") / "a");
#endif
}

TEST(ListFiles, UnlistableSourceIsAFailureInBothModes) {
  TempTree t;
  const fs::path missing = t.root() / "missing";
  for (const bool subpastas : {true, false}) {
    try {
      list_files(missing, subpastas);
      FAIL() << "no failure";
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
  }
}

// Folders are read on several threads at once; the list is the walk's
// whatever order they come back in: the same files, names, renames and
// folders left out as with one reader, on a tree wide and deep enough for
// the readers to overtake each other.
TEST(ListFiles, TheListIsTheSameWhateverTheNumberOfReaders) {
  TempTree t;
  const fs::path src = t.folder("src");
  for (int i = 0; i < 12; ++i) {
    const std::string top = "src/d" + std::to_string(i);
    t.file(top + "/f.txt", std::string(static_cast<std::size_t>(i), 'x'));
    for (int j = 0; j < i % 4; ++j)
      t.file(top + "/s" + std::to_string(j) + "/deep/er/g" + std::to_string(j));
#ifndef _WIN32
    t.file(top + "/a:b.txt");  // stored under a substitute
#endif
  }
  t.folder("src/empty/inner");
#ifndef _WIN32
  t.file("src/nul");
  fs::create_directory_symlink("d3", src / "d5/link");
#endif
  const Listing one = list_source(src, true, {}, 1);
  ASSERT_GE(one.files.size(), 30u);
  for (unsigned readers : {2u, 8u, 0u}) {
    const Listing many = list_source(src, true, {}, readers);
    EXPECT_EQ(names(many.files), names(one.files)) << readers;
    ASSERT_EQ(many.files.size(), one.files.size());
    for (std::size_t i = 0; i < one.files.size(); ++i) {
      EXPECT_EQ(many.files[i].native_path, one.files[i].native_path);
      EXPECT_EQ(many.files[i].size_nbytes, one.files[i].size_nbytes);
      EXPECT_EQ(many.listed_name(i), one.listed_name(i));
    }
    ASSERT_EQ(many.skipped_folders.size(), one.skipped_folders.size());
    for (std::size_t i = 0; i < one.skipped_folders.size(); ++i)
      EXPECT_EQ(many.skipped_folders[i].name, one.skipped_folders[i].name);
  }
}

TEST(ListFiles, StopRequestEndsTheWalkEarly) {
  TempTree t;
  t.file("src/top.txt");
  for (int i = 0; i < 20; ++i) t.file("src/d" + std::to_string(i) + "/f.txt");
  std::stop_source stop;
  stop.request_stop();
  // The folder in hand is finished; no subfolder is entered.
  EXPECT_EQ(names(list_files(t.root() / "src", true, stop.get_token())),
            std::vector<std::string>{"top.txt"});
}

// A folder renamed away, and a link to a folder outside the source put in
// its place, after its parent was listed and before its own turn: the walk
// never lists through the link (on Windows, a reparse point where the
// listing met none), and names the folder as no longer what was listed.
TEST(ListFiles, FolderSwappedForALinkBeforeItsTurnIsNamedAndNotFollowed) {
  TempTree t;
  t.file("src/a.txt");
  t.file("src/sub/b.txt");
  t.file("fora/segredo.txt");
  std::error_code linked;
  ListingHooks hooks;
  hooks.before_folder = [&](const std::string& name) {
    if (name != "sub") return;
    fs::rename(t.root() / "src/sub", t.root() / "sub.antes");
    fs::create_directory_symlink(t.root() / "fora", t.root() / "src/sub", linked);
  };
  FileFeed feed;
  list_into(t.root() / "src", true, {}, 1, hooks, nullptr, feed);
  if (linked) GTEST_SKIP() << "no link to a folder here: " << linked.message();
  Listing got;
  feed.take_all(got.files, got.renamed, got.skipped_folders);
  EXPECT_EQ(names(got.files), std::vector<std::string>{"a.txt"});
  ASSERT_EQ(got.skipped_folders.size(), 1u);
  EXPECT_EQ(got.skipped_folders[0].name, "sub");
  EXPECT_EQ(got.skipped_folders[0].reason.kind, SkipKind::folder_unreadable);
  EXPECT_EQ(got.skipped_folders[0].reason.cause, SystemCause::not_as_listed);
}

TEST(ListFiles, UnreadableFolderIsPassedOverWithItsSubfolders) {
  if (testing_support::running_as_root()) GTEST_SKIP() << "root reads every folder";
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; Windows folders are closed by access control lists";
#endif
  TempTree t;
  t.file("src/ok.txt");
  t.file("src/locked/hidden.txt");
  t.file("src/locked/deeper/more.txt");
  fs::permissions(t.root() / "src/locked", fs::perms::none);
  EXPECT_EQ(names(list_files(t.root() / "src", true)), std::vector<std::string>{"ok.txt"});
}

}  // namespace

namespace {

// The job lets go of the files it has written: the feed still gives every
// file after them, with its name as listed (renamed or not), while the
// listing goes on adding, and its counts stay those of the whole list.
TEST(FileFeed, FilesLetGoOfLeaveTheRestAndTheirNamesAsListed) {
  FileFeed feed;
  const auto folder = [](int first, int count) {
    std::vector<ListedFile> files;
    for (int i = first; i < first + count; ++i)
      files.push_back({fs::path("src/" + std::to_string(i)).native(), "f" + std::to_string(i), true,
                       false, 10});
    return files;
  };
  // Every third file of each folder stored under another name than it has.
  const auto renamed = [](int first, int count) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (int i = 0; i < count; i += 3) out.emplace_back(i, "listed " + std::to_string(first + i));
    return out;
  };
  feed.add(folder(0, 10), renamed(0, 10), false);
  feed.let_go_before(4);
  feed.add(folder(10, 5), renamed(10, 5), false);
  feed.let_go_before(9);
  feed.let_go_before(7);  // already gone: nothing changes
  feed.add(folder(15, 5), renamed(15, 5), true);
  ASSERT_EQ(feed.listed(), 20u);
  EXPECT_EQ(feed.listed_nbytes(), 200u);
  for (std::size_t i = 9; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(feed.wait_for(i));
    EXPECT_EQ(feed[i].name, "f" + std::to_string(i));
    const std::size_t in_folder = i < 10 ? i : i < 15 ? i - 10 : i - 15;
    EXPECT_EQ(feed.listed_name(i),
              in_folder % 3 == 0 ? "listed " + std::to_string(i) : "f" + std::to_string(i));
  }
  EXPECT_FALSE(feed.wait_for(20));
  feed.let_go_before(20);
  EXPECT_EQ(feed.listed(), 20u);
}

}  // namespace
