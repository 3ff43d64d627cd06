// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "backup/seal_keys.h"
#include "tests/app/gui_fixture.h"

namespace nv::test {
namespace {

// Drives the options controls of the form through the widgets themselves, looked up by object
// name, and checks what its handlers do to text, caret, colour, focus and enabled state. The
// fixture prepares the registry and creates the form; a test then sends keys, clicks or a focus
// change and reads the widgets back. Answers that a user would give to a dialog are queued in
// dialogs_ before the click that needs them. Some tests show the form first, because choosing a
// day has further effects while it is visible.
QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }
QColor WindowColour() { return QApplication::palette().color(QPalette::Base); }
QColor FieldColour(const QWidget* w) { return w->palette().color(QPalette::Base); }

// Types `keys` into `edit`: "\b" is the Backspace key, "\x7f" the Delete key.
void Type(QLineEdit* edit, const std::string& keys) {
  for (char c : keys) {
    if (c == '\b') {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else if (c == '\x7f') {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClick(edit, c);
    }
  }
}

void Leave(QWidget* widget) {
  // Sending the event directly runs the focus-out handler before sendEvent returns, even if the
  // form is hidden and the field never had the focus.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &out);
}

class OptionsTest : public FormTest {
 protected:
  void SetUp() override {
    PrepareRegistry();
    Create();
  }
  // Arms the automatic backup on `day` as the user would.
  void ChooseDay(int day) {
    auto* day_list = Find<QComboBox>("cbDayofweek");
    day_list->setCurrentIndex(day);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the signal is emitted by hand once the index is in place.
    Q_EMIT day_list->activated(day);
  }
};

struct TypingCase {
  const char* start;
  int caret;  // -1: the whole field selected
  std::string keys;
  const char* expected;
};

void PrintTo(const TypingCase& c, std::ostream* out) {
  *out << '"' << c.start << "\" caret " << c.caret << " keys \"" << c.keys << '"';
}

class TimeEditorTest : public OptionsTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TimeEditorTest, TypedCharactersReplaceAndFollowThePattern) {
  const TypingCase& c = GetParam();
  // The time field stays disabled until the automatic backup is switched on and a day other than 0
  // is chosen, so both steps come before any typing.
  Find<QCheckBox>("CheckBox4")->setChecked(true);
  ChooseDay(2);
  auto* time = Find<QLineEdit>("MaskEdit1");
  ASSERT_TRUE(time->isEnabled());
  // setText moves the caret to the end, so the caret or the selection has to be set after it.
  time->setText(QString::fromLatin1(c.start));
  if (c.caret < 0) {
    time->selectAll();
  } else {
    time->setCursorPosition(c.caret);
  }
  Type(time, c.keys);
  EXPECT_EQ(time->text().toStdString(), c.expected);
}

// A key overwrites the character at the caret and moves on; one that does not fit writes "0" or
// the colon instead. So "1730" on "00:00" gives "17:00": 1 and 7 fill the hour, 3 is spent on the
// colon, 0 lands on the first minute digit. "27" gives "20:00", as 7 is refused after 2, yet 2
// typed over "19:45" gives "29:45" because the digit to its right is not looked at. Backspace acts
// like an unfit key, and Delete does nothing.
INSTANTIATE_TEST_SUITE_P(
    Examples, TimeEditorTest,
    ::testing::Values(
        TypingCase{"00:00", 0, "1730", "17:00"}, TypingCase{"00:00", 0, "17:30", "17:30"},
        TypingCase{"00:00", 0, "27", "20:00"}, TypingCase{"00:00", 0, "17", "17:00"},
        TypingCase{"12:30", 0, "a", "02:30"}, TypingCase{"12:30", 0, "\b", "02:30"},
        TypingCase{"12:30", 2, "\b", "12:30"}, TypingCase{"12:30", 3, "\b\b", "12:00"},
        TypingCase{"12:30", 0, "\x7f\x7f", "12:30"}, TypingCase{"12:30", 5, "\x7f\b", "12:30"},
        TypingCase{"12:30", 5, "5", "12:30"}, TypingCase{"19:45", 0, "2", "29:45"},
        TypingCase{"20:00", 1, "5", "20:00"}, TypingCase{"20:00", 1, "3", "23:00"},
        TypingCase{"10:00", 1, "9", "19:00"}, TypingCase{"00:00", 3, "79", "00:09"},
        TypingCase{"12:30", -1, "0", "02:30"}, TypingCase{"12", 2, "x45", "12:45"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(OptionsTest, TimeEditorCaretMovesPastTheWrittenCharacter) {
  Find<QCheckBox>("CheckBox4")->setChecked(true);
  ChooseDay(1);
  auto* time = Find<QLineEdit>("MaskEdit1");
  time->setCursorPosition(2);
  // Backspace at the colon writes the colon again and steps forward from 2 to 3, against its usual
  // direction. Delete, with or without Ctrl, and Ctrl+Backspace must leave both caret and text as
  // they are.
  QTest::keyClick(time, Qt::Key_Backspace);
  EXPECT_EQ(time->cursorPosition(), 3);
  QTest::keyClick(time, Qt::Key_Delete);
  QTest::keyClick(time, Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(time, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(time->cursorPosition(), 3);
  EXPECT_EQ(time->text(), QStringLiteral("00:00"));
}

struct PortCase {
  const char* field;
  const char* start;
  int caret;  // -1: the whole field selected
  std::string keys;
  const char* expected;
};

void PrintTo(const PortCase& c, std::ostream* out) {
  *out << c.field << " \"" << c.start << "\" caret " << c.caret << " keys \"" << c.keys << '"';
}

class PortKeysTest : public OptionsTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortKeysTest, OnlyDigitsReplaceTheCharacterAtTheCaret) {
  const PortCase& c = GetParam();
  Find<QCheckBox>("CheckBox3")->setChecked(true);
  auto* port = Find<QLineEdit>(c.field);
  port->setText(QString::fromLatin1(c.start));
  if (c.caret < 0) {
    port->selectAll();
  } else {
    port->setCursorPosition(c.caret);
  }
  Type(port, c.keys);
  EXPECT_EQ(port->text().toStdString(), c.expected);
}

// A digit replaces the character at the caret: "3" at 0 turns "21" into "31", while "5" at the end
// is appended to give "215". Five characters are the limit, so "6" after "12345" is dropped.
// Backspace removes the character to the right of the caret, "3128" at 0 becoming "128"; at the
// end it removes the last one. With everything selected, "9" still replaces just the first digit.
INSTANTIATE_TEST_SUITE_P(
    Fields, PortKeysTest,
    ::testing::Values(PortCase{"Edit3", "21", 2, "a", "21"}, PortCase{"Edit3", "21", 0, "a:", "21"},
                      PortCase{"Edit3", "21", 1, "\b", "2"}, PortCase{"Edit3", "21", 2, "\b", "2"},
                      PortCase{"Edit3", "21", 0, "3", "31"}, PortCase{"Edit3", "21", 2, "5", "215"},
                      PortCase{"Edit3", "12345", 5, "6", "12345"},
                      PortCase{"Edit3", "21", -1, "9", "91"},
                      PortCase{"Edit3", "", 0, "8021x0", "80210"},
                      PortCase{"Edit8", "3128", 4, "x9", "31289"},
                      PortCase{"Edit8", "3128", 0, "\b", "128"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(OptionsTest, ServerFolderIsMadeToBeginWithSlashWhenLeft) {
  // Text gets a leading slash unless it has one or is blank. A leading backslash is exchanged for
  // the slash, and later backslashes stay: "\data\x" becomes "/data\x". Blanks around a name are
  // kept, so " x/" becomes "/ x/".
  const std::pair<const char*, const char*> cases[] = {{"backup", "/backup"},
                                                       {"\\data\\x", "/data\\x"},
                                                       {"/ok", "/ok"},
                                                       {"  ", "  "},
                                                       {"", ""},
                                                       {" x/", "/ x/"},
                                                       {"\\", "/"},
                                                       {"a\\b ", "/a\\b "}};
  auto* folder = Find<QLineEdit>("Edit6");
  for (const auto& [typed, kept] : cases) {
    folder->setText(QString::fromLatin1(typed));
    Leave(folder);
    EXPECT_EQ(folder->text().toStdString(), kept) << typed;
  }
}

TEST_F(OptionsTest, ServerFolderWithBackslashKeepsAtMost255FollowingCharacters) {
  auto* folder = Find<QLineEdit>("Edit6");
  // The limit is raised so that all 301 characters get into the field. The cut to the slash and
  // 255 characters then comes from the focus-out handler and not from the line edit.
  folder->setMaxLength(32767);
  folder->setText(QStringLiteral("\\") + QString(300, QLatin1Char('d')));
  Leave(folder);
  EXPECT_EQ(folder->text(), QStringLiteral("/") + QString(255, QLatin1Char('d')));
}

TEST_F(OptionsTest, ProxySwitchEnablesFieldsAndErasesThemWhenOff) {
  auto* proxy = Find<QCheckBox>("CheckBox3");
  auto* panel = Find<QWidget>("Panel3");
  const char* names[] = {"Edit7", "Edit8", "Edit9", "Edit10"};
  EXPECT_FALSE(panel->isEnabled());
  for (const char* name : names) {
    auto* edit = Find<QLineEdit>(name);
    EXPECT_FALSE(edit->isEnabled()) << name;
    EXPECT_EQ(FieldColour(edit), ButtonFace()) << name;
  }

  proxy->click();
  EXPECT_TRUE(panel->isEnabled());
  for (const char* name : names) {
    auto* edit = Find<QLineEdit>(name);
    EXPECT_TRUE(edit->isEnabled()) << name;
    EXPECT_EQ(FieldColour(edit), WindowColour()) << name;
    edit->setText(QStringLiteral("12"));
  }
  for (QLabel* label : panel->findChildren<QLabel*>()) EXPECT_TRUE(label->isEnabled());

  // Off and on again: the fields are read while enabled, so an empty text shows that switching off
  // erased the "12" and switching on did not bring it back.
  proxy->click();
  proxy->click();
  for (const char* name : names) {
    auto* edit = Find<QLineEdit>(name);
    EXPECT_TRUE(edit->text().isEmpty()) << name;
  }
  proxy->click();
  EXPECT_FALSE(panel->isEnabled());
  for (QLabel* label : panel->findChildren<QLabel*>()) EXPECT_FALSE(label->isEnabled());
}

TEST_F(OptionsTest, ProxySwitchMovesFocusOnlyWhileTheWindowIsVisible) {
  ShowForm();
  // hasFocus is true only for a widget in the active window, so the form is shown and made active
  // before the switch is set.
  QApplication::setActiveWindow(form_.get());
  auto* host = Find<QLineEdit>("Edit7");
  Find<QCheckBox>("CheckBox3")->setChecked(true);
  EXPECT_TRUE(host->hasFocus());
}

TEST_F(OptionsTest, AutomaticBackupGroupFollowsStartWithSystem) {
  auto* start = Find<QCheckBox>("CheckBox4");
  auto* group = Find<QGroupBox>("GroupBox1");
  auto* day = Find<QComboBox>("cbDayofweek");
  auto* time = Find<QLineEdit>("MaskEdit1");
  auto* target = Find<QComboBox>("ComboBox2");
  EXPECT_FALSE(group->isEnabled());

  start->click();  // armed without a day
  EXPECT_TRUE(group->isEnabled());
  EXPECT_TRUE(day->isEnabled());
  EXPECT_EQ(FieldColour(day), WindowColour());
  EXPECT_FALSE(time->isEnabled());
  EXPECT_FALSE(target->isEnabled());

  // The form has to be visible before the day is chosen, since a day chosen while it is hidden
  // starts no timer and leaves the target alone.
  ShowForm();
  QApplication::setActiveWindow(form_.get());
  ChooseDay(3);  // armed
  EXPECT_TRUE(time->isEnabled());
  EXPECT_TRUE(target->isEnabled());
  EXPECT_EQ(FieldColour(time), WindowColour());
  EXPECT_EQ(target->currentIndex(), 0);
  EXPECT_TRUE(time->hasFocus());
  EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
  time->setText(QStringLiteral("17:30"));
  target->setCurrentIndex(2);

  // Switching off resets the fields to day 0, time 00:00 and no target, but unlike choosing day 0
  // in the list it does not stop Timer1.
  start->click();  // off: the timer keeps running on "none"
  EXPECT_FALSE(group->isEnabled());
  EXPECT_EQ(day->currentIndex(), 0);
  EXPECT_EQ(time->text(), QStringLiteral("00:00"));
  EXPECT_EQ(target->currentIndex(), -1);
  EXPECT_FALSE(time->isEnabled());
  EXPECT_FALSE(target->isEnabled());
  for (QWidget* field :
       {static_cast<QWidget*>(day), static_cast<QWidget*>(time), static_cast<QWidget*>(target)})
    EXPECT_EQ(FieldColour(field), ButtonFace());
  EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());

  start->click();  // again: only the day list
  EXPECT_TRUE(day->isEnabled());
  EXPECT_FALSE(time->isEnabled());
  EXPECT_FALSE(target->isEnabled());
}

TEST_F(OptionsTest, ChoosingNoneStopsTheTimerAndClearsTimeAndTarget) {
  Find<QCheckBox>("CheckBox4")->click();
  ShowForm();
  ChooseDay(5);
  ASSERT_TRUE(Find<QTimer>("Timer1")->isActive());
  Find<QLineEdit>("MaskEdit1")->setText(QStringLiteral("08:15"));
  ChooseDay(0);
  EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
  EXPECT_EQ(Find<QLineEdit>("MaskEdit1")->text(), QStringLiteral("00:00"));
  EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentIndex(), -1);
  EXPECT_EQ(FieldColour(Find<QLineEdit>("MaskEdit1")), ButtonFace());
}

TEST_F(OptionsTest, DayChosenWhileHiddenLeavesTimerAndTargetAlone) {
  Find<QCheckBox>("CheckBox4")->click();
  // The target is cleared by hand first, so that -1 at the end proves that choosing the day did
  // not select entry 0, as it does in a visible form.
  Find<QComboBox>("ComboBox2")->setCurrentIndex(-1);
  ChooseDay(5);
  EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
  EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentIndex(), -1);
  EXPECT_TRUE(Find<QLineEdit>("MaskEdit1")->isEnabled());
}

TEST_F(OptionsTest, ChangeAsksForAFolderAndKeepsTheChoice) {
  auto* folder = Find<QLineEdit>("Edit1");
  // The three answers are used up in order, one for each click below; nullopt stands for a
  // cancelled dialog.
  dialogs_.QueuePickFolder(std::string("/mnt/d"));
  dialogs_.QueuePickFolder(std::nullopt);
  dialogs_.QueuePickFolder(std::string("/"));
  const std::string start = folder->text().toStdString();

  Find<QPushButton>("BitBtn5")->click();
  EXPECT_EQ(folder->text(), QStringLiteral("/mnt/d"));
  EXPECT_EQ(dialogs_.last_pick_start(), start);
  Find<QPushButton>("BitBtn5")->click();  // cancelled
  EXPECT_EQ(folder->text(), QStringLiteral("/mnt/d"));
  EXPECT_EQ(dialogs_.last_pick_start(), "/mnt/d");
  Find<QPushButton>("BitBtn5")->click();
  EXPECT_EQ(folder->text(), QStringLiteral("/"));
  EXPECT_EQ(dialogs_.Texts(ScriptedDialogs::Kind::kPickFolder),
            std::vector<std::string>(3, "Select a folder to store backup"));
}

TEST_F(OptionsTest, AboutLinksOpenTheMakersAddresses) {
  QTest::mouseClick(Find<QLabel>("Label27"), Qt::LeftButton);
  QTest::mouseClick(Find<QLabel>("Label30"), Qt::LeftButton);
  EXPECT_EQ(platform_->opened, (std::vector<std::string>{"mailto:nestorvault@example.org",
                                                         "https://nestorvault.example.org"}));
}

}  // namespace
}  // namespace nv::test

namespace nv::test {
namespace {

TEST_F(OptionsTest, NewKeyPairSavesThePrivateKeyAndSealsForItsLine) {
  auto* seal_for = Find<QLineEdit>("edSealFor");
  const std::string key = (home_.home() / "anna.key").string();
  // No passphrase is queued for this round, because a cancelled file choice is to end the
  // operation before one is needed.
  dialogs_.QueueSaveFile(std::nullopt);  // cancelled: nothing happens
  Find<QPushButton>("btnNewKeyPair")->click();
  EXPECT_TRUE(seal_for->text().isEmpty());
  EXPECT_FALSE(std::filesystem::exists(key));

  dialogs_.QueueSaveFile(key);
  dialogs_.QueuePassphrase("long enough words");
  Find<QPushButton>("btnNewKeyPair")->click();
  ASSERT_TRUE(std::filesystem::exists(key));
  auto bytes = ReadSmallFile(key);
  ASSERT_TRUE(bytes);
  // The expected line is computed from the file on disk, which ties the public key in the field to
  // the private key actually saved.
  EXPECT_EQ(seal_for->text().toStdString(), PublicKeyLine(*KeyFilePublicKey(*bytes)));
  EXPECT_TRUE(UnlockPrivateKey(*bytes, "long enough words"));
  EXPECT_EQ(form_->Core().PrivateKeyFile(), key);
  const auto told = dialogs_.Texts(ScriptedDialogs::Kind::kInformation);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("cannot be opened"), std::string::npos) << told[0];

  // An existing file is never replaced: the line stays that of the first key.
  const QString line = seal_for->text();
  dialogs_.QueueSaveFile(key);
  // A new pair under another passphrase would change both the file and the line, so the
  // comparisons below would notice a replacement.
  dialogs_.QueuePassphrase("other words");
  Find<QPushButton>("btnNewKeyPair")->click();
  EXPECT_EQ(seal_for->text(), line);
  EXPECT_EQ(*ReadSmallFile(key), *bytes);
  EXPECT_NE(dialogs_.Texts(ScriptedDialogs::Kind::kError).back().find("never replaced"),
            std::string::npos);
}

}  // namespace
}  // namespace nv::test
