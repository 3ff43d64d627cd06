// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window_layout.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

#include "app/accessibility.h"
#include "app/program_icon.h"
#include "app/text_bytes.h"
#include "app/tray_icon.h"
#include "jobs/name_stamp.h"
#include "platform/paths.h"

namespace nv {

namespace {

constexpr int kClientWidth = 483;
constexpr int kClientHeight = 471;
constexpr int kTopPanelHeight = 57;

// Reads one byte as one character, so captions must stay within Latin-1; an accented letter stored
// as two UTF-8 bytes would show as two characters.
QString Text(const char* text) { return QString::fromLatin1(text); }

// Gives the pointer back with its own type, so a control can be made, named and stored in one
// expression. It asks no more of T than setObjectName, which is why actions and timers pass
// through it too.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(Text(name));
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int x, int y) {
  auto* label = new QLabel(Text(caption), parent);  // owned by its parent, as all controls
  label->move(x, y);
  // No layout manages these labels, so each must take the size of its text itself; otherwise a
  // long caption would be cut at the default size of a child widget.
  label->adjustSize();
  return label;
}

// The label beside a field names it for assistive technologies: through the buddy on Linux,
// where a combo box is named by its item and labelled by its buddy, and as the accessible name
// elsewhere.
QLabel* MakeCaption(QWidget* parent, const char* caption, int x, int y, QWidget* field) {
  QLabel* label = MakeLabel(parent, caption, x, y);
  // The field must exist already, which is why callers make it before its caption, though the
  // caption stands to its left or above it.
  label->setBuddy(field);
  field->setAccessibleName(label->text());
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int width) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setGeometry(x, y, width, 21);
  return edit;
}

QComboBox* MakeList(QWidget* parent, const char* name, std::initializer_list<const char*> items,
                    int x, int y, int width) {
  auto* combo = Named(new QComboBox(parent), name);  // pick-only: not editable
  // Adding the first item to an empty pick-only combo box also selects it. A list that must start
  // with no choice needs setCurrentIndex(-1) afterwards.
  for (const char* item : items) combo->addItem(Text(item));
  combo->setGeometry(x, y, width, 21);
  return combo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QStyle::StandardPixmap picture,
                        const char* caption, const char* hint, QRect geometry) {
  QIcon icon;
  // SP_CustomBase stands for "no picture" here: the icon stays null and the button shows its
  // caption alone.
  if (picture != QStyle::SP_CustomBase) icon = parent->style()->standardIcon(picture);
  auto* button = Named(new QPushButton(icon, Text(caption), parent), name);
  if (hint != nullptr) button->setToolTip(Text(hint));
  button->setGeometry(geometry);
  return button;
}

// The port fields take at most five typed characters. QLineEdit's limit also cuts setText, so a
// longer stored port widens it to its own length (the text is saved back whole) and the limit
// follows the text down as the user shortens it; typing never lengthens such a text.
constexpr int kPortTypingLimit = 5;

// textEdited reports the user's changes and not setText, so SetPortText sets its own limit. For a
// stored text of seven characters the limit starts at 7; deleting one makes it 6, the next 5, and
// from there it stays at 5 even when the field is emptied.
void FollowPortText(QLineEdit* edit) {
  edit->setMaxLength(kPortTypingLimit);
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] {
    edit->setMaxLength(std::max(kPortTypingLimit, static_cast<int>(edit->text().size())));
  });
}

}  // namespace

void SetPortText(QLineEdit* edit, const QString& text) {
  // The limit must be raised before the text is set, or setText would cut a longer text to the old
  // limit. A short or empty text brings the limit back to five.
  edit->setMaxLength(std::max(kPortTypingLimit, static_cast<int>(text.size())));
  edit->setText(text);
}

