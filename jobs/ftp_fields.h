// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ftp/ftp_session.h"
#include "settings/settings_model.h"

namespace nv {

// The values of the FTP page among the settings, as the FTP session takes them.
FtpFields FtpFieldsOf(const SettingsModel& settings);

}  // namespace nv
