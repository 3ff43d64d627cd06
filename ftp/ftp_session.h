// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ftp/ftp_address.h"
#include "ftp/ftp_client.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/result.h"

namespace nv {

// What the checks of the FTP page tell the user.
inline constexpr char kNotEnoughFtpData[] =
    "Not enought data to connent to FTP server. Cannot continue.";
inline constexpr char kNotEnoughProxyData[] =
    "Not enought Proxy data to connent to FTP server. Cannot continue.";

// The pause after closing a connection, so the server has ended the session before another job
// may log in with the same account.
inline constexpr int kCloseFtpPauseMs = 300;

// The fields of the FTP page as the user typed them, blanks and all.
struct FtpFields {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  bool passive = false;
  std::string folder;  // "Backup folder"
  std::string proxy_host;
  std::string proxy_port;
  std::string proxy_user;
  std::string proxy_password;
  bool use_proxy = false;
};

// The first test of the FTP page: host, port and user are not blank (after trimming). Otherwise
// shows kNotEnoughFtpData and returns false.
bool CheckFtpServerFields(const FtpFields& fields, Dialogs& dialogs);
// The second test: with "Use Proxy" checked, proxy host, port and user are not blank. Otherwise
// shows kNotEnoughProxyData and returns false.
bool CheckFtpProxyFields(const FtpFields& fields, Dialogs& dialogs);
// Both tests, the first one first; nothing is changed and nothing is sent.
bool CheckFtpFields(const FtpFields& fields, Dialogs& dialogs);

// The host field, trimmed, read as an address. Fails with ParseFtpHost's message on an unknown
// scheme, a malformed pin or a text that names no host; nothing is shown and nothing is sent.
Result<FtpAddress> ReadFtpAddress(const FtpFields& fields);

// The port field converted to a number as it stands: only digits, no blank around them.
Result<int> ConvertPortText(const std::string& text);

// Writes the login (the host field read, port, user, password, passive mode) and, with "Use
// Proxy", the proxy values into the client; the fields are trimmed, and the proxy values stay as
// they were when "Use Proxy" is unchecked. Fails before anything is sent: first, leaving the
// client as it was, on a host field ReadFtpAddress refuses; then on a port text that is no whole
// number.
Result<void> CopyFtpSettings(FtpClient& client, const FtpFields& fields);
// Connects and logs in unless the client is connected; true when it is connected afterwards. A
// refused connection or login is the error.
Result<bool> ConnectFtpSession(FtpClient& client);
// CopyFtpSettings, then ConnectFtpSession.
Result<bool> PrepareFtpSession(FtpClient& client, const FtpFields& fields);

// Makes the FTP "Backup folder" field the server's current folder ("CWD" and the field's text);
// nothing when it is blank. A folder that cannot be entered is the error.
Result<void> EnterFtpFolder(FtpClient& client, const FtpFields& fields);

// Disconnects ("QUIT"), then pauses kCloseFtpPauseMs.
void CloseFtpSession(FtpClient& client, Clock& clock);

}  // namespace nv
