// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "jobs/job_window.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"

namespace nv {

// The settings that jobs store at once instead of at exit.
struct JobSettingsWriters {
  // "Last backup"; writes nothing when the settings key is missing.
  std::function<void(DateTime moment)> last_backup;
  // "Selected accounts" from the plain selection text (stored enciphered), creating the key.
  std::function<void(const std::string& plain)> selected_accounts;
  // "Private key file": the key file that opened a sealed archive.
  std::function<void(const std::string& path)> private_key_file;
};

// The writers of the settings store for the current user's registry.
// REQUIRES: `cipher` is keyed; both outlive the writers.
JobSettingsWriters SettingsStoreWriters(Platform& platform, const SettingsCipher& cipher);

// What every job works with besides its own data. The references must outlive the job.
struct JobServices {
  Platform& platform;
  Dialogs& dialogs;
  Clock& clock;
  // Handles the window's pending events; may be empty.
  MessagePump pump;
  JobWindow& window;
  JobSettingsWriters store;
};

}  // namespace nv
