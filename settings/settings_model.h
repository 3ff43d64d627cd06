// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/date_time.h"
#include "platform/paths.h"

namespace nv {

// The values that the settings store loads at start and saves at exit. The main window binds
// them to its controls; the start values are the controls' initial values. Secrets are held in
// plain here and enciphered only in the registry.
struct SettingsModel {
  // Not settings of ours: read from Skype's key and from "Path".
  std::string skype_path;
  std::string program_folder;  // ends with the path delimiter

  int date_format_index = 0;            // ComboBox1
  bool run_skype_after_backup = false;  // CheckBox1
  std::string backup_path{kDriveRoot};  // Edit1
  int day_of_week = 0;                  // cbDayofweek: 0 "none", 1 Sunday .. 7 Saturday
  std::string backup_time = "00:00";    // MaskEdit1
  int autobackup_to = -1;               // ComboBox2: 0 disk, 1 FTP, 2 disk and FTP, -1 none
  bool confirm_skype_shutdown = false;  // CheckBox6
  int accounts_mode = 0;                // ComboBox3: 0 selected, 1 all
  std::string selected_accounts_text;   // plain: each checked name followed by ";"
  DateTime last_backup = 0;             // 0 = no backup yet
  // The newest archives of each account that a backup leaves in each place; 0 keeps them all.
  int keep_backups = 0;
  bool check_archives = true;     // each archive read back completely after it is written
  bool run_missed_backup = true;  // "Run a missed backup at start"
  // When the program last ran (its exit, or a missed backup's start); 0 = unknown.
  DateTime last_run = 0;
  // The public key line archives are sealed for; empty writes them as they are.
  std::string seal_for;
  // The private key file that last opened a sealed archive, asked for again when it does not.
  std::string private_key_file;

  std::string ftp_host;         // Edit2
  std::string ftp_port = "21";  // Edit3
  std::string ftp_user;         // Edit4
  std::string ftp_password;     // Edit5
  bool ftp_passive = false;     // CheckBox2
  std::string ftp_folder;       // Edit6
  std::string proxy_host;       // Edit7
  std::string proxy_port;       // Edit8
  std::string proxy_user;       // Edit9
  std::string proxy_password;   // Edit10
  bool use_proxy = false;       // CheckBox3

  bool start_with_system = false;  // CheckBox4
};

}  // namespace nv