// Changes the look alone; callers set the enabled or read-only state themselves. True gives the
// normal field background, false the button colour that marks a field as not editable.
void SetFieldColour(QWidget* widget, bool window_colour) {
  QPalette palette = widget->palette();
  // The colour comes from the application's palette and not from the widget's own, which an
  // earlier call may have changed; so the two looks can be switched back and forth any number of
  // times.
  const QPalette& system = QApplication::palette();
  // Without a colour group, setColor covers active, inactive and disabled alike, so the field
  // keeps this background whatever its state.
  palette.setColor(QPalette::Base, system.color(window_colour ? QPalette::Base : QPalette::Button));
  widget->setPalette(palette);
}

// Call it once, on a window that is not shown yet: setWindowFlags hides a visible window, and a
// second run would make all the controls again beside the first ones.
void MainWindowLayout::SetupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("Form1"));
  form->setWindowTitle(QStringLiteral("Nestorvault"));
  form->setWindowIcon(ProgramIcon());
  // Single border with system menu and minimise box, no maximise box.
  form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  form->setFixedSize(kClientWidth, kClientHeight);

  // Must come before the tab widget is made: nothing chains BitBtn6, so making it later would move
  // it behind the pages in the Tab order.
  BuildTopPanel(form);
  PageControl1 = Named(new QTabWidget(form), "PageControl1");
  // Takes the rest of the client area below the panel: 459 - 57 = 402 pixels high, tab bar
  // included.
  PageControl1->setGeometry(0, kTopPanelHeight, kClientWidth, kClientHeight - kTopPanelHeight);
  // A row's position is its page index. The widget(0) to widget(3) calls below rely on it, so
  // moving a row means changing them too, or a page gets another page's controls.
  const std::pair<const char*, const char*> pages[] = {{"TabSheet1", "Disk"},
                                                       {"TabSheet2", "FTP server"},
                                                       {"TabSheet3", "Options"},
                                                       {"TabSheet4", "About"}};
  for (const auto& [name, caption] : pages)
    PageControl1->addTab(Named(new QWidget(PageControl1), name), Text(caption));
  BuildDiskPage(PageControl1->widget(0));
  BuildFtpPage(PageControl1->widget(1));
  BuildOptionsPage(PageControl1->widget(2));
  BuildAboutPage(PageControl1->widget(3));
  BuildTrayMenu(form);
  ChainTabOrder();

  Timer1 = Named(new QTimer(form), "Timer1");
  // Ten seconds between ticks. This sets the interval and does not start the timer.
  Timer1->setInterval(10000);

  // Centred on the screen.
  if (const QScreen* screen = QApplication::primaryScreen(); screen != nullptr)
    form->move(screen->availableGeometry().center() - form->rect().center());
}

// Tab goes through the controls as the eye reads them: the top panel, the page tabs, then the
// page from top to bottom, a row from left to right, the Options page's left column before its
// right. Qt skips the controls of hidden pages and disabled ones. The top panel and the tab bar
// keep their places from the order of making; chaining the tab widget, whose tab bar takes its
// focus, would lead Tab astray.
void MainWindowLayout::ChainTabOrder() {
  // One list for each page with controls that take the focus; the About page has labels alone and
  // needs none. A new control must be entered here at its place, or it keeps the place it got when
  // it was made.
  const std::initializer_list<QWidget*> pages[] = {
      {BitBtn1, BitBtn2, Edit1, BitBtn5},
      {BitBtn3, BitBtn4, Edit2, Edit3, Edit4, Edit5, Edit6, CheckBox2, CheckBox3, Edit7, Edit8,
       Edit9, Edit10},
      {CheckBox1, CheckBox6, CheckBox4, chkRunMissedBackup, cbDayofweek, MaskEdit1, ComboBox2,
       ComboBox1, edKeepBackups, chkCheckArchives, ComboBox3, CheckListBox1, edSealFor,
       btnNewKeyPair}};
  for (const auto& page : pages) {
    // Links neighbours in pairs: {A, B, C} gives A to B, then B to C. Starting at begin() + 1
    // requires at least one control in each list.
    for (auto next = page.begin() + 1; next != page.end(); ++next)
      QWidget::setTabOrder(*(next - 1), *next);
  }
}

