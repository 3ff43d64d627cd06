// SPDX-License-Identifier: GPL-3.0-or-later
// Restore: reads an archive front to back and writes its files where the target-path rule says.
#include <optional>
#include <set>

#include "backup/archive_parser.h"
#include "backup/backup.h"
#include "backup/format.h"
#include "backup/held_commits.h"
#include "backup/target_path.h"
#include "platform/paths.h"
#include "platform/target_folder.h"

namespace nv {
namespace {

[[noreturn]] void ThrowReadFailure(std::string cause = {}) {
  throw BackupException(BackupErrorText(kErrorReadArchive), std::move(cause));
}

bool Decide(TRestoreMode mode, const TargetEntry& existing, DosDateTime stored) {
  const bool exists = existing.kind == TargetEntry::kFile;
  const bool older = exists && existing.date < stored;
  switch (mode) {
    case rmNoOverwrite:
      return !exists;
    case rmNewer:
      return !exists || older;
    case rmExisting:
      return exists;
    case rmExistingNewer:
      return older;
    case rmAll:
    default:
      return true;
  }
}

}  // namespace

// One Restore run: takes the archive's entries from the parser and writes each file beside its
// target, moving it into place once its data ended cleanly.
class TBackupFile::Reader final : public ArchiveParser::Handler {
 public:
  Reader(TBackupFile& owner, std::string target_dir, const LocalProfiles& local,
         std::string user_name, bool for_current_user)
      : owner_(owner),
        target_dir_(std::move(target_dir)),
        local_(local),
        user_name_(std::move(user_name)),
        for_current_user_(for_current_user) {}

  // Throws BackupException as TBackupFile::Restore describes.
  void Run(const std::string& archive_name) {
    std::optional<ArchiveParser> parser;
    if (archive_name == format::kStreamName) {
      if (owner_.restore_stream_ == nullptr) ThrowReadFailure();
      parser.emplace(*owner_.restore_stream_, ArchiveParser::Strictness::kLenient);
    } else {
      auto opened = ArchiveParser::OpenFile(archive_name, ArchiveParser::Strictness::kLenient,
                                            owner_.archive_keys_);
      if (!opened) ThrowReadFailure(opened.error());
      parser.emplace(std::move(*opened));
      // Nothing is put in place from a sealed archive that was changed anywhere.
      held_.Watch(parser->CheckBeside());
    }
    try {
      Parse(*parser);
    } catch (...) {
      (void)FinishHeld();
      throw;
    }
    if (auto finished = FinishHeld(); !finished && owner_.error_code_ == 0) {
      owner_.error_cause_ = finished.error();
      ThrowReadFailure(finished.error());
    }
  }

 private:
  void Parse(ArchiveParser& parser) {
    ArchiveParser::Outcome outcome;
    try {
      outcome = parser.Run(*this);
    } catch (...) {
      // Nothing said the last file goes on in another volume: its data ended cleanly.
      if (pending_ && !pending_continues_) CommitPending();
      throw;
    }
    current_.reset();
    if (outcome.kind != ArchiveParser::Outcome::kDamaged) {
      if (pending_ && !pending_continues_ && !parser.VolumeChangeFollows()) CommitPending();
      return;
    }
    // Damage in the data of a file being restored ends the restore with an error; anywhere else
    // the archive itself cannot be read.
    if (outcome.damage == ArchiveDamage::kSealBroken && owner_.error_cause_.empty())
      owner_.error_cause_ = outcome.what;
    if (outcome.in_decoded_data) {
      Fail(outcome.damage == ArchiveDamage::kInflate ? kErrorCompression : kErrorReadFile);
      return;
    }
    if (pending_ && !pending_continues_ && !IsVolumeChangeDamage(outcome.damage)) CommitPending();
    if (outcome.damage == ArchiveDamage::kNoSignature)
      throw BackupException(BackupErrorText(kErrorArchiveType));
    if (outcome.damage == ArchiveDamage::kVolumeMissing) throw BackupException(outcome.what);
    if (outcome.damage == ArchiveDamage::kSealBroken) ThrowReadFailure(outcome.what);
    ThrowReadFailure();
  }

  // Ends the check of a sealed archive: what waited for it goes in place, or nothing does. The
  // files and folders held here go first, so the folders made for them can be removed.
  Result<void> FinishHeld() {
    current_.reset();
    pending_.reset();
    folder_.reset();
    return held_.Finish();
  }

