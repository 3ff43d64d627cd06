// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <limits>
#include <utility>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "settings/settings_store.h"
#include "tests/app/gui_fixture.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// The text shown when the data is there but one of its values cannot be read. A data key that is
// missing altogether gets a "Cannot find" text instead.
constexpr const char* kCannotRead =
    "Cannot read Nestorvault data from registry! Please reinstall program.";

// Builds the stored form of a moment: a double that counts days from 30 December 1899, with the
// time of day as the fraction. The tests use 38794.0 + 68405.0 / 86400: day 38794 is 18 March
// 2006, and 68405 seconds are 19 hours and 5 seconds, so 19:00:05.
std::vector<std::uint8_t> MomentBytes(double moment) {
  std::vector<std::uint8_t> bytes(8);
  // The bits are copied, not converted, so infinities and NaN reach the registry as they are.
  std::memcpy(bytes.data(), &moment, 8);  // little-endian on the machines we build for
  return bytes;
}

// Tests of what the main window loads at start and stores at exit. A test first writes the
// registry, the Skype files and the platform's answers, since Create() builds the window and loads
// them at once. It then reads the controls, and some tests change them and close the window to see
// what was stored. Closing through the window asks a question, so its answer must be queued first;
// FormDestroy() runs the exit without asking.
class StartupTest : public FormTest {
 protected:
  // The cipher needs the program's own settings key: tests encipher values that the window must
  // read, and decipher what the window wrote.
  StartupTest() { cipher_.InitKey(SettingsCipherKey()); }

  // Two Skype accounts of the current user.
  void MakeAccounts() {
    // The folder name is the account name. Bob is written before alice, so a list that starts with
    // alice shows sorting and not the order of creation.
    WriteSkypeFile("bob/config.xml", "<config/>");
    WriteSkypeFile("alice/config.xml", "<config/>");
  }

  // Puts each row into one short text, so that a whole list can be compared at once: the name,
  // then "+" for checked or "-" for anything else, then "L" when the entry is disabled. A checked,
  // locked bob reads "bob+L".
  std::vector<std::string> ListTexts() {
    std::vector<std::string> texts;
    auto* list = Find<QListWidget>("CheckListBox1");
    for (int i = 0; i < list->count(); ++i)
      texts.push_back(list->item(i)->text().toStdString() +
                      (list->item(i)->checkState() == Qt::Checked ? "+" : "-") +
                      (list->item(i)->flags() & Qt::ItemIsEnabled ? "" : "L"));
    return texts;
  }

  // Opens the key anew for each read. A failed read gives "<error>", so it cannot pass for a
  // stored empty string, which one test expects.
  std::string ReadText(std::string_view key, std::string_view name) {
    auto opened = Key(key);
    auto text = opened->ReadString(name);
    return text.ok() ? *text : "<error>";
  }
};

