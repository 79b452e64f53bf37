// The launch of a job: the two fields' texts trimmed, both folders checked,
// and a free name chosen for the archive.
//
// plan_launch looks at the file system (does the folder exist, is the name
// taken) and reads the clock through the function it is given, so that tests
// can fix both the clock and the tree. Nothing is written to disk. Strings
// are UTF-8. Thread rules: safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "job/os/local_time.h"
#include "job/os/platform.h"  // local_now, the default clock

namespace tolvane {

namespace fs = std::filesystem;

// The text without leading and trailing white space (ASCII white space:
// space, tab, line feed, carriage return, vertical tab, form feed).
std::string trim(std::string_view text);

// Where the source text comes from. A typed field is trimmed; a folder
// given by a dialog, a drop or another program is taken exactly, since
// "Docs " (trailing space) is a folder of its own beside "Docs".
enum class OrigemText { typed, exact };

// What stops a launch, in order of precedence.
enum class LaunchProblem { none, bad_origem, bad_destino };

// The values of one launch. When problem != none only `problem` is
// meaningful and nothing else was looked at beyond the failed check.
struct LaunchPlan {
  LaunchProblem problem = LaunchProblem::none;
  std::string origem;   // the source text, trimmed when typed
  std::string destino;  // trimmed destination text, or the default folder
  std::string nome;     // the archive's file name
  fs::path saida;       // destino joined with nome by the platform's rules
};

// Works out a launch from the two fields' texts:
//  - destino trimmed, and origem when typed; a blank destino becomes
//    default_destino();
//  - origem must name an existing folder (else bad_origem), then destino
//    (else bad_destino);
//  - the first-choice name; if anything exists at that path, the
//    second-choice name with the clock read again; if that is taken too, its
//    numbered alternatives (_2, _3, ...) until one is free.
LaunchPlan plan_launch(std::string_view origem_field, std::string_view destino_field,
                       const std::function<std::string()>& default_destino,
                       const std::function<LocalTime()>& clock = local_now,
                       OrigemText origem_text = OrigemText::typed);

}  // namespace tolvane
