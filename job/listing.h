// Lists the files of the source folder, in the order they go into the
// archive.
//
// With subfolders: the tree is walked from the top down; for each folder,
// first every entry that is not a folder (regular files, links to files,
// broken links, FIFOs, ... in the order the file system lists them), then
// each subfolder in listed order, depth first. A link to a folder counts as a
// folder but is not entered. A folder that cannot be listed adds nothing and
// is passed over; this holds for the source folder itself too.
// Without subfolders: the entries of the source folder that are regular
// files after following links, in listed order; failing to list the source
// folder throws PlatformError.
// Nothing is sorted or filtered by name; hidden files are included.
// Entry names are UTF-8: a file or folder name that is not (possible on
// Linux) is read as Windows-1252, and gets "_2", "_3", ... before its
// extension when another entry of its folder already has that name.
// A stop request ends the walk early, with what was listed so far; the
// caller, who asked for the stop, throws that away.
// Thread rules: safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

struct ListedFile {
  // origem joined with the entry's folders and name, in the platform's own
  // encoding. Kept as a plain string: an fs::path also stores its parsed
  // components (about 460 bytes a path with libstdc++), and the list holds
  // every file of the tree at once.
  fs::path::string_type native_path;
  std::string name;  // relative to origem, "/"-separated, UTF-8: a name
                     // that is not UTF-8 (Linux) read as Windows-1252, and
                     // numbered if that name is taken in its folder
  // Whether the listing saw a regular file (after following a link). The
  // reader opens such a file straight away and checks the open file again;
  // any other entry is examined first, since opening a device can have
  // effects of its own.
  bool regular = false;
  // A regular file's size when listed (0 otherwise): what the job expects
  // to read, for its progress. The file is read to its end whatever it is.
  std::uint64_t size_nbytes = 0;

  fs::path path() const { return fs::path(native_path); }
};

std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas,
                                   std::stop_token stop = {});

}  // namespace tolvane