TEST_F(StartupTest, LoadsTheSettingsIntoTheControlsInStartupOrder) {
  // Without the keys this prepares the load fails, as the test of the failed load shows.
  PrepareRegistry();
  MakeAccounts();
  // An administrator with other users on the machine gets the account list; the platform's default
  // is an ordinary user.
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  auto settings = Key(kSettingsKey);
  ASSERT_TRUE(settings->WriteDword("Date and time format", 3).ok());
  ASSERT_TRUE(settings->WriteDword("Automatic", 1).ok());
  ASSERT_TRUE(settings->WriteString("Backup path", "/srv/backups").ok());
  ASSERT_TRUE(settings->WriteDword("Day of week", 2).ok());
  ASSERT_TRUE(settings->WriteString("Time", "17:30").ok());
  // Shown as the index of ComboBox2 below.
  ASSERT_TRUE(settings->WriteDword("AutoBackup to", 1).ok());
  ASSERT_TRUE(settings->WriteDword("Confirm Skype shut down", 1).ok());
  ASSERT_TRUE(settings->WriteDword("Accounts", 1).ok());
  // The selection is one enciphered text in which a semicolon follows each name.
  ASSERT_TRUE(settings->WriteString("Selected accounts", cipher_.EncipherText("bob;")).ok());
  // 18 March 2006, 19:00:05.
  ASSERT_TRUE(settings->WriteBinary("Last backup", MomentBytes(38794.0 + 68405.0 / 86400)).ok());
  auto ftp = Key(kFtpKey);
  ASSERT_TRUE(ftp->WriteString("Host", "ftp.example.org").ok());
  ASSERT_TRUE(ftp->WriteString("Port", "2121").ok());
  ASSERT_TRUE(ftp->WriteString("Password", cipher_.EncipherText("secret")).ok());
  ASSERT_TRUE(ftp->WriteDword("Passive mode", 1).ok());
  ASSERT_TRUE(ftp->WriteString("ProxyHost", "proxy.example.org").ok());
  ASSERT_TRUE(ftp->WriteString("ProxyPassword", cipher_.EncipherText("p")).ok());
  ASSERT_TRUE(ftp->WriteDword("Proxy", 1).ok());
  const std::string program_folder = (home_.home() / "prog").string() + "/";
  // This start-up entry is what checks CheckBox4. With a stored day but no such entry the box
  // stays clear, as a later test shows.
  ASSERT_TRUE(Key(kRunKey)->WriteString(kRunValueName, StartupCommand(program_folder)).ok());

  // Everything above must be stored by now, because the controls are filled during this call.
  Create();
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_FALSE(form_->Core().QuitRequested());
  EXPECT_FALSE(form_->Core().StartHidden());
  EXPECT_EQ(form_->Core().SkypePath(), "/usr/bin/skype");
  EXPECT_EQ(form_->Core().ProgramFolder(), program_folder);
  EXPECT_EQ(Find<QLabel>("lUser")->text(), QStringLiteral("anna"));
  // The same moment has two forms: Label18 writes the time without colons, lData with them.
  EXPECT_EQ(Find<QLabel>("Label18")->text(), QStringLiteral("18 03 2006 190005"));
  EXPECT_EQ(Find<QLabel>("lData")->text(), QStringLiteral("18 03 2006 19:00:05"));
  EXPECT_TRUE(Find<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("/srv/backups"));
  EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("ftp.example.org"));
  EXPECT_EQ(Find<QLineEdit>("Edit3")->text(), QStringLiteral("2121"));
  EXPECT_EQ(Find<QLineEdit>("Edit5")->text(), QStringLiteral("secret"));
  EXPECT_TRUE(Find<QCheckBox>("CheckBox2")->isChecked());
  // The proxy switch ran while loading.
  EXPECT_TRUE(Find<QLineEdit>("Edit7")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("Edit7")->text(), QStringLiteral("proxy.example.org"));
  EXPECT_EQ(Find<QLineEdit>("Edit10")->text(), QStringLiteral("p"));
  // Start with the system: the group is on and the day's fields follow the stored day.
  EXPECT_TRUE(Find<QCheckBox>("CheckBox4")->isChecked());
  EXPECT_TRUE(Find<QGroupBox>("GroupBox1")->isEnabled());
  EXPECT_EQ(Find<QComboBox>("cbDayofweek")->currentIndex(), 2);
  EXPECT_TRUE(Find<QLineEdit>("MaskEdit1")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>("MaskEdit1")->text(), QStringLiteral("17:30"));
  EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentIndex(), 1);
  // The stored day starts the timer; without one it stays off.
  EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
  // The administrator's list: sorted, the saved choice checked, the mode box on "Selected".
  EXPECT_FALSE(Find<QListWidget>("CheckListBox1")->isHidden());
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alice-", "bob+"}));
  // The index is not the stored number: "Accounts" is 1 here, yet the box stands at 0.
  EXPECT_EQ(Find<QComboBox>("ComboBox3")->currentIndex(), 0);
  EXPECT_TRUE(Find<QComboBox>("ComboBox3")->isEnabled());
}

