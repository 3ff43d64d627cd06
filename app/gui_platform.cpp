// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/gui_platform.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace nv {

bool IsDesktopAddress(const std::string& target) {
  return target.starts_with("mailto:") || target.starts_with("http://") ||
         target.starts_with("https://");
}

bool GuiPlatform::ShellOpen(const std::string& target) {
  if (IsDesktopAddress(target))
    return QDesktopServices::openUrl(QUrl(QString::fromLocal8Bit(target), QUrl::StrictMode));
  return inner_->ShellOpen(target);
}

}  // namespace nv
