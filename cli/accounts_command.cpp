// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/accounts_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "skype/account_list.h"
#include "skype/file_selection.h"

namespace nv::cli {
namespace {

constexpr char kUsage[] = "usage: nestorvault-cli accounts [files NAME]\n";

// The command line has nobody to ask: messages go to the error stream, questions are denied.
class StreamDialogs final : public Dialogs {
 public:
  explicit StreamDialogs(std::ostream& err) : err_(err) {}
  void Information(const std::string& text) override { Show(text); }
  void Warning(const std::string& text) override { Show(text); }
  void Error(const std::string& text) override { Show(text); }
  bool Confirm(const std::string& text) override {
    Show(text);
    return false;
  }
  bool OkCancel(const std::string& text) override {
    Show(text);
    return false;
  }
  std::vector<std::string> OpenFiles(const std::string&, const std::string&,
                                     const std::string&) override {
    return {};
  }
  std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  void Show(const std::string& text) { err_ << "nestorvault-cli: " << text << '\n'; }
  std::ostream& err_;
};

void PrintAccounts(const AccountList& accounts, std::ostream& out) {
  for (const AccountEntry& entry : accounts.entries()) {
    out << entry.name << '\t' << entry.folder << '\t' << (entry.checked ? "checked" : "unchecked")
        << '\t' << (entry.locked ? "locked" : "unlocked") << '\n';
  }
}

int PrintFiles(const SkypeAccounts& accounts, const std::string& name, Dialogs& dialogs,
               std::ostream& out, std::ostream& err) {
  const auto& entries = accounts.Accounts().entries();
  const auto named = [&](const AccountEntry& e) { return e.name == name; };
  if (std::none_of(entries.begin(), entries.end(), named)) {
    err << "nestorvault-cli: no Skype account '" << name << "'\n";
    return 1;
  }
  if (std::none_of(entries.begin(), entries.end(),
                   [&](const AccountEntry& e) { return named(e) && e.checked; })) {
    err << "nestorvault-cli: the Skype account '" << name << "' is not checked for backup\n";
    return 1;
  }
  std::vector<std::string> files;
  WybierzFoldery(name, accounts.Accounts(), accounts.SkypeDataFolder(), dialogs, {}, files);
  // The archive writer passes over folders and paths that do not exist.
  for (const std::string& path : files) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) out << path << '\n';
  }
  return 0;
}

}  // namespace

int RunAccountsCommandOn(Platform& platform, const std::string& selected_accounts_text,
                         const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err) {
  const bool list = args.empty();
  if (!list && !(args.size() == 2 && args[0] == "files")) {
    err << kUsage;
    return 2;
  }
  StreamDialogs dialogs(err);
  SkypeAccounts accounts(platform, dialogs, {}, DetectSkypeProfile(platform));
  accounts.SetSelectedAccountsText(selected_accounts_text);
  accounts.UstalKonta();
  if (list) {
    PrintAccounts(accounts.Accounts(), out);
    return 0;
  }
  return PrintFiles(accounts, args[1], dialogs, out, err);
}

int RunAccountsCommand(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "nestorvault-cli: 'accounts' is not available in this build\n";
  return 1;
}

}  // namespace nv::cli
