#include "job/os/paths.h"

#include <cstdint>

#include "job/base/utf8.h"

namespace tolvane {

fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

#ifdef _WIN32
// Windows names are UTF-16 that NTFS does not validate: a name may hold an
// unpaired surrogate, which the standard conversion refuses with an
// exception. Such a unit becomes U+FFFD, so that the file keeps a readable
// name instead of failing the whole job.
std::string path_to_utf8(const fs::path& path) {
  const std::wstring& w = path.native();
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    std::uint32_t cp = w[i];
    const bool high = cp >= 0xD800 && cp <= 0xDBFF;
    if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}
#else
std::string path_to_utf8(const fs::path& path) {
  const std::u8string bytes = path.u8string();  // the name's bytes, as they are
  return std::string(bytes.begin(), bytes.end());
}
#endif

}  // namespace tolvane
