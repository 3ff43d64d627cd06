// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser of the restore from FTP, headless: its layout, its list and its buttons.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/archive_chooser_window.h"
#include "tests/app/child_widget.h"
#include "tests/app/gui_fixture.h"
#include "tests/support/scripted_dialogs.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// Drives a real TForm4 with mouse, key and accessibility actions and reads the outcome from its
// child controls, which are found by object name. Each test gets its own form and ScriptedDialogs,
// so the count of shown messages starts afresh. Some tests call SetNames and open, and look at the
// window between steps. Others call Choose, which returns once the window has closed, so they
// queue their clicks on a zero timer beforehand. Row numbers refer to the sorted list on display,
// not to the order in which names were passed.
class ChooserTest : public ::testing::Test {
 protected:
  std::vector<std::string> Shown() const {
    std::vector<std::string> names;
    for (int i = 0; i < Child<QListWidget>(form, "CheckListBox1")->count(); ++i)
      names.push_back(Child<QListWidget>(form, "CheckListBox1")->item(i)->text().toStdString());
    return names;
  }
  void Check(int row) {
    Child<QListWidget>(form, "CheckListBox1")->item(row)->setCheckState(Qt::Checked);
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The list and its entries as a screen reader gets them.
  QAccessibleInterface* List() {
    return QAccessible::queryAccessibleInterface(Child<QListWidget>(form, "CheckListBox1"));
  }
  QAccessibleInterface* Entry(int row) {
    QAccessibleInterface* entry = List()->child(row);
    // An ASSERT macro returns without a value and so cannot stand in a function that returns a
    // pointer; the caller still receives the pointer after a failure here.
    EXPECT_NE(entry, nullptr) << row;
    return entry;
  }

  QApplication& application = Application();  // before any widget
  ScriptedDialogs dialogs;
  // Declared after dialogs because it takes them at construction. Members are destroyed in reverse
  // order, so the form also goes before the dialogs and the application.
  TForm4 form{nullptr, dialogs};
};

TEST_F(ChooserTest, HasItsCaptionSizeAndControlsWhereTheyBelong) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Skype backup files on FTP server"));
  EXPECT_EQ(form.size(), QSize(318, 204));
  EXPECT_EQ(form.font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(form.font().pixelSize(), 13);
  EXPECT_EQ(Child<QLabel>(form, "Label1")->text(), QStringLiteral("Select backup:"));
  EXPECT_EQ(Child<QLabel>(form, "Label1")->pos(), QPoint(8, 5));
  EXPECT_EQ(Child<QListWidget>(form, "CheckListBox1")->geometry(), QRect(8, 24, 304, 137));
  EXPECT_EQ(Child<QPushButton>(form, "BitBtn1")->text(), QStringLiteral("Restore"));
  EXPECT_EQ(Child<QPushButton>(form, "BitBtn1")->geometry(), QRect(232, 169, 80, 27));
  EXPECT_EQ(Child<QPushButton>(form, "BitBtn2")->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(Child<QPushButton>(form, "BitBtn2")->geometry(), QRect(8, 169, 80, 27));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));

  // The list follows every side, "Restore" the right and bottom, "Cancel" the bottom.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The window grows by 100 both ways. The list therefore goes from 304 by 137 to 404 by 237,
  // "Restore" moves from (232, 169) to (332, 269), and "Cancel" keeps x 8 while its y goes from
  // 169 to 269.
  form.resize(418, 304);
  EXPECT_EQ(Child<QListWidget>(form, "CheckListBox1")->geometry(), QRect(8, 24, 404, 237));
  EXPECT_EQ(Child<QPushButton>(form, "BitBtn1")->geometry(), QRect(332, 269, 80, 27));
  EXPECT_EQ(Child<QPushButton>(form, "BitBtn2")->geometry(), QRect(8, 269, 80, 27));
}

