// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/uForm1.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "app/form1_job_window.h"
#include "app/option_rules.h"
#include "jobs/archive_events.h"
#include "jobs/backup_to_disk.h"
#include "jobs/restore_from_disk.h"
#include "platform/paths.h"
#include "settings/settings_store.h"
#include "skype/skype_profile.h"

namespace nv {

namespace {

constexpr int kClientWidth = 483;
constexpr int kClientHeight = 407;
// The tabs get the rest of the height: 407 - 57 = 350 pixels.
constexpr int kTopPanelHeight = 57;

constexpr const char* kCloseQuestion = "Do you want to close Nestorvault?";
constexpr const char* kCloseQuestionWithSchedule =
    "Automatic backup will be disabled.\rDo you want to close Nestorvault?";

// The core's byte strings cross into the controls and back in the local 8-bit encoding. Text is
// for the Latin-1 literals written in this code.
QString Local(const std::string& text) { return QString::fromLocal8Bit(text); }
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString Text(const char* text) { return QString::fromLatin1(text); }

// Editable fields take the window colour; inactive ones the button-face colour.
void SetFieldColour(QWidget* widget, bool window_colour) {
  QPalette palette = widget->palette();
  // The colours come from the application's palette, not the widget's own: once a field has been
  // greyed, its own Base is the button colour and could not give the normal one back.
  const QPalette& system = QApplication::palette();
  palette.setColor(QPalette::Base, system.color(window_colour ? QPalette::Base : QPalette::Button));
  widget->setPalette(palette);
}

// Returns the widget with its own type, so that creating, naming and storing a control fit in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(Text(name));
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int x, int y) {
  auto* label = new QLabel(Text(caption), parent);  // owned by its parent, as all controls
  label->move(x, y);
  // No layout manages these controls, so the label has to be fitted to its caption here or a long
  // one could be cut off.
  label->adjustSize();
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
  for (const char* item : items) combo->addItem(Text(item));
  combo->setGeometry(x, y, width, 21);
  return combo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QStyle::StandardPixmap picture,
                        const char* caption, const char* hint, QRect geometry) {
  QIcon icon;
  // SP_CustomBase serves as the mark for "no picture" and leaves the icon empty; a null `hint`
  // likewise leaves the button without a tool tip.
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

// The limit has to be set before the text, which would otherwise be cut on its way in. A stored
// port of 7 characters sets the limit to 7; "21" leaves it at 5.
void SetPortText(QLineEdit* edit, const QString& text) {
  edit->setMaxLength(std::max(kPortTypingLimit, static_cast<int>(text.size())));
  edit->setText(text);
}

void FollowPortText(QLineEdit* edit) {
  edit->setMaxLength(kPortTypingLimit);
  // textEdited reports changes by the user but not setText, so SetPortText does not come through
  // here. Deleting one of 7 characters lowers the limit to 6, and once 5 or fewer are left it
  // stays at 5.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] {
    edit->setMaxLength(std::max(kPortTypingLimit, static_cast<int>(edit->text().size())));
  });
}

// Timer1 as the schedule sees it: enabled or not.
void SetTimerEnabled(QTimer* timer, bool enabled) {
  if (!enabled) {
    timer->stop();
  } else if (!timer->isActive()) {
    timer->start();
  }
}

// The typed character of a key event in the form the key rules take, or no value for keys
// that are not typed characters (arrows, shortcuts, focus keys).
std::optional<char> TypedChar(const QKeyEvent& event) {
  // Shift is not in this test, so capitals and shifted signs still count as typed characters.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return std::nullopt;
  // Backspace and Tab are told by their key, before the text is looked at, because their events
  // carry a control character as text and would pass for typed ones below.
  if (event.key() == Qt::Key_Backspace) return kBackspaceChar;
  if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) return std::nullopt;
  const QString text = event.text();
  // Arrows and function keys bring no text, and a character outside the basic plane brings two
  // UTF-16 units; neither is one typed character for the rules.
  if (text.size() != 1) return std::nullopt;
  const QChar c = text.front();
  if (c.unicode() == 0x7f) return std::nullopt;  // Delete
  // A character beyond ASCII fails every rule of the fields like any other letter.
  return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?';
}

// The caret position as the key rules count it: the start of a selection, else the caret.
std::size_t CaretPosition(const QLineEdit& edit) {
  // selectionStart() is -1 without a selection, which the cast would turn into a huge position, so
  // the selection is tested first.
  return static_cast<std::size_t>(edit.hasSelectedText() ? edit.selectionStart()
                                                         : edit.cursorPosition());
}

}  // namespace