void MainWindowLayout::BuildTopPanel(QWidget* form) {
  auto* panel = Named(new QFrame(form), "Panel1");
  panel->setGeometry(0, 0, kClientWidth, kTopPanelHeight);
  panel->setFrameShape(QFrame::StyledPanel);

  auto* picture = Named(new QLabel(panel), "Image1");
  picture->setPixmap(form->style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(40, 40));
  picture->setGeometry(8, 8, 40, 40);

  MakeLabel(panel, "Current Windows user:", 60, 10);
  MakeLabel(panel, "Last backup date:", 60, 32);
  QFont bold = form->font();
  bold.setBold(true);
  lUser = Named(new QLabel(panel), "lUser");
  lUser->setFont(bold);
  // The text is filled in later, so the label gets a fixed width instead of the size of an empty
  // text. It ends at 205 + 180 = 385, just before the Close button at 392; a longer text is cut
  // there.
  lUser->setGeometry(205, 10, 180, 16);
  lData = Named(new QLabel(panel), "lData");
  lData->setFont(bold);
  lData->setGeometry(205, 32, 180, 16);

  BitBtn6 = MakeButton(panel, "BitBtn6", QStyle::SP_DialogCloseButton, "Close", "Close Nestorvault",
                       QRect(392, 15, 83, 27));
}

void MainWindowLayout::BuildDiskPage(QWidget* page) {
  BitBtn1 = MakeButton(page, "BitBtn1", QStyle::SP_DialogSaveButton, "Backup to disk",
                       "Store data to disk", QRect(16, 24, 210, 60));
  BitBtn2 = MakeButton(page, "BitBtn2", QStyle::SP_DialogOpenButton, "Restore from disk",
                       "Restore data from disk", QRect(245, 24, 210, 60));
  Edit1 = MakeEdit(page, "Edit1", 16, 128, 355);
  MakeCaption(page, "Backup folder:", 16, 110, Edit1);
  // Read-only and not disabled: the path can still take the focus and be selected and copied,
  // while typing does not change it.
  Edit1->setReadOnly(true);
  Edit1->setToolTip(QStringLiteral("Backup location"));
  SetBytes(*Edit1, std::string(kDriveRoot));
  // Gives the field the grey look of one that cannot be typed in, as read-only by itself does not
  // promise a different background.
  SetFieldColour(Edit1, false);
  BitBtn5 = MakeButton(page, "BitBtn5", QStyle::SP_CustomBase, "Change", "Change backup folder",
                       QRect(380, 126, 75, 25));
}

