// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_model.h"

namespace nv {

// Keys of the current user's registry that hold the settings.
inline constexpr std::string_view kSkypeKey = "SOFTWARE\\Skype\\Phone";
// The values that the jobs also write on their own, when a backup ends or a restore begins.
inline constexpr const char* kLastBackupValue = "Last backup";
inline constexpr const char* kSelectedAccountsValue = "Selected accounts";
inline constexpr const char* kLastRunValue = "Last run";
inline constexpr const char* kPrivateKeyFileValue = "Private key file";
inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Nestorvault\\Settings";
inline constexpr std::string_view kFtpKey = "SOFTWARE\\Nestorvault\\FTPSettings";
inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "Nestorvault";

// How a value is kept in the registry.
enum class StoredForm {
  kText,       // a text as it is
  kSecret,     // a text, enciphered
  kSelection,  // a text, enciphered unless it is blank
  kIndex,      // a number (dword), a list's index
  kCheck,      // a number (dword): 1 or 0 when written, its lowest byte when read
  kMoment,     // 8 bytes, a little-endian double
};

// The load reads the values in blocks, each with its own failure message; a block ends at its
// first value that cannot be read (a missing value that may be missing is no such value).
enum class StoredBlock { kSkype, kSettings, kFtp, kProxy };

// What set-up writes for a value that is missing: a fixed text or number, or one it works out
// (the program's folder, the backup folder, the Skype program).
enum class SetupDefault { kNone, kFixed, kProgramFolder, kBackupFolder, kSkypeProgram };

// One stored value: where it lives, its form, the model's field it fills, and who writes it.
struct StoredValue {
  StoredBlock block;
  std::string_view name;
  StoredForm form;
  std::string SettingsModel::*text = nullptr;
  int SettingsModel::*number = nullptr;
  bool SettingsModel::*check = nullptr;
  DateTime SettingsModel::*moment = nullptr;
  // Its place in the save at exit, counted within its key from 1; 0 when the save leaves it.
  int save_position = 0;
  bool trimmed_when_saved = false;
  // A value that settings of earlier versions lack: when it is missing the load gives the field
  // its set-up default and goes on; one of another type still fails the block.
  bool may_be_missing = false;
  SetupDefault setup = SetupDefault::kNone;
  std::string_view setup_text{};
  std::uint32_t setup_number = 0;
};

constexpr std::string_view KeyOf(StoredBlock block) {
  switch (block) {
    case StoredBlock::kSkype:
      return kSkypeKey;
    case StoredBlock::kSettings:
      return kSettingsKey;
    case StoredBlock::kFtp:
    case StoredBlock::kProxy:
    default:
      return kFtpKey;
  }
}

// Every value of the settings, in the order the load reads them; the save at exit has an order of
// its own. "Path" and "SkypePath" are set-up's, "Last backup" is written when a backup ends: none
// of them is saved at exit. The
// start-up list value is not here: it holds a command made from the program's folder.
inline constexpr std::array kStoredValues = {
    StoredValue{.block = StoredBlock::kSkype,
                .name = "SkypePath",
                .form = StoredForm::kText,
                .text = &SettingsModel::skype_path,
                .setup = SetupDefault::kSkypeProgram},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Date and time format",
                .form = StoredForm::kIndex,
                .number = &SettingsModel::date_format_index,
                .save_position = 7,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Path",
                .form = StoredForm::kText,
                .text = &SettingsModel::program_folder,
                .setup = SetupDefault::kProgramFolder},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Automatic",
                .form = StoredForm::kCheck,
                .check = &SettingsModel::run_skype_after_backup,
                .save_position = 2,
                .setup = SetupDefault::kFixed,
                .setup_number = 1},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Backup path",
                .form = StoredForm::kText,
                .text = &SettingsModel::backup_path,
                .save_position = 1,
                .setup = SetupDefault::kBackupFolder},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Day of week",
                .form = StoredForm::kIndex,
                .number = &SettingsModel::day_of_week,
                .save_position = 3,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Time",
                .form = StoredForm::kText,
                .text = &SettingsModel::backup_time,
                .save_position = 4,
                .setup = SetupDefault::kFixed,
                .setup_text = "00:00"},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "AutoBackup to",
                .form = StoredForm::kIndex,
                .number = &SettingsModel::autobackup_to,
                .save_position = 5,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Confirm Skype shut down",
                .form = StoredForm::kCheck,
                .check = &SettingsModel::confirm_skype_shutdown,
                .save_position = 6,
                .setup = SetupDefault::kFixed,
                .setup_number = 1},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Accounts",
                .form = StoredForm::kIndex,
                .number = &SettingsModel::accounts_mode,
                .save_position = 8,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = kSelectedAccountsValue,
                .form = StoredForm::kSelection,
                .text = &SettingsModel::selected_accounts_text,
                .save_position = 9},
    StoredValue{.block = StoredBlock::kSettings,
                .name = kLastBackupValue,
                .form = StoredForm::kMoment,
                .moment = &SettingsModel::last_backup,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Keep backups",
                .form = StoredForm::kIndex,
                .number = &SettingsModel::keep_backups,
                .save_position = 10,
                .may_be_missing = true,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Check archives",
                .form = StoredForm::kCheck,
                .check = &SettingsModel::check_archives,
                .save_position = 11,
                .may_be_missing = true,
                .setup = SetupDefault::kFixed,
                .setup_number = 1},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Run missed backup",
                .form = StoredForm::kCheck,
                .check = &SettingsModel::run_missed_backup,
                .save_position = 12,
                .may_be_missing = true,
                .setup = SetupDefault::kFixed,
                .setup_number = 1},
    // Written at exit, and when a missed backup begins.
    StoredValue{.block = StoredBlock::kSettings,
                .name = kLastRunValue,
                .form = StoredForm::kMoment,
                .moment = &SettingsModel::last_run,
                .save_position = 13,
                .may_be_missing = true,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kSettings,
                .name = "Seal archives for",
                .form = StoredForm::kText,
                .text = &SettingsModel::seal_for,
                .save_position = 14,
                .may_be_missing = true,
                .setup = SetupDefault::kFixed},
    // Written when a restore found the key, and at exit.
    StoredValue{.block = StoredBlock::kSettings,
                .name = kPrivateKeyFileValue,
                .form = StoredForm::kText,
                .text = &SettingsModel::private_key_file,
                .save_position = 15,
                .may_be_missing = true,
                .setup = SetupDefault::kFixed},
    StoredValue{.block = StoredBlock::kFtp,
                .name = "Host",
                .form = StoredForm::kText,
                .text = &SettingsModel::ftp_host,
                .save_position = 1},
    StoredValue{.block = StoredBlock::kFtp,
                .name = "Port",
                .form = StoredForm::kText,
                .text = &SettingsModel::ftp_port,
                .save_position = 2},
    StoredValue{.block = StoredBlock::kFtp,
                .name = "User",
                .form = StoredForm::kText,
                .text = &SettingsModel::ftp_user,
                .save_position = 3},
    StoredValue{.block = StoredBlock::kFtp,
                .name = "Password",
                .form = StoredForm::kSecret,
                .text = &SettingsModel::ftp_password,
                .save_position = 4},
    StoredValue{.block = StoredBlock::kFtp,
                .name = "Passive mode",
                .form = StoredForm::kCheck,
                .check = &SettingsModel::ftp_passive,
                .save_position = 6},
    StoredValue{.block = StoredBlock::kFtp,
                .name = "Folder",
                .form = StoredForm::kText,
                .text = &SettingsModel::ftp_folder,
                .save_position = 5,
                .trimmed_when_saved = true},
    StoredValue{.block = StoredBlock::kProxy,
                .name = "ProxyHost",
                .form = StoredForm::kText,
                .text = &SettingsModel::proxy_host,
                .save_position = 8},
    StoredValue{.block = StoredBlock::kProxy,
                .name = "ProxyPort",
                .form = StoredForm::kText,
                .text = &SettingsModel::proxy_port,
                .save_position = 9},
    StoredValue{.block = StoredBlock::kProxy,
                .name = "ProxyUser",
                .form = StoredForm::kText,
                .text = &SettingsModel::proxy_user,
                .save_position = 10},
    StoredValue{.block = StoredBlock::kProxy,
                .name = "ProxyPassword",
                .form = StoredForm::kSecret,
                .text = &SettingsModel::proxy_password,
                .save_position = 11},
    StoredValue{.block = StoredBlock::kProxy,
                .name = "Proxy",
                .form = StoredForm::kCheck,
                .check = &SettingsModel::use_proxy,
                .save_position = 7},
};

}  // namespace nv
