// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"
#include "settings/settings_model.h"
#include "settings/stored_values.h"

namespace nv {

// The start-up list's command for the program in `program_folder` (which ends with the path
// delimiter): the folder followed by the program's name, in double quotes when the path has a
// blank, and " /min".
std::string StartupCommand(const std::string& program_folder);

// Reads the settings into `model`, in five blocks: Skype's key, the settings key, the FTP key
// (twice) and the start-up list. A block that fails shows its error box through `dialogs` and
// the later blocks are still read; values read before a failure stay in `model`, the others
// keep what `model` held. A registry file that cannot be parsed is shown once, with its name and
// line. Check boxes take the lowest byte of their number; lists take the number as their index.
// The caller applies the click behaviour of "Use Proxy" after the load.
// Returns false when the program must end. After a false result the caller must not call
// SaveSettings: the values that were not read would replace the stored ones.
// REQUIRES: `cipher` is keyed.
bool LoadSettings(Platform& platform, Dialogs& dialogs, const SettingsCipher& cipher,
                  SettingsModel& model);

// Writes the settings of `model` at exit: the settings key and the FTP key (both created when
// missing), then the start-up list value (only when that key exists), in one registry
// transaction, followed by the platform's own start-at-log-on entry. The secrets are enciphered;
// "Folder" is trimmed. A key that can be neither opened nor created is skipped; nothing is shown.
// REQUIRES: `cipher` is keyed; LoadSettings succeeded in this run. (Once ZapiszRejestr.)
void SaveSettings(Platform& platform, const SettingsCipher& cipher, const SettingsModel& model);

// Stores "Last backup" (an 8-byte little-endian double) in the settings key; nothing happens when
// the key is missing.
void WriteLastBackup(Platform& platform, DateTime moment);
// Stores "Last run" as "Last backup" is stored.
void WriteLastRun(Platform& platform, DateTime moment);
// "Private key file", when a restore found the key that opens a sealed archive.
void WritePrivateKeyFile(Platform& platform, const std::string& path);

// Stores the plain account selection `plain` in "Selected accounts", creating the settings key
// when missing: enciphered when, trimmed of blanks, it is not empty, else the empty text.
// REQUIRES: `cipher` is keyed.
void WriteSelectedAccounts(Platform& platform, const SettingsCipher& cipher,
                           const std::string& plain);

}  // namespace nv
