// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;

namespace nv {

// One running program per user. A desktop without a tray leaves a hidden window unreachable,
// so a second start asks the running program to show its window and ends.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // `name` names the user's local socket.
  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another instance answered (and was asked to show itself); this one should end.
  // Otherwise this instance starts listening for later starts.
  bool ActivateRunning();

  // The socket name of the current user's program.
  static QString DefaultName();

 Q_SIGNALS:
  // A later start asked for the window.
  void ShowRequested();

 private:
  QString name_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace nv
