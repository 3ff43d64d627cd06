// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QString;
class QTabWidget;
class QTimer;
class QWidget;

namespace nv {

class TrayIcon;

// Editable fields take the window colour; inactive ones the button-face colour.
void SetFieldColour(QWidget* widget, bool window_colour);

// The main window's fixed layout: the top panel, the pages "Disk", "FTP server", "Options" and
// "About", the tray menu, the tray icon and Timer1, with their captions, places and designed
// states. What the controls do is the window's behaviour (TForm1).
class MainWindowLayout {
 public:
  // Builds every control on `form`, which owns them.
  void SetupUi(QWidget* form);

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
  // The captions of the proxy fields, which follow CheckBox3.
  std::vector<QLabel*> ProxyLabels;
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
  // "Keep the newest N backups of each account": digits only, empty counting as 0 (keep all).
  QLineEdit* edKeepBackups = nullptr;
  QCheckBox* chkCheckArchives = nullptr;
  QCheckBox* chkRunMissedBackup = nullptr;
  QLineEdit* edSealFor = nullptr;
  QPushButton* btnNewKeyPair = nullptr;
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

 private:
  void BuildTopPanel(QWidget* form);
  void BuildDiskPage(QWidget* page);
  void BuildFtpPage(QWidget* page);
  void BuildOptionsPage(QWidget* page);
  void BuildAboutPage(QWidget* page);
  void BuildTrayMenu(QWidget* form);
  void ChainTabOrder();
};

// The port fields take at most five typed characters; a longer stored port widens the field to
// its own length, so it is saved back whole.
void SetPortText(QLineEdit* edit, const QString& text);

// The maker's addresses behind the About page's links.
inline constexpr const char* kMakerEmail = "nestorvault@example.org";
inline constexpr const char* kMakerWeb = "https://nestorvault.example.org";

}  // namespace nv
