// Whether Windows Security's ransomware protection ("Acesso controlado a
// pastas", controlled folder access) is on and blocking: with it, a
// program the user has not allowed may not create files in the folders it
// protects (Documents, Pictures, the Desktop, those the user adds), and the
// system reports that as "access denied" or even "not found".
//
// Read from the registry, where Windows Security keeps the setting:
// HKLM\SOFTWARE\Microsoft\Windows Defender\Windows Defender Exploit
// Guard\Controlled Folder Access, value EnableControlledFolderAccess; a
// group policy (the same path under HKLM\SOFTWARE\Policies\Microsoft\Windows
// Defender) overrides it where it is set. Only the value 1 blocks: 0 is
// off, 2 only audits, and 3 and 4 concern writes to disk sectors, not files.
// A setting that cannot be read counts as off: the protection is never
// claimed without its setting.
// Elsewhere than on Windows: always off. Pure reads; any thread.
#pragma once

#include <optional>

// Whether the protection is on, blocking (see above).
bool folder_protection_blocks();

// The decision above from the values read (nothing: no value there).
bool folder_protection_blocks(std::optional<unsigned long> policy_value,
                              std::optional<unsigned long> local_value);
