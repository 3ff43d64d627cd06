// SPDX-License-Identifier: GPL-3.0-or-later
// Restore: reads an archive front to back and writes its files where the target-path rule says.
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <limits>
#include <memory>

#include "backup/archive_io.h"
#include "backup/backup.h"
#include "backup/chunk_codec.h"
#include "backup/format.h"
#include "backup/target_path.h"
#include "platform/paths.h"

namespace nv {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void ThrowReadFailure() { throw BackupException(BackupErrorText(kErrorReadArchive)); }

bool Decide(TRestoreMode mode, const std::string& target, DosDateTime stored) {
  const bool exists = IsRegularFile(target);
  bool older = false;
  if (exists) {
    const auto date = FileDosDateTime(target);
    older = date && *date < stored;
  }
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

// The state of one Restore run: the current volume and the chunk areas.
class TBackupFile::Reader {
 public:
  Reader(TBackupFile& owner, std::string archive_name)
      : owner_(owner), archive_name_(std::move(archive_name)) {}

  void Open() {
    if (archive_name_ == format::kStreamName) {
      if (owner_.restore_stream_ == nullptr) ThrowReadFailure();
      source_ = std::make_unique<StreamSource>(*owner_.restore_stream_);
      return;
    }
    auto source = FileSource::Open(archive_name_);
    if (!source) ThrowReadFailure();
    source_ = std::make_unique<FileSource>(std::move(*source));
  }

  void ReadHeader() {
    std::int32_t title_length = 0, total = 0, count = 0;
    if (!source_->ReadInt32(title_length) || title_length < 0 || !source_->Skip(title_length) ||
        !source_->ReadInt32(total) || !source_->ReadInt32(count))
      ThrowReadFailure();
    owner_.total_bytes_ = total;
    owner_.bytes_done_ = 0;
  }

  void ReadEntries(const std::string& target_dir, const LocalProfiles& local,
                   const std::string& user_name, bool for_current_user) {
    bool do_restore = true;
    DosDateTime file_date = 0;
    std::int32_t name_length = -1;
    while (name_length != 0 && owner_.continue_flag_) {
      if (!source_->ReadInt32(name_length)) ThrowReadFailure();
      if (name_length == 0) break;
      if (name_length < 0) continue;
      const auto remaining = source_->Remaining();
      if (name_length > format::kMaxNameLength || (remaining && *remaining < name_length))
        ThrowReadFailure();
      std::string name(static_cast<std::size_t>(name_length), '\0');
      if (!source_->Read(name.data(), name.size())) ThrowReadFailure();
      if (name.starts_with(format::kNextDiskPrefix)) {
        ChangeVolume(name, do_restore, file_date);
        continue;
      }
      if (!source_->ReadInt32(file_date)) ThrowReadFailure();

      const bool is_list = name == format::kFileListName;
      const auto target = TargetPath(
          {name, target_dir, owner_.restore_full_path_, user_name, for_current_user}, local);
      if (!target && !is_list) {
        // Never written: its data is passed over and the name reported at the end.
        owner_.refused_.push_back(name);
        owner_.current_file_.clear();
        do_restore = false;
        ReadFileData(nullptr, false);
        continue;
      }
      owner_.current_file_ = target.value_or(std::string());
      do_restore = Decide(owner_.restore_mode_, owner_.current_file_, file_date);
      if (is_list) {
        do_restore = false;
      } else if (owner_.OnRestoreFile) {
        owner_.OnRestoreFile(owner_, owner_.current_file_, file_date, do_restore);
      }
      if (do_restore) {
        const std::filesystem::path folder =
            std::filesystem::path(owner_.current_file_).parent_path();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        do_restore = std::filesystem::is_directory(folder, ignored);
      }
      if (do_restore) {
        auto file = File::Create(owner_.current_file_);
        if (!file) {
          Fail(kErrorReadFile);
          continue;
        }
        RestoreData(*file, file_date);
      } else {
        ReadFileData(nullptr, false);
      }
    }
  }

  void Close() { source_.reset(); }

 private:
  void Fail(int code) {
    owner_.error_code_ = code;
    owner_.continue_flag_ = false;
  }

  // Reads a data section into `file`, then hands the file to OnFileRestored and dates it. A
  // damaged section stops the restore with "Cannot read file." but keeps what was written.
  void RestoreData(File& file, DosDateTime file_date) {
    try {
      ReadFileData(&file, true);
    } catch (const BackupException&) {
      Fail(kErrorReadFile);
    }
    if (owner_.OnFileRestored) owner_.OnFileRestored(owner_, owner_.current_file_, file);
    (void)SetFileDosDateTime(file, file_date);
    (void)file.Close();
  }

  void ChangeVolume(const std::string& name, bool do_restore, DosDateTime file_date) {
    // Volumes are files named after the first one; a stream has none.
    if (archive_name_ == format::kStreamName) ThrowReadFailure();
    const std::string digits = name.substr(format::kNextDiskPrefix.size(), 3);
    if (digits.size() != 3 || !std::isdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isdigit(static_cast<unsigned char>(digits[1])) ||
        !std::isdigit(static_cast<unsigned char>(digits[2])))
      ThrowReadFailure();
    source_.reset();
    const int disk = std::stoi(digits);
    std::string next;
    do {
      owner_.AskForDisk(disk);
      next = VolumeFileName(archive_name_, digits);
    } while (!Exists(next) && owner_.continue_flag_);
    if (!owner_.continue_flag_) return;
    archive_name_ = next;
    auto source = FileSource::Open(archive_name_);
    if (!source) throw BackupException(source.error());
    source_ = std::make_unique<FileSource>(std::move(*source));
    if (!do_restore) return ReadFileData(nullptr, false);
    auto file = File::OpenAppend(owner_.current_file_);
    if (!file) throw BackupException(file.error());
    RestoreData(*file, file_date);
  }

  // One data section: its content goes to `dest` when restoring, else it is passed over.
  void ReadFileData(File* dest, bool do_restore) {
    char signature[4];
    if (!source_->Read(signature, sizeof signature)) ThrowReadFailure();
    if (std::string_view(signature, sizeof signature) != format::kSignature)
      throw BackupException(BackupErrorText(kErrorArchiveType));
    std::int32_t length = -1;
    while (length != 0 && owner_.continue_flag_) {
      if (!source_->ReadInt32(length)) ThrowReadFailure();
      std::size_t written = 0;
      if (length != 0) {
        const std::int64_t size = length > 0 ? std::int64_t{length} : -std::int64_t{length};
        // The writer never makes a longer chunk; the areas hold no more.
        if (size > static_cast<std::int64_t>(format::kChunkSize)) ThrowReadFailure();
        if (do_restore) {
          const auto n = static_cast<std::size_t>(size);
          if (!source_->Read(input_.data(), n)) ThrowReadFailure();
          const std::uint8_t* content = input_.data();
          written = n;
          if (length > 0) {
            if (!decoder_.Decode(input_.data(), n, written)) Fail(kErrorCompression);
            content = decoder_.output();
          }
          if (dest != nullptr && written > 0 && !dest->Write(content, written)) ThrowReadFailure();
        } else if (!source_->Skip(size)) {
          ThrowReadFailure();
        }
      }
      owner_.Pump();
      if (dest != nullptr) {
        owner_.bytes_done_ = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t{owner_.bytes_done_} + static_cast<std::int64_t>(written),
            std::numeric_limits<std::int32_t>::max()));
        owner_.Progress(owner_.current_file_);
      }
    }
  }

