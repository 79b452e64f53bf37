// The archive's file name: the base taken from the source folder's path, the
// dated first and second choices, and their numbered alternatives; the one
// rule that numbers a name, for archives and for entries alike.
//
// Pure functions on UTF-8 text; safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "job/os/local_time.h"

namespace tolvane {

// How a path text is split into components. On Windows both "/" and "\"
// separate components and a drive prefix such as "C:" is not a component.
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

// The archive's base name: every trailing "/" and "\" removed, then the text
// after the last "/" or "\" (with PathStyle::windows also never a drive
// prefix such as "C:"); "backup" when that is empty.
std::string archive_base(std::string_view origem, PathStyle style = native_path_style);

// "%Y%m%d_<base>.zip", for example "20260315_Docs.zip".
std::string first_choice_name(std::string_view base, const LocalTime& now);

// "%Y%m%d_%H%M%S_<base>.zip", for example "20260315_143005_Docs.zip".
std::string second_choice_name(std::string_view base, const LocalTime& now);

// The n-th alternative (n >= 2) of a file name: "_<n>" before its
// extension, the text from its last "." on (none when that "." begins the
// name): numbered_name("20260315_143005_Docs.zip", 2) ==
// "20260315_143005_Docs_2.zip"; a name without an extension gets "_<n>" at
// its end.
std::string numbered_name(std::string_view nome, unsigned n);

// How many names the search for a free one tries: past this many, something
// other than earlier archives fills the folder, and the caller reports it.
inline constexpr unsigned max_name_tries = 10000;

// The search for a free name, the same wherever a name is chosen: claim(1),
// claim(2), ... in turn until one returns true, and that number; nothing when
// all max_name_tries were refused. claim(n) tries the n-th candidate (1 being
// the plain name) and takes it when it can, in one step where the platform
// allows, so that a name appearing meanwhile is never replaced.
std::optional<unsigned> first_free(const std::function<bool(unsigned n)>& claim);

}  // namespace tolvane
