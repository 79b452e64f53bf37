/*
 * Tests one name component against Windows' rules and, where it breaks one, repairs a copy. The
 * check and the repair share the same tests, so a name that passes comes back unchanged. The
 * repair replaces characters first and looks for a device name last, in the result.
 */
#include "job/names/safe_names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tolvane {
namespace {

bool forbidden(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters where char is
  // signed.
  if (u < 0x20) return true;
  switch (c) {
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

bool trailing(char c) { return c == '.' || c == ' '; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The stem Windows compares with its devices: the text before the first
// ".", without the spaces that end it ("CON .txt" is the console too).
std::string_view device_stem(std::string_view leaf) {
  std::string_view stem = leaf.substr(0, leaf.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return stem;
}

bool is_device(std::string_view stem) {
  static constexpr std::array<std::string_view, 6> fixed = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view d : fixed)
    if (same_ignoring_ascii_case(stem, d)) return true;
  // COM1-COM9 and LPT1-LPT9, and with the superscripts Windows counts too.
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  if (!same_ignoring_ascii_case(head, "COM") && !same_ignoring_ascii_case(head, "LPT"))
    return false;
  const std::string_view digit = stem.substr(3);
  // A superscript is two bytes in UTF-8, hence the string comparison; "COM0" and "COM10" are not
  // devices.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" ||
         digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace

bool is_windows_safe_name(std::string_view leaf) {
  if (leaf.empty()) return true;
  if (trailing(leaf.back())) return false;
  if (std::any_of(leaf.begin(), leaf.end(), forbidden)) return false;
  return !is_device(device_stem(leaf));
}

std::string windows_safe_name(std::string_view leaf) {
  std::string out(leaf);
  if (is_windows_safe_name(leaf)) return out;
  for (char& c : out)
    if (forbidden(c)) c = '_';
  // Stops at the first other character from the end: "a. ." becomes "a___".
  for (auto it = out.rbegin(); it != out.rend() && trailing(*it); ++it) *it = '_';
  const std::string_view stem = device_stem(out);
  // "CON .txt" has the stem "CON" and becomes "CON_ .txt". `stem` points into `out`, so it must
  // not be used after the insert.
  if (is_device(stem)) out.insert(stem.size(), "_");
  return out;
}

}  // namespace tolvane
