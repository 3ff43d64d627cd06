// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/posix/descriptor.h"
#include "platform/posix/registry_document.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using Kind = test::ScriptedDialogs::Kind;

// Tests loading and saving of the settings against a registry text file in a temporary home. Load
// tests take CompleteRegistry, change lines with Drop, Set and Both, write the result with
// WriteRegistry, call Load and compare model_ and the recorded dialogs. Save tests fill a model,
// write it, and parse the file again with ValuesOf, so the loader cannot hide a mistake of the
// writer. The last tests watch the folder and kill a saving process, to see that a save replaces
// the file in one piece. model_ and dialogs_ keep their content from one load to the next, so
// loops reset what they check.
constexpr const char* kFindSkype = "Cannot find Skype in registry!";
constexpr const char* kReadSkype =
    "Cannot read Skype data from registry! Please reinstall program.";
constexpr const char* kFindSettings =
    "Cannot find Nestorvault in registry! Please reinstall program.";
constexpr const char* kReadSettings =
    "Cannot read Nestorvault data from registry! Please reinstall program.";

// Section headers exactly as they stand in the file, brackets included. The leading '[' is what
// Drop and WriteRegistry use to tell a header from a value line.
constexpr const char* kSkypeSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Skype\\Phone]";
constexpr const char* kSettingsSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\Settings]";
constexpr const char* kFtpSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\FTPSettings]";
constexpr const char* kRunSection =
    "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]";

// A complete registry, one line per entry, so cases can drop or replace single lines.
// "abc" and "abcdefgh" encipher to "dETM" and "WoVX0jSBww0=" under the default key.
std::vector<std::string> CompleteRegistry() {
  // The lines are raw registry text: dword digits are hexadecimal, and a date is the eight bytes
  // of a double, lowest byte first. So 00,00,00,00,a0,f1,e2,40 is 0x40E2F1A000000000, which is
  // 38797.0. The start-up value must stay equal to "Path" followed by "nestorvault /min", or
  // start_with_system loads as false.
  return {
      kSkypeSection,
      "\"SkypePath\"=\"/usr/bin/skypeforlinux\"",
      kSettingsSection,
      "\"Date and time format\"=dword:00000003",
      "\"Path\"=\"/opt/nv/\"",
      "\"Automatic\"=dword:00000001",
      "\"Backup path\"=\"/backups\"",
      "\"Day of week\"=dword:00000002",
      "\"Time\"=\"12:34\"",
      "\"AutoBackup to\"=dword:00000002",
      "\"Confirm Skype shut down\"=dword:00000001",
      "\"Accounts\"=dword:00000001",
      "\"Selected accounts\"=\"dETM\"",
      "\"Last backup\"=hex:00,00,00,00,a0,f1,e2,40",  // 38797.0
      "\"Keep backups\"=dword:00000005",
      "\"Check archives\"=dword:00000000",
      "\"Run missed backup\"=dword:00000000",
      "\"Last run\"=hex:00,00,00,00,00,f2,e2,40",  // 38800.0
      kFtpSection,
      "\"Host\"=\"ftp.example.com\"",
      "\"Port\"=\"2121\"",
      "\"User\"=\"anna\"",
      "\"Password\"=\"WoVX0jSBww0=\"",
      "\"Passive mode\"=dword:00000001",
      "\"Folder\"=\"/backup\"",
      "\"ProxyHost\"=\"proxy.example.com\"",
      "\"ProxyPort\"=\"3128\"",
      "\"ProxyUser\"=\"px\"",
      "\"ProxyPassword\"=\"dETM\"",
      "\"Proxy\"=dword:00000001",
      kRunSection,
      "\"Nestorvault\"=\"/opt/nv/nestorvault /min\"",
  };
}

using Edit = std::function<void(std::vector<std::string>&)>;

// Drops the line that begins with `start`, or a whole section when `start` is its header.
Edit Drop(std::string start) {
  // The text is captured by value because the edit runs later, inside WriteRegistry, when the
  // argument is gone.
  return [start](std::vector<std::string>& lines) {
    // The first line with this prefix is taken, so a value name is passed with its closing quote:
    // "Proxy" with both quotes does not match the "ProxyHost" line, which a bare prefix would.
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    // A misspelt name fails the test here instead of erasing at end(). The assertion leaves just
    // this lambda; the calling test goes on with the lines unchanged.
    ASSERT_NE(it, lines.end()) << start;
    auto end = it + 1;
    // For a header the range grows to the next header or to the end of the list. Dropping the
    // Skype section thus removes two lines, the header and "SkypePath"; dropping the start-up
    // list, the last section, stops at end().
    if (start.front() == '[') {
      while (end != lines.end() && end->front() != '[') ++end;
    }
    lines.erase(it, end);
  };
}

// Replaces the value of the line for value `name`.
Edit Set(std::string name, std::string data) {
  // The data is raw registry text, so a string brings its own quotes and escapes, and a case can
  // change the type of a value simply by passing dword: or hex: data.
  return [name, data](std::vector<std::string>& lines) {
    // With the opening quote in the prefix, "Port" does not find "ProxyPort". The search ignores
    // sections, which works as long as value names are unique across the complete registry.
    const std::string start = "\"" + name + "\"=";
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    ASSERT_NE(it, lines.end()) << name;
    *it = start + data;
  };
}

