// Names as Windows compares them: without regard to case.
//
// Windows (NTFS, FAT and exFAT, its shell and its extractor) takes two names
// for one when they are equal once each UTF-16 unit of both has gone through
// the volume's upper-case table, which maps one unit to one unit. Two
// entries of a folder that differ only so would land on one file there,
// the second replacing the first. The table is modelled here by Unicode's
// simple uppercase mappings of the Basic Multilingual Plane that lead back
// to the letter (upper_case_table.h, Unicode 14.0): "Foto.jpg", "FOTO.JPG"
// and "foto.jpg" are one name, and so are "ação" and "AÇÃO", or "σ" and
// "Σ"; but Windows leaves alone a letter whose capital is another's ("ς",
// "ı", "µ", "ſ", the title-case "ǅ"), and so does this. As on Windows, a
// mapping to several characters counts for nothing ("straße" and "STRASSE"
// are two names), characters beyond the plane are left as they are, and
// nothing is normalised ("é" and "e" followed by a combining acute accent
// are two names). Wine's model of Windows' table agrees character for
// character (tests/windows); a volume formatted by an older Windows may map
// fewer characters, and then takes for two names what this takes for one:
// such a name is numbered where it need not be, never the other way round.
//
// Pure functions on UTF-8 text (a sequence that is not UTF-8 counts byte by
// byte); safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

// The upper-case form of one code point, as above.
char32_t windows_upper(char32_t cp);

// Whether Windows takes `a` and `b` for the same name.
bool same_windows_name(std::string_view a, std::string_view b);

// A hash that agrees with same_windows_name: equal for names it takes for
// one.
std::size_t windows_name_hash(std::string_view name);

}  // namespace tolvane
