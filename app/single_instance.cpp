// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <utility>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#include "platform/file_system.h"
#include "platform/runtime_folder.h"

namespace nv {

namespace {

constexpr int kAnswerMs = 1000;
const char kShowRequest[] = "show\n";

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  const Result<std::string> folder = PrivateRuntimeFolder();
  if (!folder) {
    TurnOff(QString::fromStdString(folder.error()));
    return;
  }
  UseFolder(QString::fromStdString(*folder), QString::fromStdString(SettingsStoreIdentity()));
}

SingleInstance::SingleInstance(QString folder, const QString& profile, QObject* parent)
    : QObject(parent) {
  UseFolder(std::move(folder), profile);
}

void SingleInstance::UseFolder(QString folder, const QString& profile) {
  folder_ = std::move(folder);
  if (folder_.isEmpty()) return;
  // A path of any length gives a short name (sockets take about a hundred bytes in all).
  const QByteArray hash =
      QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  socket_path_ = folder_ + QStringLiteral("/nestorvault-") + QString::fromLatin1(hash);
}

void SingleInstance::TurnOff(const QString& why) {
  problem_ = why;
  qWarning("Nestorvault: %s; a second start will not find this program.", qPrintable(why));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Serving() const { return server_ && server_->isListening(); }

bool SingleInstance::ActivateRunning() {
  if (folder_.isEmpty()) return false;
  if (const Result<void> checked = CheckPrivateFolder(folder_.toStdString()); !checked) {
    // Someone else could have planted what answers there.
    TurnOff(QString::fromStdString(checked.error()));
    return false;
  }
  // A link could lead the connection anywhere; lstat decides before connecting.
  if (IsOwnSocket(socket_path_.toStdString())) {
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (socket.waitForConnected(kAnswerMs) && PeerIsSameUser(socket.socketDescriptor())) {
      socket.write(kShowRequest);
      socket.waitForBytesWritten(kAnswerMs);
      // The running program hangs up once it has the request: a pipe closed before its bytes
      // were read can lose them (Windows).
      if (socket.state() == QLocalSocket::ConnectedState) socket.waitForDisconnected(kAnswerMs);
      socket.disconnectFromServer();
      return true;
    }
  }
  // Nothing of ours answered: a socket left by a program that was killed is stale, and
  // anything else has no business in our folder. (QLocalServer::removeServer keeps a link
  // that leads nowhere.)
  (void)RemoveFile(socket_path_.toStdString());
  Serve();
  return false;
}

void SingleInstance::Serve() {
  server_ = std::make_unique<QLocalServer>();
  // Only this user may connect: a socket file in the private folder is protected by it already,
  // but a named pipe is not in any folder.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socket_path_)) {
    TurnOff(socket_path_ + QStringLiteral(": ") + server_->errorString());
    server_.reset();
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      if (!PeerIsSameUser(peer->socketDescriptor())) {
        peer->abort();
        peer->deleteLater();
        continue;
      }
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      const auto take_request = [this, peer] {
        if (!peer->readAll().startsWith("show")) return;
        peer->disconnectFromServer();
        Q_EMIT ShowRequested();
      };
      connect(peer, &QLocalSocket::readyRead, this, take_request);
      // The request may have come with the connection (so on Windows, where the pipe is read
      // before the connection is taken).
      if (peer->bytesAvailable() > 0) take_request();
    }
  });
}

}  // namespace nv
