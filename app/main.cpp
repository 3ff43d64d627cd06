// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/gui_platform.h"
#include "app/qt_dialogs.h"
#include "app/single_instance.h"
#include "app/uForm1.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"

namespace {

// A failure that escapes an event handler is shown in an error box and the program goes on.
class Application final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      QMessageBox::critical(activeWindow(), applicationName(),
                            QString::fromLocal8Bit(error.what()));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nestorvault"));
  QApplication::setApplicationDisplayName(QStringLiteral("Nestorvault"));
  // The window hides to the tray; only the close question ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  nv::SingleInstance instance;
  if (instance.ActivateRunning()) {
    // Without this line a start from a terminal would seem to do nothing.
    std::fputs("Nestorvault is already running; its window is shown.\n", stdout);
    return 0;
  }

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  nv::GuiPlatform platform(nv::CreateSystemPlatform());
  nv::QtDialogs dialogs;
  nv::SystemClock clock;
  nv::SettingsCipher cipher;
  nv::TForm1 form(nv::ProgramServices{platform, dialogs, clock, cipher, std::move(arguments)});
  dialogs.SetOwner(&form);
  if (form.Core().QuitRequested()) {
    // A failed settings load: its messages were shown, the program ends without its loop.
    form.FormDestroy();
    return 1;
  }
  QObject::connect(&form, &nv::TForm1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
  QObject::connect(&instance, &nv::SingleInstance::ShowRequested, &form, [&form] {
    form.show();
    form.raise();
    form.activateWindow();
  });
  if (!form.Core().StartHidden()) form.show();
  return QApplication::exec();
}