// Builds the fixed-size window with its pages, tray menu and timer, then hands over to FormCreate
// for the start-up that needs them. From then on the handlers below react to the user, the jobs
// work on a snapshot from CollectSettings, and closing ends in FormDestroy, which saves.
TForm1::TForm1(Form1Services services) : QWidget(nullptr), services_(std::move(services)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Nestorvault"));
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
  // Single border with system menu and minimise box, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);

  // Has to be set before FormCreate, which passes it on to the accounts and to the archive
  // component.
  ProcessMessages = [] { QCoreApplication::processEvents(); };

  BuildTopPanel();
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  PageControl1->setGeometry(0, kTopPanelHeight, kClientWidth, kClientHeight - kTopPanelHeight);
  // The order of the rows is fixed by the calls below, which fetch the pages as widget(0) to
  // widget(3).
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
  BuildTrayMenu();

  Timer1 = Named(new QTimer(this), "Timer1");
  // One tick every ten seconds. The timer does not run yet: FormCreate starts it once the stored
  // day of the week is known.
  Timer1->setInterval(10000);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  // Centred on the screen.
  if (const QScreen* screen = QApplication::primaryScreen(); screen != nullptr)
    move(screen->availableGeometry().center() - rect().center());

  // Comes last because it fills the controls built above and puts the icon in the tray.
  FormCreate();
}

TForm1::~TForm1() {
  // The tray icon goes with the window, also when the shut-down sequence did not run.
  if (Tray != nullptr) Tray->Remove();
}

void TForm1::BuildTopPanel() {
  auto* panel = Named(new QFrame(this), "Panel1");
  panel->setGeometry(0, 0, kClientWidth, kTopPanelHeight);
  panel->setFrameShape(QFrame::StyledPanel);

  auto* picture = Named(new QLabel(panel), "Image1");
  picture->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(40, 40));
  picture->setGeometry(8, 8, 40, 40);

  MakeLabel(panel, "Current Windows user:", 60, 10);
  MakeLabel(panel, "Last backup date:", 60, 32);
  QFont bold = font();
  bold.setBold(true);
  // lUser and lData stay empty here. FormCreate fills in the user name, while the date comes from
  // ComboBox1Change and OstatniBackup.
  lUser = Named(new QLabel(panel), "lUser");
  lUser->setFont(bold);
  lUser->setGeometry(205, 10, 180, 16);
  lData = Named(new QLabel(panel), "lData");
  lData->setFont(bold);
  lData->setGeometry(205, 32, 180, 16);

  BitBtn6 = MakeButton(panel, "BitBtn6", QStyle::SP_DialogCloseButton, "Close", "Close Nestorvault",
                       QRect(392, 15, 83, 27));
  connect(BitBtn6, &QPushButton::clicked, this, &TForm1::BitBtn6Click);
}

void TForm1::BuildDiskPage(QWidget* page) {
  BitBtn1 = MakeButton(page, "BitBtn1", QStyle::SP_DialogSaveButton, "Backup to disk",
                       "Store data to disk", QRect(16, 24, 210, 60));
  BitBtn2 = MakeButton(page, "BitBtn2", QStyle::SP_DialogOpenButton, "Restore from disk",
                       "Restore data from disk", QRect(245, 24, 210, 60));
  MakeLabel(page, "Backup folder:", 16, 110);
  Edit1 = MakeEdit(page, "Edit1", 16, 128, 355);
  // The folder changes through BitBtn5 or the loaded settings, not by typing. The field is
  // read-only rather than disabled, so its text can still be selected and copied, but it wears the
  // inactive colour.
  Edit1->setReadOnly(true);
  Edit1->setToolTip(QStringLiteral("Backup location"));
  // A start value; ApplySettings puts the stored folder in its place.
  Edit1->setText(Local(std::string(kDriveRoot)));
  SetFieldColour(Edit1, false);
  BitBtn5 = MakeButton(page, "BitBtn5", QStyle::SP_CustomBase, "Change", "Change backup folder",
                       QRect(380, 126, 75, 25));
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
}

