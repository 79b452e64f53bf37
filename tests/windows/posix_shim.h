// Forced into the engine's portable test suites when they are built for
// Windows. A few of their cases build POSIX-only fixtures (FIFOs); those
// cases are filtered out of the Windows runs, and this declaration only lets
// their files compile. It fails the way a missing facility would.
#pragma once

#ifdef __cplusplus
#include <cerrno>

inline int mkfifo(const wchar_t*, int) {
  errno = ENOSYS;
  return -1;
}
#endif
