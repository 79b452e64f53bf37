// The folder that holds a chosen folder, used to fill a blank destination
// when a source is chosen or dropped.
//
// Pure, free of Qt, safe from any thread. UTF-8 in and out.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The path without its last component, split by the platform's rules (on
// Windows both "/" and "\" separate and "C:" is no component). Trailing
// separators are ignored. A root ("/", "C:\", "C:/") is its own parent. A
// single relative component ("Docs") has none: the result is empty. The
// text keeps the form it came in (separators are not rewritten).
std::string parent_folder(std::string_view folder);

}  // namespace tolvane