  TBackupFile& owner_;
  std::string archive_name_;
  std::unique_ptr<ArchiveSource> source_;
  ChunkDecoder decoder_;
  std::array<std::uint8_t, format::kChunkSize> input_{};
};

bool TBackupFile::Restore(const std::string& archive_name, const std::string& target_dir,
                          const std::string& user_name, bool for_current_user) {
  std::string target = target_dir;
  if (!target.empty() && target.back() != kPathDelimiter) target += kPathDelimiter;
  error_code_ = 0;
  continue_flag_ = true;
  refused_.clear();
  if (archive_name != format::kStreamName && !Exists(archive_name)) return false;

  LocalProfiles local;
  local.delimiter = kPathDelimiter;
  local.skype_folder_name = std::string(kSkypeFolderName);
  local.app_data_folder = platform_.ApplicationDataFolder();
  local.home_of = [this](const std::string& account) { return platform_.HomeFolderOf(account); };

  Reader reader(*this, archive_name);
  reader.Open();
  reader.ReadHeader();
  reader.ReadEntries(target, local, user_name, for_current_user);
  reader.Close();

  const bool result = error_code_ == 0 && continue_flag_ && refused_.empty();
  if (OnProgress) OnProgress(*this, std::string(), 100, continue_flag_);
  if (error_code_ != 0) ReportError(error_code_);
  if (!refused_.empty()) ReportRefused();
  return result;
}

}  // namespace nv
