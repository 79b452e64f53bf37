/*
 * Holds the election with a mutex named after the user's SID: whoever gets it without waiting is
 * the owner, and its handle is passed out as an integer until it is let go.
 */
#include <windows.h>

#include "app/instance/instance_election.h"
#include "app/instance/windows_user.h"

QString instance_lock_name() {
  return QStringLiteral("Local\\TolvanePack-%1").arg(current_user_sid());
}

QString instance_channel_name() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return QStringLiteral("\\\\.\\pipe\\TolvanePack-%1-%2").arg(current_user_sid()).arg(session);
}

LockTake take_election_lock(const QString& name, std::intptr_t& lock) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
  if (!mutex) return LockTake::unavailable;
  // Abandoned: its owner ended without letting it go, and it is ours now.
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    lock = reinterpret_cast<std::intptr_t>(mutex);
    return LockTake::taken;
  }
  CloseHandle(mutex);
  return LockTake::held_elsewhere;
}

void let_election_lock_go(std::intptr_t lock) {
  const HANDLE mutex = reinterpret_cast<HANDLE>(lock);
  // Works only on the thread that took the mutex.
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}
