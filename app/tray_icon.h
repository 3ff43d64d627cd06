// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace nv {

// The program's icon in the notification area. It is added once and removed once; in between
// only its tip changes. Where the desktop has no tray the program runs on without an icon.
class TrayIcon final : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  // Shows the icon with its tip and the menu that a right click pops up. Whether the desktop
  // took it is not checked.
  void Add(const QIcon& icon, const QString& tip, QMenu* menu);
  // Replaces the tip; nothing happens when the icon is not there.
  void SetTip(const QString& tip);
  // A desktop notification from the icon; nothing happens when the icon is not there.
  void ShowMessage(const QString& text, bool failure);
  static constexpr int kSuccessShownMs = 10000;
  // Removes the icon; nothing happens when it is not there.
  void Remove();
  bool added() const { return icon_ != nullptr; }
  QSystemTrayIcon* icon() const { return icon_.get(); }

 Q_SIGNALS:
  // A left click on the icon.
  void LeftClicked();

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace nv
