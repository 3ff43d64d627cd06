// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include <QApplication>

#include "app/gui_platform.h"
#include "app/qt_dialogs.h"
#include "app/uForm1.h"
#include "platform/clock.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nestorvault"));
  QApplication::setApplicationDisplayName(QStringLiteral("Nestorvault"));
  // The window hides to the tray; only the close question ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  nv::GuiPlatform platform(nv::CreateSystemPlatform());
  nv::QtDialogs dialogs;
  nv::SystemClock clock;
  nv::TForm1 form(nv::Form1Services{platform, dialogs, clock, std::move(arguments)});
  dialogs.SetOwner(&form);
  if (form.QuitRequested()) {
    // A failed settings load: its messages were shown, the program ends without its loop.
    form.FormDestroy();
    return 1;
  }
  QObject::connect(&form, &nv::TForm1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
  if (!form.StartHidden()) form.show();
  return QApplication::exec();
}