// Runs the first edit and then the second on the same lines, so the second sees what the first
// left. Calls nest to combine more than two edits. Two edits must not drop the same line, since
// the second Drop would not find it.
Edit Both(Edit a, Edit b) {
  return [a, b](std::vector<std::string>& lines) {
    a(lines);
    b(lines);
  };
}

// Reads the bytes unchanged, so two calls can show that a file was not touched. A file that cannot
// be opened gives an empty text, the same as an empty file.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The base of the tests here. Googletest builds a new object for each test, so the home, the
// dialogs and the model start fresh per test, but not per case of a loop inside one.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // The cipher needs its key before the first load or save. The enciphered texts in
  // CompleteRegistry, and those expected after a save, belong to this key and change with it.
  void SetUp() override { cipher_.InitKey("586412"); }

  void WriteRegistry(const std::vector<std::string>& lines) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    // A blank line goes before each section, and it counts in the line numbers that error messages
    // report: the version line is 1, the first header is 3 and its first value is 4. Entries must
    // not be empty, because front() is read.
    for (const std::string& line : lines) text += (line.front() == '[' ? "\n" : "") + line + "\n";
    home_.WriteFile(".config/Nestorvault/user.reg", text);
  }
  // Starts from a new complete registry on each call, so the edits of one case do not carry over
  // into the next.
  void WriteRegistry(const Edit& edit) {
    auto lines = CompleteRegistry();
    edit(lines);
    WriteRegistry(lines);
  }
  // Loads into model_ as it stands. A field that the loader does not reach keeps its earlier
  // value, which several tests use by planting a value before the call.
  bool Load() { return LoadSettings(*platform_, dialogs_, cipher_, model_); }
  // Returns the error dialogs alone. Tests that expect silence check shown() instead, which would
  // also reveal a dialog of another kind.
  std::vector<std::string> Errors() const { return dialogs_.Texts(Kind::kError); }

  // The values of one key in file order, as "name=text" or "name=#number" or "name=#hex".
  std::vector<std::string> ValuesOf(std::string_view key) {
    auto document = posix::ParseRegistryFile(ReadFile(home_.registry_file()), "user.reg");
    EXPECT_TRUE(document.ok());
    std::vector<std::string> values;
    // Points into the parsed document, which therefore has to live until the loop below is done. A
    // missing key yields an empty list, just like a key without values.
    const posix::RegistrySection* section =
        document->FindSection("HKEY_CURRENT_USER\\" + std::string(key));
    if (section == nullptr) return values;
    for (const posix::RegistryValue& value : section->values()) {
      std::string shown = value.name + "=";
      if (value.type == RegistryType::kDword) {
        // The number is shown as signed, so a stored ffffffff reads "#-1", the form in which the
        // model holds it.
        shown += "#" + std::to_string(static_cast<std::int32_t>(value.dword));
      } else if (value.type == RegistryType::kBinary) {
        // One "#" per byte, in stored order: the double 38797.0 appears as
        // "#0#0#0#0#160#241#226#64".
        for (std::uint8_t byte : value.data) shown += "#" + std::to_string(byte);
      } else {
        shown += value.text;
      }
      values.push_back(shown);
    }
    return values;
  }

  // Declared first, so the temporary home is set up before CreateSystemPlatform runs and is
  // removed after the platform is destroyed.
  test::TempHome home_;
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
  test::ScriptedDialogs dialogs_;
  SettingsCipher cipher_;
  SettingsModel model_;
};

TEST_F(SettingsStoreTest, LoadsEveryValueOfACompleteRegistry) {
  WriteRegistry(CompleteRegistry());
  ASSERT_TRUE(Load());
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_EQ(model_.skype_path, "/usr/bin/skypeforlinux");
  EXPECT_EQ(model_.date_format_index, 3);
  EXPECT_EQ(model_.program_folder, "/opt/nv/");
  EXPECT_TRUE(model_.run_skype_after_backup);
  EXPECT_EQ(model_.backup_path, "/backups");
  EXPECT_EQ(model_.day_of_week, 2);
  EXPECT_EQ(model_.backup_time, "12:34");
  EXPECT_EQ(model_.autobackup_to, 2);
  EXPECT_TRUE(model_.confirm_skype_shutdown);
  EXPECT_EQ(model_.accounts_mode, 1);
  // The file holds "dETM"; the model receives the deciphered text. The two passwords below are
  // deciphered in the same way.
  EXPECT_EQ(model_.selected_accounts_text, "abc");
  // Comparing doubles with == is fine here, since whole numbers of this size are exact and the
  // eight bytes are carried over without arithmetic.
  EXPECT_EQ(model_.last_backup, 38797.0);
  EXPECT_EQ(model_.keep_backups, 5);
  EXPECT_FALSE(model_.check_archives);
  EXPECT_FALSE(model_.run_missed_backup);
  EXPECT_EQ(model_.last_run, 38800.0);
  EXPECT_EQ(model_.ftp_host, "ftp.example.com");
  EXPECT_EQ(model_.ftp_port, "2121");
  EXPECT_EQ(model_.ftp_user, "anna");
  EXPECT_EQ(model_.ftp_password, "abcdefgh");
  EXPECT_TRUE(model_.ftp_passive);
  EXPECT_EQ(model_.ftp_folder, "/backup");
  EXPECT_EQ(model_.proxy_host, "proxy.example.com");
  EXPECT_EQ(model_.proxy_port, "3128");
  EXPECT_EQ(model_.proxy_user, "px");
  EXPECT_EQ(model_.proxy_password, "abc");
  EXPECT_TRUE(model_.use_proxy);
  // Not a stored flag: it is true because the start-up command matches the one built from the
  // program folder, /opt/nv/ in this registry.
  EXPECT_TRUE(model_.start_with_system);
}

