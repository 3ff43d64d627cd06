// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/main_window_jobs.h"
#include "app/tray_icon.h"
#include "tests/app/child_widget.h"
#include "tests/app/gui_fixture.h"
#include "tests/support/recording_ftp_client.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;

// Asked when closing stops no schedule, or when the warning is switched off.
constexpr const char* kOneLine = "Do you want to close Nestorvault?";
// The \r separates the two lines within a single message.
constexpr const char* kTwoLines =
    "Automatic backup will be disabled.\rDo you want to close Nestorvault?";

// Writes the settings but builds no window, so each test chooses its own arguments. No accounts
// are created.
class MainWindowTest : public FormTest {
 protected:
  void SetUp() override { PrepareRegistry(); }
};

TEST_F(MainWindowTest, StartsHiddenOnlyWithExactlyMinAsFirstArgument) {
  // The match is exact and case-sensitive, and only the first argument counts: {"/min", "x"}
  // starts hidden, {"x", "/min"} does not. Even a trailing space makes the difference.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"/min"}, true},       {{"/min", "x"}, true}, {{}, false},
      {{"/MIN"}, false},      {{"-min"}, false},     {{"/min "}, false},
      {{"x", "/min"}, false}, {{"min"}, false},
  };
  for (const auto& [arguments, hidden] : cases) {
    Create(arguments);
    EXPECT_EQ(form_->Core().StartHidden(), hidden) << (arguments.empty() ? "" : arguments.front());
    // Frees this window before the next Create, which would otherwise build its successor while
    // this one is still alive.
    form_.reset();
  }
}

TEST_F(MainWindowTest, WindowHasItsFixedSizeTitleAndPages) {
  Create();
  EXPECT_EQ(form_->size(), QSize(483, 471));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Nestorvault"));
  EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
  auto* pages = Find<QTabWidget>("PageControl1");
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->currentIndex(), 0);
  const char* captions[] = {"Disk", "FTP server", "Options", "About"};
  const char* names[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pages->tabText(i).toStdString(), captions[i]);
    EXPECT_EQ(pages->widget(i)->objectName().toStdString(), names[i]);
  }
}

// Nothing on a page reaches past its edge, and no wrapped text needs more lines than its label
// has room for: the window cannot grow to show what is cut off.
TEST_F(MainWindowTest, EveryControlAndItsTextFitOnItsPage) {
  Create();
  form_->show();
  auto* pages = Find<QTabWidget>("PageControl1");
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    QCoreApplication::processEvents();
    const QWidget* page = pages->widget(i);
    for (const QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isHidden()) continue;
      const std::string name = page->objectName().toStdString() + " " +
                               child->objectName().toStdString() + " " +
                               child->metaObject()->className();
      EXPECT_TRUE(page->rect().contains(child->geometry()))
          << name << " at " << child->geometry().bottom() << " of " << page->rect().bottom();
      if (const auto* label = qobject_cast<const QLabel*>(child); label && label->wordWrap()) {
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
      }
    }
  }
}

