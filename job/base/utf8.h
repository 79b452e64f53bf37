// UTF-8 checks for entry names, the encoding of code points, and the
// decoding of legacy names that are not UTF-8. Pure functions; safe from any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// The length (1-4) of the well-formed UTF-8 sequence at the start of `s`, or
// 0 when it is not one (overlong forms, surrogates and code points above
// U+10FFFF are not well-formed).
std::size_t utf8_sequence_nbytes(std::string_view s);

bool is_ascii(std::string_view s);
bool is_utf8(std::string_view s);

// Appends the code point `cp` to `out` in UTF-8 (1-4 bytes). `cp` is a
// Unicode scalar value: at most U+10FFFF and not a surrogate.
void append_utf8(std::string& out, char32_t cp);

// `s` read as Windows-1252, in UTF-8: the code page that legacy Portuguese
// names were written in ("Relat\xf3rio" becomes "Relatório"). Its five
// unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) are read as ISO-8859-1,
// so every byte string decodes, and distinct strings stay distinct.
std::string utf8_from_windows1252(std::string_view s);

}  // namespace tolvane