// The accounts are check boxes to a screen reader, as the archive chooser's: its Toggle action
// checks one, and the program takes the choice as from a click.
TEST_F(StartupTest, AScreenReaderChecksAnAccountByItsToggleAction) {
  PrepareRegistry();
  MakeAccounts();
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  Create();
  auto* list = Find<QListWidget>("CheckListBox1");
  // Stops the test before item(0) and Accounts()[0] could be used on an empty list.
  ASSERT_EQ(list->count(), 2);
  QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(list)->child(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->role(), QAccessible::CheckBox);
  // The mark is read and not assumed, so the test checks the change whatever the entry starts
  // with.
  const bool before = list->item(0)->checkState() == Qt::Checked;
  ASSERT_NE(entry->actionInterface(), nullptr);
  entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(list->item(0)->checkState() == Qt::Checked, !before);
  // The program's own account must change too, not just the mark in the list. Row 0 of the list
  // and account 0 of the core are the same account.
  EXPECT_EQ(form_->Core().Accounts().Accounts()[0].checked, !before);
}

// The platform's administrator flag stays false here. The list is hidden but still filled, with
// every entry checked and locked, and the mode box is fixed on index 1, all accounts.
TEST_F(StartupTest, NonAdministratorBacksUpAllHisAccountsWithoutList) {
  PrepareRegistry();
  MakeAccounts();
  platform_->SetUsers({"anna", "zoe"});
  Create();
  EXPECT_TRUE(Find<QListWidget>("CheckListBox1")->isHidden());
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alice+L", "bob+L"}));
  EXPECT_EQ(Find<QComboBox>("ComboBox3")->currentIndex(), 1);
  EXPECT_FALSE(Find<QComboBox>("ComboBox3")->isEnabled());
  // The values PrepareRegistry() stores by itself leave the timer stopped and the last backup
  // blank.
  EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
  EXPECT_TRUE(Find<QLabel>("lData")->text().isEmpty());
}

// The timer depends on the stored day and the group on the start-up entry. With a day but no
// entry, the two must differ.
TEST_F(StartupTest, StoredDayWithoutStartWithSystemRunsTheTimerWithTheGroupOff) {
  PrepareRegistry();
  ASSERT_TRUE(Key(kSettingsKey)->WriteDword("Day of week", 6).ok());
  Create();
  EXPECT_FALSE(Find<QCheckBox>("CheckBox4")->isChecked());
  EXPECT_FALSE(Find<QGroupBox>("GroupBox1")->isEnabled());
  EXPECT_EQ(Find<QComboBox>("cbDayofweek")->currentIndex(), 6);
  EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
}

TEST_F(StartupTest, FailedLoadShowsItsMessagesAndEndsWithoutSaving) {
  // No settings at all: both missing keys are reported, one after the other.
  Create();
  // The vectors are compared in order, so this checks which message comes first and that there is
  // no third.
  EXPECT_EQ(
      dialogs_.Texts(Kind::kError),
      (std::vector<std::string>{"Cannot find Skype in registry!",
                                "Cannot find Nestorvault in registry! Please reinstall program."}));
  EXPECT_TRUE(form_->Core().QuitRequested());
  EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("/"));  // initial texts kept
  EXPECT_EQ(Find<QLineEdit>("Edit3")->text(), QStringLiteral("21"));
  // Runs the exit step directly. After a failed load the controls hold only their initial texts,
  // and storing those would replace the user's settings; that no registry file exists shows that
  // nothing was written.
  form_->FormDestroy();
  EXPECT_FALSE(std::filesystem::exists(home_.registry_file()));
}

TEST_F(StartupTest, LoadFailingHalfwayKeepsStoredValuesAtExit) {
  PrepareRegistry();
  auto settings = Key(kSettingsKey);
  ASSERT_TRUE(settings->WriteDword("Date and time format", 4).ok());
  // The load stops at this missing value, after the format above has already been read.
  ASSERT_TRUE(settings->DeleteValue("Last backup").ok());
  // Taken after the set-up and before Create(), so a write by the load or by the exit would show
  // as a difference.
  const std::string before = RegistryText();
  Create();
  EXPECT_EQ(dialogs_.Texts(Kind::kError), std::vector<std::string>{kCannotRead});
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentIndex(), 4);  // read before the failure
  EXPECT_TRUE(form_->Core().QuitRequested());
  form_->FormDestroy();
  EXPECT_EQ(RegistryText(), before);
}