void TForm1::BuildFtpPage(QWidget* page) {
  BitBtn3 = MakeButton(page, "BitBtn3", QStyle::SP_ArrowUp, "Backup to FTP", nullptr,
                       QRect(16, 8, 210, 44));
  BitBtn4 = MakeButton(page, "BitBtn4", QStyle::SP_ArrowDown, "Restore from FTP", nullptr,
                       QRect(245, 8, 210, 44));
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);

  auto* group = Named(new QGroupBox(QStringLiteral(" FTP settings: "), page), "GroupBox2");
  group->setGeometry(8, 58, 460, 260);
  MakeLabel(group, "Host:", 12, 26);
  Edit2 = MakeEdit(group, "Edit2", 80, 22, 180);
  MakeLabel(group, "Port:", 280, 26);
  Edit3 = MakeEdit(group, "Edit3", 330, 22, 60);
  FollowPortText(Edit3);
  // 21 is the standard FTP port. It stands until ApplySettings writes the stored port over it.
  Edit3->setText(QStringLiteral("21"));
  MakeLabel(group, "User:", 12, 54);
  Edit4 = MakeEdit(group, "Edit4", 80, 50, 180);
  MakeLabel(group, "Password:", 12, 82);
  Edit5 = MakeEdit(group, "Edit5", 80, 78, 180);
  Edit5->setEchoMode(QLineEdit::Password);
  MakeLabel(group, "Backup folder:", 12, 110);
  Edit6 = MakeEdit(group, "Edit6", 100, 106, 290);
  CheckBox2 = Named(new QCheckBox(QStringLiteral("Passive mode"), group), "CheckBox2");
  CheckBox2->move(12, 134);
  CheckBox3 = Named(new QCheckBox(QStringLiteral("Use Proxy"), group), "CheckBox3");
  CheckBox3->move(140, 134);

  Panel3 = Named(new QFrame(group), "Panel3");
  Panel3->setFrameShape(QFrame::StyledPanel);
  Panel3->setGeometry(8, 158, 444, 94);
  // The labels are kept in a member so that CheckBox3Click can grey the captions together with
  // their fields.
  proxy_labels_ = {MakeLabel(Panel3, "Host:", 8, 12), MakeLabel(Panel3, "Port:", 272, 12),
                   MakeLabel(Panel3, "User:", 8, 40), MakeLabel(Panel3, "Password:", 8, 68)};
  Edit7 = MakeEdit(Panel3, "Edit7", 72, 8, 180);
  Edit8 = MakeEdit(Panel3, "Edit8", 322, 8, 60);
  FollowPortText(Edit8);
  Edit9 = MakeEdit(Panel3, "Edit9", 72, 36, 180);
  Edit10 = MakeEdit(Panel3, "Edit10", 72, 64, 180);
  Edit10->setEchoMode(QLineEdit::Password);
  // The panel must start in the state that belongs to an unchecked CheckBox3. Loading a stored
  // "off" does not change the box, so no toggled signal would come to set that state later.
  for (QLineEdit* edit : {Edit7, Edit8, Edit9, Edit10}) {
    edit->setEnabled(false);
    SetFieldColour(edit, false);
  }
  for (QLabel* label : proxy_labels_) label->setEnabled(false);
  Panel3->setEnabled(false);

  // toggled also fires when ApplySettings checks the box, which is how a stored "on" opens the
  // proxy panel at start.
  connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
  // The filter sends the key presses of the two port fields to Edit3KeyPress, and Edit6's loss of
  // focus to Edit6Exit.
  Edit3->installEventFilter(this);
  Edit8->installEventFilter(this);
  Edit6->installEventFilter(this);
}

void TForm1::BuildOptionsPage(QWidget* page) {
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

  GroupBox1 = Named(new QGroupBox(QStringLiteral(" Automatic backup:  "), page), "GroupBox1");
  GroupBox1->setGeometry(8, 74, 232, 112);
  MakeLabel(GroupBox1, "Day of the week:", 8, 26);
  // The index is what gets stored and tested: 0 is "none", and 1 to 7 are Sunday to Saturday. Code
  // that asks for a schedule tests for an index above 0, so "none" must stay first.
  cbDayofweek = MakeList(
      GroupBox1, "cbDayofweek",
      {"none", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}, 110,
      22, 105);
  cbDayofweek->setCurrentIndex(0);
  MakeLabel(GroupBox1, "Backup time:", 8, 54);
  MaskEdit1 = MakeEdit(GroupBox1, "MaskEdit1", 110, 50, 60);
  MaskEdit1->setText(QStringLiteral("00:00"));
  MakeLabel(GroupBox1, "Backup to:", 8, 82);
  ComboBox2 = MakeList(GroupBox1, "ComboBox2", {"disk", "FTP", "disk and FTP"}, 110, 78, 105);
  // -1 means that no target is chosen; cbDayofweekChange looks for it before it offers "disk".
  ComboBox2->setCurrentIndex(-1);
  // As with the proxy panel, this is the state for an unchecked CheckBox4, whose handler does not
  // run when the stored value is "off".
  for (QWidget* field : {static_cast<QWidget*>(cbDayofweek), static_cast<QWidget*>(MaskEdit1),
                         static_cast<QWidget*>(ComboBox2)}) {
    field->setEnabled(false);
    SetFieldColour(field, false);
  }
  GroupBox1->setEnabled(false);

  MakeLabel(page, "Date and time format:", 8, 194);
  ComboBox1 = MakeList(page, "ComboBox1", {}, 8, 212, 232);
  // The position in kDateFormats is saved as date_format_index and handed to Stamp, so reordering
  // the table would give users with stored settings another format.
  for (const DateFormat& format : kDateFormats)
    ComboBox1->addItem(
        QString::fromLatin1(format.format.data(), static_cast<qsizetype>(format.format.size())));
  MakeLabel(page, "example:", 8, 242);
  Label18 = Named(new QLabel(page), "Label18");
  QFont italic = font();
  italic.setItalic(true);
  Label18->setFont(italic);
  Label18->setGeometry(72, 242, 168, 16);

  auto* accounts =
      Named(new QGroupBox(QStringLiteral(" Skype accounts for backup: "), page), "GroupBox3");
  accounts->setGeometry(250, 74, 218, 240);
  ComboBox3 = MakeList(accounts, "ComboBox3", {"Selected account", "All accounts"}, 8, 22, 202);
  CheckListBox1 = Named(new QListWidget(accounts), "CheckListBox1");
  CheckListBox1->setGeometry(8, 50, 202, 182);
  // Accounts keeps the entries in the list's sorted order.
  connect(CheckListBox1, &QListWidget::itemChanged, this, &TForm1::CheckListBox1ItemChanged);

  // toggled covers the user's click as well as the setChecked in FormCreate, so a stored "on"
  // opens the group at start.
  connect(CheckBox4, &QCheckBox::toggled, this, &TForm1::CheckBox4Click);
  // Only a change by the user runs the lists' change behaviour.
  connect(cbDayofweek, &QComboBox::activated, this, &TForm1::cbDayofweekChange);
  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
  connect(ComboBox3, &QComboBox::activated, this, &TForm1::ComboBox3Change);
  // The time field needs the filter for its key presses, the account list for its loss of focus,
  // at which the selection is stored.
  MaskEdit1->installEventFilter(this);
  CheckListBox1->installEventFilter(this);
}

