#include "app/desktop/folder_protection.h"

#ifdef _WIN32
#include <windows.h>
#endif

bool folder_protection_blocks(std::optional<unsigned long> policy_value,
                              std::optional<unsigned long> local_value) {
  constexpr unsigned long blocks = 1;
  // A policy, where an administrator set one, decides over the user's own
  // setting.
  return policy_value ? *policy_value == blocks : local_value == blocks;
}

#ifdef _WIN32

namespace {

constexpr const wchar_t* value_name = L"EnableControlledFolderAccess";

// A DWORD value of the 64-bit registry's view (a 32-bit program would
// otherwise read the redirected one); nothing when it is not there.
std::optional<unsigned long> machine_dword(const wchar_t* key) {
  DWORD value = 0;
  DWORD nbytes = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value_name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                   nullptr, &value, &nbytes) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

bool folder_protection_blocks() {
  return folder_protection_blocks(
      machine_dword(L"SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit "
                    L"Guard\\Controlled Folder Access"),
      machine_dword(L"SOFTWARE\\Microsoft\\Windows Defender\\Windows Defender Exploit "
                    L"Guard\\Controlled Folder Access"));
}

#else

bool folder_protection_blocks() { return false; }

#endif
