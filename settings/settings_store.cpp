// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_store.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace nv {

namespace {

// Moves the settings between the registry and a SettingsModel, driven by the kStoredValues table:
// each row gives a value's form and the model field it fills. Loading runs through SettingsLoader,
// which reads block by block and goes on to the next block after a failure, remembering that one
// happened. Saving walks the same table in save order inside one transaction and drops the result
// of each write. The small Write functions at the end store single values between saves, in the
// same forms, so that the next load can read them.
constexpr const char* kCannotFindSkype = "Cannot find Skype in registry!";
constexpr const char* kCannotReadSkype =
    "Cannot read Skype data from registry! Please reinstall program.";
constexpr const char* kCannotFindSettings =
    "Cannot find Nestorvault in registry! Please reinstall program.";
// The FTP and proxy blocks and the start-up list report their read failures with this text too;
// only the Skype block has its own.
constexpr const char* kCannotReadSettings =
    "Cannot read Nestorvault data from registry! Please reinstall program.";

// Trimming only decides whether the selection counts as blank; a selection that is not blank is
// enciphered with its blanks in place. SettingsLoader::Selection relies on this, as it deciphers
// only stored text that is not blank.
std::string StoredSelection(const SettingsCipher& cipher, const std::string& plain) {
  return TrimBlanks(plain).empty() ? std::string() : cipher.EncipherText(plain);
}

// The shifts put the lowest byte first whatever the machine's byte order: 1.0 has the bits
// 3FF0000000000000 (hex) and becomes 00 00 00 00 00 00 F0 3F. SettingsLoader::Moment is the
// inverse, and the two must change together.
std::vector<std::uint8_t> MomentBytes(DateTime moment) {
  const auto bits = std::bit_cast<std::uint64_t>(moment);
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

// An index of -1 (no choice) is stored as FFFFFFFF hex, and SettingsLoader::Index casts it back to
// -1.
std::uint32_t AsNumber(int index) { return static_cast<std::uint32_t>(index); }

// Writes one value of `model` in its stored form.
Result<void> Write(RegistryKey& key, const SettingsCipher& cipher, const SettingsModel& model,
                   const StoredValue& value) {
  // The form decides which member pointer of the row is followed. The others are null in the
  // table, so a row must set the pointer that matches its form.
  switch (value.form) {
    case StoredForm::kText:
      return key.WriteString(value.name, value.trimmed_when_saved
                                             ? std::string(TrimBlanks(model.*value.text))
                                             : model.*value.text);
    case StoredForm::kSecret:
      return key.WriteString(value.name, cipher.EncipherText(model.*value.text));
    case StoredForm::kSelection:
      return key.WriteString(value.name, StoredSelection(cipher, model.*value.text));
    case StoredForm::kIndex:
      return key.WriteDword(value.name, AsNumber(model.*value.number));
    case StoredForm::kCheck:
      return key.WriteDword(value.name, model.*value.check ? 1 : 0);
    case StoredForm::kMoment:
    default:
      return key.WriteBinary(value.name, MomentBytes(model.*value.moment));
  }
}

// The save shows nothing and goes on after a failed write.
void Store(const Result<void>& written) { static_cast<void>(written); }

// Folds two outcomes into a null pointer, an open that failed and a key that is missing and not to
// be created, so callers need one test to skip the write.
std::unique_ptr<RegistryKey> OpenForWriting(Platform& platform, std::string_view path,
                                            bool create) {
  auto key = platform.OpenUserKey(path, create);
  return key.ok() ? std::move(key.value()) : nullptr;
}

// The same for a key opened inside a transaction; what is written through it belongs to that
// transaction's Commit.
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

  // The settings block must come before the start-up list, which is compared with a command built
  // from the program folder that this block reads. No failure cuts the sequence short, so one run
  // can report several blocks.
  bool Run() {
    ReadBlock(StoredBlock::kSkype);
    ReadBlock(StoredBlock::kSettings);
    ReadBlock(StoredBlock::kFtp);
    ReadBlock(StoredBlock::kProxy);
    ReadStartupList();
    return !failed_;
  }

 private:
  // Opens `path` without creating it. A registry file that cannot be read or parsed fails the
  // block: its read message, with the file and the reason on the next line, is shown only once,
  // however many blocks meet it.
  std::unique_ptr<RegistryKey> Open(std::string_view path, bool& broken, const char* message) {
    auto key = platform_.OpenUserKey(path, false);
    // A missing key is not an error here: the result is ok but holds a null pointer. `broken` lets
    // ReadBlock tell that case, which has its own message or none, from a failure already reported
    // here.
    broken = !key.ok();
    if (broken) {
      if (!store_error_shown_) dialogs_.Error(std::string(message) + "\r" + key.error());
      store_error_shown_ = true;
      failed_ = true;
      return nullptr;
    }
    return std::move(key.value());
  }

  // Unlike the error box in Open, this one is shown at each call, so two blocks with unreadable
  // values give two boxes.
  void Fail(const char* message) {
    dialogs_.Error(message);
    failed_ = true;
  }

  // The values of one block in table order, up to the first that cannot be read. The Skype and
  // the settings keys must exist; the FTP key may not.
  void ReadBlock(StoredBlock block) {
    bool broken = false;
    auto key = Open(KeyOf(block), broken,
                    block == StoredBlock::kSkype ? kCannotReadSkype : kCannotReadSettings);
    if (broken) return;
    if (!key) {
      if (block == StoredBlock::kSkype) Fail(kCannotFindSkype);
      if (block == StoredBlock::kSettings) Fail(kCannotFindSettings);
      return;
    }
    for (const StoredValue& value : kStoredValues) {
      // The FTP and proxy blocks share one key, so rows are picked by block and not by key; the
      // key is opened once for each of them.
      if (value.block != block) continue;
      if (value.may_be_missing && !key->HasValue(value.name)) {
        TakeDefault(value);
        continue;
      }
      if (!Read(*key, value)) {
        // Leaving at the first unreadable value means later rows of the block keep what the model
        // held before the load.
        return Fail(block == StoredBlock::kSkype ? kCannotReadSkype : kCannotReadSettings);
      }
    }
  }

  void ReadStartupList() {
    model_.start_with_system = false;
    bool broken = false;
    auto key = Open(kRunKey, broken, kCannotReadSettings);
    if (!key) return;
    std::string command;
    if (!Text(*key, kRunValueName, command)) return Fail(kCannotReadSettings);
    // Earlier versions wrote a folder with blanks unquoted; that entry is still ours.
    model_.start_with_system =
        command == StartupCommand(model_.program_folder) ||
        command == model_.program_folder + std::string(kProgramFileName) + " /min";
  }

  // The value as set-up would write it.
  void TakeDefault(const StoredValue& value) const {
    // Only fixed defaults from the row are used: a missing "Check archives" has setup_number 1 and
    // becomes true, a missing "Keep backups" becomes 0. The last case serves the three text forms.
    switch (value.form) {
      case StoredForm::kIndex:
        model_.*value.number = static_cast<std::int32_t>(value.setup_number);
        break;
      case StoredForm::kCheck:
        model_.*value.check = (value.setup_number & 0xff) != 0;
        break;
      case StoredForm::kMoment:
        model_.*value.moment = 0;
        break;
      default:
        model_.*value.text = std::string(value.setup_text);
        break;
    }
  }

  bool Read(RegistryKey& key, const StoredValue& value) const {
    switch (value.form) {
      case StoredForm::kText:
        return Text(key, value.name, model_.*value.text);
      case StoredForm::kSecret:
        return Secret(key, value.name, model_.*value.text);
      case StoredForm::kSelection:
        return Selection(key, value.name, model_.*value.text);
      case StoredForm::kIndex:
        return Index(key, value.name, model_.*value.number);
      case StoredForm::kCheck:
        return Check(key, value.name, model_.*value.check);
      case StoredForm::kMoment:
      default:
        return Moment(key, value.name, model_.*value.moment);
    }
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
    // Only the lowest byte counts: 0x100 reads as false, 0x101 as true.
    target = (number.value() & 0xff) != 0;
    return true;
  }

  static bool Moment(RegistryKey& key, std::string_view name, DateTime& target) {
    auto data = key.ReadBinary(name);
    // Any length other than 8 is refused before the bytes are indexed below.
    if (!data || data->size() != 8) return false;
    std::uint64_t bits = 0;
    // Goes from the highest byte down, so that byte 0 ends up lowest, undoing MomentBytes.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | data.value()[static_cast<std::size_t>(i)];
    target = std::bit_cast<double>(bits);
    return true;
  }

  bool Secret(RegistryKey& key, std::string_view name, std::string& target) const {
    std::string stored;
    // Text that was read but cannot be deciphered fails the value like a missing one, and `target`
    // stays as it was.
    return Text(key, name, stored) && Decipher(stored, target);
  }

  // A blank selection is kept as it was read; anything else is enciphered.
  bool Selection(RegistryKey& key, std::string_view name, std::string& target) const {
    std::string stored;
    if (!Text(key, name, stored)) return false;
    if (!TrimBlanks(stored).empty()) return Decipher(stored, target);
    target = std::move(stored);
    return true;
  }

  bool Decipher(const std::string& stored, std::string& target) const {
    auto plain = cipher_.DecipherText(stored);
    if (!plain) return false;
    target = std::move(plain.value());
    return true;
  }

  Platform& platform_;
  Dialogs& dialogs_;
  const SettingsCipher& cipher_;
  SettingsModel& model_;
  bool failed_ = false;
  // Covers all blocks of one run, while failed_ also records failures that Fail reports.
  bool store_error_shown_ = false;
};

}  // namespace

