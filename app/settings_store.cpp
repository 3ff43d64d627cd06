// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_store.h"
#include "platform/text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace nv {

namespace {

// Loads the program's settings from the user's registry keys into a SettingsModel and saves them
// back. Loading runs its blocks in a fixed order; a failing block shows a message and the later
// ones still run, with one shared flag giving the result. ZapiszRejestr saves through one
// transaction, while the last backup moment and the account selection also have direct writers.
// Passwords and a non-blank selection are enciphered on the way out and deciphered on the way in.
constexpr const char* kCannotFindSkype = "Cannot find Skype in registry!";
constexpr const char* kCannotReadSkype =
    "Cannot read Skype data from registry! Please reinstall program.";
constexpr const char* kCannotFindSettings =
    "Cannot find Nestorvault in registry! Please reinstall program.";
constexpr const char* kCannotReadSettings =
    "Cannot read Nestorvault data from registry! Please reinstall program.";

#ifdef _WIN32
constexpr std::string_view kStartupProgram = "Nestorvault.exe /min";
#else
constexpr std::string_view kStartupProgram = "nestorvault /min";
#endif

// Blanks alone are stored as an empty string without the cipher, which matches SelectedAccounts:
// it takes a blank value as it is and deciphers the rest.
std::string StoredSelection(const SettingsCipher& cipher, const std::string& plain) {
  return TrimBlanks(plain).empty() ? std::string() : cipher.EncipherText(plain);
}

// Lays out the 64 bits of the moment with the lowest byte first, whatever the machine's own byte
// order. 1.0 has the bits 0x3FF0000000000000 and becomes 00 00 00 00 00 00 F0 3F. Moment()
// reverses this, so the two must change together.
std::vector<std::uint8_t> MomentBytes(DateTime moment) {
  const auto bits = std::bit_cast<std::uint64_t>(moment);
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

// A negative index survives the round trip: -1 is stored as 0xFFFFFFFF, and Index() casts it back
// to -1.
std::uint32_t AsNumber(int index) { return static_cast<std::uint32_t>(index); }

// The save shows nothing and goes on after a failed write.
void Store(const Result<void>& written) { static_cast<void>(written); }

// A failed open and an absent key both come back as null, so the callers skip their writes in
// either case.
std::unique_ptr<RegistryKey> OpenForWriting(Platform& platform, std::string_view path,
                                            bool create) {
  auto key = platform.OpenUserKey(path, create);
  return key.ok() ? std::move(key.value()) : nullptr;
}

std::unique_ptr<RegistryKey> OpenForWriting(RegistryTransaction& transaction, std::string_view path,
                                            bool create) {
  auto key = transaction.OpenKey(path, create);
  return key.ok() ? std::move(key.value()) : nullptr;
}

class SettingsLoader {
 public:
  SettingsLoader(Platform& platform, Dialogs& dialogs, const SettingsCipher& cipher,
                 SettingsModel& model)
      : platform_(platform), dialogs_(dialogs), cipher_(cipher), model_(model) {}

  // ReadStartupList must come after ReadSettingsKey, because it compares against the program
  // folder read there. The model is filled in place, so after a false result it holds a mix of
  // newly read values and those it had before.
  bool Run() {
    ReadSkypeKey();
    ReadSettingsKey();
    ReadFtpKey();
    ReadProxyValues();
    ReadStartupList();
    return !failed_;
  }

 private:
  // Opens `path` without creating it. A registry file that cannot be parsed fails the block; its
  // message is shown only once, however many blocks meet it.
  std::unique_ptr<RegistryKey> Open(std::string_view path, bool& broken) {
    // There are three outcomes: an error sets `broken`, success with a null pointer means the key
    // does not exist, and otherwise the key is open. Each block decides for itself whether an
    // absent key is a failure.
    auto key = platform_.OpenUserKey(path, false);
    broken = !key.ok();
    if (broken) {
      if (!store_error_shown_) dialogs_.Error(key.error());
      store_error_shown_ = true;
      failed_ = true;
      return nullptr;
    }
    return std::move(key.value());
  }

  void Fail(const char* message) {
    dialogs_.Error(message);
    failed_ = true;
  }

  void ReadSkypeKey() {
    bool broken = false;
    auto key = Open(kSkypeKey, broken);
    // Open() has already recorded this failure and dealt with its message, so a second one here
    // would be noise.
    if (broken) return;
    if (!key) return Fail(kCannotFindSkype);
    if (!Text(*key, "SkypePath", model_.skype_path)) Fail(kCannotReadSkype);
  }

  void ReadSettingsKey() {
    bool broken = false;
    auto key = Open(kSettingsKey, broken);
    if (broken) return;
    if (!key) return Fail(kCannotFindSettings);
    RegistryKey& k = *key;
    // The chain stops at the first value that cannot be read, and the fields after it keep what
    // the model held. If "Time" fails, the day of week is already new, while backup_time and
    // everything from "AutoBackup to" on are unchanged. One message covers the whole block.
    const bool read =
        Index(k, "Date and time format", model_.date_format_index) &&
        Text(k, "Path", model_.program_folder) &&
        Check(k, "Automatic", model_.run_skype_after_backup) &&
        Text(k, "Backup path", model_.backup_path) && Index(k, "Day of week", model_.day_of_week) &&
        Text(k, "Time", model_.backup_time) && Index(k, "AutoBackup to", model_.autobackup_to) &&
        Check(k, "Confirm Skype shut down", model_.confirm_skype_shutdown) &&
        Index(k, "Accounts", model_.accounts_mode) && SelectedAccounts(k) &&
        Moment(k, "Last backup", model_.last_backup);
    if (!read) Fail(kCannotReadSettings);
  }

  void ReadFtpKey() {
    bool broken = false;
    auto key = Open(kFtpKey, broken);
    // Null covers both a broken store, already reported, and an absent key. An absent FTP key is
    // no failure here: the model keeps its values.
    if (!key) return;
    RegistryKey& k = *key;
    const bool read =
        Text(k, "Host", model_.ftp_host) && Text(k, "Port", model_.ftp_port) &&
        Text(k, "User", model_.ftp_user) && Secret(k, "Password", model_.ftp_password) &&
        Check(k, "Passive mode", model_.ftp_passive) && Text(k, "Folder", model_.ftp_folder);
    if (!read) Fail(kCannotReadSettings);
  }

  // Reads the same key as ReadFtpKey but as a separate block, so an unreadable FTP value does not
  // keep the proxy values from loading.
  void ReadProxyValues() {
    bool broken = false;
    auto key = Open(kFtpKey, broken);
    if (!key) return;
    RegistryKey& k = *key;
    const bool read =
        Text(k, "ProxyHost", model_.proxy_host) && Text(k, "ProxyPort", model_.proxy_port) &&
        Text(k, "ProxyUser", model_.proxy_user) &&
        Secret(k, "ProxyPassword", model_.proxy_password) && Check(k, "Proxy", model_.use_proxy);
    if (!read) Fail(kCannotReadSettings);
  }

  void ReadStartupList() {
    // Cleared first, so each early return below leaves the option off.
    model_.start_with_system = false;
    bool broken = false;
    auto key = Open(kRunKey, broken);
    if (!key) return;
    std::string command;
    if (!Text(*key, kRunValueName, command)) return Fail(kCannotReadSettings);
    // The match is exact: an entry that points to another folder or has other arguments counts as
    // not set.
    model_.start_with_system = command == StartupCommand(model_.program_folder);
  }

  static bool Text(RegistryKey& key, std::string_view name, std::string& target) {
    auto text = key.ReadString(name);
    if (!text) return false;
    target = std::move(text.value());
    return true;
  }

  static bool Index(RegistryKey& key, std::string_view name, int& target) {
    auto number = key.ReadDword(name);
    if (!number) return false;
    target = static_cast<std::int32_t>(number.value());
    return true;
  }

  static bool Check(RegistryKey& key, std::string_view name, bool& target) {
    auto number = key.ReadDword(name);
    if (!number) return false;
    // Only the lowest byte counts: 1 reads as true, but 0x100 reads as false.
    target = (number.value() & 0xff) != 0;
    return true;
  }

  static bool Moment(RegistryKey& key, std::string_view name, DateTime& target) {
    auto data = key.ReadBinary(name);
    if (!data || data->size() != 8) return false;
    std::uint64_t bits = 0;
    // Starts with the last byte, the highest one, and shifts it up as the lower ones follow. The
    // size test above keeps the index in range.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | data.value()[static_cast<std::size_t>(i)];
    target = std::bit_cast<double>(bits);
    return true;
  }

  // The target is assigned only after deciphering succeeds, so a failure leaves the model's
  // earlier password in place.
  bool Secret(RegistryKey& key, std::string_view name, std::string& target) const {
    std::string stored;
    if (!Text(key, name, stored)) return false;
    auto plain = cipher_.DecipherText(stored);
    if (!plain) return false;
    target = std::move(plain.value());
    return true;
  }

  // A blank selection is kept as it was read; anything else is enciphered.
  bool SelectedAccounts(RegistryKey& key) const {
    std::string stored;
    if (!Text(key, "Selected accounts", stored)) return false;
    if (TrimBlanks(stored).empty()) {
      model_.selected_accounts_text = std::move(stored);
      return true;
    }
    auto plain = cipher_.DecipherText(stored);
    if (!plain) return false;
    model_.selected_accounts_text = std::move(plain.value());
    return true;
  }

  Platform& platform_;
  Dialogs& dialogs_;
  const SettingsCipher& cipher_;
  SettingsModel& model_;
  // Set by any failing block and never cleared, so one loader serves one Run().
  bool failed_ = false;
  bool store_error_shown_ = false;
};

}  // namespace

// Joins without adding a separator, so the folder has to end with one: "/opt/nv/" gives
// "/opt/nv/nestorvault /min" outside Windows. Loading and saving both use this text, which is what
// makes the comparison in ReadStartupList work.
std::string StartupCommand(const std::string& program_folder) {
  return program_folder + std::string(kStartupProgram);
}

bool LoadSettings(Platform& platform, Dialogs& dialogs, const SettingsCipher& cipher,
                  SettingsModel& model) {
  return SettingsLoader(platform, dialogs, cipher, model).Run();
}

// "Path" and "Last backup" are loaded but not written here, so a save leaves the stored backup
// moment to WriteLastBackup.
void ZapiszRejestr(Platform& platform, const SettingsCipher& cipher, const SettingsModel& model) {
  // One transaction, so that a crash during the save leaves the settings of one save, never
  // values of two.
  auto begun = platform.BeginUserRegistryTransaction();
  // Without a transaction nothing is written, and the caller is not told.
  if (!begun) return;
  RegistryTransaction& transaction = *begun.value();
  if (auto key = OpenForWriting(transaction, kSettingsKey, true)) {
    Store(key->WriteString("Backup path", model.backup_path));
    Store(key->WriteDword("Automatic", model.run_skype_after_backup ? 1 : 0));
    Store(key->WriteDword("Day of week", AsNumber(model.day_of_week)));
    Store(key->WriteString("Time", model.backup_time));
    Store(key->WriteDword("AutoBackup to", AsNumber(model.autobackup_to)));
    Store(key->WriteDword("Confirm Skype shut down", model.confirm_skype_shutdown ? 1 : 0));
    Store(key->WriteDword("Date and time format", AsNumber(model.date_format_index)));
    Store(key->WriteDword("Accounts", AsNumber(model.accounts_mode)));
    Store(key->WriteString("Selected accounts",
                           StoredSelection(cipher, model.selected_accounts_text)));
  }
  if (auto key = OpenForWriting(transaction, kFtpKey, true)) {
    Store(key->WriteString("Host", model.ftp_host));
    Store(key->WriteString("Port", model.ftp_port));
    Store(key->WriteString("User", model.ftp_user));
    Store(key->WriteString("Password", cipher.EncipherText(model.ftp_password)));
    // Only the stored copy is trimmed; the model is const here and keeps its blanks until the next
    // load.
    Store(key->WriteString("Folder", TrimBlanks(model.ftp_folder)));
    Store(key->WriteDword("Passive mode", model.ftp_passive ? 1 : 0));
  }
  if (auto key = OpenForWriting(transaction, kFtpKey, true)) {
    Store(key->WriteDword("Proxy", model.use_proxy ? 1 : 0));
    Store(key->WriteString("ProxyHost", model.proxy_host));
    Store(key->WriteString("ProxyPort", model.proxy_port));
    Store(key->WriteString("ProxyUser", model.proxy_user));
    Store(key->WriteString("ProxyPassword", cipher.EncipherText(model.proxy_password)));
  }
  bool has_startup_list = false;
  // The start-up list is not created when absent. The flag then stays false, and the platform's
  // log-on entry is left alone too.
  if (auto key = OpenForWriting(transaction, kRunKey, false)) {
    has_startup_list = true;
    if (model.start_with_system) {
      Store(key->WriteString(kRunValueName, StartupCommand(model.program_folder)));
    } else {
      Store(key->DeleteValue(kRunValueName));
    }
  }
  Store(transaction.Commit());
  // The start-up list value and the platform's log-on entry change together, so the box shows
  // at the next start what really happens at log-on.
  if (has_startup_list) Store(platform.SetStartWithSystem(model.start_with_system));
}

// Does not create the settings key: one holding only this value would make the next load find the
// key but fail on its other values.
void WriteLastBackup(Platform& platform, DateTime moment) {
  if (auto key = OpenForWriting(platform, kSettingsKey, false)) {
    Store(key->WriteBinary("Last backup", MomentBytes(moment)));
  }
}

// Stores the selection in the same form as ZapiszRejestr, so the loader reads both alike. Unlike
// WriteLastBackup, it creates the key when there is none.
void WriteSelectedAccounts(Platform& platform, const SettingsCipher& cipher,
                           const std::string& plain) {
  if (auto key = OpenForWriting(platform, kSettingsKey, true)) {
    Store(key->WriteString("Selected accounts", StoredSelection(cipher, plain)));
  }
}

}  // namespace nv