// Loading works in blocks, and a failing block shows one message however many values it holds. A
// missing key gives the "find" text, a missing required value or one of the wrong type or size
// gives the "read" text.
TEST_F(SettingsStoreTest, ShowsTheMessageOfEachFailingBlock) {
  struct Case {
    const char* what;
    Edit edit;
    std::vector<std::string> errors;
  };
  // A date must have exactly eight bytes, hence the cases with seven and nine. FTP and proxy share
  // a key but are separate blocks, so damage to both gives two messages. In the last case three
  // keys are gone and yet there are two messages, because a missing FTP key is accepted silently.
  const Case cases[] = {
      {"no Skype key", Drop(kSkypeSection), {kFindSkype}},
      {"SkypePath a number", Set("SkypePath", "dword:00000001"), {kReadSkype}},
      {"SkypePath binary", Set("SkypePath", "hex:41"), {kReadSkype}},
      {"no settings key", Drop(kSettingsSection), {kFindSettings}},
      {"no format", Drop("\"Date and time format\""), {kReadSettings}},
      {"no Automatic", Drop("\"Automatic\""), {kReadSettings}},
      {"no Day of week", Drop("\"Day of week\""), {kReadSettings}},
      {"no AutoBackup to", Drop("\"AutoBackup to\""), {kReadSettings}},
      {"no Confirm", Drop("\"Confirm Skype shut down\""), {kReadSettings}},
      {"no Accounts", Drop("\"Accounts\""), {kReadSettings}},
      {"no Last backup", Drop("\"Last backup\""), {kReadSettings}},
      {"Automatic a text", Set("Automatic", "\"1\""), {kReadSettings}},
      {"Accounts binary", Set("Accounts", "hex:01,00,00,00"), {kReadSettings}},
      {"Path a number", Set("Path", "dword:00000000"), {kReadSettings}},
      {"Last backup 7 bytes", Set("Last backup", "hex:00,00,00,00,00,00,00"), {kReadSettings}},
      {"Last backup 9 bytes",
       Set("Last backup", "hex:00,00,00,00,00,00,00,00,00"),
       {kReadSettings}},
      {"Last backup a number", Set("Last backup", "dword:00000000"), {kReadSettings}},
      {"Keep backups a text", Set("Keep backups", "\"5\""), {kReadSettings}},
      {"Check archives binary", Set("Check archives", "hex:01,00,00,00"), {kReadSettings}},
      {"Run missed backup a text", Set("Run missed backup", "\"1\""), {kReadSettings}},
      {"Last run 7 bytes", Set("Last run", "hex:00,00,00,00,00,00,00"), {kReadSettings}},
      {"selection not deciphered", Set("Selected accounts", "\"dE!M\""), {kReadSettings}},
      {"no FTP Passive mode", Drop("\"Passive mode\""), {kReadSettings}},
      {"FTP Port a number", Set("Port", "dword:00000015"), {kReadSettings}},
      {"FTP password not deciphered", Set("Password", "\"#secret\""), {kReadSettings}},
      {"no Proxy", Drop("\"Proxy\""), {kReadSettings}},
      {"proxy password not deciphered", Set("ProxyPassword", "\"a.b\""), {kReadSettings}},
      {"start-up value a number", Set("Nestorvault", "dword:00000001"), {kReadSettings}},
      {"FTP and proxy both bad",
       Both(Drop("\"Passive mode\""), Drop("\"Proxy\"")),
       {kReadSettings, kReadSettings}},
      {"every key missing but the start-up list",
       Both(Drop(kSkypeSection), Both(Drop(kSettingsSection), Drop(kFtpSection))),
       {kFindSkype, kFindSettings}},
  };
  for (const Case& c : cases) {
    WriteRegistry(c.edit);
    // Dialogs add up over loads; without this the second case would also see the message of the
    // first.
    dialogs_.Clear();
    model_ = SettingsModel{};
    EXPECT_FALSE(Load()) << c.what;
    EXPECT_EQ(Errors(), c.errors) << c.what;
    // Errors() filters by kind, so the total is compared as well: a warning or question beside the
    // expected errors would fail here.
    EXPECT_EQ(dialogs_.shown().size(), c.errors.size()) << c.what;
  }
}