void TForm1::BuildAboutPage(QWidget* page) {
  auto* product = Named(new QLabel(QStringLiteral("Nestorvault"), page), "Label19");
  QFont large = font();
  large.setBold(true);
  large.setPointSize(large.pointSize() * 2);
  product->setFont(large);
  product->setGeometry(16, 16, 300, 40);
  MakeLabel(page, "version", 16, 64);
  MakeLabel(page, "1.1.0.35", 80, 64);
  const char* maker[] = {"Nestorvault developers", "1 Example Street", "00-000 Exampletown",
                         "Exampleland"};
  // The four lines stand 20 pixels apart, at 100, 120, 140 and 160, which keeps them clear of the
  // row at 196.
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
  // A plain QLabel has no click signal. It is dressed as a link here, and the event filter catches
  // the mouse release for it. The size is adjusted after the font, since the font decides how much
  // room the text needs.
  for (QLabel* link : {Label27, Label30}) {
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(palette);
    link->setCursor(Qt::PointingHandCursor);
    link->adjustSize();
    link->installEventFilter(this);
  }
}

void TForm1::BuildTrayMenu() {
  TrayMenu = Named(new QMenu(this), "TrayMenu");
  // Makes one menu item whose tag, 1 to 4, picks its branch in tmShowClick. The tag is captured by
  // value because the parameter is gone by the time the item is chosen.
  const auto add = [this](const char* name, const char* caption, int tag, QIcon icon) {
    QAction* item = Named(TrayMenu->addAction(icon, Text(caption)), name);
    item->setData(tag);
    connect(item, &QAction::triggered, this, [this, tag] { tmShowClick(tag); });
    return item;
  };
  tmShow = add("tmShow", "Show window", 1, QIcon());
  tmHide = add("tmHide", "Hide window", 2, QIcon());
  TrayMenu->addSeparator();
  tmFastbackup =
      add("tmFastbackup", "Backup now", 3, style()->standardIcon(QStyle::SP_DialogSaveButton));
  TrayMenu->addSeparator();
  tmClose = add("tmClose", "Close", 4, style()->standardIcon(QStyle::SP_DialogCloseButton));
  // aboutToShow comes before the menu is drawn, so the items already have the right state when the
  // user sees them.
  connect(TrayMenu, &QMenu::aboutToShow, this, &TForm1::TrayMenuPopup);

  // The window owns this object as its parent. The icon itself appears later, when FormCreate
  // calls Add.
  Tray = new TrayIcon(this);
  connect(Tray, &TrayIcon::LeftClicked, this, [this] {
    // Only the window comes back; nothing else is done.
    show();
    raise();
    activateWindow();
  });
}

