// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "settings/settings_cipher.h"
#include "settings/settings_store.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Calls the set-up and cipher commands as functions inside the test process, with string streams
// in place of the terminal, and checks status, output and what reached the settings store.
// TempHome redirects the home folder, while ScopedPath and MakeProgram decide which Skype programs
// can be found; both must be in place before RunSetup. LoadWithoutMessages then reads the settings
// back through the normal load. The last cipher test also starts the built program through the
// shell.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The command runs in this process, so it sees the environment that TempHome and ScopedPath have
// set up at that moment.
Outcome RunSetup() {
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::RunSetupCommand({}, out, err);
  return {status, out.str(), err.str()};
}

Outcome RunCipher(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::RunCipherCommand(args, out, err);
  return {status, out.str(), err.str()};
}

// PATH names only `folder` while the object lives.
class ScopedPath {
 public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. A
  // relative entry stands ahead of the real folder, while the tests expect the absolute path below
  // `folder` to be stored.
  explicit ScopedPath(const fs::path& folder) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    setenv("PATH", ("relative:" + folder.string()).c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Sets the mode to exactly read, write and execute for the owner. The execute bit is what tells
// these files from the plain one in FindsPlainSkypeWhenTheOtherIsMissing.
void MakeProgram(const test::TempDir& dir, const std::string& name) {
  fs::permissions(dir.WriteFile("bin/" + name, "#!/bin/sh\n"), fs::perms::owner_all);
}

// The cipher gets its key before the load, which uses it for the stored values. Beyond a
// successful load, this checks that no dialog was shown, so a store that loads only with a
// complaint fails the calling test.
SettingsModel LoadWithoutMessages(Platform& platform) {
  SettingsCipher cipher;
  cipher.InitKey(SettingsCipherKey());
  test::ScriptedDialogs dialogs;
  SettingsModel model;
  EXPECT_TRUE(LoadSettings(platform, dialogs, cipher, model));
  EXPECT_TRUE(dialogs.shown().empty());
  return model;
}

TEST(SetupCommand, CreatesEverySettingTheProgramNeedsToStart) {
  test::TempHome home;
  test::TempDir tools;
  MakeProgram(tools, "skype");
  MakeProgram(tools, "skypeforlinux");
  // Must stay alive until RunSetup has searched PATH; the destructor puts the old value back at
  // the end of the test.
  const ScopedPath path(tools.path() / "bin");
  const Outcome run = RunSetup();
  ASSERT_EQ(run.status, 0) << run.err;

  auto platform = CreateSystemPlatform();
  const SettingsModel model = LoadWithoutMessages(*platform);
  // Both programs are present and executable, so this pins the preference for skypeforlinux over
  // skype.
  EXPECT_EQ(model.skype_path, (tools.path() / "bin/skypeforlinux").string());
  // The program folder is stored with a trailing slash, the backup folder below without one.
  EXPECT_EQ(model.program_folder, (home.home() / ".local/share/Nestorvault/").string());
  EXPECT_EQ(model.backup_path, (home.home() / "Skype backups").string());
  EXPECT_EQ(model.date_format_index, 0);
  EXPECT_TRUE(model.run_skype_after_backup);
  EXPECT_EQ(model.day_of_week, 0);
  EXPECT_EQ(model.backup_time, "00:00");
  EXPECT_EQ(model.autobackup_to, 0);
  EXPECT_TRUE(model.confirm_skype_shutdown);
  EXPECT_EQ(model.accounts_mode, 0);
  EXPECT_EQ(model.last_backup, 0.0);
  EXPECT_FALSE(model.start_with_system);
  EXPECT_EQ(model.keep_backups, 0);
  EXPECT_TRUE(model.check_archives);
  EXPECT_TRUE(model.run_missed_backup);
  EXPECT_EQ(model.last_run, 0.0);
  // Written by the set-up, not only taken as defaults by the load.
  auto key = platform->OpenUserKey(kSettingsKey, false);
  ASSERT_TRUE(key.ok() && key.value());
  const std::pair<const char*, std::uint32_t> written[] = {
      {"Keep backups", 0}, {"Check archives", 1}, {"Run missed backup", 1}};
  for (const auto& [name, number] : written) {
    auto stored = key.value()->ReadDword(name);
    ASSERT_TRUE(stored.ok()) << name;
    EXPECT_EQ(stored.value(), number) << name;
  }
  EXPECT_TRUE(fs::is_directory(home.home() / "Skype backups"));
  EXPECT_TRUE(fs::is_directory(home.home() / ".local/share/Nestorvault"));
}

// A set-up killed half way must leave settings the program can read: every value it adds reaches
// the store in one replacement of the file.
TEST(SetupCommand, WritesTheSettingsFileOnce) {
  test::TempHome home;
  const fs::path folder = home.registry_file().parent_path();
  // inotify can only watch a folder that exists, and the set-up has not run yet to create it.
  fs::create_directories(folder);
  // With IN_NONBLOCK the read loop ends with an error once the queue is empty; a blocking
  // descriptor would hang there.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_MOVED_TO reports a file renamed into the folder, which is how a replacement shows up.
  // Writing to the file in place would raise no such event and leave the count at zero.
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO), 0);
  const Outcome run = RunSetup();
  ASSERT_EQ(run.status, 0) << run.err;
  int replaced = 0;
  // The bytes are read as inotify_event structures, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[65536];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    // One read can return several events of different length. Each is a fixed header followed by
    // `len` bytes of name, so the step is the sum of both: with a 16-byte header and a `len` of
    // 16, the next event starts 32 bytes on.
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string name = event->len > 0 ? event->name : "";
      // Other files moved into the folder are passed over; only the settings file counts.
      if (name == home.registry_file().filename().string()) ++replaced;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(replaced, 1);
  auto platform = CreateSystemPlatform();
  EXPECT_EQ(LoadWithoutMessages(*platform).backup_time, "00:00");
}

