// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

namespace nv {
namespace {

QAccessibleInterface* WindowAsFrame(const QString& class_name, QObject* object) {
  // The factory is asked for every class of an object's hierarchy, most derived first.
  if (class_name != QLatin1String("nv::TForm1") && class_name != QLatin1String("nv::TForm3"))
    return nullptr;
  auto* widget = qobject_cast<QWidget*>(object);
  return widget != nullptr ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

void InstallWindowAccessibility() { QAccessible::installFactory(WindowAsFrame); }

void AnnounceWindowTitle(QWidget* window) {
  QAccessibleEvent event(window, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace nv
