// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/platform.h"
#include "skype/account_entries.h"
#include "skype/skype_profile.h"

namespace nv {

// The Skype accounts of the Options page: the account list with its saved selection and the
// selection-mode box, independent of any widget. The window binds it as follows:
//   the account check list (CheckListBox1): visible when CheckListVisible(); shows Accounts()
//     in order, each entry checked as `checked` and enabled unless `locked`; a click goes to
//     UserSetChecked; losing the focus calls SaveSelection.
//   the selection-mode box (ComboBox3: "Selected account", "All accounts"): shows
//     SelectionModeIndex(), enabled as SelectionModeEnabled(); a change by the user calls
//     SetSelectionMode.
// After each call that changes the list (FindAccounts, RefreshAccounts, SetSelectionMode) the
// window shows the model again.
class SkypeAccounts {
 public:
  // Stores the plain selection text in the setting "Selected accounts" (enciphered there).
  // (WriteSelectedAccounts of settings/settings_store.h, bound to the platform and the cipher.)
  using SelectionWriter = std::function<void(const std::string& plain)>;

  // `pump` runs while folders are scanned (it may be empty). The references must outlive this.
  SkypeAccounts(Platform& platform, Dialogs& dialogs, MessagePump pump, SkypeProfile profile);

  const SkypeProfile& profile() const { return profile_; }
  const std::string& SkypeDataFolder() const { return profile_.SkypeDataFolder; }
  const std::string& CurrentUserName() const { return profile_.CurrentUserName; }
  bool IsAdministrator() const { return profile_.IsAdministrator; }
  const std::vector<std::string>& WindowsUserList() const { return profile_.WindowsUserList; }

  // The saved choice in plain: each checked name followed by ";". Start-up sets it from the
  // loaded settings before FindAccounts.
  const std::string& SelectedAccountsText() const { return selected_accounts_text_; }
  void SetSelectedAccountsText(std::string text) { selected_accounts_text_ = std::move(text); }

  // The selection mode as last chosen by the user in this run; 0 at start.
  int AccountsModeIndex() const { return accounts_mode_index_; }
  int SelectionModeIndex() const { return selection_mode_index_; }
  bool SelectionModeEnabled() const { return selection_mode_enabled_; }
  // Only administrators see the check list; everybody else backs up all his accounts.
  bool CheckListVisible() const { return profile_.IsAdministrator; }

  const AccountList& Accounts() const { return accounts_; }
  // The user clicks an entry's check box. False, and nothing changes, when it is locked.
  // REQUIRES: index < Accounts().size().
  bool UserSetChecked(std::size_t index, bool checked);

  // Fills the account list from the Skype data folders of the current user and, for an
  // administrator, of every user of WindowsUserList, then sets the selection mode and the check
  // marks. REQUIRES: the list is empty (RefreshAccounts empties it). (Once UstalKonta.)
  void FindAccounts();
  // Empties the account list and builds it again (after a restore brought accounts back).
  // (Once OdswiezKonta.)
  void RefreshAccounts();
  // Checks every entry whose name occurs anywhere in SelectedAccountsText (so "bob" is
  // checked by a saved "bobby;"); never unchecks. Nothing when the text is blank. The entry
  // with the empty name is never checked here. (Once ZaznaczKonta.)
  void CheckSavedAccounts();
  int CheckedCount() const { return accounts_.CheckedCount(); }

  // The user picked `index` as the selection mode (ComboBox3Change): 1 ("All accounts") checks and
  // locks every entry, any other index unchecks and unlocks every entry.
  void SetSelectionMode(int index);
  // Rebuilds SelectedAccountsText from the checked entries in display order and writes it
  // through `write`. The in-memory text stays plain. (CheckListBox1Exit.)
  void SaveSelection(const SelectionWriter& write);
  // Rebuilds SelectedAccountsText only (shut-down and restores store it themselves).
  const std::string& RebuildSelectedAccountsText();

  // Fills `account_file_list` with what a backup of `account_name` packs (see file_selection.h),
  // with this model's entries, Skype data folder, dialogs and message pump.
  void SelectAccountFiles(const std::string& account_name,
                          std::vector<std::string>& account_file_list) const;

  // The Skype data folder of the computer's user `name`, or no value when it cannot be told.
  // The other user's folder lies at the same place in his home folder as the current user's
  // in his; without both homes, `name` takes the place of the current user's name in
  // SkypeDataFolder (no value when that name does not occur there).
  std::optional<std::string> UserSkypeDataFolder(const std::string& name) const;

 private:
  void AddAccountsOf(const std::string& data_folder);

  Platform& platform_;
  Dialogs& dialogs_;
  MessagePump pump_;
  SkypeProfile profile_;
  AccountList accounts_;
  std::string selected_accounts_text_;
  int accounts_mode_index_ = 0;
  int selection_mode_index_ = 0;
  bool selection_mode_enabled_ = false;
};

}  // namespace nv