// The order of the steps matters. The cipher gets its key before LoadSettings is given the cipher,
// and Accounts exists before ApplySettings, which would otherwise skip the stored account
// selection without a word. The account list is drawn after both.
void TForm1::FormCreate() {
  ScheduleLatch = false;
  // The FTP client and its message pump join with their jobs.
  services_.cipher.InitKey(SettingsCipherKey());

  PageControl1->setCurrentIndex(0);
  Tray->Add(windowIcon(), QStringLiteral("Nestorvault"), TrayMenu);

  // The users of the computer, the Skype data folder, the logon name and the administrator
  // test, in this order.
  AccountFileList.clear();
  Accounts = std::make_unique<SkypeAccounts>(services_.platform, services_.dialogs, ProcessMessages,
                                             DetectSkypeProfile(services_.platform));
  CheckListBox1->setVisible(Accounts->CheckListVisible());
  job_window_ = std::make_unique<Form1JobWindow>(*this, [this] { ShowAccounts(); });
  BackupFile1 =
      std::make_unique<TBackupFile>(services_.platform, services_.dialogs, ProcessMessages);
  PrepareArchiveComponent(*BackupFile1, *job_window_, services_.dialogs);

  SettingsModel model;
  // After a failed load the controls are still filled from `model`, whatever it then holds;
  // quit_requested_ keeps FormDestroy from writing those values to the store.
  quit_requested_ = !LoadSettings(services_.platform, services_.dialogs, services_.cipher, model);
  ApplySettings(model);

  lUser->setText(Local(Accounts->CurrentUserName()));
  // Called by hand because setting the list's index in ApplySettings does not run it. It fills the
  // format example and, when there is one to show, the last backup date.
  ComboBox1Change();
  // Runs after ApplySettings has handed over the stored selection; ShowAccounts then draws the
  // list from what Accounts holds.
  Accounts->UstalKonta();
  ShowAccounts();

  CheckBox4->setChecked(model.start_with_system);
  // CheckBox4Click opens the day list alone. Whether the time and target fields open depends on
  // the day, and loading that ran no handler, so it is done here. With the window still hidden,
  // the call leaves focus and timer alone.
  if (CheckBox4->isChecked()) cbDayofweekChange();

  // Just the first argument is looked at, and it must match exactly: "/min" in second place has no
  // effect.
  start_hidden_ = !services_.arguments.empty() && services_.arguments.front() == "/min";
  SetTimerEnabled(Timer1, cbDayofweek->currentIndex() > 0);
}

// Takes a snapshot of the controls, for the save at shut-down and for each backup or restore. It
// mirrors ApplySettings, except that start_with_system is put back by FormCreate. A new setting
// needs a line on both sides, or closing the window stores a value the user did not choose.
SettingsModel TForm1::CollectSettings() const {
  SettingsModel model;
  // These two are read from members, where ApplySettings put them, not from controls.
  model.skype_path = SkypePath;
  model.program_folder = ProgramFolder;
  model.date_format_index = ComboBox1->currentIndex();
  model.run_skype_after_backup = CheckBox1->isChecked();
  model.backup_path = Local(Edit1->text());
  model.day_of_week = cbDayofweek->currentIndex();
  model.backup_time = Local(MaskEdit1->text());
  model.autobackup_to = ComboBox2->currentIndex();
  model.confirm_skype_shutdown = CheckBox6->isChecked();
  model.accounts_mode = ComboBox3->currentIndex();
  model.selected_accounts_text = Accounts ? Accounts->SelectedAccountsText() : std::string();
  model.last_backup = LastBackupMoment;
  model.ftp_host = Local(Edit2->text());
  model.ftp_port = Local(Edit3->text());
  model.ftp_user = Local(Edit4->text());
  model.ftp_password = Local(Edit5->text());
  model.ftp_passive = CheckBox2->isChecked();
  model.ftp_folder = Local(Edit6->text());
  model.proxy_host = Local(Edit7->text());
  model.proxy_port = Local(Edit8->text());
  model.proxy_user = Local(Edit9->text());
  model.proxy_password = Local(Edit10->text());
  model.use_proxy = CheckBox3->isChecked();
  model.start_with_system = CheckBox4->isChecked();
  return model;
}

void TForm1::ApplySettings(const SettingsModel& model) {
  SkypePath = model.skype_path;
  ProgramFolder = model.program_folder;
  // Setting a list's index here runs no change behaviour; a check box runs its click behaviour
  // when its state changes.
  ComboBox1->setCurrentIndex(model.date_format_index);
  CheckBox1->setChecked(model.run_skype_after_backup);
  Edit1->setText(Local(model.backup_path));
  cbDayofweek->setCurrentIndex(model.day_of_week);
  MaskEdit1->setText(Local(model.backup_time));
  ComboBox2->setCurrentIndex(model.autobackup_to);
  CheckBox6->setChecked(model.confirm_skype_shutdown);
  ComboBox3->setCurrentIndex(model.accounts_mode);
  // The text goes to Accounts and not to the list on screen, which changes when ShowAccounts runs
  // next.
  if (Accounts) Accounts->SetSelectedAccountsText(model.selected_accounts_text);
  LastBackupMoment = model.last_backup;
  Edit2->setText(Local(model.ftp_host));
  SetPortText(Edit3, Local(model.ftp_port));
  Edit4->setText(Local(model.ftp_user));
  Edit5->setText(Local(model.ftp_password));
  CheckBox2->setChecked(model.ftp_passive);
  Edit6->setText(Local(model.ftp_folder));
  Edit7->setText(Local(model.proxy_host));
  SetPortText(Edit8, Local(model.proxy_port));
  Edit9->setText(Local(model.proxy_user));
  Edit10->setText(Local(model.proxy_password));
  // Comes after the proxy texts. A stored "on" runs CheckBox3Click, which enables the fields and
  // leaves their texts alone. A stored "off" at start changes nothing in the box, so its handler,
  // which would clear the fields, does not run and the stored texts stay.
  CheckBox3->setChecked(model.use_proxy);
}

