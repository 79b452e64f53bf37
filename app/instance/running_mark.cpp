#include "app/instance/running_mark.h"

#ifdef _WIN32
#include <windows.h>
#endif

void hold_running_mark() {
#ifdef _WIN32
  // The handles are never closed: the mark lasts exactly as long as the
  // process. Only the name matters; nobody waits on the mutex.
  CreateMutexW(nullptr, FALSE, L"" TOLVANE_RUNNING_MARK);
  CreateMutexW(nullptr, FALSE, L"Global\\" TOLVANE_RUNNING_MARK);
#endif
}