// Settings that are not UTF-8 (a folder named on another system) are shown with their odd bytes
// as \xNN and stored back byte for byte: opening and closing the window changes nothing.
TEST_F(StartupTest, BytesThatAreNotUtf8PassThroughTheWindowUnchanged) {
  PrepareRegistry();
  // A lone \xe9 is not valid UTF-8, while \xc3\xa9 is a valid é; the folder mixes both. A hex
  // escape in C++ runs on through every hex digit, so the character after each one must not be
  // such a digit.
  const std::string folder = "/srv/caf\xe9 \xc3\xa9t\xe9";
  ASSERT_TRUE(Key(kSettingsKey)->WriteString("Backup path", folder).ok());
  Create();
  ASSERT_TRUE(dialogs_.shown().empty());
  // The lone bytes appear as the four characters \xe9, written here with a doubled backslash, and
  // the valid pair as one letter.
  EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QString::fromUtf8("/srv/caf\\xe9 \xc3\xa9t\\xe9"));
  // The exit turns the escaped text back into the original bytes, which the next line compares.
  form_->FormDestroy();
  EXPECT_EQ(ReadText(kSettingsKey, "Backup path"), folder);
}

TEST_F(StartupTest, ClosingStoresTheSettingsFromTheWindow) {
  PrepareRegistry();
  MakeAccounts();
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  ASSERT_TRUE(Key(kRunKey)->WriteString("Other", "x").ok());  // the start-up list exists
  Create();
  // The blanks around these two texts are the point: the host is stored with them, the folder
  // without.
  Find<QLineEdit>("Edit2")->setText(QStringLiteral(" host "));
  Find<QLineEdit>("Edit6")->setText(QStringLiteral(" /backup "));
  Find<QLineEdit>("Edit5")->setText(QStringLiteral("pw"));
  Find<QCheckBox>("CheckBox4")->setChecked(true);
  // Row 1 is bob, since the list is sorted.
  Find<QListWidget>("CheckListBox1")->item(1)->setCheckState(Qt::Checked);  // bob

  // The spy must be connected before the click, or it would miss the signal.
  QSignalSpy closed(form_.get(), &TForm1::Closed);
  // The question comes up during the click, so its answer has to be waiting.
  dialogs_.QueueAnswer(true);
  Find<QPushButton>("BitBtn6")->click();
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(ReadText(kFtpKey, "Host"), " host ");
  EXPECT_EQ(ReadText(kFtpKey, "Folder"), "/backup");
  const std::string stored_password = ReadText(kFtpKey, "Password");
  // Two checks are needed: the stored text is not the plain password, and it deciphers back to it.
  EXPECT_NE(stored_password, "pw");
  EXPECT_EQ(*cipher_.DecipherText(stored_password), "pw");
  EXPECT_EQ(*cipher_.DecipherText(ReadText(kSettingsKey, "Selected accounts")), "bob;");
  // Checking CheckBox4 wrote the start-up entry with the same command that the loading test uses
  // to have the box checked.
  EXPECT_EQ(ReadText(kRunKey, kRunValueName),
            StartupCommand((home_.home() / "prog").string() + "/"));
}

