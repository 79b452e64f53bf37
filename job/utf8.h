// UTF-8 checks for entry names. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

// The length (1-4) of the well-formed UTF-8 sequence at the start of `s`, or
// 0 when it is not one (overlong forms, surrogates and code points above
// U+10FFFF are not well-formed).
std::size_t utf8_sequence_nbytes(std::string_view s);

bool is_ascii(std::string_view s);
bool is_utf8(std::string_view s);

}  // namespace tolvane
