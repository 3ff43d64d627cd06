// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"

namespace nv::win32 {

// The normal user accounts of the computer `server` ("\\NAME", or empty for this computer)
// through NetUserEnum at information level 10 with FILTER_NORMAL_ACCOUNT, in its order; names
// only (level 0) where the system does not give level 10.
Result<std::vector<UserAccount>> EnumerateNormalUsers(const std::string& server);

}  // namespace nv::win32
