// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "app/main_window.h"
#include "settings/settings_cipher.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_platform.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv::test {

// Sets up a platform for window tests: the machine's registry, folders and homes (those of a
// TempHome); users, the logon name and being an administrator from the fields; no processes;
// a shell that only records what it is asked to open.
inline void SetUpWindowPlatform(FakePlatform& platform) {
  platform.system = {.registry = true, .folders = true, .homes = true};
  platform.computer_name = "testhost";
}

// The one QApplication of a window test program.
QApplication& Application();

// A main window built on a test platform, scripted dialogs and a fake clock in a temporary
// home. Tests that need settings write the registry file before calling Create.
class FormTest : public ::testing::Test {
 protected:
  FormTest();
  ~FormTest() override;

  // Opens (creating) a key of the temporary registry.
  std::unique_ptr<RegistryKey> Key(std::string_view path);
  // Writes what the set-up writes: Skype's key and every value of the settings key, in the
  // temporary home. The program folder is `home/prog/`.
  void PrepareRegistry();
  // The registry file's bytes.
  std::string RegistryText() const;
  // Writes a file below the Skype data folder of the temporary home, named as on the platform
  // the test runs on.
  void WriteSkypeFile(const std::string& relative, const std::string& content);

  // Builds the window (which runs the start-up) with these command-line arguments.
  TForm1& Create(std::vector<std::string> arguments = {});
  // Shows the window and waits until it is exposed.
  void ShowForm();

  template <typename T>
  T* Find(const char* name) {
    T* found = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  TempHome home_;
  FakePlatform* platform_ = nullptr;  // owned by platform_owner_
  std::unique_ptr<FakePlatform> platform_owner_;
  ScriptedDialogs dialogs_;
  SettingsCipher cipher_;
  FakeClock clock_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace nv::test
