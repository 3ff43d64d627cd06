// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/accounts_command.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/stream_dialogs.h"
#include "platform/file_system.h"
#include "settings/settings_cipher.h"
#include "settings/settings_store.h"
#include "skype/account_list.h"

namespace nv::cli {
namespace {

// Prints the Skype accounts found for the detected profile, or the files that a backup of one of
// them would take. The arguments are checked first; then the settings are loaded through the
// cipher, and their saved selection goes into a SkypeAccounts object before its folder scan. Both
// forms read the account list as that scan leaves it. Results go to `out` and messages to `err`,
// so the output can be piped.
void PrintAccounts(const AccountList& accounts, std::ostream& out) {
  for (const AccountEntry& entry : accounts.entries()) {
    out << entry.name << '\t' << entry.folder << '\t' << (entry.checked ? "checked" : "unchecked")
        << '\t' << (entry.locked ? "locked" : "unlocked") << '\n';
  }
}

int PrintFiles(const SkypeAccounts& accounts, const std::string& name, std::ostream& out,
               std::ostream& err) {
  const auto& entries = accounts.Accounts().entries();
  const auto named = [&](const AccountEntry& e) { return e.name == name; };
  if (std::none_of(entries.begin(), entries.end(), named)) {
    err << "nestorvault-cli: no Skype account '" << name << "'\n";
    return 1;
  }
  // The test above has shown that the name exists, so failing here can only mean that it is
  // unchecked, and the message can say so. If several entries share the name, one checked entry is
  // enough.
  if (std::none_of(entries.begin(), entries.end(),
                   [&](const AccountEntry& e) { return named(e) && e.checked; })) {
    err << "nestorvault-cli: the Skype account '" << name << "' is not checked for backup\n";
    return 1;
  }
  std::vector<std::string> files;
  accounts.SelectAccountFiles(name, files);
  // The archive writer passes over folders and paths that do not exist.
  for (const std::string& path : files) {
    if (IsFile(path)) out << path << '\n';
  }
  // An account with no file on disk prints nothing and still counts as a success.
  return 0;
}

// The exit status 2 for a wrong use, else 0.
int CheckUse(const std::vector<std::string>& args, std::ostream& err) {
  if (args.empty()) return 0;
  if (args[0] != "files") {
    return UsageError(err, "accounts", "unknown accounts form '" + args[0] + "'");
  }
  // Past this test `args[1]` exists, which the call of PrintFiles relies on: `accounts files`
  // alone has size 1 and ends here with status 2.
  if (args.size() != 2) return UsageError(err, "accounts", "accounts files takes one account NAME");
  return 0;
}

}  // namespace

int RunAccountsCommandOn(Platform& platform, const std::string& selected_accounts_text,
                         const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err) {
  if (const int wrong = CheckUse(args, err); wrong != 0) return wrong;
  const bool list = args.empty();
  StreamDialogs dialogs(err);
  SkypeAccounts accounts(platform, dialogs, {}, DetectSkypeProfile(platform));
  accounts.SetSelectedAccountsText(selected_accounts_text);
  accounts.FindAccounts();
  if (list) {
    PrintAccounts(accounts.Accounts(), out);
    return 0;
  }
  return PrintFiles(accounts, args[1], out, err);
}

int RunAccountsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A wrong use is told as such, whatever the settings.
  if (const int wrong = CheckUse(args, err); wrong != 0) return wrong;
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  SettingsCipher cipher;
  // The key is set before LoadSettings, which is given this cipher for reading the settings.
  cipher.InitKey(SettingsCipherKey());
  // The settings as the program reads them at start; where it would not start, neither does
  // this command, and the same messages say why.
  StreamDialogs dialogs(err);
  SettingsModel settings;
  if (!LoadSettings(*platform, dialogs, cipher, settings)) return 1;
  return RunAccountsCommandOn(*platform, settings.selected_accounts_text, args, out, err);
}

}  // namespace nv::cli
