// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/settings_store.h"
#include "cli/commands.h"
#include "platform/platform.h"
#include "platform/user_folders.h"

namespace nv::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupFolderName = "Skype backups";

// The first of the Skype programs found on PATH, as an absolute path; empty when none is there.
std::string FindSkypeProgram() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (const char* program : {"skypeforlinux", "skype"}) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      // A relative PATH entry would depend on where the set-up happened to run.
      if (folder.empty() || folder.front() != '/') continue;
      const fs::path candidate = fs::path(folder) / program;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate.string();
      }
    }
  }
  return {};
}

class Setup {
 public:
  Setup(Platform& platform, std::ostream& out, std::ostream& err)
      : platform_(platform), out_(out), err_(err) {}

  int Run() {
    const std::string home = platform_.ApplicationDataFolder();
    const std::string backup_folder = (fs::path(home) / kBackupFolderName).string();

    auto settings = OpenKey(kSettingsKey);
    if (!settings) return 1;
    RegistryKey& key = *settings;
    AddMissing(key, "Path",
               [](RegistryKey& k) { return k.WriteString("Path", DefaultProgramFolder()); });
    struct Number {
      const char* name;
      std::uint32_t value;
    };
    for (const Number& number : {Number{"Date and time format", 0}, Number{"Automatic", 1},
                                 Number{"Day of week", 0}, Number{"AutoBackup to", 0},
                                 Number{"Confirm Skype shut down", 1}, Number{"Accounts", 0}}) {
      AddMissing(key, number.name,
                 [&](RegistryKey& k) { return k.WriteDword(number.name, number.value); });
    }
    AddMissing(key, "Last backup", [](RegistryKey& k) {
      return k.WriteBinary("Last backup", std::vector<std::uint8_t>(8, 0));
    });
    AddMissing(key, "Time", [](RegistryKey& k) { return k.WriteString("Time", "00:00"); });
    const bool backup_path_added = AddMissing(key, "Backup path", [&](RegistryKey& k) {
      return k.WriteString("Backup path", backup_folder);
    });
    if (backup_path_added) MakeFolder(backup_folder);
    auto program_folder = key.ReadString("Path");
    if (program_folder && !program_folder->empty()) MakeFolder(program_folder.value());

    auto skype = OpenKey(kSkypeKey);
    if (!skype) return 1;
    AddMissing(*skype, "SkypePath",
               [](RegistryKey& k) { return k.WriteString("SkypePath", FindSkypeProgram()); });

    // Windows always has the start-up list; the setting "Start with Windows" is kept only where
    // the key exists.
    if (!OpenKey(kRunKey)) return 1;
    return failed_ ? 1 : 0;
  }

 private:
  std::unique_ptr<RegistryKey> OpenKey(std::string_view path) {
    auto key = platform_.OpenUserKey(path, true);
    if (!key || !key.value()) {
      err_ << "nestorvault-cli: cannot open the registry key " << path << ": "
           << (key ? std::string("unknown error") : key.error()) << '\n';
      return nullptr;
    }
    return std::move(key.value());
  }

  // Writes the value `name` through `write` unless it is there already. True when written now.
  bool AddMissing(RegistryKey& key, std::string_view name,
                  const std::function<Result<void>(RegistryKey&)>& write) {
    if (key.HasValue(name)) {
      out_ << "kept " << name << '\n';
      return false;
    }
    auto written = write(key);
    if (!written) {
      err_ << "nestorvault-cli: " << written.error() << '\n';
      failed_ = true;
      return false;
    }
    out_ << "set " << name << '\n';
    return true;
  }

  void MakeFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      err_ << "nestorvault-cli: cannot create the folder " << folder << ": " << error.message()
           << '\n';
      failed_ = true;
      return;
    }
    out_ << "folder " << folder << '\n';
  }

  Platform& platform_;
  std::ostream& out_;
  std::ostream& err_;
  bool failed_ = false;
};

}  // namespace

int RunSetupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    err << "usage: nestorvault-cli setup\n";
    return 2;
  }
  auto platform = CreateSystemPlatform();
  return Setup(*platform, out, err).Run();
}

}  // namespace nv::cli
