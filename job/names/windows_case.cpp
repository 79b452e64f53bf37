#include "job/names/windows_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "job/base/utf8.h"
#include "job/names/upper_case_table.h"

namespace tolvane {
namespace {

// Takes the code point at the start of `s` off it, and gives it in upper
// case; a byte that does not begin a UTF-8 sequence is taken alone, as a
// value no code point has.
char32_t next_upper(std::string_view& s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) {
    s.remove_prefix(1);
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  }
  const std::size_t n = utf8_sequence_nbytes(s);
  if (n == 0) {
    s.remove_prefix(1);
    return 0x110000 + c;  // beyond every code point: equal only to itself
  }
  char32_t cp = c & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3Fu);
  s.remove_prefix(n);
  return windows_upper(cp);
}

}  // namespace

char32_t windows_upper(char32_t cp) {
  if (cp > 0xFFFF) return cp;
  using upper_case_table::Run;
  const auto* end = std::end(upper_case_table::runs);
  // The last run that begins at or before cp.
  const auto* run = std::upper_bound(std::begin(upper_case_table::runs), end, cp,
                                     [](char32_t c, const Run& r) { return c < r.first; });
  if (run == std::begin(upper_case_table::runs)) return cp;
  --run;
  if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

bool same_windows_name(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty())
    if (next_upper(a) != next_upper(b)) return false;
  return a.empty() && b.empty();
}

std::size_t windows_name_hash(std::string_view name) {
  // FNV-1a over the code points in upper case.
  std::uint64_t h = 14695981039346656037ull;
  while (!name.empty()) {
    h ^= next_upper(name);
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

}  // namespace tolvane
