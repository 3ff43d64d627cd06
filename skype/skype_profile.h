// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace nv {

// What the program learns about the current user at start and keeps for the whole run.
struct SkypeProfile {
  // The application-data folder followed by the Skype folder name; no trailing delimiter.
  std::string SkypeDataFolder;
  // The logon name ("Unknown" when it cannot be read).
  std::string CurrentUserName;
  bool IsAdministrator = false;
  // The computer's user accounts in the enumeration's order; never empty.
  std::vector<std::string> WindowsUserList;
};

// Asks the platform in the start-up order: the user accounts, then the Skype data folder and
// the logon name (the only user when the enumeration gave none), then the administrator test.
SkypeProfile DetectSkypeProfile(Platform& platform);

}  // namespace nv
