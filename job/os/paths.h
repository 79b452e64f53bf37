// Text <-> path conversions used across the engine.
//
// Paths are text as the user typed them (UTF-8 in memory) and become
// std::filesystem::path only through these two functions. On Windows a plain
// char* handed to std::filesystem::path is decoded in the ANSI code page, which
// mangles every name outside it, so both directions go through char8_t.
// On Linux both are byte-for-byte: a name that is not valid UTF-8 keeps its
// bytes. Thread rules: pure functions, safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

namespace fs = std::filesystem;

// UTF-8 text -> path.
fs::path path_from_utf8(std::string_view text);

// path -> UTF-8 text (on Linux: the raw bytes of the name).
std::string path_to_utf8(const fs::path& path);

}  // namespace tolvane
