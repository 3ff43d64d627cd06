// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/ftp_session.h"

#include <limits>
#include <string>
#include <utility>

#include "platform/text.h"

namespace nv {

namespace {

// Takes the fields of the FTP page to a working session: checks that show a message, then the copy
// into the client, the connection, the folder and the close. The checks are separate from the
// copy, which reports its failures as results and shows nothing. The client holds the settings
// between these steps, so they must be copied before Connect is called.
bool Blank(const std::string& text) { return TrimBlanks(text).empty(); }
std::string Trimmed(const std::string& text) { return std::string(TrimBlanks(text)); }

}  // namespace

bool CheckFtpServerFields(const FtpFields& fields, Dialogs& dialogs) {
  if (Blank(fields.host) || Blank(fields.port) || Blank(fields.user)) {
    dialogs.Information(kNotEnoughFtpData);
    return false;
  }
  return true;
}

bool CheckFtpProxyFields(const FtpFields& fields, Dialogs& dialogs) {
  if (fields.use_proxy &&
      (Blank(fields.proxy_host) || Blank(fields.proxy_port) || Blank(fields.proxy_user))) {
    dialogs.Information(kNotEnoughProxyData);
    return false;
  }
  return true;
}

bool CheckFtpFields(const FtpFields& fields, Dialogs& dialogs) {
  // The proxy test runs only when the server test passed, so the user sees at most one message.
  return CheckFtpServerFields(fields, dialogs) && CheckFtpProxyFields(fields, dialogs);
}

Result<int> ConvertPortText(const std::string& text) {
  // The field holds digits only; a blank that came in from the settings is kept and refused.
  long long value = 0;
  bool digits = !text.empty();
  for (const char c : text) {
    // The limit is tested before each multiplication, so `value` stays below about 21.5 billion
    // and cannot overflow a long long, however many digits follow.
    if (c < '0' || c > '9' || value > std::numeric_limits<int>::max()) {
      digits = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // The loop does not test the value after its last digit: "2147483648" gets through it and is
  // refused here.
  if (!digits || value > std::numeric_limits<int>::max())
    return MakeError("'" + text + "' is not a valid integer value");
  return static_cast<int>(value);
}

Result<FtpAddress> ReadFtpAddress(const FtpFields& fields) {
  return ParseFtpHost(Trimmed(fields.host));
}

Result<void> CopyFtpSettings(FtpClient& client, const FtpFields& fields) {
  // The address is read before the client is touched, so a refused host changes nothing.
  auto address = ReadFtpAddress(fields);
  if (!address) return MakeError(address.error());
  FtpLogin login = client.Login();
  login.address = std::move(*address);
  // The address is stored ahead of the port: when the port text is refused, the client has the new
  // address but still the earlier port, user and password.
  client.SetLogin(login);
  auto port = ConvertPortText(fields.port);
  if (!port) return MakeError(port.error());
  login.port = *port;
  login.username = Trimmed(fields.user);
  login.password = Trimmed(fields.password);
  login.passive = fields.passive;
  client.SetLogin(login);
  FtpProxySettings proxy = client.Proxy();
  // Unchecked, the values stay as an earlier job left them, unused.
  proxy.use = fields.use_proxy;
  // Stored at once, so `use` is already set if the proxy port is refused below.
  client.SetProxy(proxy);
  if (fields.use_proxy) {
    proxy.host = Trimmed(fields.proxy_host);
    auto proxy_port = ConvertPortText(fields.proxy_port);
    if (!proxy_port) return MakeError(proxy_port.error());
    proxy.port = *proxy_port;
    proxy.username = Trimmed(fields.proxy_user);
    proxy.password = Trimmed(fields.proxy_password);
    client.SetProxy(proxy);
  }
  return {};
}

Result<bool> ConnectFtpSession(FtpClient& client) {
  // An open connection is reused with the values it was made with; newly copied settings wait for
  // the next Connect.
  if (!client.Connected())
    if (auto connected = client.Connect(); !connected) return MakeError(connected.error());
  return client.Connected();
}

Result<bool> PrepareFtpSession(FtpClient& client, const FtpFields& fields) {
  if (auto copied = CopyFtpSettings(client, fields); !copied) return MakeError(copied.error());
  return ConnectFtpSession(client);
}

Result<void> EnterFtpFolder(FtpClient& client, const FtpFields& fields) {
  // Only the test is made on the trimmed text; the field goes to the server as it stands.
  if (Blank(fields.folder)) return {};
  return client.ChangeDir(fields.folder);
}

void CloseFtpSession(FtpClient& client, Clock& clock) {
  client.Disconnect();
  // The pause follows the disconnect and runs even when no connection was open.
  clock.Sleep(kCloseFtpPauseMs);
}

}  // namespace nv