TEST_F(MainWindowTest, WindowAndTrayShowTheProgramIconInEverySize) {
  Create();
  // Loaded from the built-in resources as the reference for the pixel comparison. If it were
  // missing, comparing against a null image would say little, hence the assertion.
  const QImage drawn(QStringLiteral(":/icons/nestorvault-32.png"));
  ASSERT_FALSE(drawn.isNull()) << "the icon is built into the program";
  ASSERT_NE(Find<TrayIcon>("Tray")->icon(), nullptr);
  // The window and the tray have to carry the same icon, so both go through the same checks.
  for (const QIcon& icon : {form_->windowIcon(), Find<TrayIcon>("Tray")->icon()->icon()}) {
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
    // Images in different formats do not compare equal even if they look the same, so both sides
    // are converted to one format first.
    EXPECT_EQ(
        icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
        drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

TEST_F(MainWindowTest, ControlsStartWithTheirTextsAndStates) {
  Create();
  EXPECT_EQ(Find<QPushButton>("BitBtn6")->toolTip(), QStringLiteral("Close Nestorvault"));
  auto* folder = Find<QLineEdit>("Edit1");
  EXPECT_TRUE(folder->isReadOnly());
  EXPECT_EQ(folder->text().toStdString(), (home_.home() / "Skype backups").string());
  EXPECT_EQ(folder->toolTip(), QStringLiteral("Backup location"));
  // The default shown before anything is entered; the port fields take at most five characters,
  // enough for 65535.
  EXPECT_EQ(Find<QLineEdit>("Edit3")->text(), QStringLiteral("21"));
  EXPECT_EQ(Find<QLineEdit>("Edit3")->maxLength(), 5);
  EXPECT_EQ(Find<QLineEdit>("Edit8")->maxLength(), 5);
  EXPECT_EQ(Find<QLineEdit>("Edit5")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QLineEdit>("Edit10")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QLineEdit>("MaskEdit1")->text(), QStringLiteral("00:00"));
  auto* days = Find<QComboBox>("cbDayofweek");
  // Entry 0 stands for no schedule and the days follow from Sunday at 1, so Wednesday is 4 and
  // Saturday is 7.
  EXPECT_EQ(days->count(), 8);
  EXPECT_EQ(days->itemText(7), QStringLiteral("Saturday"));
  EXPECT_EQ(days->currentIndex(), 0);
  EXPECT_EQ(Find<QComboBox>("ComboBox2")->count(), 3);
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->count(), 11);
  EXPECT_EQ(Find<QComboBox>("ComboBox3")->itemText(1), QStringLiteral("All accounts"));
  for (const char* name : {"cbDayofweek", "ComboBox1", "ComboBox2", "ComboBox3"})
    EXPECT_FALSE(Find<QComboBox>(name)->isEditable()) << name;
  EXPECT_EQ(Find<QCheckBox>("CheckBox6")->toolTip(),
            QStringLiteral("Show warrning before start backup"));
  // Inactive because the stored day is 0. The interval of ten seconds gives a scheduled minute
  // several ticks.
  EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
  EXPECT_EQ(Find<QTimer>("Timer1")->interval(), 10000);
  EXPECT_FALSE(form_->Core().AbortRequested());
  EXPECT_EQ(form_->Core().ExpectedSize(), 0);
  EXPECT_EQ(form_->Jobs().Form3(), nullptr);
}

// Without the handover a second start runs a second program on the same settings: the window
// says so once, with the reason, as a warning.
TEST_F(MainWindowTest, AMissingHandoverIsReportedWithItsReason) {
  Create();
  // The reason is passed through unchanged and follows the fixed text after a \r.
  form_->ReportNoHandover("/run/x has the mode 0755, not 0700");
  EXPECT_EQ(dialogs_.Texts(Kind::kWarning),
            std::vector<std::string>{"A second start of Nestorvault will not find this one and "
                                     "will run beside it:\r/run/x has the mode 0755, not 0700"});
}

TEST_F(MainWindowTest, CloseAsksTheOneLineQuestionWithoutASchedule) {
  Create();
  QSignalSpy closed(form_.get(), &TForm1::Closed);
  // Each answer is queued before the action that asks for it, as the question is answered during
  // the click or the close itself.
  dialogs_.QueueAnswer(false);
  ShowForm();
  Find<QPushButton>("BitBtn6")->click();
  EXPECT_EQ(dialogs_.Texts(Kind::kConfirm), std::vector<std::string>{kOneLine});
  EXPECT_TRUE(form_->isVisible());
  // Closed is emitted only after a yes. The refusal leaves both the signal count and the window as
  // they were.
  EXPECT_EQ(closed.count(), 0);

  dialogs_.QueueAnswer(true);
  form_->close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(form_->isVisible());
}

// The longer question needs both the check box and a chosen day. The three closes cover both set,
// the day alone and the box alone, and only the first asks it.
TEST_F(MainWindowTest, CloseAsksTheTwoLineQuestionWhenConfirmingAndScheduled) {
  Create();
  // Refusing by default keeps the same window open through all three attempts.
  dialogs_.SetDefaultAnswer(false);
  Find<QCheckBox>("CheckBox6")->setChecked(true);
  Find<QComboBox>("cbDayofweek")->setCurrentIndex(4);
  form_->close();
  Find<QCheckBox>("CheckBox6")->setChecked(false);
  form_->close();
  Find<QCheckBox>("CheckBox6")->setChecked(true);
  Find<QComboBox>("cbDayofweek")->setCurrentIndex(0);
  form_->close();
  EXPECT_EQ(dialogs_.Texts(Kind::kConfirm),
            (std::vector<std::string>{kTwoLines, kOneLine, kOneLine}));
}

TEST_F(MainWindowTest, TrayMenuItemsFollowVisibilityAndEnablement) {
  Create();
  auto* menu = Find<QMenu>("TrayMenu");
  const auto states = [&] {
    // The items are brought up to date when the menu is about to show. Emitting the signal does
    // that without opening a menu, which would block the test.
    Q_EMIT menu->aboutToShow();
    return std::vector<bool>{
        Find<QAction>("tmShow")->isEnabled(), Find<QAction>("tmHide")->isEnabled(),
        Find<QAction>("tmFastbackup")->isEnabled(), Find<QAction>("tmClose")->isEnabled()};
  };
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true}));  // hidden
  ShowForm();
  EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true}));
  // A disabled window outranks visibility: all four commands are off whether it is shown or
  // hidden, so none can interfere with a job.
  form_->setEnabled(false);  // a job runs
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
  form_->hide();
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(MainWindowTest, TrayMenuOrderCaptionsAndTags) {
  Create();
  QStringList seen;
  // Flattens the menu to one string, with "-" for a separator and the tag after "=", so a single
  // comparison covers order, captions and tags.
  for (QAction* item : Find<QMenu>("TrayMenu")->actions())
    seen << (item->isSeparator() ? QStringLiteral("-")
                                 : item->text() + QLatin1Char('=') + item->data().toString());
  EXPECT_EQ(seen.join(QLatin1Char('|')),
            QStringLiteral("Show window=1|Hide window=2|-|Backup now=3|-|Close=4"));
}

