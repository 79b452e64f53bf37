// Names beyond ASCII on Windows: they reach the archive as the UTF-8 bytes a
// Linux build writes, with flag bit 11, and name the archive itself, never
// passing through the ANSI code page; and their case is compared as the
// system compares it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <vector>

#include "job/launch.h"
#include "job/names/windows_case.h"
#include "job/os/paths.h"
#include "job/pack_job.h"
#include "recording_sink.h"
#include "temp_tree.h"
#include "zip_check.h"

using namespace tolvane;
using testing_support::TempTree;

namespace {

std::string u8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

bool is_ascii(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

using Sink = testing_support::RecordingSink;

std::map<std::string, windows_testing::ZipEntry> entries_by_name(const fs::path& archive) {
  const auto entries = windows_testing::read_zip(archive);
  windows_testing::export_for_linux_check(archive, entries);
  std::map<std::string, windows_testing::ZipEntry> out;
  for (const auto& e : entries) out[e.name] = e;
  return out;
}

// The names the listing takes for one are those the system takes for one:
// our upper-case table agrees with the system's own (RtlUpcaseUnicodeChar,
// the one its file systems compare names by) for every character of the
// Basic Multilingual Plane. Under Wine this is Wine's model of Windows'
// table: a newer one that maps more shows here first.
TEST(WindowsNames, CaseIsComparedByTheSystemsOwnTable) {
  using Upcase = WCHAR(WINAPI*)(WCHAR);
  const auto upcase = reinterpret_cast<Upcase>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  std::vector<std::string> differ;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const char32_t theirs = upcase(static_cast<WCHAR>(cp));
    if (windows_upper(cp) == theirs) continue;
    char line[64];
    std::snprintf(line, sizeof line, "U+%04X: ours U+%04X, the system's U+%04X", unsigned(cp),
                  unsigned(windows_upper(cp)), unsigned(theirs));
    differ.push_back(line);
  }
  EXPECT_EQ(differ, std::vector<std::string>{});
}

TEST(WindowsNames, EntryNamesAreTheUtf8BytesWithFlagBit11OnlyBeyondAscii) {
  RecordProperty("ansi_code_page", static_cast<int>(GetACP()));
  // The UTF-8 bytes a Linux build stores for these names, spelled out.
  const std::string names[] = {
      u8(u8"Relat\u00f3rio.txt"),                        // Relatório.txt
      u8(u8"\u65e5\u672c\u8a9e\u306e\u30e1\u30e2.txt"),  // CJK
      u8(u8"\U0001F4E6 c\u00f3pia \U0001F600.txt"),      // emoji: surrogate pairs in UTF-16
      u8(u8"Pasta \u00e7\u00e3o/\u5b50\u30d5\u30a9\u30eb\u30c0/x.txt"),
      "notes.txt",
  };
  ASSERT_EQ(names[0], "Relat\xc3\xb3rio.txt");
  ASSERT_EQ(names[2].substr(0, 4), "\xf0\x9f\x93\xa6");
  TempTree t;
  for (const auto& name : names) t.file("src/" + name, "content of " + name);
  Sink sink;
  run_pack_job({t.root() / "src", t.root() / "out.zip", true, {}}, sink);
  ASSERT_EQ(sink.outcome, "success");
  EXPECT_EQ(sink.result.added, std::size(names));
  const auto entries = entries_by_name(t.root() / "out.zip");
  ASSERT_EQ(entries.size(), std::size(names));
  for (const auto& name : names) {
    const auto it = entries.find(name);
    ASSERT_NE(it, entries.end()) << name;
    EXPECT_EQ(bool(it->second.flags & 0x800), !is_ascii(name)) << name;
    EXPECT_EQ(it->second.content, "content of " + name);
  }
}

// The source folder's own name, typed as UTF-8 text, names the archive.
TEST(WindowsNames, NonAsciiSourceFolderNamesTheArchive) {
  TempTree t;
  const std::string folder = u8(u8"Relat\u00f3rios \u65e5\u672c \U0001F4E6");
  t.file("src/" + folder + "/a.txt", "a");
  const fs::path dest = t.folder("dest");
  const std::string origem = path_to_utf8(t.root() / "src") + "\\" + folder;
  const LaunchPlan p = plan_launch(
      origem, path_to_utf8(dest), [] { return std::string(); },
      [] { return LocalTime{2026, 3, 15, 9, 0, 0}; });
  ASSERT_EQ(p.problem, LaunchProblem::none);
  EXPECT_EQ(p.nome, "20260315_" + folder + ".zip");
  Sink sink;
  run_pack_job({path_from_utf8(p.origem), p.saida, true, {}}, sink);
  ASSERT_EQ(sink.outcome, "success");
  // The name as Windows stores it, in UTF-16: the emoji as a surrogate pair.
  std::vector<std::wstring> found;
  for (const auto& e : fs::directory_iterator(dest)) found.push_back(e.path().filename().native());
  EXPECT_EQ(found,
            std::vector<std::wstring>{L"20260315_Relat\u00f3rios \u65e5\u672c \U0001F4E6.zip"});
  EXPECT_EQ(testing_support::zip_names_checked(sink.result.saida),
            std::vector<std::string>{"a.txt"});
}

}  // namespace