// Both the save and the load's comparison use this text, so a change to it makes entries already
// stored look foreign unless ReadStartupList also accepts the old form.
std::string StartupCommand(const std::string& program_folder) {
  std::string program = program_folder + std::string(kProgramFileName);
  // Unquoted, "C:\Program Files\..." would first start a "C:\Program.exe" someone put there.
  if (program.find(' ') != std::string::npos) program = '"' + program + '"';
  return program + " /min";
}

bool LoadSettings(Platform& platform, Dialogs& dialogs, const SettingsCipher& cipher,
                  SettingsModel& model) {
  return SettingsLoader(platform, dialogs, cipher, model).Run();
}

void SaveSettings(Platform& platform, const SettingsCipher& cipher, const SettingsModel& model) {
  // One transaction, so that a crash during the save leaves the settings of one save, never
  // values of two.
  auto begun = platform.BeginUserRegistryTransaction();
  // Without a transaction nothing at all is saved, and the log-on entry is left alone too.
  if (!begun) return;
  RegistryTransaction& transaction = *begun.value();
  // kFtp stands for the proxy rows as well, since the search below compares keys and not blocks.
  for (const StoredBlock block : {StoredBlock::kSettings, StoredBlock::kFtp}) {
    auto key = OpenForWriting(transaction, KeyOf(block), true);
    if (!key) continue;
    for (int position = 1;; ++position) {
      const auto value = std::find_if(kStoredValues.begin(), kStoredValues.end(), [&](auto& v) {
        return KeyOf(v.block) == KeyOf(block) && v.save_position == position;
      });
      // The first position without a row ends the key, so positions must run from 1 without a gap.
      // The settings key has 1 to 15 and stops at 16; were 9 left out, 10 to 15 would no longer be
      // saved.
      if (value == kStoredValues.end()) break;
      Store(Write(*key, cipher, model, *value));
    }
  }
  bool has_startup_list = false;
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

// The save at exit leaves this value alone (its save_position is 0), so what is written here stays
// until the next call.
void WriteLastBackup(Platform& platform, DateTime moment) {
  if (auto key = OpenForWriting(platform, kSettingsKey, false)) {
    Store(key->WriteBinary(kLastBackupValue, MomentBytes(moment)));
  }
}

// The save at exit writes this value again from model.last_run, so the model must be brought up to
// date as well or the older moment returns.
void WriteLastRun(Platform& platform, DateTime moment) {
  if (auto key = OpenForWriting(platform, kSettingsKey, false)) {
    Store(key->WriteBinary(kLastRunValue, MomentBytes(moment)));
  }
}

// The exit save rewrites this value from model.private_key_file, so the same care applies.
void WritePrivateKeyFile(Platform& platform, const std::string& path) {
  if (auto key = OpenForWriting(platform, kSettingsKey, false)) {
    Store(key->WriteString(kPrivateKeyFileValue, path));
  }
}

// Uses StoredSelection as the exit save does, so both store the same text for the same selection.
// The exit save later replaces it with model.selected_accounts_text.
void WriteSelectedAccounts(Platform& platform, const SettingsCipher& cipher,
                           const std::string& plain) {
  if (auto key = OpenForWriting(platform, kSettingsKey, true)) {
    Store(key->WriteString(kSelectedAccountsValue, StoredSelection(cipher, plain)));
  }
}

}  // namespace nv