void TForm1::FormDestroy() {
  // Lets the shut-down run once. The same flag makes closeEvent accept later closes without asking
  // or saving again.
  if (destroyed_) return;
  destroyed_ = true;
  // A failed load leaves values unread; saving the window's initial values over them would
  // lose the user's settings, so such a run ends without saving.
  if (!quit_requested_ && Accounts) {
    // Must come before CollectSettings, which reads the text rebuilt here.
    Accounts->RebuildSelectedAccountsText();  // checked entries in list order, visible or not
    ZapiszRejestr(services_.platform, services_.cipher, CollectSettings());
  }
  AccountFileList.clear();
  Tray->Remove();
}

// Only asks the question; closeEvent does the closing when the result is true.
bool TForm1::FormClose() {
  const bool with_schedule = CheckBox6->isChecked() && cbDayofweek->currentIndex() > 0;
  return services_.dialogs.Confirm(with_schedule ? kCloseQuestionWithSchedule : kCloseQuestion);
}

// The title bar, BitBtn6 and the tray's Close all end up here, since both handlers call close().
// The tests run from the strongest down: already shut down, busy with a job, then the user's
// answer.
void TForm1::closeEvent(QCloseEvent* event) {
  if (destroyed_) {
    event->accept();
    return;
  }
  // Only a running job disables the window (Form1JobWindow); closing then would save the
  // settings mid-job and end the program under it, so the title bar and Alt+F4 do nothing,
  // as the tray's Close does.
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  if (!FormClose()) {
    event->ignore();
    return;
  }
  event->accept();
  FormDestroy();
  // Emitted last, so whoever listens finds the shut-down finished and the tray icon gone.
  Q_EMIT Closed();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Clearing the flag below causes another state change event; that one finds the window no longer
  // minimised and stops at this test.
  if (windowState() & Qt::WindowMinimized) {
    // Minimising hides the window with its taskbar entry; it never stays minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Hidden after the flag is cleared, so that show() later brings back a normal window and not a
    // minimised one.
    HideToTray();
  }
}

// Works for a visible window too: show() then changes nothing, while raise() and activateWindow()
// bring it in front of other windows.
void TForm1::ShowFromTray() {
  show();
  raise();
  activateWindow();
}

void TForm1::HideToTray() { hide(); }

void TForm1::BitBtn6Click() { close(); }

// While a job has the window disabled, all four items are grey. Otherwise exactly one of tmShow
// and tmHide can be chosen, depending on whether the window is visible.
void TForm1::TrayMenuPopup() {
  const bool enabled = isEnabled();
  tmShow->setEnabled(!isVisible() && enabled);
  tmHide->setEnabled(isVisible() && enabled);
  tmFastbackup->setEnabled(enabled);
  tmClose->setEnabled(enabled);
}

// The tags are those given out in BuildTrayMenu. Backup and close take the same path as their
// buttons, so the tray follows the same rules, and a backup can start while the window is hidden.
void TForm1::tmShowClick(int tag) {
  switch (tag) {
    case 1:
      ShowFromTray();
      break;
    case 2:
      HideToTray();
      break;
    case 3:
      BitBtn1Click();
      break;
    case 4:
      close();
      break;
    default:
      break;
  }
}

// Switching on opens the day list alone; the time and the target wait until cbDayofweekChange sees
// a day. Switching off takes the whole schedule back to its start values.
void TForm1::CheckBox4Click() {
  const bool on = CheckBox4->isChecked();
  GroupBox1->setEnabled(on);
  cbDayofweek->setEnabled(on);
  if (cbDayofweek->isEnabled()) {
    SetFieldColour(cbDayofweek, true);
  } else {
    for (QWidget* field : {static_cast<QWidget*>(cbDayofweek), static_cast<QWidget*>(MaskEdit1),
                           static_cast<QWidget*>(ComboBox2)})
      SetFieldColour(field, false);
    // These resets repeat what cbDayofweekChange does for "none", because setting the day from
    // code further down does not run that handler.
    MaskEdit1->setEnabled(false);
    ComboBox2->setEnabled(false);
    MaskEdit1->setText(QStringLiteral("00:00"));
    ComboBox2->setCurrentIndex(-1);
  }
  // "none" never starts a scheduled backup; the timer keeps its state.
  if (!on) cbDayofweek->setCurrentIndex(0);
}

// The day decides about the other two fields. With Tuesday, index 3, the time and the target can
// be edited; with "none", index 0, they go back to "00:00" and no target and are closed.
void TForm1::cbDayofweekChange() {
  const bool day_chosen = cbDayofweek->currentIndex() > 0;
  MaskEdit1->setEnabled(day_chosen);
  ComboBox2->setEnabled(day_chosen);
  if (cbDayofweek->currentIndex() != 0) {
    SetFieldColour(MaskEdit1, true);
    SetFieldColour(ComboBox2, true);
    // At start the window is hidden, so no focus moves and the stored target stays as loaded, even
    // -1. Once it is shown, picking a day without a target chooses index 0, "disk".
    if (isVisible()) {
      MaskEdit1->setFocus();
      if (ComboBox2->currentIndex() < 0) ComboBox2->setCurrentIndex(0);
    }
  } else {
    MaskEdit1->setText(QStringLiteral("00:00"));
    SetFieldColour(MaskEdit1, false);
    ComboBox2->setCurrentIndex(-1);
    SetFieldColour(ComboBox2, false);
  }
  // At start the window is not shown yet and the start-up sets the timer itself.
  if (isVisible()) SetTimerEnabled(Timer1, day_chosen);
}

