// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <initializer_list>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "app/archive_chooser_window.h"
#include "app/main_window_jobs.h"
#include "app/option_rules.h"
#include "app/text_bytes.h"
#include "app/tray_icon.h"
#include "backup/seal_keys.h"
#include "jobs/archive_keys.h"

namespace nv {

namespace {

// Ties the main form's widgets to ProgramCore. The constructor builds and connects the controls,
// then FormCreate loads a SettingsModel and spreads it over the fields. From then on the fields
// hold the current settings, and CollectSettings reads them into a fresh model for each job, timer
// tick and shut-down. The job buttons pass that model and job_window_ to the core. Keys, focus
// changes and label clicks arrive through eventFilter, while showing_accounts_ and destroyed_ keep
// list filling and closing from setting off their own handlers again.
constexpr const char* kCloseQuestion = "Do you want to close Nestorvault?";
constexpr const char* kCloseQuestionWithSchedule =
    "Automatic backup will be disabled.\rDo you want to close Nestorvault?";
constexpr const char* kNoHandover =
    "A second start of Nestorvault will not find this one and will run beside it:\r";

// Timer1 as the schedule sees it: enabled or not.
void SetTimerEnabled(QTimer* timer, bool enabled) {
  if (!enabled) {
    timer->stop();
  } else if (!timer->isActive()) {
    // start() on a running timer would restart its interval and push back the next tick.
    timer->start();
  }
}

// The typed character of a key event in the form the key rules take, or no value for keys
// that are not typed characters (arrows, shortcuts, focus keys).
std::optional<char> TypedChar(const QKeyEvent& event) {
  // Shift is not in this mask, so shifted characters still count as typed.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return std::nullopt;
  if (event.key() == Qt::Key_Backspace) return kBackspaceChar;
  // Tab carries a one-character text and would otherwise pass for a typed character, trapping the
  // focus in the field.
  if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) return std::nullopt;
  const QString text = event.text();
  if (text.size() != 1) return std::nullopt;
  const QChar c = text.front();
  if (c.unicode() == 0x7f) return std::nullopt;  // Delete
  // A character beyond ASCII fails every rule of the fields like any other letter.
  return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?';
}

// The caret position as the key rules count it: the start of a selection, else the caret.
std::size_t CaretPosition(const QLineEdit& edit) {
  return static_cast<std::size_t>(edit.hasSelectedText() ? edit.selectionStart()
                                                         : edit.cursorPosition());
}

}  // namespace

TForm1::TForm1(ProgramServices services)
    : QWidget(nullptr),
      platform_(services.platform),
      dialogs_(services.dialogs),
      core_(std::make_unique<ProgramCore>(std::move(services))) {
  // The order matters: SetupUi makes the widgets that ConnectControls and the job window's parts
  // dereference, and FormCreate needs job_window_ for the core's start-up.
  SetupUi(this);
  ConnectControls();
  // The pump runs pending events in the middle of a job, so the handlers of this class can be
  // entered then. closeEvent and TrayMenuPopup check for a disabled window for that reason.
  core_->SetMessagePump([] { QCoreApplication::processEvents(); });
  job_window_ = std::make_unique<MainWindowJobs>(
      MainWindowJobs::Parts{*this, *Timer1, *lData, *Tray, [this] { core_->AbortTransfer(); },
                            [this] { ShowAccounts(); }});
  FormCreate();
}

TForm1::~TForm1() {
  // The tray icon goes with the window, also when the shut-down sequence did not run.
  if (Tray != nullptr) Tray->Remove();
}

