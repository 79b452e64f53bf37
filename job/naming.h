// The launch values: trimming, the archive's base name, its dated file name and
// the checks of the two folders.
//
// Everything here is pure except plan_launch, which looks at the file system
// (does the folder exist, is the name taken) and reads the clock through the
// function it is given, so that tests can fix both the clock and the tree.
// Strings are UTF-8. Thread rules: safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "job/local_time.h"

namespace tolvane {

namespace fs = std::filesystem;

// How a path text is split into components. On Windows both "/" and "\"
// separate components and a drive prefix such as "C:" is not a component.
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

// The text without leading and trailing white space (ASCII white space:
// space, tab, line feed, carriage return, vertical tab, form feed).
std::string trim(std::string_view text);

// The archive's base name: every trailing "/" and "\" removed, then the text
// after the last "/" or "\" (with PathStyle::windows also never a drive
// prefix such as "C:"); "backup" when that is empty.
std::string archive_base(std::string_view origem,
                         PathStyle style = native_path_style);

// "%Y%m%d_<base>.zip", for example "20260315_Docs.zip".
std::string first_choice_name(std::string_view base, const LocalTime& now);

// "%Y%m%d_%H%M%S_<base>.zip", for example "20260315_143005_Docs.zip".
std::string second_choice_name(std::string_view base, const LocalTime& now);

// The n-th alternative (n >= 2) of a name ending in ".zip":
// numbered_name("20260315_143005_Docs.zip", 2) == "20260315_143005_Docs_2.zip".
// A name without ".zip" gets "_<n>" at its end.
std::string numbered_name(std::string_view nome, unsigned n);

// What stops a launch, in order of precedence.
enum class LaunchProblem { none, bad_origem, bad_destino };

// The values of one launch. When problem != none only `problem` is
// meaningful and nothing else was looked at beyond the failed check.
struct LaunchPlan {
  LaunchProblem problem = LaunchProblem::none;
  std::string origem;   // trimmed source text, as typed
  std::string destino;  // trimmed destination text, or the default folder
  std::string nome;     // the archive's file name
  fs::path saida;       // destino joined with nome by the platform's rules
};

// Works out a launch from the two fields' texts:
//  - origem and destino trimmed; a blank destino becomes default_destino();
//  - origem must name an existing folder (else bad_origem), then destino
//    (else bad_destino);
//  - the first-choice name; if anything exists at that path, the
//    second-choice name with the clock read again; if that is taken too, its
//    numbered alternatives (_2, _3, ...) until one is free.
// Nothing is written to disk.
LaunchPlan plan_launch(std::string_view origem_field,
                       std::string_view destino_field,
                       const std::function<std::string()>& default_destino,
                       const std::function<LocalTime()>& clock = local_now);

}  // namespace tolvane
