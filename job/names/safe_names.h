// Entry names that every extractor, Windows' above all, reads as one name in
// one folder, as the file had it.
//
// A name from a Linux disk, WSL or an archive made elsewhere may hold what a
// Windows path cannot: a "\" or ":" that an extractor reads as a folder or a
// drive ("..\..\evil.txt", "a:b.txt"), characters Windows refuses
// (* ? " < > | and control characters), trailing dots and spaces (which
// Windows drops, so "report." would land on "report"), or a device's name
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, with any
// extension: "CON.txt" opens the console). Each such part gets a visible
// substitute, and nothing else changes:
//  - each forbidden character, and each trailing dot or space, becomes "_"
//    ("a:b.txt" -> "a_b.txt", "report." -> "report_", "notes " -> "notes_");
//  - a device name gets "_" after its stem, the text before the first "."
//    ("CON.txt" -> "CON_.txt", "nul" -> "nul_"), whatever its case.
// Pure functions on one component of a name (UTF-8); safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// `leaf` as Windows can hold it; `leaf` itself when it can already.
std::string windows_safe_name(std::string_view leaf);

// Whether `leaf` is a name windows_safe_name leaves as it is. Cheaper: it
// allocates nothing, for the many names that need nothing.
bool is_windows_safe_name(std::string_view leaf);

}  // namespace tolvane