void TForm1::ConnectControls() {
  connect(BitBtn6, &QPushButton::clicked, this, &TForm1::BitBtn6Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
  connect(btnNewKeyPair, &QPushButton::clicked, this, &TForm1::btnNewKeyPairClick);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
  // toggled, unlike clicked, is also emitted when code changes the box; ApplySettings and
  // FormCreate rely on this to enable the dependent fields.
  connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
  connect(CheckBox4, &QCheckBox::toggled, this, &TForm1::CheckBox4Click);
  // Only a change by the user runs the lists' change behaviour.
  connect(cbDayofweek, &QComboBox::activated, this, &TForm1::cbDayofweekChange);
  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
  connect(ComboBox3, &QComboBox::activated, this, &TForm1::ComboBox3Change);
  // Accounts keeps the entries in the list's sorted order.
  connect(CheckListBox1, &QListWidget::itemChanged, this, &TForm1::CheckListBox1ItemChanged);
  // The filter sees these widgets' events before they do. It also gives the two labels a click, as
  // QLabel has no signal for one.
  for (QObject* watched : std::initializer_list<QObject*>{Edit3, Edit8, Edit6, MaskEdit1,
                                                          CheckListBox1, Label27, Label30})
    watched->installEventFilter(this);

  for (QAction* item : TrayMenu->actions()) {
    if (item->isSeparator()) continue;
    // The tag is read once, here, and copied into the lambda; tmShowClick maps it to an action.
    const int tag = item->data().toInt();
    connect(item, &QAction::triggered, this, [this, tag] { tmShowClick(tag); });
  }
  connect(TrayMenu, &QMenu::aboutToShow, this, &TForm1::TrayMenuPopup);
  connect(Tray, &TrayIcon::LeftClicked, this, [this] {
    // Only the window comes back; nothing else is done.
    show();
    raise();
    activateWindow();
  });
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::FormCreate() {
  PageControl1->setCurrentIndex(0);
  Tray->Add(windowIcon(), QStringLiteral("Nestorvault"), TrayMenu);

  // StartUp comes before any use of the accounts below and returns the settings that fill the
  // fields.
  const SettingsModel model = core_->StartUp(*job_window_);
  CheckListBox1->setVisible(core_->Accounts().CheckListVisible());
  ApplySettings(model);

  lUser->setText(ShownText(core_->Accounts().CurrentUserName()));
  // Setting the list's index in ApplySettings emitted no activated signal, so the date example is
  // brought up to date by hand.
  ComboBox1Change();
  ShowAccounts();

  // Turning this box on runs CheckBox4Click, which enables the day list. The day's own handler
  // must then be called explicitly, to enable the time and target fields for the loaded day.
  CheckBox4->setChecked(model.start_with_system);
  if (CheckBox4->isChecked()) cbDayofweekChange();

  // Index 0 is "none", so the timer runs only with a real day chosen.
  SetTimerEnabled(Timer1, cbDayofweek->currentIndex() > 0);
}

SettingsModel TForm1::CollectSettings() const {
  SettingsModel model;
  model.date_format_index = ComboBox1->currentIndex();
  model.run_skype_after_backup = CheckBox1->isChecked();
  model.backup_path = BytesOf(*Edit1);
  model.day_of_week = cbDayofweek->currentIndex();
  model.backup_time = TypedBytes(MaskEdit1->text());
  // The index is -1 while no target is chosen, which is how the schedule handlers leave it when
  // there is no schedule.
  model.autobackup_to = ComboBox2->currentIndex();
  model.confirm_skype_shutdown = CheckBox6->isChecked();
  model.accounts_mode = ComboBox3->currentIndex();
  // toInt gives 0 for an empty or non-numeric field.
  model.keep_backups = edKeepBackups->text().toInt();
  model.check_archives = chkCheckArchives->isChecked();
  model.run_missed_backup = chkRunMissedBackup->isChecked();
  // White space around a pasted key is dropped before it reaches the settings.
  model.seal_for = TypedBytes(edSealFor->text().trimmed());
  model.ftp_host = BytesOf(*Edit2);
  model.ftp_port = TypedBytes(Edit3->text());
  model.ftp_user = BytesOf(*Edit4);
  model.ftp_password = BytesOf(*Edit5);
  model.ftp_passive = CheckBox2->isChecked();
  model.ftp_folder = BytesOf(*Edit6);
  model.proxy_host = BytesOf(*Edit7);
  model.proxy_port = TypedBytes(Edit8->text());
  model.proxy_user = BytesOf(*Edit9);
  model.proxy_password = BytesOf(*Edit10);
  model.use_proxy = CheckBox3->isChecked();
  model.start_with_system = CheckBox4->isChecked();
  return model;
}

void TForm1::ApplySettings(const SettingsModel& model) {
  // Setting a list's index here runs no change behaviour; a check box runs its click behaviour
  // when its state changes.
  ComboBox1->setCurrentIndex(model.date_format_index);
  CheckBox1->setChecked(model.run_skype_after_backup);
  SetBytes(*Edit1, model.backup_path);
  cbDayofweek->setCurrentIndex(model.day_of_week);
  MaskEdit1->setText(ShownText(model.backup_time));
  ComboBox2->setCurrentIndex(model.autobackup_to);
  CheckBox6->setChecked(model.confirm_skype_shutdown);
  ComboBox3->setCurrentIndex(model.accounts_mode);
  edKeepBackups->setText(QString::number(model.keep_backups));
  chkCheckArchives->setChecked(model.check_archives);
  chkRunMissedBackup->setChecked(model.run_missed_backup);
  edSealFor->setText(ShownText(model.seal_for));
  SetBytes(*Edit2, model.ftp_host);
  SetPortText(Edit3, ShownText(model.ftp_port));
  SetBytes(*Edit4, model.ftp_user);
  SetBytes(*Edit5, model.ftp_password);
  CheckBox2->setChecked(model.ftp_passive);
  SetBytes(*Edit6, model.ftp_folder);
  SetBytes(*Edit7, model.proxy_host);
  SetPortText(Edit8, ShownText(model.proxy_port));
  SetBytes(*Edit9, model.proxy_user);
  SetBytes(*Edit10, model.proxy_password);
  // Comes after the proxy fields because a change from on to off empties them through
  // CheckBox3Click. The start_with_system setting is not applied here; FormCreate does that after
  // the accounts are shown.
  CheckBox3->setChecked(model.use_proxy);
}

// Runs its work once, whether it is called from closeEvent or directly by main after a failed
// settings load. The widgets must still exist, since CollectSettings reads them.
void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  core_->ShutDown(CollectSettings());
  Tray->Remove();
}

bool TForm1::FormClose() {
  const bool with_schedule = CheckBox6->isChecked() && cbDayofweek->currentIndex() > 0;
  return dialogs_.Confirm(with_schedule ? kCloseQuestionWithSchedule : kCloseQuestion);
}

void TForm1::ReportNoHandover(const std::string& why) {
  dialogs_.Warning(std::string(kNoHandover) + why);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The shut-down has already been done, so a further close event passes without a second
  // question.
  if (destroyed_) {
    event->accept();
    return;
  }
  // Only a running job disables the window (MainWindowJobs); closing then would save the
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
  // The core's shut-down and the removal of the tray icon finish before Closed is emitted, because
  // main answers that signal by queuing the application's quit.
  FormDestroy();
  Q_EMIT Closed();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (windowState() & Qt::WindowMinimized) {
    // Minimising hides the window with its taskbar entry; it never stays minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // The minimised flag is cleared before hiding, so a later show() brings up a normal window.
    // The state change that clearing it causes fails the test above and ends there.
    HideToTray();
  }
}

void TForm1::ShowFromTray() {
  show();
  raise();
  activateWindow();
}

void TForm1::HideToTray() { hide(); }

// close() goes through closeEvent, so the button asks the same question as the title bar does.
void TForm1::BitBtn6Click() { close(); }

// Runs just before the menu opens, so the items match the window at that moment. While a job has
// the window disabled, all four are off; otherwise exactly one of show and hide is available.
void TForm1::TrayMenuPopup() {
  const bool enabled = isEnabled();
  tmShow->setEnabled(!isVisible() && enabled);
  tmHide->setEnabled(isVisible() && enabled);
  tmFastbackup->setEnabled(enabled);
  tmClose->setEnabled(enabled);
}

void TForm1::tmShowClick(int tag) {
  // The tags come from the menu actions' data; an unknown one does nothing.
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

void TForm1::CheckBox4Click() {
  const bool on = CheckBox4->isChecked();
  GroupBox1->setEnabled(on);
  cbDayofweek->setEnabled(on);
  if (cbDayofweek->isEnabled()) {
    SetFieldColour(cbDayofweek, true);
  } else {
    // The day list is reset below by setCurrentIndex, which does not run cbDayofweekChange, so the
    // time and target fields are greyed, disabled and reset here directly.
    for (QWidget* field : {static_cast<QWidget*>(cbDayofweek), static_cast<QWidget*>(MaskEdit1),
                           static_cast<QWidget*>(ComboBox2)})
      SetFieldColour(field, false);
    MaskEdit1->setEnabled(false);
    ComboBox2->setEnabled(false);
    MaskEdit1->setText(QStringLiteral("00:00"));
    // Index -1 leaves the list showing no target.
    ComboBox2->setCurrentIndex(-1);
  }
  // "none" never starts a scheduled backup; the timer keeps its state.
  if (!on) cbDayofweek->setCurrentIndex(0);
}

void TForm1::cbDayofweekChange() {
  const bool day_chosen = cbDayofweek->currentIndex() > 0;
  MaskEdit1->setEnabled(day_chosen);
  ComboBox2->setEnabled(day_chosen);
  if (cbDayofweek->currentIndex() != 0) {
    SetFieldColour(MaskEdit1, true);
    SetFieldColour(ComboBox2, true);
    // Focus and the default target belong to a change by the user. During start-up the window is
    // still hidden, and the loaded target stays as it is.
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

// Returning true makes eventFilter swallow the key; on false MaskEdit1KeyPress gets it next.
bool TForm1::MaskEdit1KeyDown(const QKeyEvent& event) {
  // Neither key deletes here, whatever the modifiers; a plain Backspace still types its
  // character, which the pattern turns into a digit or the separator.
  if (event.key() == Qt::Key_Delete) return true;
  // The keypad modifier only says where the key sits, so such a Backspace counts as plain.
  return event.key() == Qt::Key_Backspace && event.modifiers() != Qt::NoModifier &&
         event.modifiers() != Qt::KeypadModifier;
}

// Overwrites instead of inserting, so the text keeps its length except at its end. With the caret
// at 1 in "00:00" and TimeEditorChar returning '5', the second character is selected and replaced,
// giving "05:00". Returning true keeps the field from handling the key a second time.
bool TForm1::MaskEdit1KeyPress(const QKeyEvent& event) {
  const std::optional<char> typed = TypedChar(event);
  if (!typed) return false;  // not a typed character: the field handles it
  const std::size_t p = CaretPosition(*MaskEdit1);
  const QString text = MaskEdit1->text();
  // An empty field is passed to the rule as '\0'.
  const char first = text.isEmpty() ? '\0' : static_cast<char>(text.front().toLatin1());
  const std::optional<char> written = TimeEditorChar(p, *typed, first);
  if (!written) return true;  // dropped
  // The character at the caret is replaced; at the end of the text it is appended.
  MaskEdit1->setSelection(static_cast<int>(p), p < static_cast<std::size_t>(text.size()) ? 1 : 0);
  MaskEdit1->insert(QString(QLatin1Char(*written)));
  return true;
}

void TForm1::CheckBox3Click() {
  const bool on = CheckBox3->isChecked();
  Panel3->setEnabled(on);
  for (QLabel* label : ProxyLabels) label->setEnabled(on);
  for (QLineEdit* edit : {Edit7, Edit8, Edit9, Edit10}) {
    edit->setEnabled(on);
    SetFieldColour(edit, on);
    // Switching the proxy off discards what was typed; switching it on again starts with empty
    // fields.
    if (!on) edit->clear();
  }
  // No focus is moved while the window is hidden, as when the settings are applied at start.
  if (on && isVisible()) Edit7->setFocus();
}

// True drops the key, false lets the field handle it. Typing an allowed '1' with the caret at 1 in
// "8080" first selects the '0' there, so the field ends up with "8180".
bool TForm1::Edit3KeyPress(QLineEdit* edit, const QKeyEvent& event) {
  const std::optional<char> typed = TypedChar(event);
  if (!typed) return false;
  const std::size_t p = CaretPosition(*edit);
  if (p > 4) return false;  // the length limit stops any insertion
  if (!PortKeyAllowed(p, *typed)) return true;
  // The typed character (or the backspace) replaces the character at the caret.
  if (p < static_cast<std::size_t>(edit->text().size())) edit->setSelection(static_cast<int>(p), 1);
  // The field now acts on the selection made above, so inside the text a backspace deletes the
  // character at the caret, not the one before it.
  return false;
}

void TForm1::Edit6Exit() {
  const std::string folder = ServerFolderOnExit(BytesOf(*Edit6));
  // The field is rewritten only if the adjusted folder reads differently, so merely leaving it
  // changes nothing.
  if (ShownText(folder) != Edit6->text()) SetBytes(*Edit6, folder);
}

void TForm1::BitBtn5Click() {
  const std::optional<std::string> folder =
      dialogs_.PickFolder("Select a folder to store backup", BytesOf(*Edit1));
  // A cancelled or empty choice keeps the present folder. The limit of 260 counts bytes, not
  // characters.
  if (folder && !folder->empty()) SetBytes(*Edit1, folder->substr(0, 260));
}

// Cancelling either dialog, or failing to create the file, returns before any setting is touched.
// Only after CreateKeyFile succeeds does the new line go into edSealFor, so archives are not
// sealed for a key that could not be saved.
void TForm1::btnNewKeyPairClick() {
  const std::optional<std::string> file = dialogs_.SaveFile(
      "Save the new private key", kKeyFileFilter, platform_.ApplicationDataFolder());
  if (!file || file->empty()) return;
  std::optional<std::string> passphrase = dialogs_.AskNewPassphrase(
      "The passphrase that locks the new private key " + *file +
      ":\rWithout the key file and this passphrase, the archives sealed for it cannot be "
      "opened by anyone.");
  if (!passphrase) return;
  Result<std::string> line = CreateKeyFile(*file, *passphrase);
  // Done before the result is examined, so the failure path covers it too.
  WipeText(*passphrase);
  if (!line) {
    dialogs_.Error(line.error());
    return;
  }
  edSealFor->setText(ShownText(*line));
  core_->SetPrivateKeyFile(*file);
  dialogs_.Information("The private key was saved in " + *file +
                       ".\rFrom now on every archive is sealed for it. Keep the key file and its "
                       "passphrase safe, and a copy of the key file away from this computer: "
                       "without them the sealed archives cannot be opened.");
}

void TForm1::Label27Click() { platform_.ShellOpen(std::string("mailto:") + kMakerEmail); }

void TForm1::Label30Click() { platform_.ShellOpen(kMakerWeb); }

void TForm1::ComboBox1Change() {
  const FormatChange change =
      core_->Stamp().DateFormatChanged(ComboBox1->currentIndex(), core_->LastBackupMoment());
  Label18->setText(ShownText(change.example));
  // With no moment to reformat, lData keeps its text.
  if (change.last_backup) lData->setText(ShownText(*change.last_backup));
}

// The stamp is returned in any case; the label changes only when the core also supplies a display
// text.
std::string TForm1::ShowLastBackup(DateTime moment) {
  const BackupStamp stamp = core_->Stamp().StampFor(moment);
  if (stamp.display) lData->setText(ShownText(*stamp.display));
  return stamp.stamp;
}

void TForm1::ComboBox3Change() {
  core_->Accounts().SetSelectionMode(ComboBox3->currentIndex());
  // The accounts object decides the resulting marks and locks, so the list is rebuilt from it.
  ShowAccounts();
}

// Runs when the list loses focus: each click has already reached the accounts through
// CheckListBox1ItemChanged, and the selection is stored once here.
void TForm1::CheckListBox1Exit() { core_->StoreSelection(); }

void TForm1::ShowAccounts() {
  // Setting flags and check states below emits itemChanged for items already in the list. Without
  // this flag each of those would be taken for a click by the user.
  showing_accounts_ = true;
  CheckListBox1->clear();
  const SkypeAccounts& accounts = core_->Accounts();
  const AccountList& list = accounts.Accounts();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* item = new QListWidgetItem(ShownText(list[i].name), CheckListBox1);  // owned by the list
    // The account's index travels with the item; CheckListBox1ItemChanged uses it to address the
    // same account.
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // A locked account's item is left disabled, so the user cannot toggle it.
    if (!list[i].locked) flags |= Qt::ItemIsEnabled;
    item->setFlags(flags);
    item->setCheckState(list[i].checked ? Qt::Checked : Qt::Unchecked);
  }
  // This emits no activated signal, so it does not lead back into ComboBox3Change and another
  // rebuild.
  ComboBox3->setCurrentIndex(accounts.SelectionModeIndex());
  ComboBox3->setEnabled(accounts.SelectionModeEnabled());
  showing_accounts_ = false;
}

void TForm1::CheckListBox1ItemChanged(QListWidgetItem* item) {
  if (showing_accounts_) return;
  const auto index = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
  const bool checked = item->checkState() == Qt::Checked;
  SkypeAccounts& accounts = core_->Accounts();
  if (!accounts.UserSetChecked(index, checked)) {
    // A locked entry keeps its mark.
    showing_accounts_ = true;
    // Restoring the mark emits itemChanged again, hence the flag around it; otherwise the handler
    // would call itself.
    item->setCheckState(accounts.Accounts()[index].checked ? Qt::Checked : Qt::Unchecked);
    showing_accounts_ = false;
  }
}

// The tick, like the job buttons, works with the fields as they stand now, including edits made
// since start-up.
void TForm1::Timer1Timer() { core_->ScheduleTick(*job_window_, CollectSettings()); }

void TForm1::BitBtn1Click() { core_->BackupToDisk(*job_window_, CollectSettings()); }

void TForm1::BitBtn2Click() { core_->RestoreFromDisk(*job_window_, CollectSettings()); }

void TForm1::BitBtn3Click() { core_->BackupToFtp(*job_window_, CollectSettings()); }

void TForm1::BitBtn4Click() {
  // The chooser lives only for this call. It receives this window to centre on, not as its parent.
  TForm4 chooser(this, dialogs_);
  core_->RestoreFromFtp(*job_window_, CollectSettings(), chooser);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      // The second handler runs only when the first lets the key through, and true from either one
      // stops the event here.
      if (watched == MaskEdit1) return MaskEdit1KeyDown(key) || MaskEdit1KeyPress(key);
      if (watched == Edit3 || watched == Edit8)
        return Edit3KeyPress(static_cast<QLineEdit*>(watched), key);
      break;
    }
    // These cases break instead of returning true, so the widget still gets its own focus
    // handling.
    case QEvent::FocusOut:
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
