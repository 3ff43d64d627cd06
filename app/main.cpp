// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/accessibility.h"
#include "app/gui_platform.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "app/qt_dialogs.h"
#include "app/single_instance.h"
#include "app/text_bytes.h"
#include "backup/backup.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"

namespace {

constexpr char kHelp[] =
    "usage: nestorvault [/min]\n"
    "       nestorvault --help | --version\n"
    "\n"
    "Nestorvault backs up the data of the Skype accounts you choose into \".bck\" archives, in a\n"
    "backup folder or on an FTP server, restores them, and runs a weekly backup from the tray.\n"
    "One program runs per settings file: a second start shows the running program's window.\n"
    "\n"
    "  /min           start hidden in the tray (as the log-on entry does)\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Qt's own options (such as -platform and -display) are passed to Qt.\n"
    "Settings: $NESTORVAULT_REGISTRY, else $XDG_CONFIG_HOME/Nestorvault/user.reg.\n"
    "The command-line companion is nestorvault-cli (nestorvault-cli --help).\n";

// --help and --version are answered before Qt starts, so they work without a display and never
// reach a running program's window. -1: neither was asked for.
int AnswerInformationOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("nestorvault %s\n", NESTORVAULT_VERSION);
      return 0;
    }
  }
  return -1;
}

// A failure that escapes an event handler is shown in an error box and the program goes on.
class Application final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      QMessageBox::critical(
          activeWindow(), applicationName(),
          nv::ShownText(nv::FailureText(error)).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const int status = AnswerInformationOptions(argc, argv); status >= 0) return status;
  Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nestorvault"));
  QApplication::setApplicationDisplayName(QStringLiteral("Nestorvault"));
  QApplication::setWindowIcon(nv::ProgramIcon());
  // Lets the desktop match the windows with the installed launcher and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(NESTORVAULT_APP_ID));
  // The window hides to the tray; only the close question ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  nv::InstallWindowAccessibility();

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
  if (!instance.Problem().isEmpty()) form.ReportNoHandover(instance.Problem().toStdString());
  return QApplication::exec();
}
