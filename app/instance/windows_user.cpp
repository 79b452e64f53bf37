#include "app/instance/windows_user.h"

#include <windows.h>

#include <sddl.h>

#include <QByteArray>

QString current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return QStringLiteral("user");
  QString sid = QStringLiteral("user");
  DWORD nbytes = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &nbytes);
  QByteArray buffer(static_cast<qsizetype>(nbytes), '\0');
  wchar_t* text = nullptr;
  if (nbytes && GetTokenInformation(token, TokenUser, buffer.data(), nbytes, &nbytes) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = QString::fromWCharArray(text);
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}
