#include "job/names/archive_name.h"

#include <cstdio>

namespace tolvane {
namespace {

// Both characters end a component in the archive's base name, whatever the
// platform: a path typed on Windows may use either.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" at the start of a Windows path is a drive, not a component.
std::string_view without_drive(std::string_view text, PathStyle style) {
  if (style == PathStyle::windows && text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
    return text.substr(2);
  return text;
}

std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string date_stamp(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", t.year);
  return buf + two_digits(t.month) + two_digits(t.day);
}

}  // namespace

std::string archive_base(std::string_view origem, PathStyle style) {
  std::string_view rest = without_drive(origem, style);
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  const std::size_t cut = rest.find_last_of("/\\");
  if (cut != std::string_view::npos) rest.remove_prefix(cut + 1);
  return rest.empty() ? std::string("backup") : std::string(rest);
}

std::string first_choice_name(std::string_view base, const LocalTime& now) {
  return date_stamp(now) + "_" + std::string(base) + ".zip";
}

std::string second_choice_name(std::string_view base, const LocalTime& now) {
  return date_stamp(now) + "_" + two_digits(now.hour) + two_digits(now.minute) +
         two_digits(now.second) + "_" + std::string(base) + ".zip";
}

std::string numbered_name(std::string_view nome, unsigned n) {
  std::size_t dot = nome.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = nome.size();
  // Appended piece by piece, here and wherever a literal would begin a sum
  // of strings: GCC 12 at -O3 gives a false -Wrestrict warning on
  // "_" + std::string (its bug 105329).
  std::string out(nome.substr(0, dot));
  out.append("_").append(std::to_string(n)).append(nome.substr(dot));
  return out;
}

std::optional<unsigned> first_free(const std::function<bool(unsigned n)>& claim) {
  for (unsigned n = 1; n <= max_name_tries; ++n)
    if (claim(n)) return n;
  return std::nullopt;
}

}  // namespace tolvane
