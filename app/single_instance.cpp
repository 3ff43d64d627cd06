// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace nv {

namespace {

constexpr int kAnswerMs = 1000;
const char kShowRequest[] = "show\n";

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultName() {
  return QStringLiteral("nestorvault-") + QString::number(static_cast<qulonglong>(getuid()));
}

bool SingleInstance::ActivateRunning() {
  {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kAnswerMs)) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(kAnswerMs);
      socket.disconnectFromServer();
      return true;
    }
  }
  // Nobody answered: a socket left by a program that was killed is stale.
  QLocalServer::removeServer(name_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) return false;  // runs on without the second-start service
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (peer->readAll().startsWith("show")) Q_EMIT ShowRequested();
      });
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
  });
  return false;
}

}  // namespace nv