// Settings of an earlier version lack the archive options: the page shows their defaults. Stored
// ones are shown, the number takes digits only, and what the page holds is stored at exit.
TEST_F(StartupTest, ArchiveOptionsLoadAndAreStoredAtExit) {
  PrepareRegistry();
  Create();
  auto* keep = Find<QLineEdit>("edKeepBackups");
  auto* check = Find<QCheckBox>("chkCheckArchives");
  auto* missed = Find<QCheckBox>("chkRunMissedBackup");
  EXPECT_EQ(keep->text(), QStringLiteral("0"));
  EXPECT_TRUE(check->isChecked());
  EXPECT_TRUE(missed->isChecked());
  EXPECT_EQ(keep->accessibleName(), QStringLiteral("Keep the newest N backups of each account"));
  EXPECT_EQ(check->accessibleName(), QStringLiteral("Check each archive after backup"));
  EXPECT_EQ(missed->accessibleName(), QStringLiteral("Run a missed backup at start"));
  // Ends the first window before the next one loads the changed values. The three control pointers
  // die with it and are looked up again below.
  form_.reset();

  ASSERT_TRUE(Key(kSettingsKey)->WriteDword("Keep backups", 4).ok());
  ASSERT_TRUE(Key(kSettingsKey)->WriteDword("Check archives", 0).ok());
  ASSERT_TRUE(Key(kSettingsKey)->WriteDword("Run missed backup", 0).ok());
  Create();
  keep = Find<QLineEdit>("edKeepBackups");
  check = Find<QCheckBox>("chkCheckArchives");
  missed = Find<QCheckBox>("chkRunMissedBackup");
  EXPECT_EQ(keep->text(), QStringLiteral("4"));
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(missed->isChecked());
  keep->clear();
  // The field drops "x", "-" and "." and keeps 1, 2 and 5.
  QTest::keyClicks(keep, QStringLiteral("1x-2.5"));
  EXPECT_EQ(keep->text(), QStringLiteral("125"));
  // A fourth digit is refused, so typing cannot go beyond three.
  QTest::keyClicks(keep, QStringLiteral("7"));
  EXPECT_EQ(keep->text(), QStringLiteral("125"));
  check->setChecked(true);
  missed->setChecked(true);

  dialogs_.QueueAnswer(true);
  form_->close();
  auto settings = Key(kSettingsKey);
  EXPECT_EQ(settings->ReadDword("Keep backups").value(), 125u);
  EXPECT_EQ(settings->ReadDword("Check archives").value(), 1u);
  EXPECT_EQ(settings->ReadDword("Run missed backup").value(), 1u);
  // The exit is the program's last run, from which the next start finds missed backups.
  EXPECT_EQ(settings->ReadBinary("Last run").value().size(), 8u);
}

TEST_F(StartupTest, ClosingWithNothingCheckedStoresTheEmptySelection) {
  PrepareRegistry();
  MakeAccounts();
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  // "x" is neither alice nor bob, so the window opens with nothing checked and the old choice must
  // be replaced at exit.
  ASSERT_TRUE(Key(kSettingsKey)->WriteString("Selected accounts", cipher_.EncipherText("x;")).ok());
  Create();
  dialogs_.QueueAnswer(true);
  form_->close();
  // An empty selection is stored as an empty string, not as enciphered text.
  EXPECT_EQ(ReadText(kSettingsKey, "Selected accounts"), "");
}

TEST_F(StartupTest, AnsweringNoSavesNothing) {
  PrepareRegistry();
  Create();
  // Taken once the window is open, so only what happens from the edit to the close is compared.
  const std::string before = RegistryText();
  Find<QLineEdit>("Edit2")->setText(QStringLiteral("changed"));
  dialogs_.QueueAnswer(false);
  form_->close();
  EXPECT_EQ(RegistryText(), before);
}

TEST_F(StartupTest, LeavingTheAccountListStoresTheChoiceAtOnce) {
  PrepareRegistry();
  MakeAccounts();
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  Create();
  auto* list = Find<QListWidget>("CheckListBox1");
  list->item(0)->setCheckState(Qt::Checked);  // alice
  // Losing the focus is what stores the choice. sendEvent() delivers the event before it returns,
  // so the registry can be read on the next line, and no closing or answer is needed.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(list, &out);
  EXPECT_EQ(*cipher_.DecipherText(ReadText(kSettingsKey, "Selected accounts")), "alice;");
}

TEST_F(StartupTest, AllAccountsLocksEveryEntryAndSelectedClearsThem) {
  PrepareRegistry();
  MakeAccounts();
  platform_->administrator = true;
  platform_->SetUsers({"anna", "zoe"});
  Create();
  auto* mode = Find<QComboBox>("ComboBox3");
  mode->setCurrentIndex(1);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex(), so the test emits
  // it itself.
  Q_EMIT mode->activated(1);
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alice+L", "bob+L"}));
  // A locked entry keeps its mark when clicked.
  Find<QListWidget>("CheckListBox1")->item(0)->setCheckState(Qt::Unchecked);
  // setCheckState() also works on a disabled item, so the mark is back only because the program
  // answers the change.
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alice+L", "bob+L"}));
  mode->setCurrentIndex(0);
  Q_EMIT mode->activated(0);
  // Going back to "Selected" leaves every entry clear and usable; it does not keep the marks that
  // "all" had set.
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"alice-", "bob-"}));
}