// These gaps are legal, unlike those of the failing cases: Load returns true and stays silent.
// model_ is not reset between the cases because no field of it is checked.
TEST_F(SettingsStoreTest, QuietCasesLoadWithoutAMessage) {
  struct Case {
    const char* what;
    Edit edit;
  };
  // The last case is an expandable string, stored as UTF-16 with the low byte first: 2f,00 is "/",
  // 78,00 is "x" and 00,00 ends it, giving "/x". Plain binary data for the same value is refused.
  const Case cases[] = {
      {"no SkypePath", Drop("\"SkypePath\"")},
      {"no Path", Drop("\"Path\"")},
      {"no Selected accounts", Drop("\"Selected accounts\"")},
      {"no FTP key", Drop(kFtpSection)},
      {"no FTP Host", Drop("\"Host\"")},
      {"no start-up list", Drop(kRunSection)},
      {"no start-up value", Drop("\"Nestorvault\"")},
      {"expandable Skype path", Set("SkypePath", "hex(2):2f,00,78,00,00,00")},
  };
  for (const Case& c : cases) {
    WriteRegistry(c.edit);
    dialogs_.Clear();
    EXPECT_TRUE(Load()) << c.what;
    EXPECT_TRUE(dialogs_.shown().empty()) << c.what;
  }
}