TEST_F(ChooserTest, ListsTheNamesSortedAndEnablesRestoreOnlyWithEntries) {
  EXPECT_FALSE(Child<QPushButton>(form, "BitBtn1")->isEnabled());
  // The folder part takes part in the sorting: by file name alone "sub/Skype_a.bck" would stand
  // near the front, but as a whole text it comes last.
  form.SetNames({"Skype_b.bck", "sub/Skype_a.bck", "Skype_A.bck", "Skype_c.bck"});
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Skype_A.bck", "Skype_b.bck", "Skype_c.bck",
                                               "sub/Skype_a.bck"}));
  EXPECT_TRUE(Child<QPushButton>(form, "BitBtn1")->isEnabled());
  for (int row = 0; row < Child<QListWidget>(form, "CheckListBox1")->count(); ++row)
    EXPECT_EQ(Child<QListWidget>(form, "CheckListBox1")->item(row)->checkState(), Qt::Unchecked);
  // An empty list must disable the button again, not just leave it disabled at the start.
  form.SetNames({});
  EXPECT_FALSE(Child<QPushButton>(form, "BitBtn1")->isEnabled());
}

TEST_F(ChooserTest, RestoreWithNothingCheckedSaysSoAndStaysOpen) {
  form.SetNames({"Skype_b.bck", "Skype_a.bck", "Skype_c.bck"});
  // Unlike Choose, open returns at once, so the test can click and look at the window in turn.
  form.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  Click(Child<QPushButton>(form, "BitBtn1"));
  EXPECT_EQ(dialogs.Texts(Kind::kInformation), std::vector<std::string>{kNoBackupsSelected});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.SelectedCount, 0);

  // Sorted, row 0 is "Skype_a.bck" and row 2 is "Skype_c.bck". They are checked in reverse to show
  // that CheckedNames follows the list's order, not the order of the clicks.
  Check(2);
  Check(0);
  Click(Child<QPushButton>(form, "BitBtn1"));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.SelectedCount, 2);
  EXPECT_EQ(form.CheckedNames(), (std::vector<std::string>{"Skype_a.bck", "Skype_c.bck"}));
  // The one message is that of the first click; the accepted "Restore" adds none.
  EXPECT_EQ(dialogs.shown().size(), 1u);
}

