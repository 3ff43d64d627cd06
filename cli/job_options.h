// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace nv::cli {

// The commands that run the window's jobs.
enum class JobCommand { kBackup, kRestore, kRemoteList, kRemoteRestore };

// What the arguments of a job command say.
struct JobOptions {
  // --to: an AutoBackupTo (0 disk, 1 FTP, 2 both); no value: the settings' "Backup to:".
  std::optional<int> destination;
  // --accounts: the accounts to back up instead of the checked ones; empty: the checked ones.
  std::vector<std::string> accounts;
  bool for_current_user = false;  // --for-current-user
  bool yes = false;               // -y, --yes
  bool quiet = false;             // -q, --quiet
  // --key FILE: the private key file of sealed archives, instead of the remembered one.
  std::string key_file;
  // --passphrase-file FILE: the key's passphrase is its first line.
  std::string passphrase_file;
  // ARCHIVE... (restore) or NAME... (remote restore).
  std::vector<std::string> operands;
};

// Reads the arguments after the command's words ("backup", "restore", "remote list", "remote
// restore"). "--" ends the options; "--to" and "--accounts" take their value as the next
// argument or after "="; "--accounts" takes names separated by commas and may be repeated. No
// value after a wrong use, which has been told on `err` as UsageError tells it (status 2).
std::optional<JobOptions> ParseJobOptions(JobCommand command, const std::vector<std::string>& args,
                                          std::ostream& err);

}  // namespace nv::cli