  void Header(std::int32_t total_bytes, std::int32_t) override {
    owner_.total_bytes_ = total_bytes;
    owner_.bytes_done_ = 0;
  }

  bool GoOn() override { return owner_.continue_flag_ && !held_.Failed(); }

  bool Entry(const std::string& name, DosDateTime date) override {
    if (pending_) CommitPending();
    file_date_ = date;
    // The file-ID list is never restored.
    owner_.current_file_.clear();
    if (name == format::kFileListName) return false;
    std::optional<TargetLocation> target = TargetPath(
        {name, target_dir_, owner_.restore_full_path_, user_name_, for_current_user_}, local_);
    if (!target) {
      // Never written: its data is passed over and the name reported at the end.
      owner_.refused_.push_back(name);
      return false;
    }
    bool do_restore = Decide(owner_.restore_mode_, Inspect(*target), date);
    owner_.current_file_ = target->path();
    if (owner_.OnRestoreFile) {
      owner_.OnRestoreFile(owner_, owner_.current_file_, date, do_restore);
      // The handler chose another place: the owner's choice, trusted as it is.
      if (owner_.current_file_ != target->path()) target = SplitPath(owner_.current_file_);
    }
    if (!do_restore || !owner_.continue_flag_) return false;
    current_ = CreateTarget(name, *target);
    return current_.has_value();
  }

  // Every chunk pumps messages; those of a file being restored are written, counted and reported.
  // The end of a data section leaves the file pending until its entry is known to end there.
  bool Chunk(const std::uint8_t* content, std::size_t size, bool last) override {
    owner_.Pump();
    if (!current_) return true;
    if (content != nullptr && size > 0) {
      if (auto written = current_->file().Write(content, size); !written) {
        owner_.error_cause_ = written.error();
        Fail(kErrorReadFile);
        current_.reset();
        return false;
      }
    }
    owner_.bytes_done_ += static_cast<std::int64_t>(size);
    owner_.Progress(owner_.current_file_);
    if (last) {
      if (owner_.OnFileRestored)
        owner_.OnFileRestored(owner_, owner_.current_file_, current_->file());
      (void)SetFileDosDateTime(current_->file(), file_date_);
      pending_ = std::move(current_);
      current_.reset();
      pending_continues_ = false;
    }
    return true;
  }

  // The pending file goes on in the next volume, once its file is there.
  bool NextVolume(int disk, const std::string& path) override {
    pending_continues_ = pending_.has_value();
    do {
      owner_.AskForDisk(disk);
    } while (!PathExists(path) && owner_.continue_flag_);
    if (!owner_.continue_flag_) return false;
    if (pending_) {
      current_ = std::move(pending_);
      pending_.reset();
    }
    return true;
  }

  // What stands at the target now; a place that cannot be looked at counts as empty, so the
  // attempt to write there reports why it fails.
  TargetEntry Inspect(const TargetLocation& target) {
    TargetFolder* folder = Folder(target.folder, false);
    if (folder == nullptr) return {};
    auto entry = folder->Inspect(target.relative);
    return entry ? *entry : TargetEntry{};
  }

  // The temporary file for an entry, with the folders that lead to it. Links on the way make the
  // entry unsafe, folders that cannot be made make it unwritable: both are reported at the end.
  // A file that cannot be created stops the restore with "Cannot read file.".
  std::optional<TargetFile> CreateTarget(const std::string& name, const TargetLocation& target) {
    // Another user's home below the target folder is never made here: made by this program it
    // would not be his own, and he could not use his data. His entries are refused with why.
    TargetFolder* folder = Folder(target.folder, !IsOtherUsersHome(target.folder));
    if (folder == nullptr) {
      owner_.unwritable_.push_back({name, folder_error_});
      return std::nullopt;
    }
    if (const auto entry = folder->Inspect(target.relative);
        entry && entry->kind == TargetEntry::kLink) {
      owner_.refused_.push_back(name);
      return std::nullopt;
    }
    const auto made = held_.MakeFolders(*folder, target.relative);
    if (made && !*made) {
      owner_.refused_.push_back(name);
      return std::nullopt;
    }
    if (!made) {
      owner_.unwritable_.push_back({name, made.error()});
      return std::nullopt;
    }
    // Once in each folder written to: what restores that were killed left there.
    const std::size_t cut = target.relative.find_last_of(kPathDelimiter);
    const std::string parent = cut == std::string::npos ? "" : target.relative.substr(0, cut);
    if (cleaned_.insert(target.folder + parent).second) folder->RemoveStalePartialFiles(parent);
    auto file = folder->NewFile(target.relative);
    if (!file) {
      owner_.error_cause_ = file.error();
      Fail(kErrorReadFile);
      return std::nullopt;
    }
    return std::move(*file);
  }