void MainWindowLayout::BuildFtpPage(QWidget* page) {
  BitBtn3 = MakeButton(page, "BitBtn3", QStyle::SP_ArrowUp, "Backup to FTP", nullptr,
                       QRect(16, 8, 210, 44));
  BitBtn4 = MakeButton(page, "BitBtn4", QStyle::SP_ArrowDown, "Restore from FTP", nullptr,
                       QRect(245, 8, 210, 44));

  auto* group = Named(new QGroupBox(QStringLiteral(" FTP settings: "), page), "GroupBox2");
  group->setGeometry(8, 58, 460, 260);
  Edit2 = MakeEdit(group, "Edit2", 80, 22, 180);
  MakeCaption(group, "Host:", 12, 26, Edit2);
  Edit3 = MakeEdit(group, "Edit3", 330, 22, 60);
  MakeCaption(group, "Port:", 280, 26, Edit3);
  FollowPortText(Edit3);
  // 21 is the standard FTP control port. The call can use setText directly because two characters
  // fit the limit just set; a text of unknown length must go through SetPortText.
  Edit3->setText(QStringLiteral("21"));
  Edit4 = MakeEdit(group, "Edit4", 80, 50, 180);
  MakeCaption(group, "User:", 12, 54, Edit4);
  Edit5 = MakeEdit(group, "Edit5", 80, 78, 180);
  MakeCaption(group, "Password:", 12, 82, Edit5);
  // Hides the characters on the screen alone; text() still returns the password as typed.
  Edit5->setEchoMode(QLineEdit::Password);
  Edit6 = MakeEdit(group, "Edit6", 100, 106, 290);
  MakeCaption(group, "Backup folder:", 12, 110, Edit6);
  CheckBox2 = Named(new QCheckBox(QStringLiteral("Passive mode"), group), "CheckBox2");
  CheckBox2->move(12, 134);
  CheckBox3 = Named(new QCheckBox(QStringLiteral("Use Proxy"), group), "CheckBox3");
  CheckBox3->move(140, 134);

  Panel3 = Named(new QFrame(group), "Panel3");
  Panel3->setFrameShape(QFrame::StyledPanel);
  Panel3->setGeometry(8, 158, 444, 94);
  Edit7 = MakeEdit(Panel3, "Edit7", 72, 8, 180);
  Edit8 = MakeEdit(Panel3, "Edit8", 322, 8, 60);
  FollowPortText(Edit8);
  Edit9 = MakeEdit(Panel3, "Edit9", 72, 36, 180);
  Edit10 = MakeEdit(Panel3, "Edit10", 72, 64, 180);
  Edit10->setEchoMode(QLineEdit::Password);
  // The labels are kept so that they can be greyed and enabled together with their fields.
  // MakeCaption also sets the fields' accessible names, so the fuller proxy names must be set
  // after this.
  ProxyLabels = {
      MakeCaption(Panel3, "Host:", 8, 12, Edit7), MakeCaption(Panel3, "Port:", 272, 12, Edit8),
      MakeCaption(Panel3, "User:", 8, 40, Edit9), MakeCaption(Panel3, "Password:", 8, 68, Edit10)};
  // Their labels repeat those of the server's fields: the names say which host is meant.
  Edit7->setAccessibleName(QStringLiteral("Proxy host:"));
  Edit8->setAccessibleName(QStringLiteral("Proxy port:"));
  Edit9->setAccessibleName(QStringLiteral("Proxy user:"));
  Edit10->setAccessibleName(QStringLiteral("Proxy password:"));
  // Matches the unticked "Use Proxy" box: the proxy fields start disabled and grey.
  for (QLineEdit* edit : {Edit7, Edit8, Edit9, Edit10}) {
    edit->setEnabled(false);
    SetFieldColour(edit, false);
  }
  for (QLabel* label : ProxyLabels) label->setEnabled(false);
  // Fields and labels were also disabled one by one, and Qt keeps such a child disabled when its
  // parent is enabled again. Turning the proxy on therefore takes enabling the panel, the fields
  // and the labels.
  Panel3->setEnabled(false);
}

