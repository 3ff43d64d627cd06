// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/gui_platform.h"
#include "app/passphrase_dialog.h"
#include "app/qt_dialogs.h"
#include "tests/app/gui_fixture.h"

namespace nv::test {
namespace {

// Opens the real message and passphrase boxes and answers them from inside their own event loops.
// A call to QtDialogs blocks until its box is closed, so a test first schedules a zero-delay timer
// and then makes the call; the callback finds the visible box, notes what it shows and presses a
// button, which lets the call return. The notes go through references to the test's locals, which
// live on because the call is still blocked. The last two tests check plain functions and open no
// box.
struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QList<QMessageBox::StandardButton> buttons;
};

QMessageBox* VisibleBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    // Hidden boxes are top-level widgets too, so visibility is checked as well as the type.
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Looks at the next modal box once it is up and answers it with `answer`.
void AnswerNextBox(QMessageBox::StandardButton answer, SeenBox& seen) {
  QTimer::singleShot(0, [answer, &seen] {
    QMessageBox* box = VisibleBox();
    if (box == nullptr) {
      // Scheduled again with zero delay, the search repeats on later turns of the event loop until
      // the box is visible.
      AnswerNextBox(answer, seen);  // not up yet
      return;
    }
    seen.icon = box->icon();
    seen.text = box->text();
    // Buttons are appended, so a SeenBox used for a second box holds those of both; the list is
    // compared after the first answer.
    for (QAbstractButton* button : box->buttons()) seen.buttons << box->standardButton(button);
    box->button(answer)->click();
  });
}

TEST(QtDialogsTest, ConfirmationAsksYesOrNoWithLineBreaks) {
  Application();
  QtDialogs dialogs;
  SeenBox seen;
  AnswerNextBox(QMessageBox::No, seen);
  EXPECT_FALSE(dialogs.Confirm("Automatic backup will be disabled.\rDo you want to close?"));
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.text, QStringLiteral("Automatic backup will be disabled.\nDo you want to close?"));
  EXPECT_EQ(seen.buttons.size(), 2);
  EXPECT_TRUE(seen.buttons.contains(QMessageBox::Yes));
  EXPECT_TRUE(seen.buttons.contains(QMessageBox::No));

  AnswerNextBox(QMessageBox::Yes, seen);
  EXPECT_TRUE(dialogs.Confirm("Sure?"));
}

TEST(QtDialogsTest, ErrorWarningAndInformationHaveTheirIconsAndOk) {
  Application();
  QtDialogs dialogs;
  const std::pair<void (QtDialogs::*)(const std::string&), QMessageBox::Icon> kinds[] = {
      {&QtDialogs::Error, QMessageBox::Critical},
      {&QtDialogs::Warning, QMessageBox::Warning},
      {&QtDialogs::Information, QMessageBox::Information}};
  for (const auto& [show, icon] : kinds) {
    SeenBox seen;
    AnswerNextBox(QMessageBox::Ok, seen);
    (dialogs.*show)("Path dosen't exist!");
    EXPECT_EQ(seen.icon, icon);
    EXPECT_EQ(seen.text, QStringLiteral("Path dosen't exist!"));
    EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  }
}

// Types into the passphrase box once it is up, then presses OK or Cancel.
void AnswerPassphraseBox(const QString& first, const QString& second, bool ok,
                         bool& ok_was_enabled) {
  QTimer::singleShot(0, [=, &ok_was_enabled] {
    PassphraseDialog* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = dynamic_cast<PassphraseDialog*>(widget); found && found->isVisible())
        box = found;
    }
    if (box == nullptr) {
      AnswerPassphraseBox(first, second, ok, ok_was_enabled);
      return;
    }
    EXPECT_EQ(box->first()->echoMode(), QLineEdit::Password);
    box->first()->setText(first);
    // second() is null in a box with a single field.
    if (box->second() != nullptr) box->second()->setText(second);
    QPushButton* button =
        box->buttons()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    // Read before the click, which closes the box.
    ok_was_enabled = box->buttons()->button(QDialogButtonBox::Ok)->isEnabled();
    // A disabled button ignores clicks and the blocked call would never return, so the box is
    // rejected instead and the caller gets nullopt.
    if (button->isEnabled()) {
      button->click();
    } else {
      box->reject();
    }
  });
}

TEST(QtDialogsTest, PassphraseBoxesHideWhatIsTypedAndANewOneMustBeTypedTwice) {
  Application();
  QtDialogs dialogs;
  bool enabled = false;
  AnswerPassphraseBox(QStringLiteral("s3cret words"), {}, true, enabled);
  EXPECT_EQ(dialogs.AskPassphrase("Passphrase of the private key /k.key:"), "s3cret words");
  AnswerPassphraseBox(QStringLiteral("typed"), {}, false, enabled);
  EXPECT_EQ(dialogs.AskPassphrase("Passphrase:"), std::nullopt);

  AnswerPassphraseBox(QStringLiteral("one"), QStringLiteral("two"), true, enabled);
  EXPECT_EQ(dialogs.AskNewPassphrase("New passphrase:"), std::nullopt);
  EXPECT_FALSE(enabled);
  // Two empty entries match each other, yet OK has to stay disabled.
  AnswerPassphraseBox(QString(), QString(), true, enabled);
  EXPECT_EQ(dialogs.AskNewPassphrase("New passphrase:"), std::nullopt);
  EXPECT_FALSE(enabled);
  AnswerPassphraseBox(QStringLiteral("same words"), QStringLiteral("same words"), true, enabled);
  EXPECT_EQ(dialogs.AskNewPassphrase("New passphrase:"), "same words");
  EXPECT_TRUE(enabled);
}

TEST(QtDialogsTest, FilterIsGivenInQtsForm) {
  EXPECT_EQ(QtFilter("Skype backup (*.bck)|*.bck"), QStringLiteral("Skype backup (*.bck)"));
  // Names and patterns alternate between the bars. A pattern is added in brackets unless the name
  // already carries it: "Archives|*.bck" becomes "Archives (*.bck)", while "All (*)|*" stays "All
  // (*)", and ";;" joins the two.
  EXPECT_EQ(QtFilter("Archives|*.bck|All (*)|*"), QStringLiteral("Archives (*.bck);;All (*)"));
}

TEST(GuiPlatformTest, OnlyMailAndWebAddressesGoToTheDesktop) {
  EXPECT_TRUE(IsDesktopAddress("mailto:nestorvault@example.org"));
  EXPECT_TRUE(IsDesktopAddress("https://nestorvault.example.org"));
  EXPECT_TRUE(IsDesktopAddress("http://example.org"));
  // The scheme decides: a bare path has none, and file: is not one of the three accepted above.
  EXPECT_FALSE(IsDesktopAddress("/usr/bin/skype"));
  EXPECT_FALSE(IsDesktopAddress("file:///etc/passwd"));
}

}  // namespace
}  // namespace nv::test