TEST_F(StartupTest, FormatChoiceUpdatesExampleAndLastBackupAtOnce) {
  PrepareRegistry();
  ASSERT_TRUE(
      Key(kSettingsKey)->WriteBinary("Last backup", MomentBytes(38794.0 + 68405.0 / 86400)).ok());
  Create();
  // The format PrepareRegistry() leaves in force puts the year first.
  EXPECT_EQ(Find<QLabel>("lData")->text(), QStringLiteral("2006 03 18 19:00:05"));
  auto* formats = Find<QComboBox>("ComboBox1");
  formats->setCurrentIndex(5);
  Q_EMIT formats->activated(5);
  // Format 5 has dashes and no seconds, so 19:00:05 becomes 1900 here and 19:00 in the label
  // below.
  EXPECT_EQ(Find<QLabel>("Label18")->text(), QStringLiteral("18-03-2006 1900"));
  EXPECT_EQ(Find<QLabel>("lData")->text(), QStringLiteral("18-03-2006 19:00"));
}

TEST_F(StartupTest, StoredPortsLongerThanTypingAllowsAreKeptWhole) {
  PrepareRegistry();
  auto ftp = Key(kFtpKey);
  ASSERT_TRUE(ftp->WriteString("Port", "123456").ok());
  ASSERT_TRUE(ftp->WriteDword("Passive mode", 0).ok());
  ASSERT_TRUE(ftp->WriteDword("Proxy", 1).ok());
  ASSERT_TRUE(ftp->WriteString("ProxyPort", "1234567").ok());
  Create();
  // A failed load would keep the exit from storing anything, so the checks at the end need a load
  // that went well.
  ASSERT_FALSE(form_->Core().QuitRequested());
  ASSERT_TRUE(ftp->WriteString("Port", "").ok());  // what follows comes from the window
  EXPECT_EQ(Find<QLineEdit>("Edit3")->text(), QStringLiteral("123456"));
  // Typing shortens a long port but never lengthens it.
  auto* proxy_port = Find<QLineEdit>("Edit8");
  // Puts the cursor behind the last of the seven digits. Backspace leaves 123456, and the 9 is
  // refused because six digits already reach the limit for typing.
  proxy_port->setCursorPosition(7);
  QTest::keyClick(proxy_port, Qt::Key_Backspace);
  QTest::keyClick(proxy_port, Qt::Key_9);
  EXPECT_EQ(proxy_port->text(), QStringLiteral("123456"));
  dialogs_.QueueAnswer(true);
  form_->close();
  EXPECT_EQ(ReadText(kFtpKey, "Port"), "123456");
  EXPECT_EQ(ReadText(kFtpKey, "ProxyPort"), "123456");
}

TEST_F(StartupTest, LastBackupOutsideTheCalendarShowsNoBackup) {
  using Limits = std::numeric_limits<double>;
  // The ends of the calendar and values far beyond it. 2958465.5 is noon on the last day of 9999,
  // and half a day more falls outside; -693594.0 is the day before the year 1. The values of
  // 9.3e18 in size do not even fit a 64-bit integer.
  const std::pair<double, const char*> cases[] = {
      {-1e300, ""},
      {Limits::lowest(), ""},
      {-9.3e18, ""},
      {-693594.0, ""},
      {-693593.5, ""},  // the year 1: before 1900, no backup either
      {2958465.5, "9999 12 31 12:00:00"},
      {2958466.0, ""},
      {9.3e18, ""},
      {Limits::max(), ""},
      {Limits::infinity(), ""},
      {-Limits::infinity(), ""},
      {Limits::quiet_NaN(), ""},
  };
  for (const auto& [moment, shown] : cases) {
    // Names the moment in a failure message, since all cases share the same checks.
    SCOPED_TRACE(moment);
    PrepareRegistry();
    ASSERT_TRUE(Key(kSettingsKey)->WriteBinary("Last backup", MomentBytes(moment)).ok());
    Create();
    // An impossible moment is not a failed load: the window opens and shows no backup.
    EXPECT_FALSE(form_->Core().QuitRequested());
    EXPECT_EQ(Find<QLabel>("lData")->text().toStdString(), shown);
    // The function must agree with the label: it returns an empty text exactly where the case
    // expects one.
    EXPECT_EQ(form_->ShowLastBackup(moment).empty(), *shown == '\0');
  }
}

}  // namespace
}  // namespace nv::test
