// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/ftp_session.h"

#include <limits>
#include <string>

#include "platform/text.h"

namespace nv {

namespace {

bool Blank(const std::string& text) { return TrimBlanks(text).empty(); }
std::string Trimmed(const std::string& text) { return std::string(TrimBlanks(text)); }

}  // namespace

bool CheckFtpServerFields(const SettingsModel& settings, Dialogs& dialogs) {
  if (Blank(settings.ftp_host) || Blank(settings.ftp_port) || Blank(settings.ftp_user)) {
    dialogs.Information(kNotEnoughFtpData);
    return false;
  }
  return true;
}

bool CheckFtpProxyFields(const SettingsModel& settings, Dialogs& dialogs) {
  if (settings.use_proxy &&
      (Blank(settings.proxy_host) || Blank(settings.proxy_port) || Blank(settings.proxy_user))) {
    dialogs.Information(kNotEnoughProxyData);
    return false;
  }
  return true;
}

bool CheckFtpFields(const SettingsModel& settings, Dialogs& dialogs) {
  return CheckFtpServerFields(settings, dialogs) && CheckFtpProxyFields(settings, dialogs);
}

Result<int> ConvertPortText(const std::string& text) {
  // The field holds digits only; a blank that came in from the settings is kept and refused.
  long long value = 0;
  bool digits = !text.empty();
  for (const char c : text) {
    if (c < '0' || c > '9' || value > std::numeric_limits<int>::max()) {
      digits = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (!digits || value > std::numeric_limits<int>::max())
    return MakeError("'" + text + "' is not a valid integer value");
  return static_cast<int>(value);
}

Result<void> CopyFtpSettings(FtpClient& client, const SettingsModel& settings) {
  FtpLogin login = client.Login();
  login.host = Trimmed(settings.ftp_host);
  client.SetLogin(login);
  auto port = ConvertPortText(settings.ftp_port);
  if (!port) return MakeError(port.error());
  login.port = *port;
  login.username = Trimmed(settings.ftp_user);
  login.password = Trimmed(settings.ftp_password);
  login.passive = settings.ftp_passive;
  client.SetLogin(login);
  FtpProxySettings proxy = client.Proxy();
  // Unchecked, the values stay as an earlier job left them, unused.
  proxy.use = settings.use_proxy;
  client.SetProxy(proxy);
  if (settings.use_proxy) {
    proxy.host = Trimmed(settings.proxy_host);
    auto proxy_port = ConvertPortText(settings.proxy_port);
    if (!proxy_port) return MakeError(proxy_port.error());
    proxy.port = *proxy_port;
    proxy.username = Trimmed(settings.proxy_user);
    proxy.password = Trimmed(settings.proxy_password);
    client.SetProxy(proxy);
  }
  return {};
}

Result<bool> ConnectFtpSession(FtpClient& client) {
  if (!client.Connected())
    if (auto connected = client.Connect(); !connected) return MakeError(connected.error());
  return client.Connected();
}

Result<bool> PrepareFtpSession(FtpClient& client, const SettingsModel& settings) {
  if (auto copied = CopyFtpSettings(client, settings); !copied) return MakeError(copied.error());
  return ConnectFtpSession(client);
}

Result<void> EnterFtpFolder(FtpClient& client, const SettingsModel& settings) {
  // Only the test is made on the trimmed text; the field goes to the server as it stands.
  if (Blank(settings.ftp_folder)) return {};
  return client.ChangeDir(settings.ftp_folder);
}

void CloseFtpSession(FtpClient& client, Clock& clock) {
  client.Disconnect();
  clock.Sleep(kCloseFtpPauseMs);
}

}  // namespace nv
