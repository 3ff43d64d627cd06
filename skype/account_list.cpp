// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/account_list.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "skype/file_selection.h"
#include "skype/scan_folder.h"

namespace nv {
namespace {

constexpr std::string_view kConfigFileName = "config.xml";
constexpr int kAllAccounts = 1;

}  // namespace

SkypeAccounts::SkypeAccounts(Platform& platform, Dialogs& dialogs, MessagePump pump,
                             SkypeProfile profile)
    : platform_(platform),
      dialogs_(dialogs),
      pump_(std::move(pump)),
      profile_(std::move(profile)) {}

bool SkypeAccounts::UserSetChecked(std::size_t index, bool checked) {
  if (accounts_[index].locked) return false;
  accounts_.SetChecked(index, checked);
  return true;
}

std::optional<std::string> SkypeAccounts::UserSkypeDataFolder(const std::string& name) const {
  const std::string& own_folder = profile_.SkypeDataFolder;
  // Homes are not always named after their users (root's is /root), so the homes that the
  // system records are the better guide where it has them.
  if (const auto own_home = platform_.HomeFolderOf(profile_.CurrentUserName);
      own_home && !own_home->empty() && own_folder.size() > own_home->size() &&
      own_folder.starts_with(*own_home) && own_folder[own_home->size()] == kPathDelimiter) {
    if (const auto home = platform_.HomeFolderOf(name); home && !home->empty()) {
      return *home + own_folder.substr(own_home->size());
    }
  }
  const std::size_t at = own_folder.find(profile_.CurrentUserName);
  if (profile_.CurrentUserName.empty() || at == std::string::npos) return std::nullopt;
  return own_folder.substr(0, at) + name + own_folder.substr(at + profile_.CurrentUserName.size());
}

void SkypeAccounts::AddAccountsOf(const std::string& data_folder) {
  std::vector<std::string> scratch;
  ScanFolder(dialogs_, pump_, data_folder, scratch);
  for (const std::string& path : scratch) {
    // Only the part below the data folder counts, so a data folder whose own path contains
    // the marker does not turn every file into an account.
    const std::string_view below = std::string_view(path).substr(data_folder.size() + 1);
    const std::size_t at = below.find(kConfigFileName);
    if (at == std::string_view::npos) continue;
    // The name ends before the delimiter in front of the marker; a marker directly in the
    // data folder gives the empty name.
    const std::string name(below.substr(0, at == 0 ? 0 : at - 1));
    accounts_.Add({name, data_folder + kPathDelimiter + name, false, false});
  }
}

void SkypeAccounts::FindAccounts() {
  if (IsFolder(profile_.SkypeDataFolder)) {
    AddAccountsOf(profile_.SkypeDataFolder);
  }
  for (const std::string& user : profile_.WindowsUserList) {
    if (!profile_.IsAdministrator && user != profile_.CurrentUserName) continue;
    const std::optional<std::string> folder = UserSkypeDataFolder(user);
    if (!folder || *folder == profile_.SkypeDataFolder) continue;
    if (IsFolder(*folder)) AddAccountsOf(*folder);
  }

  selection_mode_enabled_ = accounts_.size() > 1 && profile_.IsAdministrator;
  if (profile_.IsAdministrator && profile_.WindowsUserList.size() != 1) {
    selection_mode_index_ = accounts_mode_index_;
    CheckSavedAccounts();
    // A box that says "All accounts" must not leave a restored account out of the backup.
    if (accounts_mode_index_ == kAllAccounts) accounts_.SetAll(true, true);
  } else {
    selection_mode_index_ = kAllAccounts;
    selection_mode_enabled_ = false;
    accounts_.SetAll(true, true);
  }
}

void SkypeAccounts::RefreshAccounts() {
  accounts_.Clear();
  FindAccounts();
}

void SkypeAccounts::CheckSavedAccounts() {
  if (accounts_.empty() || TrimBlanks(selected_accounts_text_).empty()) return;
  // Whole names only: a saved "bob.smith;" checks neither "bob" nor "smith".
  std::set<std::string_view> saved;
  const std::string_view text = selected_accounts_text_;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    saved.insert(text.substr(start, end - start));
  }
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    // The empty name (a config.xml directly in the data folder) is never saved as a choice.
    const std::string& name = accounts_[i].name;
    if (!name.empty() && saved.contains(name)) accounts_.SetChecked(i, true);
  }
}

void SkypeAccounts::SetSelectionMode(int index) {
  accounts_mode_index_ = index;
  selection_mode_index_ = index;
  const bool all = index == kAllAccounts;
  accounts_.SetAll(all, all);
}

const std::string& SkypeAccounts::RebuildSelectedAccountsText() {
  selected_accounts_text_.clear();
  for (const AccountEntry& entry : accounts_.entries()) {
    if (entry.checked) selected_accounts_text_ += entry.name + ";";
  }
  return selected_accounts_text_;
}

void SkypeAccounts::SaveSelection(const SelectionWriter& write) {
  write(RebuildSelectedAccountsText());
}

void SkypeAccounts::SelectAccountFiles(const std::string& account_name,
                                       std::vector<std::string>& account_file_list) const {
  nv::SelectAccountFiles(account_name, accounts_, profile_.SkypeDataFolder, dialogs_, pump_,
                         account_file_list);
}

}  // namespace nv
