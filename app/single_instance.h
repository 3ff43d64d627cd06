// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;

namespace nv {

// One running program per profile (settings store) of a user. A desktop without a tray leaves
// a hidden window unreachable, so a second start for the same profile asks the running program
// to show its window and ends; a start for another profile runs beside it.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // The service of the current user's settings store (SettingsStoreIdentity), its socket in his
  // private runtime folder (PrivateRuntimeFolder). Without such a folder the service is off.
  explicit SingleInstance(QObject* parent = nullptr);
  // The service of `profile`, its socket in `folder`, which must be private to the user
  // (CheckPrivateFolder) when ActivateRunning looks at it.
  SingleInstance(QString folder, const QString& profile, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this profile's program of this user answered and was asked to show itself; this
  // one should end. Otherwise this instance listens for later starts when it can. Whatever else
  // is at the socket's place (another user's socket or program, a link, a file) is never
  // deferred to, and is replaced. When the folder is not private, nothing is done (a line on
  // standard error says why) and the program runs on without the service.
  bool ActivateRunning();

  // The socket of this profile; empty when there is no folder.
  QString SocketPath() const { return socket_path_; }
  // Whether this instance answers later starts.
  bool Serving() const;
  // Why it does not, when the folder or the socket could not be set up; empty otherwise.
  const QString& Problem() const { return problem_; }

 Q_SIGNALS:
  // A later start asked for the window.
  void ShowRequested();

 private:
  void UseFolder(QString folder, const QString& profile);
  // Leaves the service off for `why`, which also goes to standard error.
  void TurnOff(const QString& why);
  void Serve();

  QString problem_;
  QString folder_;
  QString socket_path_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace nv
