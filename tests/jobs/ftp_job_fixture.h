// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/archive_chooser.h"
#include "jobs/backup_to_ftp.h"
#include "jobs/restore_from_ftp.h"
#include "tests/jobs/job_fixture.h"

namespace nv::test {

// The chooser as a script: records the names it was given and checks the ones it was told to
// (no value: the user cancels).
class ScriptedChooser final : public ArchiveChooser {
 public:
  std::optional<std::vector<std::string>> answer;
  std::vector<std::vector<std::string>> shown;

  std::optional<std::vector<std::string>> Choose(const std::vector<std::string>& names) override {
    shown.push_back(names);
    return answer;
  }
};

// The job fixture with the FTP page filled in and the program's folder made, for the FTP jobs
// over any client.
class FtpJobFixture : public JobFixture {
 public:
  FtpJobFixture() {
    settings.program_folder = (home.home() / "prog").string() + "/";
    fs::create_directories(settings.program_folder);
    settings.ftp_host = "127.0.0.1";
    settings.ftp_port = "21";
    settings.ftp_user = "backup";
    settings.ftp_password = "Secret 42";
    settings.ftp_passive = true;
    settings.ftp_folder = "/backups";
  }

  bool RunFtpBackup(FtpClient& client) { return BackupToFtp(Context(&client)).Run(); }
  bool RunFtpRestore(FtpClient& client) { return RestoreFromFtp(Context(&client), chooser).Run(); }

  // Packs the account's folder as a backup would, into `path`.
  void PackAccount(const std::string& account, const fs::path& path) {
    std::vector<std::string> files;
    accounts->SelectAccountFiles(account, files);
    ASSERT_TRUE(archive->Backup(files, path.string()));
  }

  std::string ServerName(const std::string& account) const {
    return ArchiveNameOnServer(account, kJobStamp);
  }
  std::string TransferCopy(const std::string& account) const {
    return settings.program_folder + ServerName(account);
  }

  ScriptedChooser chooser;
};

// Every file below `folder` with its bytes, by relative path.
inline std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = JobFixture::Content(entry.path());
  return files;
}

}  // namespace nv::test
