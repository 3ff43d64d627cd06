// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job_services.h"

#include "settings/settings_store.h"

namespace nv {

// Builds the three store-at-once writers in the member order of JobSettingsWriters; they hold
// references, so the platform and cipher must stay alive while any writer can run.
JobSettingsWriters SettingsStoreWriters(Platform& platform, const SettingsCipher& cipher) {
  return {[&platform](DateTime moment) { WriteLastBackup(platform, moment); },
          [&platform, &cipher](const std::string& plain) {
            WriteSelectedAccounts(platform, cipher, plain);
          },
          [&platform](const std::string& path) { WritePrivateKeyFile(platform, path); }};
}

}  // namespace nv
