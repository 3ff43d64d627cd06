// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "jobs/archive_chooser.h"
#include "platform/dialogs.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace nv {

// The chooser of the restore from FTP: the archives on the server, sorted, each with a check
// box; "Restore" closes it with the checked ones, "Cancel" and the close button without. An
// entry is checked by the mouse, by Space on the current row, or by a screen reader's Toggle.
class TForm4 final : public QDialog, public ArchiveChooser {
  Q_OBJECT

 public:
  // `center_on` is the main window it is centred on (may be null); `dialogs` shows the box of
  // a "Restore" with nothing checked.
  TForm4(QWidget* center_on, Dialogs& dialogs);

  // The number of checked entries when "Restore" was last clicked.
  int SelectedCount = 0;

  // Puts `names` into the list in alphabetical order, unchecked; "Restore" is enabled only when
  // there is at least one.
  void SetNames(const std::vector<std::string>& names);
  // The checked names in list order.
  std::vector<std::string> CheckedNames() const;

  // "Restore": closes with the result OK when an entry is checked, else shows kNoBackupsSelected
  // and stays open.
  void BitBtn1Click();
  // "Cancel": closes with the result Cancel.
  void BitBtn2Click();

  // SetNames, then modal until the user closes it.
  std::optional<std::vector<std::string>> Choose(const std::vector<std::string>& names) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CenterOnOwner();
  void LayOut();

  QLabel* Label1 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Restore"
  QPushButton* BitBtn2 = nullptr;  // "Cancel"
  QPointer<QWidget> center_on_;
  Dialogs& dialogs_;
};

}  // namespace nv
