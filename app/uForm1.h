// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "app/tray_icon.h"
#include "app/uForm3.h"
#include "backup/backup.h"
#include "jobs/job_services.h"
#include "jobs/name_stamp.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"
#include "settings/settings_model.h"
#include "skype/account_list.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace nv {

class Form1JobWindow;

// What the main window works with. Tests pass a test platform, scripted dialogs and a fake
// clock; the program passes the real ones.
struct Form1Services {
  Platform& platform;
  Dialogs& dialogs;
  Clock& clock;
  // Keyed by the start-up; the settings' secrets pass through it.
  SettingsCipher& cipher;
  // The command-line arguments after the program's own name.
  std::vector<std::string> arguments;
};

// The main window: the top panel, the pages "Disk", "FTP server", "Options" and "About", the
// tray icon with its menu, and the program's state for the whole run. Constructing it runs the
// start-up sequence (FormCreate); closing it with the user's consent runs the shut-down sequence
// (FormDestroy) and emits Closed().
class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(Form1Services services);
  ~TForm1() override;

  // Start-up result: the window stays hidden at the start ("/min").
  bool StartHidden() const { return start_hidden_; }
  // A failed settings load asked the program to end; the message was shown.
  bool QuitRequested() const { return quit_requested_; }

  // Shut-down sequence: stores the account selection and the settings (not after a failed load)
  // and removes the tray icon. Runs once; later calls do nothing.
  void FormDestroy();
  // The close question. True when the user agreed to close.
  bool FormClose();

  // --- Handlers ---
  void BitBtn6Click();
  void TrayMenuPopup();
  void tmShowClick(int tag);
  void CheckBox4Click();
  void cbDayofweekChange();
  // True when the key is swallowed.
  bool MaskEdit1KeyDown(const QKeyEvent& event);
  // True when the key was handled here and must not reach the field.
  bool MaskEdit1KeyPress(const QKeyEvent& event);
  void CheckBox3Click();
  // For Edit3 and Edit8 (`edit`). True when the key is dropped.
  bool Edit3KeyPress(QLineEdit* edit, const QKeyEvent& event);
  void Edit6Exit();
  void BitBtn5Click();
  void Label27Click();
  void Label30Click();
  void ComboBox1Change();
  // The stamp of `moment` in the chosen date format (empty before 1900, no backup yet); shows
  // the moment in lData.
  std::string OstatniBackup(DateTime moment);
  void ComboBox3Change();
  void CheckListBox1Exit();
  void Timer1Timer();
  // The jobs: backup to disk, restore from disk, backup to FTP, restore from FTP.
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();

  // The archive component of every job: full paths on restore, errors and progress shown here.
  std::unique_ptr<TBackupFile> BackupFile1;

  // The progress window of the running job; empty when there is none.
  std::unique_ptr<TForm3> Form3;
  // Makes the progress window (centred on this window), replacing any earlier one.
  TForm3& CreateForm3();

  // --- Fields ---
  std::string SkypePath;
  std::string ProgramFolder;
  // The current user's Skype data folder, logon name, administrator flag and the computer's
  // users are in Accounts->profile(); the saved selection in Accounts->SelectedAccountsText().
  std::unique_ptr<SkypeAccounts> Accounts;
  DateTime LastBackupMoment = 0;
  bool ScheduleLatch = false;
  // The chosen date format and the stamps made with it.
  NameStamp Stamp;
  std::vector<std::string> AccountFileList;
  bool AbortRequested = false;
  std::int32_t ExpectedSize = 0;  // bytes of the running download, -1 unknown
  // Stops the FTP transfer in progress; the Abort button calls it before raising the request.
  std::function<void()> AbortTransfer;
  // Handles the window's pending events while a job works.
  MessagePump ProcessMessages;

  // --- Controls ---
  QLabel* lUser = nullptr;
  QLabel* lData = nullptr;
  QPushButton* BitBtn6 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QFrame* Panel3 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QLineEdit* Edit8 = nullptr;
  QLineEdit* Edit9 = nullptr;
  QLineEdit* Edit10 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox6 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QComboBox* cbDayofweek = nullptr;
  QLineEdit* MaskEdit1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label18 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QLabel* Label27 = nullptr;
  QLabel* Label30 = nullptr;
  QMenu* TrayMenu = nullptr;
  QAction* tmShow = nullptr;
  QAction* tmHide = nullptr;
  QAction* tmFastbackup = nullptr;
  QAction* tmClose = nullptr;
  QTimer* Timer1 = nullptr;
  TrayIcon* Tray = nullptr;

  // The settings as the controls and fields hold them, and back.
  SettingsModel CollectSettings() const;
  void ApplySettings(const SettingsModel& model);

 Q_SIGNALS:
  // The shut-down sequence has run after the user agreed to close; the program ends.
  void Closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildTopPanel();
  void BuildDiskPage(QWidget* page);
  void BuildFtpPage(QWidget* page);
  void BuildOptionsPage(QWidget* page);
  void BuildAboutPage(QWidget* page);
  void BuildTrayMenu();
  void FormCreate();
  void ShowFromTray();
  // Shows the account list and the mode box as Accounts holds them.
  void ShowAccounts();
  void CheckListBox1ItemChanged(QListWidgetItem* item);
  void HideToTray();

  // What the jobs get from this window.
  JobServices JobServicesFor();

  Form1Services services_;
  std::unique_ptr<Form1JobWindow> job_window_;
  bool start_hidden_ = false;
  bool quit_requested_ = false;
  bool destroyed_ = false;
  bool showing_accounts_ = false;
  std::vector<QLabel*> proxy_labels_;
};

// The maker's addresses behind the About page's links.
inline constexpr const char* kMakerEmail = "nestorvault@example.org";
inline constexpr const char* kMakerWeb = "https://nestorvault.example.org";

}  // namespace nv