// Settings of earlier versions lack the values added since: each takes its default, alone or
// together, and the values after it are still read.
TEST_F(SettingsStoreTest, OldSettingsWithoutTheNewerValuesTakeTheirDefaults) {
  struct Case {
    const char* what;
    Edit edit;
    int keep_backups;
    bool check_archives;
    bool run_missed_backup;
    DateTime last_run;
  };
  // The defaults are 0 backups to keep, both switches on and a last run of 0. The complete
  // registry holds 5, off, off and 38800.0, so a default cannot be mistaken for the stored value.
  const Case cases[] = {
      {"none of them",
       Both(Both(Drop("\"Keep backups\""), Drop("\"Check archives\"")),
            Both(Drop("\"Run missed backup\""), Drop("\"Last run\""))),
       0, true, true, 0},
      {"no Keep backups", Drop("\"Keep backups\""), 0, false, false, 38800.0},
      {"no Check archives", Drop("\"Check archives\""), 5, true, false, 38800.0},
      {"no Run missed backup", Drop("\"Run missed backup\""), 5, false, true, 38800.0},
      {"no Last run", Drop("\"Last run\""), 5, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRegistry(c.edit);
    dialogs_.Clear();
    model_ = SettingsModel{};
    // Planted values that differ from the expected ones, so a loader that merely skipped a missing
    // value would be caught. Without "Keep backups", for example, 9 has to become 0 and must not
    // stay 9.
    model_.keep_backups = 9;
    model_.check_archives = !c.check_archives;
    ASSERT_TRUE(Load()) << ::testing::PrintToString(Errors());
    EXPECT_TRUE(dialogs_.shown().empty());
    EXPECT_EQ(model_.keep_backups, c.keep_backups);
    EXPECT_EQ(model_.check_archives, c.check_archives);
    EXPECT_EQ(model_.run_missed_backup, c.run_missed_backup);
    EXPECT_EQ(model_.last_run, c.last_run);
    // The neighbours of the optional values must still arrive: the last backup from the same key
    // and the host from the FTP block, which is read afterwards.
    EXPECT_EQ(model_.last_backup, 38797.0);
    EXPECT_EQ(model_.ftp_host, "ftp.example.com");
  }
}

// One failed block makes the result false for good, but does not stop the others. A caller that
// gets false may therefore hold a model that is largely filled.
TEST_F(SettingsStoreTest, LaterBlocksAreReadAfterAFailedOne) {
  WriteRegistry(Drop(kSkypeSection));
  EXPECT_FALSE(Load());
  EXPECT_EQ(model_.backup_path, "/backups");
  EXPECT_EQ(model_.ftp_host, "ftp.example.com");
  EXPECT_TRUE(model_.start_with_system);
}

TEST_F(SettingsStoreTest, ValuesBeforeTheMissingLastBackupAreLoaded) {
  WriteRegistry(Drop("\"Last backup\""));
  // Marks the field with a value that is not in the file. It survives the load, which shows that a
  // missing "Last backup" ends the block without writing a default, in contrast to the optional
  // values.
  model_.last_backup = 12.5;
  EXPECT_FALSE(Load());
  EXPECT_EQ(model_.accounts_mode, 1);
  EXPECT_EQ(model_.selected_accounts_text, "abc");
  EXPECT_EQ(model_.last_backup, 12.5);
}

TEST_F(SettingsStoreTest, ValuesAfterAReadErrorKeepTheirInitialValues) {
  // A text where a number is required ends the block at this value. What was read before it, such
  // as the backup path, stays in the model; nothing is rolled back.
  WriteRegistry(Set("Day of week", "\"2\""));
  EXPECT_FALSE(Load());
  EXPECT_EQ(model_.backup_path, "/backups");
  // Compared with a new model rather than with literals, so the test still holds when the initial
  // values change.
  const SettingsModel initial;
  EXPECT_EQ(model_.day_of_week, initial.day_of_week);
  EXPECT_EQ(model_.backup_time, initial.backup_time);
  EXPECT_EQ(model_.accounts_mode, initial.accounts_mode);
}

TEST_F(SettingsStoreTest, FtpKeyMissingKeepsTheInitialFieldsAndIsCreatedAtSave) {
  WriteRegistry(Drop(kFtpSection));
  ASSERT_TRUE(Load());
  EXPECT_EQ(model_.ftp_port, "21");
  EXPECT_EQ(model_.ftp_host, "");
  EXPECT_FALSE(model_.ftp_passive);
  EXPECT_FALSE(model_.use_proxy);
  // The save creates the missing key and writes all eleven values, empty ones included. Empty
  // passwords are stored as empty texts and not left out.
  SaveSettings(*platform_, cipher_, model_);
  EXPECT_EQ(ValuesOf(kFtpKey),
            (std::vector<std::string>{
                "Host=", "Port=21", "User=", "Password=", "Folder=", "Passive mode=#0", "Proxy=#0",
                "ProxyHost=", "ProxyPort=", "ProxyUser=", "ProxyPassword="}));
}

TEST_F(SettingsStoreTest, CheckBoxesTakeTheLowestByteAndListsTheWholeNumber) {
  // Check boxes use value modulo 256: 0x100 has the lowest byte 00 and reads as off although it is
  // not zero, 0x101 has 01 and reads as on. A list index takes all 32 bits as a signed number, so
  // ffffffff becomes -1, no entry chosen.
  WriteRegistry(Both(Set("Automatic", "dword:00000100"),
                     Both(Set("Confirm Skype shut down", "dword:00000101"),
                          Set("Day of week", "dword:ffffffff"))));
  ASSERT_TRUE(Load());
  EXPECT_FALSE(model_.run_skype_after_backup);
  EXPECT_TRUE(model_.confirm_skype_shutdown);
  EXPECT_EQ(model_.day_of_week, -1);
}

// Loading does not trim. Blanks are reduced to the empty text at save time, as
// BlankSelectionIsStoredAsTheEmptyText shows.
TEST_F(SettingsStoreTest, BlankSelectionIsKeptAsRead) {
  WriteRegistry(Set("Selected accounts", "\"  \t \""));
  ASSERT_TRUE(Load());
  EXPECT_EQ(model_.selected_accounts_text, "  \t ");
}

TEST_F(SettingsStoreTest, StartUpValueMustMatchExactly) {
  // The folder is /opt/nv/, so the one accepted text is "/opt/nv/nestorvault /min". Another letter
  // case, another folder, a trailing blank, a missing switch and quotes around a path that has no
  // blank are all refused.
  const std::pair<const char*, bool> cases[] = {
      {"\"/opt/nv/nestorvault /min\"", true},     {"\"/opt/nv/Nestorvault /min\"", false},
      {"\"/opt/other/nestorvault /min\"", false}, {"\"\\\"/opt/nv/nestorvault\\\" /min\"", false},
      {"\"/opt/nv/nestorvault /min \"", false},   {"\"/opt/nv/nestorvault\"", false},
  };
  for (const auto& [value, flag] : cases) {
    WriteRegistry(Set("Nestorvault", value));
    // Starts from the opposite of the expected flag, so the load has to write it in both
    // directions.
    model_.start_with_system = !flag;
    ASSERT_TRUE(Load()) << value;
    EXPECT_EQ(model_.start_with_system, flag) << value;
  }
}

// A path with a blank is quoted, so the start-up list cannot run a program named by its first
// word; the unquoted entry of earlier versions still counts as ours.
TEST_F(SettingsStoreTest, StartUpCommandQuotesAFolderWithBlanks) {
  // Escaped twice, for C++ and for the registry text. The stored value is the quoted program path
  // followed by /min, with the quotes as part of the value.
  const std::string quoted = "\"\\\"/opt/my nv/nestorvault\\\" /min\"";
  const std::pair<std::string, bool> cases[] = {
      {quoted, true}, {"\"/opt/my nv/nestorvault /min\"", true}, {"\"/opt/my /min\"", false}};
  for (const auto& [value, flag] : cases) {
    WriteRegistry(Both(Set("Path", "\"/opt/my nv/\""), Set("Nestorvault", value)));
    model_.start_with_system = !flag;
    ASSERT_TRUE(Load()) << value;
    EXPECT_EQ(model_.program_folder, "/opt/my nv/");
    EXPECT_EQ(model_.start_with_system, flag) << value;
  }
  // The model still holds the folder with the blank from the last case. Saving writes the quoted
  // form, so an accepted unquoted entry is replaced by it at the next save.
  model_.start_with_system = true;
  SaveSettings(*platform_, cipher_, model_);
  EXPECT_EQ(ValuesOf(kRunKey),
            (std::vector<std::string>{"Nestorvault=\"/opt/my nv/nestorvault\" /min"}));
}

TEST_F(SettingsStoreTest, DamagedRegistryFileIsShownOnceWithItsNameAndLine) {
  auto lines = CompleteRegistry();
  lines.insert(lines.begin() + 5, "\"Broken\"=dword:");
  WriteRegistry(lines);
  // A file that cannot be parsed must come through a load byte for byte, so that its content can
  // still be rescued by hand.
  const std::string before = ReadFile(home_.registry_file());
  EXPECT_FALSE(Load());
  const auto errors = Errors();
  // One message for the whole file, not one per block. As an assertion it also keeps errors[0]
  // below from being read out of an empty list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(home_.registry_file().string()), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("line 9"), std::string::npos) << errors[0];
  EXPECT_EQ(ReadFile(home_.registry_file()), before);
}

TEST_F(SettingsStoreTest, SaveWritesEveryValueInOrder) {
  // Just the start-up list exists. The save creates the other two keys, and the values in a new
  // key appear in the order in which they were written.
  WriteRegistry(std::vector<std::string>{kRunSection});
  SettingsModel model;
  model.program_folder = "/opt/nv/";
  model.date_format_index = 4;
  model.run_skype_after_backup = true;
  model.backup_path = "/srv/backups";
  model.day_of_week = 7;
  model.backup_time = "23:59";
  model.autobackup_to = -1;
  model.confirm_skype_shutdown = false;
  model.accounts_mode = 1;
  model.selected_accounts_text = "abc";
  // Set but absent from the expected values: SaveSettings leaves the last backup to
  // WriteLastBackup. The program folder is not written as "Path" either.
  model.last_backup = 38797.0;
  model.keep_backups = 12;
  model.check_archives = false;
  model.run_missed_backup = false;
  model.last_run = 38797.0;
  model.seal_for = "nvseal1:key";
  model.private_key_file = "/home/anna/anna.key";
  // The blanks around the host are kept, while those around the FTP folder below are trimmed,
  // blanks and tabs alike.
  model.ftp_host = " ftp.example.com ";
  model.ftp_port = "21";
  model.ftp_user = "anna";
  model.ftp_password = "abcdefgh";
  model.ftp_passive = true;
  model.ftp_folder = " \t/backup  ";
  model.proxy_host = "proxy";
  model.proxy_port = "8080";
  model.proxy_user = "px";
  model.proxy_password = "";
  model.use_proxy = true;
  model.start_with_system = true;
  SaveSettings(*platform_, cipher_, model);

  EXPECT_EQ(ValuesOf(kSettingsKey),
            (std::vector<std::string>{
                "Backup path=/srv/backups", "Automatic=#1", "Day of week=#7", "Time=23:59",
                "AutoBackup to=#-1", "Confirm Skype shut down=#0", "Date and time format=#4",
                "Accounts=#1", "Selected accounts=dETM", "Keep backups=#12", "Check archives=#0",
                "Run missed backup=#0", "Last run=#0#0#0#0#160#241#226#64",
                "Seal archives for=nvseal1:key", "Private key file=/home/anna/anna.key"}));
  EXPECT_EQ(ValuesOf(kFtpKey),
            (std::vector<std::string>{"Host= ftp.example.com ", "Port=21", "User=anna",
                                      "Paalotcl=XaKI0iKGll6=", "Folder=/backup", "Passive mode=#1",
                                      "Proxy=#1", "ProxyHost=proxy", "ProxyPort=8080",
                                      "ProxyUser=px", "ProxyPassword="}));
  EXPECT_EQ(ValuesOf(kRunKey), (std::vector<std::string>{"Nestorvault=/opt/nv/nestorvault /min"}));
  // Start-up has two places that must agree, the value in the registry file and the desktop entry
  // in the autostart folder.
  EXPECT_TRUE(fs::exists(home_.home() / ".config/autostart/nestorvault.desktop"));
}

TEST_F(SettingsStoreTest, SaveThenLoadGivesTheSameSettings) {
  WriteRegistry(CompleteRegistry());
  ASSERT_TRUE(Load());
  SettingsModel changed = model_;
  changed.selected_accounts_text = "anna.k;bob_2007;";
  // Holds a two-byte UTF-8 letter, a blank and a quote, so both the cipher and the escaping of the
  // registry text are put to the test.
  changed.ftp_password = "p\xc3\xa4ss w\"ord";
  changed.proxy_password = "x";
  changed.backup_time = "07:05";
  changed.use_proxy = false;
  changed.keep_backups = 3;
  changed.check_archives = true;
  changed.run_missed_backup = true;
  changed.last_run = 45001.5;
  SaveSettings(*platform_, cipher_, changed);
  // The date has its own writer, because SaveSettings does not store it. Without this call the
  // reload would return the 38797.0 of the original file.
  WriteLastBackup(*platform_, 45000.25);
  changed.last_backup = 45000.25;

  // Empties the model, so that what is compared below comes from the file and not from the first
  // load. The program folder comes back although no save wrote it: a save leaves the "Path" value
  // in place.
  model_ = SettingsModel{};
  ASSERT_TRUE(Load());
  EXPECT_EQ(model_.selected_accounts_text, changed.selected_accounts_text);
  EXPECT_EQ(model_.ftp_password, changed.ftp_password);
  EXPECT_EQ(model_.proxy_password, changed.proxy_password);
  EXPECT_EQ(model_.backup_time, changed.backup_time);
  EXPECT_EQ(model_.use_proxy, changed.use_proxy);
  EXPECT_EQ(model_.keep_backups, changed.keep_backups);
  EXPECT_EQ(model_.check_archives, changed.check_archives);
  EXPECT_EQ(model_.run_missed_backup, changed.run_missed_backup);
  EXPECT_EQ(model_.last_run, changed.last_run);
  EXPECT_EQ(model_.last_backup, changed.last_backup);
  EXPECT_EQ(model_.program_folder, changed.program_folder);
  EXPECT_EQ(model_.start_with_system, changed.start_with_system);
}

TEST_F(SettingsStoreTest, StartUpValueOfAnotherCaseIsDeletedAtSave) {
  // The load does not take this command as ours, yet the save removes it: with the flag off, the
  // value goes by its name, whatever its text. The desktop entry goes with it.
  WriteRegistry(Set("Nestorvault", "\"/OPT/NV/nestorvault /min\""));
  home_.WriteFile(".config/autostart/nestorvault.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(Load());
  EXPECT_FALSE(model_.start_with_system);
  SaveSettings(*platform_, cipher_, model_);
  EXPECT_TRUE(ValuesOf(kRunKey).empty());
  EXPECT_FALSE(fs::exists(home_.home() / ".config/autostart/nestorvault.desktop"));
}

// The start-up list is the one key that a save does not create. Without it the flag has no effect,
// and no desktop entry is written, so the two places stay in step.
TEST_F(SettingsStoreTest, WithoutTheStartUpListNothingIsWrittenThere) {
  WriteRegistry(Drop(kRunSection));
  ASSERT_TRUE(Load());
  model_.start_with_system = true;
  SaveSettings(*platform_, cipher_, model_);
  EXPECT_EQ(ReadFile(home_.registry_file()).find("CurrentVersion\\Run"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_.home() / ".config/autostart/nestorvault.desktop"));
}

TEST_F(SettingsStoreTest, BlankSelectionIsStoredAsTheEmptyText) {
  WriteRegistry(CompleteRegistry());
  ASSERT_TRUE(Load());
  model_.selected_accounts_text = " \t ";
  SaveSettings(*platform_, cipher_, model_);
  // A planted value: the empty text has to come from the file. The value is present but empty, so
  // the load overwrites "x".
  model_.selected_accounts_text = "x";
  ASSERT_TRUE(Load());
  EXPECT_EQ(model_.selected_accounts_text, "");
}

TEST_F(SettingsStoreTest, LastBackupIsWrittenOnlyIntoAnExistingSettingsKey) {
  WriteRegistry(std::vector<std::string>{kSkypeSection});
  WriteLastBackup(*platform_, 38797.0);
  EXPECT_EQ(ReadFile(home_.registry_file()).find("Nestorvault"), std::string::npos);

  WriteRegistry(CompleteRegistry());
  WriteLastBackup(*platform_, 45000.5);
  const auto values = ValuesOf(kSettingsKey);
  // The bytes 16, 249, 229, 64 are 10 f9 e5 40 in hexadecimal, the upper half of the double
  // 45000.5. The value is searched for, since its place among the others does not matter.
  EXPECT_NE(std::find(values.begin(), values.end(), "Last backup=#0#0#0#0#16#249#229#64"),
            values.end());
}

TEST_F(SettingsStoreTest, SelectedAccountsAreWrittenEncipheredCreatingTheKey) {
  WriteSelectedAccounts(*platform_, cipher_, "abc");
  EXPECT_EQ(ValuesOf(kSettingsKey), (std::vector<std::string>{"Selected accounts=dETM"}));
  // The second call replaces the value instead of adding another, and blanks are stored as the
  // empty text, the same rule as in SaveSettings.
  WriteSelectedAccounts(*platform_, cipher_, "   ");
  EXPECT_EQ(ValuesOf(kSettingsKey), (std::vector<std::string>{"Selected accounts="}));
}

// Counts the renames onto one file by watching its folder.
class RenameCounter {
 public:
  // The folder is watched and not the file, because a watch on a file follows the old inode, which
  // the rename replaces. Renames made before construction are not seen.
  explicit RenameCounter(const fs::path& file)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(file.filename().string()) {
    // IN_MOVED_TO reports the name a file arrives under, so creating and writing a temporary file
    // beside the target is not counted.
    EXPECT_GE(inotify_add_watch(fd_.get(), file.parent_path().c_str(), IN_MOVED_TO), 0);
  }
  // Empties the event queue and returns the total since construction, so a second call does not
  // start again from zero.
  int Count() {
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_.get(), buffer, sizeof buffer);
      // The descriptor does not block: once the queue is empty, read fails and the count is
      // returned.
      if (got <= 0) return count_;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++count_;
        // Events vary in size. The length covers the name with its padding, so header plus length
        // leads to the next event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  posix::Descriptor fd_;
  std::string name_;
  int count_ = 0;
};

TEST_F(SettingsStoreTest, EachSaveReplacesTheRegistryFileOnce) {
  struct Case {
    const char* what;
    std::function<void()> save;
  };
  // The lambdas hold references and run after Load, so they save the model loaded for their own
  // case.
  const Case cases[] = {
      {"save at exit", [&] { SaveSettings(*platform_, cipher_, model_); }},
      {"save at exit, start-up value removed",
       [&] {
         SettingsModel model = model_;
         model.start_with_system = false;
         SaveSettings(*platform_, cipher_, model);
       }},
      {"last backup", [&] { WriteLastBackup(*platform_, 45000.5); }},
      {"selected accounts", [&] { WriteSelectedAccounts(*platform_, cipher_, "abc;"); }},
  };
  for (const Case& c : cases) {
    WriteRegistry(CompleteRegistry());
    ASSERT_TRUE(Load()) << c.what;
    // Created after the registry is written and loaded, right before the save, so that just the
    // renames of the save are counted.
    RenameCounter renames(home_.registry_file());
    c.save();
    // One rename for three keys means that no reader can find a file with some blocks new and
    // others old. The removal of the start-up value is part of the same replacement.
    EXPECT_EQ(renames.Count(), 1) << c.what;
  }
}

// The generation of each block of a save, as the registry file holds it now.
std::vector<std::string> SavedGenerations(const fs::path& file) {
  auto document = posix::ParseRegistryFile(ReadFile(file), "user.reg");
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error());
  // The empty list makes the size check of the caller fail, and keeps the document from being used
  // after a parse error.
  if (!document.ok()) return {};
  std::vector<std::string> generations;
  // Six values spread over the three keys and over the start and end of their blocks, so a save
  // cut off between any of these would show two generations.
  const std::pair<std::string_view, const char*> values[] = {
      {kSettingsKey, "Backup path"}, {kSettingsKey, "Time"}, {kFtpKey, "Host"},
      {kFtpKey, "Folder"},           {kFtpKey, "ProxyHost"}, {kRunKey, "Nestorvault"}};
  for (const auto& [key, name] : values) {
    const posix::RegistrySection* section =
        document->FindSection("HKEY_CURRENT_USER\\" + std::string(key));
    const posix::RegistryValue* value = section ? section->Find(name) : nullptr;
    // The start-up command quotes its folder, which has a blank here.
    const std::string text = value ? value->text.substr(value->text.starts_with('"')) : "(none)";
    // Cuts at the first blank: "g3 path" gives "g3". A value that is missing stays "(none)" and
    // differs from any tag.
    generations.push_back(text.substr(0, text.find(' ')));
  }
  return generations;
}

TEST_F(SettingsStoreTest, SaveKilledAtAnyMomentLeavesTheSettingsOfOneSave) {
  // The folder ends in a blank, so the start-up command begins with the tag and a blank like the
  // other values, and SavedGenerations can cut it in the same way.
  const auto tagged = [](int generation) {
    SettingsModel model;
    const std::string tag = "g" + std::to_string(generation);
    model.backup_path = tag + " path";
    model.backup_time = tag + " time";
    model.ftp_host = tag + " host";
    model.ftp_folder = tag + " folder";
    model.proxy_host = tag + " proxy";
    model.program_folder = tag + " ";
    model.start_with_system = true;
    return model;
  };
  WriteRegistry(std::vector<std::string>{kRunSection});
  // Generation 0 gives a complete file to find when the child is killed before its first save is
  // finished.
  SaveSettings(*platform_, cipher_, tagged(0));
  const std::vector<int> delays_ms = {0, 1, 2, 3, 5, 7, 11, 13, 17, 23, 29, 37};
  for (int delay : delays_ms) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto platform = CreateSystemPlatform();
      // The child must not leave this loop, or it would run the rest of the test and remove the
      // home of its parent. The kill is its way out.
      for (int generation = 1;; ++generation) SaveSettings(*platform, cipher_, tagged(generation));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // SIGKILL cannot be caught, so the child has no chance to finish or clean up.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so it cannot replace the file while it is being read,
    // and leaves no zombie behind.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto generations = SavedGenerations(home_.registry_file());
    ASSERT_EQ(generations.size(), 6u);
    for (const std::string& generation : generations) {
      // Which generation survives depends on timing and is not checked; the six values just have
      // to agree.
      EXPECT_EQ(generation, generations[0]) << "killed after " << delay << " ms";
    }
  }

  // What the killed saves left behind goes at the next save, once it is old enough.
  for (const auto& entry : fs::directory_iterator(home_.registry_file().parent_path())) {
    // Sets both times of each file back by a minute. Fresh leftovers might belong to a save still
    // running, so the test makes them look old instead of waiting.
    const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), old, 0), 0);
  }
  SaveSettings(*platform_, cipher_, tagged(1000));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(home_.registry_file().parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"user.reg"});
  EXPECT_EQ(SavedGenerations(home_.registry_file())[0], "g1000");
}

}  // namespace
}  // namespace nv
