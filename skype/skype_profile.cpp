// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/skype_profile.h"

#include "platform/paths.h"
#include "skype/net_user_enum.h"
#include "skype/system_info.h"

namespace nv {

// Fills a new profile field by field from the platform helpers.
SkypeProfile DetectSkypeProfile(Platform& platform) {
  SkypeProfile profile;
  profile.WindowsUserList = EnumerateWindowsUserNames(platform);
  profile.SkypeDataFolder =
      SpecialFolderPath(platform, kCsidlAppData) + kPathDelimiter + std::string(kSkypeFolderName);
  profile.CurrentUserName = LogonName(platform);
  // CurrentUserName must be set before this line. A list of exactly one user also makes
  // FindAccounts check and lock all accounts.
  if (profile.WindowsUserList.empty()) profile.WindowsUserList.push_back(profile.CurrentUserName);
  profile.IsAdministrator = IsAdmin(platform);
  return profile;
}

}  // namespace nv
