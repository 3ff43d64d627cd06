// SPDX-License-Identifier: GPL-3.0-or-later
// Restore: reads an archive front to back and writes its files where the target-path rule says.
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "backup/archive_io.h"
#include "backup/backup.h"
#include "backup/chunk_codec.h"
#include "backup/chunk_pipeline.h"
#include "backup/format.h"
#include "backup/target_path.h"
#include "platform/paths.h"
#include "platform/target_folder.h"

namespace nv {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void ThrowReadFailure() { throw BackupException(BackupErrorText(kErrorReadArchive)); }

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
    try {
      ReadEntriesFrom(target_dir, local, user_name, for_current_user);
    } catch (...) {
      // Nothing said the last file goes on in another volume: its data ended cleanly.
      if (pending_ && !pending_continues_) CommitPending();
      throw;
    }
    if (pending_ && !pending_continues_ && !PendingGoesOn()) CommitPending();
    pending_.reset();
  }

  void Close() { source_.reset(); }

 private:
  void ReadEntriesFrom(const std::string& target_dir, const LocalProfiles& local,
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
        pending_continues_ = pending_.has_value();
        ChangeVolume(name, do_restore, file_date);
        continue;
      }
      if (pending_) CommitPending();
      if (!source_->ReadInt32(file_date)) ThrowReadFailure();

      do_restore = false;
      std::optional<TargetLocation> target;
      if (name != format::kFileListName) {
        target = TargetPath(
            {name, target_dir, owner_.restore_full_path_, user_name, for_current_user}, local);
        if (!target) {
          // Never written: its data is passed over and the name reported at the end.
          owner_.refused_.push_back(name);
          owner_.current_file_.clear();
          ReadFileData(nullptr, false);
          continue;
        }
        do_restore = Decide(owner_.restore_mode_, Inspect(*target), file_date);
        owner_.current_file_ = target->path();
        if (owner_.OnRestoreFile) {
          owner_.OnRestoreFile(owner_, owner_.current_file_, file_date, do_restore);
          // The handler chose another place: the owner's choice, trusted as it is.
          if (owner_.current_file_ != target->path()) target = SplitPath(owner_.current_file_);
        }
      } else {
        // The file-ID list is never restored.
        owner_.current_file_.clear();
      }
      std::optional<TargetFile> file;
      if (do_restore && target) file = CreateTarget(name, *target);
      if (file) {
        RestoreData(std::move(*file), file_date);
      } else {
        do_restore = false;
        ReadFileData(nullptr, false);
      }
    }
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
    TargetFolder* folder = Folder(target.folder, true);
    if (folder == nullptr) {
      owner_.unwritable_.push_back({name, folder_error_});
      return std::nullopt;
    }
    if (const auto entry = folder->Inspect(target.relative);
        entry && entry->kind == TargetEntry::kLink) {
      owner_.refused_.push_back(name);
      return std::nullopt;
    }
    const auto made = folder->MakeFolders(target.relative);
    if (made && !*made) {
      owner_.refused_.push_back(name);
      return std::nullopt;
    }
    if (!made) {
      owner_.unwritable_.push_back({name, made.error()});
      return std::nullopt;
    }
    auto file = folder->CreateFile(target.relative);
    if (!file) {
      owner_.error_cause_ = file.error();
      Fail(kErrorReadFile);
      return std::nullopt;
    }
    return std::move(*file);
  }

  // The open target folder `path`, kept while entries go to the same place.
  TargetFolder* Folder(const std::string& path, bool create) {
    if (folder_ && folder_->path() == path) return &*folder_;
    folder_.reset();
    auto opened = TargetFolder::Open(path, create);
    if (!opened) {
      folder_error_ = opened.error();
      return nullptr;
    }
    folder_.emplace(std::move(*opened));
    return &*folder_;
  }

  static TargetLocation SplitPath(const std::string& path) {
    const std::size_t cut = path.find_last_of(kPathDelimiter);
    if (cut == std::string::npos) return {std::string(".") + kPathDelimiter, path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
  }

  void Fail(int code) {
    owner_.error_code_ = code;
    owner_.continue_flag_ = false;
  }

  // Reads a data section into the temporary file of the current entry, hands the file to
  // OnFileRestored and dates it. A section that ends cleanly leaves the file pending until the
  // entry is known to end here; a damaged one stops the restore with "Cannot read file." and
  // drops the file, so the target keeps its bytes and its date.
  void RestoreData(TargetFile file, DosDateTime file_date) {
    const int errors_before = owner_.error_code_;
    try {
      ReadFileData(&file.file(), true);
    } catch (const BackupException&) {
      Fail(kErrorReadFile);
    }
    // A stop request in the middle of the data leaves the file incomplete too.
    if (owner_.error_code_ != errors_before || !section_ended_) return;
    if (owner_.OnFileRestored) owner_.OnFileRestored(owner_, owner_.current_file_, file.file());
    (void)SetFileDosDateTime(file.file(), file_date);
    pending_.emplace(std::move(file));
    pending_continues_ = false;
  }

  void CommitPending() {
    TargetFile file = std::move(*pending_);
    pending_.reset();
    if (auto committed = file.Commit(); !committed) {
      owner_.error_cause_ = committed.error();
      Fail(kErrorReadFile);
    }
  }

  // Whether the archive goes on with the pending file's data in another volume: asked only when
  // the restore stopped right after a data section.
  bool PendingGoesOn() {
    std::int32_t length = 0;
    if (!source_ || !source_->ReadInt32(length) ||
        length != static_cast<std::int32_t>(format::kNextDiskNameLength))
      return false;
    std::string name(format::kNextDiskNameLength, '\0');
    return source_->Read(name.data(), name.size()) && name.starts_with(format::kNextDiskPrefix);
  }

  void ChangeVolume(const std::string& name, bool do_restore, DosDateTime file_date) {
    // Volumes are files named after the first one; a stream has none.
    if (archive_name_ == format::kStreamName) ThrowReadFailure();
    // Only the next volume may follow, so no archive can send the reader round in a circle.
    const std::string digits = name.substr(format::kNextDiskPrefix.size());
    if (digits != VolumeDigits(next_disk_)) ThrowReadFailure();
    ++next_disk_;
    source_.reset();
    std::string next;
    do {
      owner_.AskForDisk(std::stoi(digits));
      next = VolumeFileName(archive_name_, digits);
    } while (!Exists(next) && owner_.continue_flag_);
    if (!owner_.continue_flag_) return;
    archive_name_ = next;
    auto source = FileSource::Open(archive_name_);
    if (!source) throw BackupException(source.error());
    source_ = std::make_unique<FileSource>(std::move(*source));
    if (!do_restore || !pending_) return ReadFileData(nullptr, false);
    TargetFile file = std::move(*pending_);
    pending_.reset();
    RestoreData(std::move(file), file_date);
  }

  // One data section: its content goes to `dest` when restoring, else it is passed over.
  void ReadFileData(File* dest, bool do_restore) {
    section_ended_ = false;
    char signature[4];
    if (!source_->Read(signature, sizeof signature)) ThrowReadFailure();
    if (std::string_view(signature, sizeof signature) != format::kSignature)
      throw BackupException(BackupErrorText(kErrorArchiveType));
    if (dest != nullptr && do_restore && UsePipeline()) {
      InflateInParallel(*dest);
    } else {
      ReadChunks(dest, do_restore);
    }
  }

  void ReadChunks(File* dest, bool do_restore) {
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
      if (length == 0) section_ended_ = true;
      owner_.Pump();
      if (dest != nullptr) {
        owner_.bytes_done_ = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t{owner_.bytes_done_} + static_cast<std::int64_t>(written),
            std::numeric_limits<std::int32_t>::max()));
        owner_.Progress(owner_.current_file_);
      }
    }
  }

  // Chunks are inflated on worker threads only when reading ahead cannot be seen: a volume file is
  // closed once the restore stops, while the owner's stream keeps its position for the caller.
  bool UsePipeline() {
    if (archive_name_ == format::kStreamName) return false;
    if (!pipeline_) {
      const unsigned cores = std::thread::hardware_concurrency();
      if (cores < 2) return false;
      try {
        pipeline_ = std::make_unique<ChunkPipeline>(std::min(cores, 4u));
      } catch (const std::system_error&) {
        return false;  // no threads to spare: chunk by chunk on this one
      }
    }
    return true;
  }

  // The rest of a data section into `dest`, with the events of reading it chunk by chunk: the
  // chunks are read ahead and inflated meanwhile, but each one is written, pumped, counted and
  // reported here in archive order, and none after the one that stopped the restore. A read
  // failure ahead is raised only when its turn comes.
  void InflateInParallel(File& dest) {
    struct ClearOnExit {
      ChunkPipeline& pipeline;
      ~ClearOnExit() { pipeline.Clear(); }
    } clear_on_exit{*pipeline_};
    ChunkPipeline& pipeline = *pipeline_;
    bool section_ended = false;
    bool read_failed = false;
    while (owner_.continue_flag_) {
      while (!section_ended && !read_failed && !pipeline.Full()) {
        std::int32_t length = 0;
        if (!source_->ReadInt32(length)) {
          read_failed = true;
          break;
        }
        if (length == 0) {
          section_ended = true;
          break;
        }
        const std::int64_t size = length > 0 ? std::int64_t{length} : -std::int64_t{length};
        ChunkPipeline::Slot& slot = pipeline.Next();
        if (size > static_cast<std::int64_t>(format::kChunkSize) ||
            !source_->Read(slot.input.data(), static_cast<std::size_t>(size))) {
          read_failed = true;
          break;
        }
        slot.size = static_cast<std::size_t>(size);
        slot.compressed = length > 0;
        pipeline.Submit();
      }
      std::size_t written = 0;
      const bool terminator = pipeline.Empty() && section_ended;
      if (!pipeline.Empty()) {
        const ChunkPipeline::Slot& slot = pipeline.Front();
        if (!slot.ok) Fail(kErrorCompression);
        written = slot.content_size();
        if (written > 0 && !dest.Write(slot.content(), written)) ThrowReadFailure();
        pipeline.Pop();
      } else if (read_failed) {
        ThrowReadFailure();
      }
      owner_.Pump();
      owner_.bytes_done_ = static_cast<std::int32_t>(std::min<std::int64_t>(
          std::int64_t{owner_.bytes_done_} + static_cast<std::int64_t>(written),
          std::numeric_limits<std::int32_t>::max()));
      if (terminator) section_ended_ = true;
      owner_.Progress(owner_.current_file_);
      if (terminator) return;
    }
  }

  TBackupFile& owner_;
  std::string archive_name_;
  std::unique_ptr<ArchiveSource> source_;
  ChunkDecoder decoder_;
  std::unique_ptr<ChunkPipeline> pipeline_;
  std::array<std::uint8_t, format::kChunkSize> input_{};
  // The terminator of the last data section was read.
  bool section_ended_ = false;
  int next_disk_ = 2;
  std::optional<TargetFolder> folder_;
  std::string folder_error_;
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
  if (archive_name != format::kStreamName && !Exists(archive_name)) return false;

  LocalProfiles local;
  local.delimiter = kPathDelimiter;
  local.skype_folder_name = std::string(kSkypeFolderName);
  local.app_data_folder = platform_.ApplicationDataFolder();
  if (auto users = platform_.EnumerateUsers(std::string())) {
    for (const UserAccount& user : *users) {
      if (auto home = platform_.HomeFolderOf(user.name)) local.users.push_back({user.name, *home});
    }
  }

  Reader reader(*this, archive_name);
  reader.Open();
  reader.ReadHeader();
  reader.ReadEntries(target, local, user_name, for_current_user);
  reader.Close();

  const bool result = error_code_ == 0 && continue_flag_ && refused_.empty() && unwritable_.empty();
  if (OnProgress) OnProgress(*this, std::string(), 100, continue_flag_);
  if (error_code_ != 0) ReportError(error_code_);
  if (!refused_.empty()) ReportRefused();
  if (!unwritable_.empty()) ReportUnwritable();
  return result;
}

}  // namespace nv
