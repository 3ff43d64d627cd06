// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/gui_fixture.h"

#include <fstream>
#include <sstream>

#include <QTest>

#include "platform/paths.h"
#include "settings/settings_store.h"

namespace nv::test {

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both have
// static storage instead of being locals of Application().
int argc = 1;
char program_name[] = "nestorvault-test";
char* argv[] = {program_name, nullptr};
std::unique_ptr<QApplication> application;

// Ends the application after the last test, while the program's statics still live.
class ApplicationEnvironment final : public ::testing::Environment {
 public:
  void TearDown() override { application.reset(); }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// released pointer and deletes it.
[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<ApplicationEnvironment>().release());

}  // namespace

// Built on first use and then shared, as Qt allows one application object at a time. Closing the
// last window must not quit it, since later tests still need its event loop.
QApplication& Application() {
  if (!application) {
    application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nestorvault"));
    QApplication::setQuitOnLastWindowClosed(false);
  }
  return *application;
}

// The application comes first because no widget can be built without it.
FormTest::FormTest() {
  Application();
  platform_owner_ = std::make_unique<FakePlatform>();
  platform_ = platform_owner_.get();
  SetUpWindowPlatform(*platform_);
  platform_->application_data = home_.home().string();
}

// The window goes first, while the platform, dialogs, clock and cipher it was given still exist.
FormTest::~FormTest() { form_.reset(); }

// A second call builds the new window before the old one is destroyed. A test that must not have
// both at once resets form_ in between.
TForm1& FormTest::Create(std::vector<std::string> arguments) {
  form_ = std::make_unique<TForm1>(
      ProgramServices{*platform_, dialogs_, clock_, cipher_, std::move(arguments)});
  return *form_;
}

// A failure to open is recorded without ending the test, and the caller gets null.
std::unique_ptr<RegistryKey> FormTest::Key(std::string_view path) {
  auto key = platform_->OpenUserKey(path, true);
  EXPECT_TRUE(key.ok()) << (key.ok() ? "" : key.error());
  return key.ok() ? std::move(*key) : nullptr;
}

// The zeros mean no schedule and no earlier backup, so tests change only the values they need.
// ASSERT_NE leaves just this function, not the calling test.
void FormTest::PrepareRegistry() {
  EXPECT_TRUE(Key(kSkypeKey)->WriteString("SkypePath", "/usr/bin/skype").ok());
  auto settings = Key(kSettingsKey);
  ASSERT_NE(settings, nullptr);
  const std::string program_folder = (home_.home() / "prog").string() + "/";
  EXPECT_TRUE(settings->WriteString("Path", program_folder).ok());
  for (const char* name : {"Date and time format", "Automatic", "Day of week", "AutoBackup to",
                           "Confirm Skype shut down", "Accounts"})
    EXPECT_TRUE(settings->WriteDword(name, 0).ok());
  EXPECT_TRUE(settings->WriteString("Time", "00:00").ok());
  EXPECT_TRUE(settings->WriteString("Backup path", (home_.home() / "Skype backups").string()).ok());
  EXPECT_TRUE(settings->WriteBinary("Last backup", std::vector<std::uint8_t>(8, 0)).ok());
}

void FormTest::WriteSkypeFile(const std::string& relative, const std::string& content) {
  home_.WriteFile(std::string(kSkypeFolderName) + "/" + relative, content);
}

// A file that does not exist yet gives an empty string.
std::string FormTest::RegistryText() const {
  std::ifstream in(home_.registry_file(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void FormTest::ShowForm() {
  form_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

}  // namespace nv::test