void MainWindowLayout::BuildOptionsPage(QWidget* page) {
  CheckBox1 = Named(new QCheckBox(QStringLiteral("Run Skype after backup"), page), "CheckBox1");
  CheckBox1->setToolTip(QStringLiteral("Automatic Skype restart after backup"));
  CheckBox1->move(8, 6);
  CheckBox6 = Named(new QCheckBox(QStringLiteral("Confirm Skype shut down before backup"), page),
                    "CheckBox6");
  CheckBox6->setToolTip(QStringLiteral("Show warrning before start backup"));
  CheckBox6->move(8, 28);
  CheckBox4 =
      Named(new QCheckBox(QStringLiteral("Start Nestorvault with Windows"), page), "CheckBox4");
  CheckBox4->move(8, 50);
  chkRunMissedBackup = Named(new QCheckBox(QStringLiteral("Run a missed backup at start"), page),
                             "chkRunMissedBackup");
  chkRunMissedBackup->setAccessibleName(chkRunMissedBackup->text());
  chkRunMissedBackup->setToolTip(
      QStringLiteral("Run the weekly backup once when its time passed while the computer was off "
                     "or Nestorvault was closed"));
  chkRunMissedBackup->move(250, 6);
  chkRunMissedBackup->setChecked(true);

  GroupBox1 = Named(new QGroupBox(QStringLiteral(" Automatic backup:  "), page), "GroupBox1");
  GroupBox1->setGeometry(8, 74, 232, 112);
  cbDayofweek = MakeList(
      GroupBox1, "cbDayofweek",
      {"none", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}, 110,
      22, 105);
  MakeCaption(GroupBox1, "Day of the week:", 8, 26, cbDayofweek);
  cbDayofweek->setCurrentIndex(0);
  MaskEdit1 = MakeEdit(GroupBox1, "MaskEdit1", 110, 50, 60);
  MakeCaption(GroupBox1, "Backup time:", 8, 54, MaskEdit1);
  MaskEdit1->setText(QStringLiteral("00:00"));
  ComboBox2 = MakeList(GroupBox1, "ComboBox2", {"disk", "FTP", "disk and FTP"}, 110, 78, 105);
  MakeCaption(GroupBox1, "Backup to:", 8, 82, ComboBox2);
  ComboBox2->setCurrentIndex(-1);
  for (QWidget* field : {static_cast<QWidget*>(cbDayofweek), static_cast<QWidget*>(MaskEdit1),
                         static_cast<QWidget*>(ComboBox2)}) {
    field->setEnabled(false);
    SetFieldColour(field, false);
  }
  GroupBox1->setEnabled(false);

  ComboBox1 = MakeList(page, "ComboBox1", {}, 8, 212, 232);
  MakeCaption(page, "Date and time format:", 8, 194, ComboBox1);
  for (const DateFormat& format : kDateFormats)
    ComboBox1->addItem(
        QString::fromLatin1(format.format.data(), static_cast<qsizetype>(format.format.size())));
  MakeLabel(page, "example:", 8, 242);
  Label18 = Named(new QLabel(page), "Label18");
  QFont italic = page->font();
  italic.setItalic(true);
  Label18->setFont(italic);
  Label18->setGeometry(72, 242, 168, 16);

  // No spin box and no validator: the Windows build of Qt leaves them out. Typing keeps up to
  // three digits; a larger stored number is shown and saved back whole.
  edKeepBackups = MakeEdit(page, "edKeepBackups", 196, 268, 44);
  QObject::connect(edKeepBackups, &QLineEdit::textEdited, edKeepBackups,
                   [edit = edKeepBackups](const QString& typed) {
                     QString digits;
                     for (const QChar c : typed)
                       if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 3)
                         digits += c;
                     if (digits != typed) edit->setText(digits);
                   });
  edKeepBackups->setText(QStringLiteral("0"));
  QLabel* keep =
      MakeCaption(page, "Keep the newest N backups of each account", 8, 264, edKeepBackups);
  keep->setWordWrap(true);
  keep->setGeometry(8, 264, 184, 30);
  chkCheckArchives = Named(new QCheckBox(QStringLiteral("Check each archive after backup"), page),
                           "chkCheckArchives");
  chkCheckArchives->setAccessibleName(chkCheckArchives->text());
  chkCheckArchives->move(8, 296);
  chkCheckArchives->setChecked(true);

  // Sealing needs only the public key line; the private key stays wherever its owner keeps it.
  edSealFor = MakeEdit(page, "edSealFor", 118, 324, 242);
  edSealFor->setToolTip(
      QStringLiteral("The public key line (nvseal1:...) that every archive is sealed for; empty "
                     "writes archives as they are"));
  MakeCaption(page, "Seal archives for:", 8, 328, edSealFor);
  btnNewKeyPair = MakeButton(page, "btnNewKeyPair", QStyle::SP_CustomBase, "New key pair...",
                             "Make a private key file and seal the archives for its public key",
                             QRect(366, 322, 102, 25));
  btnNewKeyPair->setAccessibleName(btnNewKeyPair->text());
  auto* sealed_note =
      MakeLabel(page,
                "Sealed archives open only with their private key file and its passphrase: "
                "if either is lost, nobody can open them.",
                8, 352);
  sealed_note->setWordWrap(true);
  sealed_note->setGeometry(8, 352, 460, 30);

  auto* accounts =
      Named(new QGroupBox(QStringLiteral(" Skype accounts for backup: "), page), "GroupBox3");
  accounts->setGeometry(250, 74, 218, 240);
  ComboBox3 = MakeList(accounts, "ComboBox3", {"Selected account", "All accounts"}, 8, 22, 202);
  CheckListBox1 = Named(new QListWidget(accounts), "CheckListBox1");
  CheckListBox1->setGeometry(8, 50, 202, 182);
  // No label stands beside them; the group's caption says what they choose (on Linux the group
  // labels them itself).
  ComboBox3->setAccessibleName(QStringLiteral("Skype accounts for backup:"));
  CheckListBox1->setAccessibleName(QStringLiteral("Skype accounts:"));
  MakeCheckListAccessible(CheckListBox1);
}

