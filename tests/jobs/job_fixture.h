// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "jobs/archive_events.h"
#include "jobs/backup_to_disk.h"
#include "jobs/job_services.h"
#include "jobs/name_stamp.h"
#include "jobs/restore_from_disk.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "settings/settings_cipher.h"
#include "settings/settings_model.h"
#include "settings/settings_store.h"
#include "skype/account_list.h"
#include "tests/backup/archive_test_support.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv::test {

namespace fs = std::filesystem;

// 18 March 2026, 19:00:05: the stamp "2026 03 18 190005" in format 0.
inline const DateTime kJobMoment = EncodeDateTime({2026, 3, 18, 19, 0, 5});
inline constexpr char kJobStamp[] = "2026 03 18 190005";
inline constexpr char kSkypeProgram[] = "/opt/skype/skype";

// A temporary home with a Skype data folder, a backup folder, the test platform and a
// recording main window; the jobs run against it as the window would run them.
class JobFixture : public ::testing::Test {
 public:
  JobFixture() {
    SetUpJobPlatform(platform);
    settings.backup_path = (home.home() / "Skype backups").string();
    settings.skype_path = kSkypeProgram;
    fs::create_directories(settings.backup_path);
    WriteSkypeFile("Pictures/avatar.jpg", std::string(3000, 'p'));
    WriteSkypeFile("Pictures/old/frame.png", "frame");
    WriteSkypeFile("shared.xml", "<config>shared</config>");
    WriteSkypeFile("shared.lck", "");
    cipher.InitKey(SettingsCipherKey());
    // The settings key exists as after the set-up; "Last backup" is written only into it.
    EXPECT_TRUE(platform.OpenUserKey(kSettingsKey, true).ok());
    archive = std::make_unique<TBackupFile>(platform, dialogs, pump);
    PrepareArchiveComponent(*archive, window, dialogs);
  }

  fs::path SkypeFolder() const { return home.home() / kSkypeFolderName; }
  void WriteSkypeFile(const std::string& relative, const std::string& content) {
    home.WriteFile(std::string(kSkypeFolderName) + "/" + relative, content);
  }
  // An account folder with its marker, a database larger than one chunk and a nested file.
  void MakeAccount(const std::string& name) {
    std::string database;
    for (int i = 0; database.size() < 40000; ++i)
      database += name + " message " + std::to_string(i) + "\n";
    WriteSkypeFile(name + "/config.xml", "<config>" + name + "</config>");
    WriteSkypeFile(name + "/main.db", database);
    WriteSkypeFile(name + "/chatsync/0a/" + name + ".dat", "sync of " + name);
  }
  // Builds the account list as start-up does.
  SkypeAccounts& LoadAccounts(const std::string& selected = "") {
    SkypeProfile profile{SkypeFolder().string(), *platform.logon_name, platform.administrator,
                         platform.UserNames()};
    accounts = std::make_unique<SkypeAccounts>(platform, dialogs, pump, std::move(profile));
    accounts->SetSelectedAccountsText(selected);
    accounts->FindAccounts();
    return *accounts;
  }
  std::vector<std::string> AccountNames() const {
    std::vector<std::string> names;
    for (const AccountEntry& entry : accounts->Accounts().entries()) {
      names.push_back(entry.name + (entry.checked ? " [x]" : " [ ]"));
    }
    return names;
  }

  // The context of one job: the real settings store, with a record of what the job stored.
  JobContext Context(FtpClient* ftp = nullptr) {
    JobSettingsWriters store = SettingsStoreWriters(platform, cipher);
    JobSettingsWriters recorded{[this, write = store.last_backup](DateTime moment) {
                                  last_backup_writes.push_back(moment);
                                  write(moment);
                                },
                                [this, write = store.selected_accounts](const std::string& plain) {
                                  selection_writes.push_back(plain);
                                  write(plain);
                                },
                                store.private_key_file};
    return {{platform, dialogs, clock, pump, window, std::move(recorded)},
            *accounts,
            *archive,
            stamp,
            settings,
            last_backup_moment,
            ftp,
            control};
  }
  // "Last backup" as stored in the registry; no value when it is missing.
  std::optional<DateTime> StoredLastBackup() {
    auto key = platform.OpenUserKey(kSettingsKey, false);
    if (!key.ok() || !*key) return std::nullopt;
    auto bytes = (*key)->ReadBinary("Last backup");
    if (!bytes.ok() || bytes->size() != sizeof(DateTime)) return std::nullopt;
    DateTime moment = 0;
    std::memcpy(&moment, bytes->data(), sizeof moment);
    return moment;
  }
  // "Selected accounts" deciphered.
  std::string StoredSelection() {
    auto key = platform.OpenUserKey(kSettingsKey, false);
    if (!key.ok() || !*key) return "missing key";
    auto stored = (*key)->ReadString("Selected accounts");
    if (!stored.ok()) return "unreadable";
    auto plain = cipher.DecipherText(*stored);
    return plain.ok() ? *plain : "undecipherable";
  }
  bool RunBackup() { return BackupToDisk(Context()).Run(); }
  bool RunRestore() { return RestoreFromDisk(Context()).Run(); }

  std::string ArchivePath(const std::string& account) const {
    return ArchiveNameInFolder(settings.backup_path, account, kJobStamp);
  }
  // The name a backup of `account` at `moment` gives its archive in the chosen date format.
  std::string NameAt(const std::string& account, DateTime moment) const {
    return ArchiveNameOnServer(account, stamp.StampFor(moment).stamp);
  }
  // Writes a real archive of the shared files at `path`, as an older backup left it; with
  // `max_size`, in volumes of that size, of a file that does not compress.
  void WriteOldArchive(const fs::path& path, std::int32_t max_size = 0) {
    TBackupFile writer(platform, dialogs, {});
    std::vector<std::string> files = {(SkypeFolder() / "shared.xml").string()};
    if (max_size != 0) files.push_back(home.WriteFile("noise.bin", Noise(60000)).string());
    writer.SetMaxSize(max_size);
    writer.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool& go_on) { go_on = true; };
    ASSERT_TRUE(writer.Backup(files, path.string()));
  }
  // The names of the files in a folder, sorted.
  static std::vector<std::string> FileNames(const fs::path& folder) { return SortedNames(folder); }
  // The last `n` entries of a log (all of it when shorter).
  static std::vector<std::string> Tail(const std::vector<std::string>& log, std::size_t n) {
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
  }
  static std::string Content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempHome home;
  FakePlatform platform;
  ScriptedDialogs script;
  RecordingWindow window;
  LoggedDialogs dialogs{script, window.log};
  FakeClock clock{kJobMoment};
  NameStamp stamp{[](int month) { return std::string("Mon") + std::to_string(month); }};
  int pumped = 0;
  MessagePump pump = [this] { ++pumped; };
  SettingsCipher cipher;
  SettingsModel settings;
  DateTime last_backup_moment = 0;
  JobControl control;
  std::vector<DateTime> last_backup_writes;
  std::vector<std::string> selection_writes;
  std::unique_ptr<TBackupFile> archive;
  std::unique_ptr<SkypeAccounts> accounts;
};

}  // namespace nv::test
