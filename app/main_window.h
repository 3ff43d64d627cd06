// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "app/main_window_layout.h"
#include "jobs/program_core.h"
#include "platform/date_time.h"
#include "settings/settings_model.h"

class QKeyEvent;
class QListWidgetItem;

namespace nv {

class MainWindowJobs;

// The main window: the top panel, the pages "Disk", "FTP server", "Options" and "About", the
// tray icon with its menu (MainWindowLayout, whose controls are the window's own: tests find them
// by their names), and what they do. It owns the program's core and shows
// its state. Constructing it runs the start-up sequence (FormCreate); closing it with the user's
// consent runs the shut-down sequence (FormDestroy) and emits Closed().
class TForm1 final : public QWidget, private MainWindowLayout {
  Q_OBJECT

 public:
  explicit TForm1(ProgramServices services);
  ~TForm1() override;

  // Shut-down sequence: stores the account selection and the settings (not after a failed load)
  // and removes the tray icon. Runs once; later calls do nothing.
  void FormDestroy();
  // The close question. True when the user agreed to close.
  bool FormClose();
  // Says that a second start will not find this program, and `why` (a warning box): it would
  // then run a second program on the same settings, with a second schedule.
  void ReportNoHandover(const std::string& why);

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
  // Makes a key pair and seals the archives for its public key.
  void btnNewKeyPairClick();
  void Label27Click();
  void Label30Click();
  void ComboBox1Change();
  // The stamp of `moment` in the chosen date format (empty before 1900, no backup yet); shows
  // the moment in lData.
  std::string ShowLastBackup(DateTime moment);
  void ComboBox3Change();
  void CheckListBox1Exit();
  void Timer1Timer();
  // The jobs: backup to disk, restore from disk, backup to FTP, restore from FTP.
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();

  // The program's state and sequences that this window shows; its start-up results say whether
  // the window starts hidden and whether the program must end at once.
  ProgramCore& Core() { return *core_; }
  // The window as the jobs see it; it owns the progress window of the running job.
  MainWindowJobs& Jobs() { return *job_window_; }

  // The settings as the controls show them (with those the core keeps), and back.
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
  void ConnectControls();
  void FormCreate();
  void ShowFromTray();
  // Shows the account list and the mode box as Accounts holds them.
  void ShowAccounts();
  void CheckListBox1ItemChanged(QListWidgetItem* item);
  void HideToTray();

  Platform& platform_;
  Dialogs& dialogs_;
  std::unique_ptr<ProgramCore> core_;
  std::unique_ptr<MainWindowJobs> job_window_;
  bool destroyed_ = false;
  bool showing_accounts_ = false;
};

}  // namespace nv
