// Lists the files of the source folder, in the order they go into the
// archive, with every folder it left out and every name it changed.
//
// With subfolders: the tree is walked from the top down; for each folder,
// first every entry that is not a folder (regular files, links to files,
// broken links, FIFOs, ... in the order the file system lists them), then
// each subfolder in listed order, depth first. Nothing is left out in
// silence: a link (or junction) to a folder is not entered, a subfolder
// that cannot be listed adds what was read of it, and a folder that is the
// same as one above it (same device and inode, or volume and file ID: a
// bind mount or a share that resolves links) is not entered, so that no
// loop makes the walk endless; each of these is in `skipped_folders` with
// its reason. A source folder that cannot be listed throws PlatformError.
// Without subfolders: the entries of the source folder that are regular
// files after following links, in listed order; failing to list the source
// folder throws PlatformError. Its subfolders are not the user's choice
// here, and are not reported.
// Nothing is sorted or filtered by name; hidden files are included.
// Entry names are UTF-8: a file or folder name that is not (possible on
// Linux) is read as Windows-1252. Each part of a name is then made one that
// Windows can hold (safe_names.h). A name changed either way gets "_2",
// "_3", ... before its extension when another entry of its folder already
// has that name; a file whose stored name differs from its name as listed
// (its own part, or a folder's above it) is in `renamed`.
// Folders are read several at a time, on threads of the listing's own, so
// that the waits of a cold disk or a share overlap; the list's order is the
// walk's whatever the order they are read in.
// A stop request ends the walk early, with what was listed so far; the
// caller, who asked for the stop, throws that away.
// Thread rules: safe from any thread; the listing's threads end with the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "job/reasons.h"

namespace tolvane {

namespace fs = std::filesystem;

struct ListedFile {
  // origem as the system reaches it (os_path: on Windows its absolute,
  // extended form) joined with the entry's folders and name as text, in
  // the platform's own encoding. Kept as a plain string: an fs::path also stores its parsed
  // components (about 460 bytes a path with libstdc++), and the list holds
  // every file of the tree at once.
  fs::path::string_type native_path;
  std::string name;  // the entry's name: relative to origem, "/"-separated,
                     // UTF-8, each part one that Windows can hold, numbered
                     // if that name is taken in its folder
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

// A file stored under another name than it has.
struct RenamedFile {
  std::size_t index = 0;  // in Listing::files
  std::string name;       // relative to origem, "/"-separated, UTF-8, as
                          // listed (the entry's name is ListedFile::name)
};

struct Listing {
  std::vector<ListedFile> files;
  std::vector<SkippedFile> skipped_folders;  // in the order the walk met them
  std::vector<RenamedFile> renamed;          // in list order

  // The file's name as listed: its entry's name unless it was renamed.
  const std::string& listed_name(std::size_t index) const;
};

// `readers`: folders read at once (0: eight).
Listing list_source(const fs::path& origem, bool subpastas, std::stop_token stop = {},
                    unsigned readers = 0);

// list_source's files alone, for tools and tests.
std::vector<ListedFile> list_files(const fs::path& origem, bool subpastas,
                                   std::stop_token stop = {});

}  // namespace tolvane