bool TForm1::MaskEdit1KeyDown(const QKeyEvent& event) {
  // Neither key deletes here, whatever the modifiers; a plain Backspace still types its
  // character, which the pattern turns into a digit or the separator.
  if (event.key() == Qt::Key_Delete) return true;
  // Ctrl+Backspace, for one, would make the field delete a whole word and break the pattern of the
  // time, so Backspace with a modifier is swallowed. The keypad flag does not count as one.
  return event.key() == Qt::Key_Backspace && event.modifiers() != Qt::NoModifier &&
         event.modifiers() != Qt::KeypadModifier;
}

// Gives the field overtype editing: TimeEditorChar gets the position, the key and the first
// character of the text ('\0' when it is empty) and answers with the character to write, or with
// none.
bool TForm1::MaskEdit1KeyPress(const QKeyEvent& event) {
  const std::optional<char> typed = TypedChar(event);
  if (!typed) return false;  // not a typed character: the field handles it
  const std::size_t p = CaretPosition(*MaskEdit1);
  const QString text = MaskEdit1->text();
  const char first = text.isEmpty() ? '\0' : static_cast<char>(text.front().toLatin1());
  const std::optional<char> written = TimeEditorChar(p, *typed, first);
  if (!written) return true;  // dropped
  // The character at the caret is replaced; at the end of the text it is appended.
  MaskEdit1->setSelection(static_cast<int>(p), p < static_cast<std::size_t>(text.size()) ? 1 : 0);
  // insert() replaces the selection. If '1' is to be written at caret 0 of "00:00", the first 0 is
  // selected and the text becomes "10:00", with the caret behind the 1.
  MaskEdit1->insert(QString(QLatin1Char(*written)));
  // True keeps the event from the field, which would otherwise type the key a second time.
  return true;
}

// Opens or closes the proxy panel. Switching it off also empties the four fields, so the next save
// stores them empty.
void TForm1::CheckBox3Click() {
  const bool on = CheckBox3->isChecked();
  Panel3->setEnabled(on);
  for (QLabel* label : proxy_labels_) label->setEnabled(on);
  for (QLineEdit* edit : {Edit7, Edit8, Edit9, Edit10}) {
    edit->setEnabled(on);
    SetFieldColour(edit, on);
    if (!on) edit->clear();
  }
  // Not at start, when ApplySettings checks the box while the window is still hidden.
  if (on && isVisible()) Edit7->setFocus();
}

bool TForm1::Edit3KeyPress(QLineEdit* edit, const QKeyEvent& event) {
  const std::optional<char> typed = TypedChar(event);
  if (!typed) return false;
  const std::size_t p = CaretPosition(*edit);
  if (p > 4) return false;  // the length limit stops any insertion
  if (!PortKeyAllowed(p, *typed)) return true;
  // The typed character (or the backspace) replaces the character at the caret.
  if (p < static_cast<std::size_t>(edit->text().size())) edit->setSelection(static_cast<int>(p), 1);
  // False passes the key on, and the field types over the selection just made. With "2121", the
  // caret at 1 and an allowed '5', the result is "2521", so the length stays the same.
  return false;
}

void TForm1::Edit6Exit() {
  const QString text = Local(ServerFolderOnExit(Local(Edit6->text())));
  // Written back only when it differs, since setText moves the caret and forgets the undo history.
  if (text != Edit6->text()) Edit6->setText(text);
}

void TForm1::BitBtn5Click() {
  const std::optional<std::string> folder =
      services_.dialogs.PickFolder("Select a folder to store backup", Local(Edit1->text()));
  // A cancelled dialog or an empty choice keeps the present folder. A new one reaches the store
  // with the next save, which reads it from Edit1.
  if (folder && !folder->empty()) Edit1->setText(Local(folder->substr(0, 260)));
}

void TForm1::Label27Click() { services_.platform.ShellOpen(std::string("mailto:") + kMakerEmail); }

void TForm1::Label30Click() { services_.platform.ShellOpen(kMakerWeb); }

// The example follows each choice of format. The last backup date is rewritten only when Stamp
// returns a text for it; otherwise lData keeps what it shows.
void TForm1::ComboBox1Change() {
  const FormatChange change = Stamp.ComboBox1Change(ComboBox1->currentIndex(), LastBackupMoment);
  Label18->setText(Local(change.label18));
  if (change.l_data) lData->setText(Local(*change.l_data));
}

