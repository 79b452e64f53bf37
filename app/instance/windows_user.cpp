/*
 * Answers who a process is by opening its token and turning the user's SID into text. Both SID
 * lookups share token_user_sid, which reports failure as an empty string; only the lookup for this
 * process replaces that with a fixed word.
 */
#include "app/instance/windows_user.h"

#include <windows.h>

#include <sddl.h>

#include <QByteArray>

namespace {

std::optional<QString> pretended_user;

// The user of the process `process` (a handle with query rights) as a SID's
// text; empty when its token cannot be read.
QString token_user_sid(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  QString sid;
  DWORD nbytes = 0;
  // This call is meant to fail: it only yields the size, which varies with the SID's length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &nbytes);
  QByteArray buffer(static_cast<qsizetype>(nbytes), '\0');
  wchar_t* text = nullptr;
  // The SID points into buffer, so buffer must live until the text is made.
  if (nbytes && GetTokenInformation(token, TokenUser, buffer.data(), nbytes, &nbytes) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = QString::fromWCharArray(text);
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

QString current_user_sid() {
  const QString sid = token_user_sid(GetCurrentProcess());
  return sid.isEmpty() ? QStringLiteral("user") : sid;
}

QString process_user_sid(unsigned long pid) {
  if (pretended_user) return *pretended_user;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  const QString sid = token_user_sid(process);
  CloseHandle(process);
  return sid;
}

bool in_this_session(unsigned long pid) {
  DWORD theirs = 0;
  DWORD ours = 0;
  // Both lookups must succeed: two failures would leave 0 and 0, which compare equal.
  return ProcessIdToSessionId(pid, &theirs) && ProcessIdToSessionId(GetCurrentProcessId(), &ours) &&
         theirs == ours;
}

void pretend_process_user_for_tests(std::optional<QString> sid) { pretended_user = std::move(sid); }