TEST_F(MainWindowTest, TrayCommandsShowHideAndClose) {
  Create({"/min"});
  Find<QAction>("tmShow")->trigger();
  EXPECT_TRUE(form_->isVisible());
  Find<QAction>("tmHide")->trigger();
  EXPECT_FALSE(form_->isVisible());
  // The menu items hand their tags, 1 to 4, to this slot. A number outside that range has to leave
  // the window alone and open no dialog.
  form_->tmShowClick(7);  // unknown tag
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(dialogs_.shown().empty());

  QSignalSpy closed(form_.get(), &TForm1::Closed);
  dialogs_.QueueAnswer(true);
  Find<QAction>("tmClose")->trigger();  // also from the hidden window
  EXPECT_EQ(dialogs_.Texts(Kind::kConfirm), std::vector<std::string>{kOneLine});
  EXPECT_EQ(closed.count(), 1);
}

// The click works where the menu does not: with the window disabled "Show window" is greyed out,
// yet a left click still brings the window up.
TEST_F(MainWindowTest, LeftClickOnTheIconShowsTheWindowEvenDuringAJob) {
  Create({"/min"});
  form_->setEnabled(false);
  Q_EMIT Find<TrayIcon>("Tray")->LeftClicked();
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainWindowTest, TrayIconLivesFromStartUpToShutDown) {
  Create();
  EXPECT_TRUE(Find<TrayIcon>("Tray")->added());
  EXPECT_EQ(Find<TrayIcon>("Tray")->icon()->toolTip(), QStringLiteral("Nestorvault"));
  EXPECT_EQ(Find<TrayIcon>("Tray")->icon()->contextMenu(), Find<QMenu>("TrayMenu"));
  dialogs_.QueueAnswer(true);
  form_->close();
  // The icon is removed on an accepted close, before the form itself is destroyed.
  EXPECT_FALSE(Find<TrayIcon>("Tray")->added());
}

TEST_F(MainWindowTest, MinimiseHidesTheWindowInsteadOfMinimising) {
  Create();
  ShowForm();
  form_->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(form_->isVisible());
  // The minimised state has to be cleared too, or showing the window again from the tray would
  // bring it back minimised.
  EXPECT_FALSE(form_->windowState() & Qt::WindowMinimized);
  Find<QAction>("tmShow")->trigger();
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(MainWindowTest, ProgressWindowIsSmallToolWindowWithoutCloseButton) {
  Create();
  ShowForm();
  // The window is placed when shown, so the main window must be visible first for the centring
  // check below.
  form_->Jobs().CreateProgress().Show();
  ASSERT_NE(form_->Jobs().Form3(), nullptr);
  TForm3& progress = *form_->Jobs().Form3();
  EXPECT_EQ(progress.size(), QSize(262, 68));
  EXPECT_EQ(progress.windowType(), Qt::Tool);
  EXPECT_FALSE(progress.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(progress.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(progress.windowTitle(), QStringLiteral("Please wait... sending data."));
  auto* items = progress.findChild<QProgressBar*>(QStringLiteral("ProgressBar2"));
  auto* within = progress.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
  ASSERT_NE(items, nullptr);
  ASSERT_NE(within, nullptr);
  // The bars fit the 262 pixel width with a margin of 2 on each side: 2 + 258 + 2. The upper one
  // ends at 14, three pixels above the lower one at 17.
  EXPECT_EQ(items->geometry(), QRect(2, 2, 258, 12));
  EXPECT_EQ(within->geometry(), QRect(2, 17, 258, 17));
  auto* abort = progress.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
  ASSERT_NE(abort, nullptr);
  EXPECT_EQ(abort->text(), QStringLiteral("Abort"));
  EXPECT_EQ(abort->toolTip(), QStringLiteral("Abort connection with FTP server"));
  EXPECT_FALSE(abort->isEnabled());
  // Centred on the main window, with two pixels allowed for rounding when sizes are halved.
  EXPECT_LE((progress.frameGeometry().center() - form_->frameGeometry().center()).manhattanLength(),
            2);
  form_->Jobs().FreeProgress();
  EXPECT_EQ(form_->Jobs().Form3(), nullptr);
}

TEST_F(MainWindowTest, AbortStopsTheTransferThenRaisesTheRequest) {
  Create();
  RecordingFtpClient client;
  form_->Core().SetFtpClient(&client);
  // The button starts disabled, and a click on a disabled button does nothing, so it is enabled
  // first.
  form_->Jobs().CreateProgress().SetAbortEnabled(true);
  QTest::mouseClick(Child<QPushButton>(*form_->Jobs().Form3(), "BitBtn1"), Qt::LeftButton);
  // Comparing the whole list also shows that the click makes no other call on the client.
  EXPECT_EQ(client.calls, std::vector<std::string>{"Abort"});
  EXPECT_TRUE(form_->Core().AbortRequested());
  // The client is a local and the window outlives the test body, so the pointer is withdrawn
  // before the client is destroyed.
  form_->Core().SetFtpClient(nullptr);
}

}  // namespace
}  // namespace nv::test
