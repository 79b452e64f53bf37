#include "job/launch.h"

#include <system_error>

#include "job/names/archive_name.h"
#include "job/os/paths.h"
#include "job/os/platform.h"

namespace tolvane {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Anything at all there: a file, a folder, or even a broken link.
bool taken(const fs::path& p) { return path_taken(p); }

bool is_folder(std::string_view text) {
  if (text.empty()) return false;
  return is_folder_path(path_from_utf8(text));
}

// The second-choice name, or else its first free numbered alternative. With
// none free it stands: the job will not replace what is there, and says so.
std::string free_second_choice(const fs::path& destino, const std::string& second) {
  const auto candidate = [&second](unsigned n) {
    return n == 1 ? second : numbered_name(second, n);
  };
  const std::optional<unsigned> n =
      first_free([&](unsigned k) { return !taken(destino / path_from_utf8(candidate(k))); });
  return candidate(n.value_or(1));
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

LaunchPlan plan_launch(std::string_view origem_field, std::string_view destino_field,
                       const std::function<std::string()>& default_destino,
                       const std::function<LocalTime()>& clock, OrigemText origem_text) {
  LaunchPlan plan;
  plan.origem = origem_text == OrigemText::exact ? std::string(origem_field) : trim(origem_field);
  plan.destino = trim(destino_field);
  if (plan.destino.empty()) plan.destino = default_destino();

  if (!is_folder(plan.origem)) {
    plan.problem = LaunchProblem::bad_origem;
    return plan;
  }
  if (!is_folder(plan.destino)) {
    plan.problem = LaunchProblem::bad_destino;
    return plan;
  }

  const fs::path destino = path_from_utf8(plan.destino);
  const std::string base = archive_base(plan.origem);
  plan.nome = first_choice_name(base, clock());
  // Two launches in the same second: never overwrite, take the next free.
  if (taken(destino / path_from_utf8(plan.nome)))
    plan.nome = free_second_choice(destino, second_choice_name(base, clock()));
  plan.saida = destino / path_from_utf8(plan.nome);
  return plan;
}

}  // namespace tolvane
