// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ftp/ftp_address.h"
#include "platform/result.h"

namespace nv {

// What the program writes into the client at the start of every FTP job.
struct FtpLogin {
  // The host field, read: the transport, the host and the pinned key (see ParseFtpHost).
  FtpAddress address;
  int port = 21;
  std::string username;
  std::string password;
  bool passive = false;
};

// The proxy fields of the FTP page. With `use`, every connection (control and passive data) goes
// through the proxy: an HTTP proxy by CONNECT tunnels with Basic authentication, or SOCKS5 with
// user and password when the host is written "socks5://host". Active mode cannot go through a
// proxy and is refused before anything is sent.
struct FtpProxySettings {
  std::string host;
  int port = 0;
  std::string username;
  std::string password;
  bool use = false;
};

// The transfer events of the client: the expected count of a transfer that begins (OnWorkBegin)
// and the bytes moved so far (OnWork). Either may be empty.
struct FtpWorkEvents {
  std::function<void(std::int32_t work_count_max)> work_begin;
  std::function<void(std::int32_t work_count)> work;
};

// The program's one FTP client: one control connection at a time, names relative to the folder
// the connection is in. A failed call leaves the connection open unless the connection itself was
// lost. Failures carry a message for the user that never holds the password. Over sftp:// each
// call does the same with SFTP requests: ChangeDir enters a folder that can be listed, List
// matches the mask itself, Size opens the file for its size, Delete removes it.
class FtpClient {
 public:
  virtual ~FtpClient() = default;

  // Taken by the next Connect; a connection that is open keeps the values it was made with.
  virtual void SetLogin(const FtpLogin& login) = 0;
  virtual const FtpLogin& Login() const = 0;
  virtual void SetProxy(const FtpProxySettings& proxy) = 0;
  virtual const FtpProxySettings& Proxy() const = 0;
  virtual void SetWorkEvents(FtpWorkEvents events) = 0;

  // Opens the control connection and logs in, in the folder the server gives at login. The login
  // and proxy values are those set last.
  virtual Result<void> Connect() = 0;
  // True while the control connection is open.
  virtual bool Connected() = 0;
  // "CWD folder": replies 200 and 250 succeed, any other fails.
  virtual Result<void> ChangeDir(const std::string& folder) = 0;
  // "STOR remote_name" with the bytes of the local file, replacing a server file of that name.
  // OnWorkBegin reports the file's size, OnWork the bytes sent. Stopped by Abort, it returns
  // without error and the server may keep part of the file.
  virtual Result<void> Put(const std::string& local_path, const std::string& remote_name) = 0;
  // "NLST mask" in ASCII type: one entry a line, as the server wrote it. An error reply fails,
  // also the one some servers give for a mask that matches nothing.
  virtual Result<std::vector<std::string>> List(const std::string& mask) = 0;
  // "SIZE name": the size of a 213 reply taken as a 32-bit value; -1 for any other reply or
  // failure, which is no error.
  virtual std::int32_t Size(const std::string& name) = 0;
  // "RETR remote_name" in binary type into `local_path`, which is deleted first and created
  // anew; the file appears under its name only when all its bytes have arrived. OnWorkBegin
  // reports 0, OnWork the bytes received. Stopped by Abort, it returns without error and
  // leaves no file.
  virtual Result<void> Get(const std::string& remote_name, const std::string& local_path) = 0;
  // "DELE name": reply 250 succeeds, any other fails.
  virtual Result<void> Delete(const std::string& name) = 0;
  // Stops the upload, download or listing in progress (it may be called from OnWork or from the
  // message pump while a call blocks); nothing when no transfer runs.
  virtual void Abort() = 0;
  // "QUIT" and closes the connection; nothing when none is open.
  virtual void Disconnect() = 0;
};

}  // namespace nv