TEST_F(ChooserTest, CancelAndTheCloseButtonCloseWithoutChoice) {
  form.SetNames({"Skype_a.bck"});
  // With an entry checked, "Restore" would have been accepted, so the rejected result below comes
  // from the way of closing.
  Check(0);
  const std::vector<std::function<void()>> ways = {
      [this] { Click(Child<QPushButton>(form, "BitBtn2")); }, [this] { form.close(); }};
  // The same form is opened twice, which also shows that it can be used again after a cancel.
  for (const auto& close : ways) {
    form.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

// The modal form the job uses: the click comes from the window's own event loop.
TEST_F(ChooserTest, ChooseGivesTheCheckedNamesOrNothingWhenCancelled) {
  // The timer fires inside the event loop that Choose runs. Row 1 is "Skype_b.bck" once sorted,
  // although that name is passed first.
  QTimer::singleShot(0, &form, [this] {
    Check(1);
    Click(Child<QPushButton>(form, "BitBtn1"));
  });
  EXPECT_EQ(form.Choose({"Skype_b.bck", "Skype_a.bck"}),
            std::optional<std::vector<std::string>>({"Skype_b.bck"}));

  QTimer::singleShot(0, &form, [this] { Click(Child<QPushButton>(form, "BitBtn2")); });
  // No value means cancelled, which a caller can tell apart from a list of names.
  EXPECT_EQ(form.Choose({"Skype_a.bck"}), std::nullopt);
}

// A name the server listed with bytes that are not UTF-8 is shown as \xNN and asked for again
// byte for byte; re-encoded, the archive could never be restored.
TEST_F(ChooserTest, NamesThatAreNotUtf8AreShownEscapedAndChosenAsListed) {
  // The byte 0xE9 opens a three-byte UTF-8 sequence, but a full stop follows instead of a
  // continuation byte, so the name is not valid UTF-8. The full stop also ends the hex escape in
  // this literal.
  const std::string name = "Skype_caf\xe9.bck";
  QTimer::singleShot(0, &form, [this] {
    // The doubled backslash stands for one visible backslash, so the entry shows the four
    // characters \xe9 in place of the single byte.
    EXPECT_EQ(Child<QListWidget>(form, "CheckListBox1")->item(0)->text(),
              QStringLiteral("Skype_caf\\xe9.bck"));
    Check(0);
    Click(Child<QPushButton>(form, "BitBtn1"));
  });
  EXPECT_EQ(form.Choose({name}), std::optional<std::vector<std::string>>({name}));
}

TEST_F(ChooserTest, AScreenReaderSeesTheListByItsLabelAndEachEntryAsACheckBox) {
  form.SetNames({"Skype_b.bck", "Skype_a.bck"});
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->role(), QAccessible::List);
  EXPECT_EQ(List()->text(QAccessible::Name).toStdString(), "Select backup:");
  ASSERT_EQ(List()->childCount(), 2);
  // Checking just row 1 gives the two rows different states, so an entry that reported a fixed
  // state would fail for one of them.
  Child<QListWidget>(form, "CheckListBox1")->item(1)->setCheckState(Qt::Checked);
  for (int row = 0; row < 2; ++row) {
    QAccessibleInterface* entry = Entry(row);
    EXPECT_EQ(entry->role(), QAccessible::CheckBox);
    EXPECT_EQ(entry->text(QAccessible::Name),
              Child<QListWidget>(form, "CheckListBox1")->item(row)->text())
        << row;
    // Parent and index must agree with the child look-up in Entry, so that moving up from an entry
    // and down again leads to the same row.
    EXPECT_EQ(entry->parent(), List());
    EXPECT_EQ(List()->indexOfChild(entry), row);
    EXPECT_TRUE(entry->state().checkable) << row;
    EXPECT_EQ(entry->state().checked, row == 1) << row;
    // The next line dereferences this pointer, so the test has to stop here when it is null.
    ASSERT_NE(entry->actionInterface(), nullptr);
    EXPECT_TRUE(entry->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
  }
}

// Someone without a mouse checks an entry by Space on the current row, or by the Toggle action
// that the screen reader offers on an entry, and "Restore" gives that name. That the screen
// reader is told of the change needs its bridge, which the headless platform lacks:
// accessibility_test.py listens for it.
TEST_F(ChooserTest, SpaceAndTheToggleActionCheckAnEntry) {
  const std::vector<std::pair<std::string, std::function<void(int)>>> ways = {
      {"Space",
       [this](int row) {
         // Space acts on the current row, so the row is made current before the key is sent to the
         // list.
         Child<QListWidget>(form, "CheckListBox1")->setCurrentRow(row);
         QTest::keyClick(Child<QListWidget>(form, "CheckListBox1"), Qt::Key_Space);
       }},
      {"Toggle", [this](int row) {
         // The action is addressed to the entry itself and needs no current row.
         Entry(row)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
       }}};
  for (const auto& [way, check] : ways) {
    // The structured bindings are captured through named references, which also suits compilers
    // that refuse to capture them directly. The references stay valid because Choose returns
    // before this pass of the loop ends.
    QTimer::singleShot(0, &form, [&, &check = check, &way = way] {
      check(1);
      // Row 2 is toggled twice and ends unchecked, while row 1 is toggled once and stays checked.
      // This shows that each way can also take a check mark away.
      check(2);
      check(2);
      EXPECT_TRUE(Entry(1)->state().checked) << way;
      EXPECT_FALSE(Entry(2)->state().checked) << way;
      Click(Child<QPushButton>(form, "BitBtn1"));
      if (form.isVisible())
        Click(Child<QPushButton>(form, "BitBtn2"));  // nothing was checked: never left waiting
    });
    // The names are sorted to a, b, c, so the checked row 1 gives "Skype_b.bck", which was passed
    // last.
    EXPECT_EQ(form.Choose({"Skype_c.bck", "Skype_a.bck", "Skype_b.bck"}),
              std::optional<std::vector<std::string>>({"Skype_b.bck"}))
        << way;
  }
}

}  // namespace
}  // namespace nv::test