// Does two things with one moment: it updates the date on the top panel, if there is a text to
// display, and gives the stamp back to the caller.
std::string TForm1::OstatniBackup(DateTime moment) {
  const BackupStamp stamp = Stamp.OstatniBackup(moment);
  if (stamp.display) lData->setText(Local(*stamp.display));
  return stamp.stamp;
}

// The mode may change the entries' marks and locks in Accounts, so the list is drawn again
// afterwards.
void TForm1::ComboBox3Change() {
  Accounts->ComboBox3Change(ComboBox3->currentIndex());
  ShowAccounts();
}

// Runs when the list loses the focus and so stores the selection without waiting for the save at
// shut-down. Accounts is given the writer as a function, which passes the text on together with
// the cipher.
void TForm1::CheckListBox1Exit() {
  // The write shows nothing; a failure leaves the stored selection as it was.
  (void)Accounts->CheckListBox1Exit([this](const std::string& plain) -> Result<void> {
    WriteSelectedAccounts(services_.platform, services_.cipher, plain);
    return {};
  });
}

void TForm1::ShowAccounts() {
  // Filling an item fires itemChanged several times. The flag keeps CheckListBox1ItemChanged from
  // taking these half-built states for clicks and passing them to Accounts.
  showing_accounts_ = true;
  CheckListBox1->clear();
  const AccountList& list = Accounts->Accounts();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* item = new QListWidgetItem(Local(list[i].name), CheckListBox1);  // owned by the list
    // Ties the item to its entry in Accounts; CheckListBox1ItemChanged reads the index back from
    // here and not from the row.
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // Without ItemIsEnabled a locked entry is grey and the user cannot toggle its box.
    if (!list[i].locked) flags |= Qt::ItemIsEnabled;
    item->setFlags(flags);
    item->setCheckState(list[i].checked ? Qt::Checked : Qt::Unchecked);
  }
  // Does not lead back into ComboBox3Change, which listens to activated and so to choices by the
  // user alone.
  ComboBox3->setCurrentIndex(Accounts->ComboBox3Index());
  ComboBox3->setEnabled(Accounts->ComboBox3Enabled());
  showing_accounts_ = false;
}

// Accounts holds the real marks and the list only shows them. A click is offered to Accounts
// first, and if it is refused the box on screen is set back.
void TForm1::CheckListBox1ItemChanged(QListWidgetItem* item) {
  if (showing_accounts_) return;
  const auto index = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
  const bool checked = item->checkState() == Qt::Checked;
  if (!Accounts->UserSetChecked(index, checked)) {
    // A locked entry keeps its mark.
    showing_accounts_ = true;
    item->setCheckState(Accounts->Accounts()[index].checked ? Qt::Checked : Qt::Unchecked);
    showing_accounts_ = false;
  }
}

void TForm1::Timer1Timer() {}

// Dereferences job_window_, so it can be called only after FormCreate has made it.
JobServices TForm1::JobServicesFor() {
  return {services_.platform, services_.dialogs,
          services_.clock,    ProcessMessages,
          *job_window_,       SettingsStoreWriters(services_.platform, services_.cipher)};
}

void TForm1::BitBtn1Click() {
  // Read at the click, so changes not yet saved count for this backup. The local lives until Run
  // returns, longer than the temporary job that is given it.
  const SettingsModel settings = CollectSettings();
  BackupToDisk(JobServicesFor(), *Accounts, *BackupFile1, Stamp, settings, LastBackupMoment).Run();
}

void TForm1::BitBtn2Click() {
  // Works like the backup, but the job is given neither Stamp nor LastBackupMoment.
  const SettingsModel settings = CollectSettings();
  RestoreFromDisk(JobServicesFor(), *Accounts, *BackupFile1, settings).Run();
}

// The FTP jobs come with their own module; until then a click does nothing.
void TForm1::BitBtn3Click() {}
void TForm1::BitBtn4Click() {}

// Replaces any earlier TForm3, so a reference from a previous call is no longer valid.
TForm3& TForm1::CreateForm3() {
  Form3 = std::make_unique<TForm3>(this, [this] {
    // The transfer is stopped first, if there is one to stop; the flag is set in either case.
    if (AbortTransfer) AbortTransfer();
    AbortRequested = true;
  });
  return *Form3;
}

// Returning true swallows an event before its control sees it. Only the key handlers do that;
// focus and mouse events are acted on and then go to the control as usual.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      // MaskEdit1KeyDown comes first: a key it swallows, such as Delete, must not reach the typing
      // rules.
      if (watched == MaskEdit1) return MaskEdit1KeyDown(key) || MaskEdit1KeyPress(key);
      if (watched == Edit3 || watched == Edit8)
        return Edit3KeyPress(static_cast<QLineEdit*>(watched), key);
      break;
    }
    case QEvent::FocusOut:
      // The event still goes on to the field afterwards, which needs it to hide its caret.
      if (watched == Edit6) Edit6Exit();
      if (watched == CheckListBox1) CheckListBox1Exit();
      break;
    case QEvent::MouseButtonRelease:
      if (static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label27) Label27Click();
        if (watched == Label30) Label30Click();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nv