  // Whether `folder` is the home of a user other than the current one, below the target folder.
  bool IsOtherUsersHome(const std::string& folder) const {
    if (target_dir_.empty() || folder == target_dir_) return false;
    std::string own = local_.app_data_folder;
    while (!own.empty() && own.back() == kPathDelimiter) own.pop_back();
    return own.empty() || folder != target_dir_ + own.substr(1) + kPathDelimiter;
  }

  // The open target folder `path`, kept while entries go to the same place.
  TargetFolder* Folder(const std::string& path, bool create) {
    if (folder_ && folder_->path() == path) return &*folder_;
    folder_.reset();
    auto opened = held_.OpenFolder(path, create);
    if (!opened) {
      folder_error_ = opened.error();
      return nullptr;
    }
    folder_.emplace(std::move(*opened));
    return &*folder_;
  }

  static TargetLocation SplitPath(const std::string& path) {
    const std::size_t cut = LastPathSeparator(path);
    if (cut == std::string::npos) return {std::string(".") + kPathDelimiter, path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
  }

  void Fail(int code) {
    owner_.error_code_ = code;
    owner_.continue_flag_ = false;
  }

  void CommitPending() {
    TargetFile file = std::move(*pending_);
    pending_.reset();
    // After a failed check the parse stops, and the restore fails with the check's reason.
    if (auto committed = held_.Commit(std::move(file)); !committed && !held_.Failed()) {
      owner_.error_cause_ = committed.error();
      Fail(kErrorReadFile);
    }
  }

  TBackupFile& owner_;
  const std::string target_dir_;
  const LocalProfiles& local_;
  const std::string user_name_;
  const bool for_current_user_;
  DosDateTime file_date_ = 0;
  // Declared before the files and folders: they go before it removes the folders it made.
  HeldCommits held_;
  std::optional<TargetFolder> folder_;
  std::string folder_error_;
  std::set<std::string> cleaned_;  // folders rid of stale partial files
  // The file being written for the current entry.
  std::optional<TargetFile> current_;
  // The file whose data ended last, moved into place once its entry is known to end there.
  std::optional<TargetFile> pending_;
  bool pending_continues_ = false;
};

bool TBackupFile::Restore(const std::string& archive_name, const std::string& target_dir,
                          const std::string& user_name, bool for_current_user) {
  std::string target = target_dir;
  if (!target.empty() && target.back() != kPathDelimiter) target += kPathDelimiter;
  error_code_ = 0;
  error_cause_.clear();
  continue_flag_ = true;
  refused_.clear();
  unwritable_.clear();
  if (archive_name != format::kStreamName && !PathExists(archive_name)) {
    // Nothing to report through OnError, but the caller's message can say why.
    auto opened = File::OpenRead(archive_name);
    error_cause_ = opened ? archive_name + ": no such file" : opened.error();
    return false;
  }

  LocalProfiles local;
  local.delimiter = kPathDelimiter;
  local.skype_folder_name = std::string(kSkypeFolderName);
  local.app_data_folder = platform_.ApplicationDataFolder();
  if (auto users = platform_.EnumerateUsers(std::string())) {
    for (const UserAccount& user : *users) {
      if (auto home = platform_.HomeFolderOf(user.name)) local.users.push_back({user.name, *home});
    }
  }

  Reader(*this, target, local, user_name, for_current_user).Run(archive_name);

  const bool result = error_code_ == 0 && continue_flag_ && refused_.empty() && unwritable_.empty();
  if (OnProgress) OnProgress(*this, std::string(), 100, continue_flag_);
  if (error_code_ != 0) ReportError(error_code_);
  if (!refused_.empty()) ReportRefused();
  if (!unwritable_.empty()) ReportUnwritable();
  return result;
}

}  // namespace nv