void MainWindowLayout::BuildAboutPage(QWidget* page) {
  auto* product = Named(new QLabel(QStringLiteral("Nestorvault"), page), "Label19");
  QFont large = page->font();
  large.setBold(true);
  // Doubles the page's own font size, so the title grows with the system font: 9 points become 18.
  large.setPointSize(large.pointSize() * 2);
  product->setFont(large);
  product->setGeometry(16, 16, 300, 40);
  MakeLabel(page, "version", 16, 64);
  MakeLabel(page, "1.1.0.35", 80, 64);
  const char* maker[] = {"Nestorvault developers", "1 Example Street", "00-000 Exampletown",
                         "Exampleland"};
  // The four lines stand at 100, 120, 140 and 160, which leaves a gap before the contact rows at
  // 196. A fifth line would still fit at 180, a sixth would not.
  int y = 100;
  for (const char* line : maker) {
    MakeLabel(page, line, 16, y);
    y += 20;
  }
  MakeLabel(page, "e-mail:", 16, 196);
  MakeLabel(page, "www:", 16, 218);
  Label27 = Named(new QLabel(Text(kMakerEmail), page), "Label27");
  Label27->move(80, 196);
  Label30 = Named(new QLabel(Text(kMakerWeb), page), "Label30");
  Label30->move(80, 218);
  // These are plain labels made to look like links; they hold no link that Qt would open, so a
  // click does nothing until the window handles it.
  for (QLabel* link : {Label27, Label30}) {
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(palette);
    link->setCursor(Qt::PointingHandCursor);
    // Must follow the font change. It also limits the hand cursor to the text, as the cursor shows
    // over the label's whole area.
    link->adjustSize();
  }
}

void MainWindowLayout::BuildTrayMenu(QWidget* form) {
  TrayMenu = Named(new QMenu(form), "TrayMenu");
  // The tag is stored as the action's data, so one handler can tell the items apart by number: 1
  // show, 2 hide, 3 backup, 4 close. The menu owns the actions it adds.
  const auto add = [this](const char* name, const char* caption, int tag, QIcon icon) {
    QAction* item = Named(TrayMenu->addAction(icon, Text(caption)), name);
    item->setData(tag);
    return item;
  };
  tmShow = add("tmShow", "Show window", 1, QIcon());
  tmHide = add("tmHide", "Hide window", 2, QIcon());
  TrayMenu->addSeparator();
  tmFastbackup = add("tmFastbackup", "Backup now", 3,
                     form->style()->standardIcon(QStyle::SP_DialogSaveButton));
  TrayMenu->addSeparator();
  tmClose = add("tmClose", "Close", 4, form->style()->standardIcon(QStyle::SP_DialogCloseButton));

  Tray = Named(new TrayIcon(form), "Tray");
}

}  // namespace nv