TEST(SetupCommand, SecondRunKeepsExistingValues) {
  test::TempHome home;
  test::TempDir tools;
  {
    // No program has been made yet, so the first run finds no Skype and stores an empty path.
    const ScopedPath path(tools.path() / "bin");
    ASSERT_EQ(RunSetup().status, 0);
  }
  auto platform = CreateSystemPlatform();
  {
    auto key = platform->OpenUserKey(kSettingsKey, false);
    ASSERT_TRUE(key.ok() && key.value());
    // Two values are moved away from what the set-up writes and a third is removed. The second run
    // has to keep the first two, "21:15" and 0, and add back only the missing one.
    ASSERT_TRUE(key.value()->WriteString("Time", "21:15").ok());
    ASSERT_TRUE(key.value()->WriteDword("Automatic", 0).ok());
    ASSERT_TRUE(key.value()->DeleteValue("Accounts").ok());
  }
  // A Skype program can be found from here on, yet the second run must not replace the empty path
  // already stored.
  MakeProgram(tools, "skype");
  const ScopedPath path(tools.path() / "bin");
  const Outcome run = RunSetup();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("kept Time\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("set Accounts\n"), std::string::npos) << run.out;

  const SettingsModel model = LoadWithoutMessages(*platform);
  EXPECT_EQ(model.backup_time, "21:15");
  // "Automatic" is the stored name behind this field: a fresh set-up gives true, and the 0 written
  // above must survive.
  EXPECT_FALSE(model.run_skype_after_backup);
  EXPECT_EQ(model.accounts_mode, 0);
  EXPECT_EQ(model.skype_path, "") << "the empty path found at the first run is kept";
}

TEST(SetupCommand, FindsPlainSkypeWhenTheOtherIsMissing) {
  test::TempHome home;
  test::TempDir tools;
  MakeProgram(tools, "skype");
  // Has the preferred name but no execute permission, so the search must pass over it and take
  // skype.
  tools.WriteFile("bin/skypeforlinux", "not executable");
  const ScopedPath path(tools.path() / "bin");
  ASSERT_EQ(RunSetup().status, 0);
  auto platform = CreateSystemPlatform();
  EXPECT_EQ(LoadWithoutMessages(*platform).skype_path, (tools.path() / "bin/skype").string());
}

TEST(SetupCommand, ReportsAFolderItCannotCreate) {
  test::TempHome home;
  // A plain file under the folder's name makes creating the directory fail.
  home.WriteFile("Skype backups", "a file where the folder should be");
  const Outcome run = RunSetup();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Skype backups"), std::string::npos) << run.err;
  auto platform = CreateSystemPlatform();
  // The returned model is not needed. The checks inside the helper show that the settings were
  // stored in loadable form although the run ended with status 1.
  LoadWithoutMessages(*platform);
}

TEST(SetupCommand, RefusesADamagedRegistryFileAndLeavesItAlone) {
  test::TempHome home;
  const std::string damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n?\n";
  home.WriteFile(".config/Nestorvault/user.reg", damaged);
  const Outcome run = RunSetup();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
  std::ifstream in(home.registry_file());
  std::stringstream content;
  content << in.rdbuf();
  // Compares the whole file, so a refused set-up may neither repair nor extend it.
  EXPECT_EQ(content.str(), damaged);
}

TEST(CipherCommand, EnciphersAndDeciphersTheStoredForm) {
  const Outcome enciphered = RunCipher({"encipher", "anna.k;bob_2007;"});
  ASSERT_EQ(enciphered.status, 0);
  ASSERT_TRUE(enciphered.out.ends_with("\n"));
  SettingsCipher cipher;
  cipher.InitKey(SettingsCipherKey());
  EXPECT_EQ(enciphered.out, cipher.EncipherText("anna.k;bob_2007;") + "\n");
  // The literal below holds for one particular key, so it is checked only when the program is
  // built with that key. The comparison above works with any.
  if (SettingsCipherKey() == "586412") {
    EXPECT_EQ(RunCipher({"encipher", "abc"}).out, "dETM\n");
  }

  // Removes the line end that the command adds to its output, because it is not part of the
  // enciphered text.
  const std::string stored = enciphered.out.substr(0, enciphered.out.size() - 1);
  const Outcome deciphered = RunCipher({"decipher", stored});
  EXPECT_EQ(deciphered.status, 0);
  EXPECT_EQ(deciphered.out, "anna.k;bob_2007;\n");
}

// Covers no arguments, an unknown verb and a missing text. Bad usage gives status 2, which keeps
// it apart from the status 1 for a text that cannot be deciphered.
TEST(CipherCommand, BadUsageIsRefused) {
  EXPECT_EQ(RunCipher({}).status, 2);
  EXPECT_EQ(RunCipher({"encrypt", "x"}).status, 2);
  EXPECT_EQ(RunCipher({"encipher"}).status, 2);
}

TEST(CipherCommand, ATextThatCannotBeDecipheredExitsWithStatusOne) {
  const Outcome run = RunCipher({"decipher", "dE!M"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(run.err.empty());

  // The real program, as a script would run it.
  const char* binary_dir = std::getenv("NV_BINARY_DIR");
  // Has to stop the test here, as building a std::string from a null pointer is undefined.
  ASSERT_NE(binary_dir, nullptr);
  const std::string program = std::string(binary_dir) + "/cli/nestorvault-cli";
  // std::system returns a wait status, not the exit code, hence the two macros. The quotes keep
  // the shell from splitting the path or interpreting the `!`.
  const int status = std::system(("'" + program + "' cipher decipher 'dE!M' 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The counterpart with a valid text shows that the failure above came from the text, not from a
  // program that could not be started.
  const int good = std::system(("'" + program + "' cipher decipher dETM >/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(good), 0);
}

}  // namespace
}  // namespace nv
