// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>

#include "cli/commands.h"
#include "cli/help.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/user_folders.h"
#include "settings/settings_store.h"

namespace nv::cli {

namespace {

// Writes the registry values and makes the folders the program starts from, leaving values that
// are already present alone. The command builds one Setup and runs it once: Run opens a
// transaction, walks kStoredValues block by block, and commits at the end. A value or folder that
// fails sets failed_ and the work goes on, while a key that cannot be opened ends the run before
// the commit. Folders are made on disk along the way, outside the transaction.
constexpr std::string_view kBackupFolderName = "Skype backups";

// The first of the Skype programs found on PATH, as an absolute path; empty when none is there.
std::string FindSkypeProgram() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  // The program name is the outer loop, so skypeforlinux in the last folder of PATH wins over
  // skype in the first.
  for (const char* program : {"skypeforlinux", "skype"}) {
    std::string_view rest = path;
    while (!rest.empty()) {
      // With ':' as the separator, "/usr/bin:/bin" gives "/usr/bin" and leaves "/bin". The last
      // folder has no separator after it: substr then takes all of it, and an empty rest ends the
      // loop.
      const std::size_t colon = rest.find(kPathListSeparator);
      const std::string_view folder = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      // A relative PATH entry would depend on where the set-up happened to run.
      if (folder.empty() || !IsAbsolutePath(std::string(folder))) continue;
      const std::string candidate = std::string(folder) + kPathDelimiter + program;
      if (IsProgramFile(candidate)) return candidate;
    }
  }
  return {};
}

class Setup {
 public:
  Setup(Platform& platform, std::ostream& out, std::ostream& err)
      : platform_(platform), out_(out), err_(err) {}

  int Run() {
    // All values reach the store in one replacement: a set-up that is killed leaves the settings
    // as they were, never half written.
    auto begun = platform_.BeginUserRegistryTransaction();
    if (!begun) {
      err_ << "nestorvault-cli: " << begun.error() << '\n';
      return 1;
    }
    // OpenKey works through this member, so it has to be set before the first key is opened.
    transaction_ = std::move(*begun);
    const std::string home = platform_.ApplicationDataFolder();
    const std::string backup_folder = home + kPathDelimiter + std::string(kBackupFolderName);

    for (const StoredBlock block : {StoredBlock::kSkype, StoredBlock::kSettings}) {
      auto key = OpenKey(KeyOf(block));
      if (!key) return 1;
      for (const StoredValue& value : kStoredValues) {
        if (value.block != block || value.setup == SetupDefault::kNone) continue;
        const bool added = AddMissing(*key, value.name, [&](RegistryKey& k) {
          return WriteDefault(k, value, backup_folder);
        });
        // A kept value may name another folder, so the default one is made only when its name was
        // written just now.
        if (added && value.setup == SetupDefault::kBackupFolder) MakeFolder(backup_folder);
      }
      if (block != StoredBlock::kSettings) continue;
      // Taken from the key and not from DefaultProgramFolder, so the folder of a kept value is
      // made too. A value that is empty or cannot be read is passed over without failing the run.
      auto program_folder = key->ReadString("Path");
      if (program_folder && !program_folder->empty()) MakeFolder(program_folder.value());
    }

    // Windows always has the start-up list; the setting "Start with Windows" is kept only where
    // the key exists.
    if (!OpenKey(kRunKey)) return 1;
    // Reached even when failed_ is set: the values that could be written are kept, and the exit
    // code is still 1.
    if (auto committed = transaction_->Commit(); !committed) {
      err_ << "nestorvault-cli: " << committed.error() << '\n';
      return 1;
    }
    return failed_ ? 1 : 0;
  }

 private:
  // The first switch handles defaults worked out at run time. A fixed default leaves it and is
  // written by the second, where the value's form picks the registry type.
  static Result<void> WriteDefault(RegistryKey& key, const StoredValue& value,
                                   const std::string& backup_folder) {
    switch (value.setup) {
      case SetupDefault::kProgramFolder:
        return key.WriteString(value.name, DefaultProgramFolder());
      case SetupDefault::kBackupFolder:
        return key.WriteString(value.name, backup_folder);
      case SetupDefault::kSkypeProgram:
        // With no program on PATH this writes an empty string.
        return key.WriteString(value.name, FindSkypeProgram());
      case SetupDefault::kFixed:
      default:
        break;
    }
    switch (value.form) {
      case StoredForm::kIndex:
      case StoredForm::kCheck:
        return key.WriteDword(value.name, value.setup_number);
      case StoredForm::kMoment:
        return key.WriteBinary(value.name, std::vector<std::uint8_t>(8, 0));
      default:
        return key.WriteString(value.name, value.setup_text);
    }
  }

  // Null means the failure has been reported already, so callers just stop. A result without an
  // error but with a null key counts as a failure too.
  std::unique_ptr<RegistryKey> OpenKey(std::string_view path) {
    auto key = transaction_->OpenKey(path, true);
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
    if (auto made = CreateFolders(folder); !made) {
      err_ << "nestorvault-cli: " << made.error() << '\n';
      failed_ = true;
      return;
    }
    out_ << "folder " << folder << '\n';
  }

  Platform& platform_;
  std::unique_ptr<RegistryTransaction> transaction_;
  std::ostream& out_;
  std::ostream& err_;
  // Set by a value or folder that failed, and never cleared; Run turns it into exit code 1.
  bool failed_ = false;
};

}  // namespace

int RunSetupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    return UsageError(err, "setup", "setup takes no arguments");
  }
  auto platform = CreateSystemPlatform();
  return Setup(*platform, out, err).Run();
}

}  // namespace nv::cli
