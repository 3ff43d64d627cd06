// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/ftp_fields.h"

namespace nv {

// Copies the FTP and proxy settings one by one into the fields an FTP session takes, with no check
// or change, so a bad host or port passes through as it stands.
FtpFields FtpFieldsOf(const SettingsModel& settings) {
  return {.host = settings.ftp_host,
          .port = settings.ftp_port,
          .user = settings.ftp_user,
          .password = settings.ftp_password,
          .passive = settings.ftp_passive,
          .folder = settings.ftp_folder,
          .proxy_host = settings.proxy_host,
          .proxy_port = settings.proxy_port,
          .proxy_user = settings.proxy_user,
          .proxy_password = settings.proxy_password,
          .use_proxy = settings.use_proxy};
}

}  // namespace nv
