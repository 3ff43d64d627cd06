// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace nv {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {}

TrayIcon::~TrayIcon() { Remove(); }

void TrayIcon::Add(const QIcon& icon, const QString& tip, QMenu* menu) {
  if (icon_ != nullptr) return;
  icon_ = std::make_unique<QSystemTrayIcon>(icon);
  icon_->setToolTip(tip);
  icon_->setContextMenu(menu);  // right click: Qt pops the menu at the cursor
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) Q_EMIT LeftClicked();
          });
  icon_->show();
}

void TrayIcon::SetTip(const QString& tip) {
  if (icon_ != nullptr) icon_->setToolTip(tip);
}

void TrayIcon::ShowMessage(const QString& text, bool failure) {
  if (icon_ == nullptr) return;
  // A failure is kept until clicked (a timeout of 0 lets it stay where the desktop allows it);
  // a success goes after the usual time.
  icon_->showMessage(QStringLiteral("Nestorvault"), text,
                     failure ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                     failure ? 0 : kSuccessShownMs);
}

void TrayIcon::Remove() {
  if (icon_ == nullptr) return;
  icon_->hide();
  icon_.reset();
}

}  // namespace nv
