// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a picture of each page of the main window and of the progress window into the folder
// named on the command line, for checking the layout by eye (scripts/screenshots.sh).
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>

#include "app/main_window.h"
#include "app/main_window_jobs.h"
#include "platform/paths.h"
#include "settings/settings_cipher.h"
#include "settings/settings_store.h"
#include "tests/app/child_widget.h"
#include "tests/app/gui_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace {

// Builds the main window over a temporary home and fake services and grabs its four pages and the
// progress window as PNG files. The platform and the settings are prepared first, then the form is
// created and shown, so that the pages have data to show. Save lets pending events run before it
// grabs a widget, so that a page just switched to is up to date. Its result feeds the exit code: 0
// when the pictures were saved, 1 on a failure, 2 on a wrong command line.
bool Save(QWidget& widget, const std::filesystem::path& file) {
  QApplication::processEvents();
  const bool saved = widget.grab().save(QString::fromStdString(file.string()));
  std::printf("%s %s\n", saved ? "saved" : "FAILED", file.string().c_str());
  return saved;
}

void PrepareSettings(nv::Platform& platform, const std::filesystem::path& home) {
  auto skype = platform.OpenUserKey(nv::kSkypeKey, true);
  auto settings = platform.OpenUserKey(nv::kSettingsKey, true);
  // A key that cannot be opened ends the preparation without an error; the pictures are then still
  // taken.
  if (!skype.ok() || !settings.ok()) return;
  (void)(*skype)->WriteString("SkypePath", "/usr/bin/skype");
  (void)(*settings)->WriteString("Path", (home / "prog").string() + "/");
  for (const char* name : {"Date and time format", "Automatic", "AutoBackup to",
                           "Confirm Skype shut down", "Accounts"})
    (void)(*settings)->WriteDword(name, 0);
  (void)(*settings)->WriteDword("Day of week", 3);
  (void)(*settings)->WriteString("Time", "17:30");
  (void)(*settings)->WriteString("Backup path", (home / "Skype backups").string());
  // Days are counted from 30 December 1899; the fraction is the second of the day, 19 * 3600 + 5 =
  // 68405, over 86400.
  const double moment = 38794.0 + 68405.0 / 86400;  // 18 March 2006, 19:00:05
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), &moment, 8);
  (void)(*settings)->WriteBinary("Last backup", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nestorvault"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  nv::test::TempHome home;
  home.WriteFile(std::string(nv::kSkypeFolderName) + "/anna.smith/config.xml", "<config/>");
  home.WriteFile(std::string(nv::kSkypeFolderName) + "/bob/config.xml", "<config/>");
  nv::test::FakePlatform platform;
  nv::test::SetUpWindowPlatform(platform);
  platform.administrator = true;
  platform.SetUsers({"anna", "zoe"});
  platform.application_data = home.home().string();
  PrepareSettings(platform, home.home());

  nv::test::ScriptedDialogs dialogs;
  nv::test::FakeClock clock;
  nv::SettingsCipher cipher;
  // The services are declared before the form, so they are destroyed after it and outlive it.
  nv::TForm1 form(nv::ProgramServices{platform, dialogs, clock, cipher, {}});
  form.show();
  (void)QTest::qWaitForWindowExposed(&form);

  auto* page_control = nv::test::Child<QTabWidget>(form, "PageControl1");
  if (page_control == nullptr) return 1;
  bool ok = true;
  // The names follow the tab order, as index i picks both the page and its file name.
  const char* pages[] = {"1-disk", "2-ftp-server", "3-options", "4-about"};
  for (int i = 0; i < 4; ++i) {
    page_control->setCurrentIndex(i);
    // Save stands before && so that a failed picture does not keep the next pages from being
    // saved.
    ok = Save(form, folder / (std::string("page-") + pages[i] + ".png")) && ok;
  }
  page_control->setCurrentIndex(0);

  form.Jobs().CreateProgress();
  // Form3 is dereferenced here, so CreateProgress has to come first.
  nv::TForm3& progress = *form.Jobs().Form3();
  progress.setWindowTitle(QStringLiteral("Please wait... saving data."));
  nv::test::Child<QProgressBar>(progress, "ProgressBar2")->setRange(0, 2);
  nv::test::Child<QProgressBar>(progress, "ProgressBar2")->setValue(1);
  nv::test::Child<QProgressBar>(progress, "ProgressBar1")->setValue(40);
  progress.show();
  (void)QTest::qWaitForWindowExposed(&progress);
  ok = Save(progress, folder / "progress-window.png") && ok;
  form.Jobs().FreeProgress();
  return ok ? 0 : 1;
}
