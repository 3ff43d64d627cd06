// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ftp/ftp_client.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/result.h"
#include "settings/settings_model.h"

namespace nv {

// What the checks of the FTP page tell the user.
inline constexpr char kNotEnoughFtpData[] =
    "Not enought data to connent to FTP server. Cannot continue.";
inline constexpr char kNotEnoughProxyData[] =
    "Not enought Proxy data to connent to FTP server. Cannot continue.";

// The pause after closing a connection.
inline constexpr int kCloseFtpPauseMs = 300;

// The first test of the FTP page: host, port and user are not blank (after trimming). Otherwise
// shows kNotEnoughFtpData and returns false.
bool CheckFtpServerFields(const SettingsModel& settings, Dialogs& dialogs);
// The second test: with "Use Proxy" checked, proxy host, port and user are not blank. Otherwise
// shows kNotEnoughProxyData and returns false.
bool CheckFtpProxyFields(const SettingsModel& settings, Dialogs& dialogs);
// Both tests, the first one first; nothing is changed and nothing is sent.
bool CheckFtpFields(const SettingsModel& settings, Dialogs& dialogs);

// The port field converted to a number as it stands: only digits, no blank around them.
Result<int> ConvertPortText(const std::string& text);

// Steps 1 to 6 of PrepareFtpSession: writes host, port, user, password and passive mode (and
// with "Use Proxy" the proxy values) into the client. Fails, before anything is sent, when a
// port text is no whole number.
Result<void> CopyFtpSettings(FtpClient& client, const SettingsModel& settings);
// Steps 7 and 8: connects and logs in unless the client is connected; true when it is connected
// afterwards. A refused connection or login is the error.
Result<bool> ConnectFtpSession(FtpClient& client);
// All eight steps.
Result<bool> PrepareFtpSession(FtpClient& client, const SettingsModel& settings);

// Makes the FTP "Backup folder" field the server's current folder ("CWD" and the field's text);
// nothing when it is blank. A folder that cannot be entered is the error.
Result<void> EnterFtpFolder(FtpClient& client, const SettingsModel& settings);

// Disconnects ("QUIT"), then pauses kCloseFtpPauseMs.
void CloseFtpSession(FtpClient& client, Clock& clock);

}  // namespace nv
