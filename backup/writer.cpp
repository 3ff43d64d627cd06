// SPDX-License-Identifier: GPL-3.0-or-later
// Backup: collects the files and writes them into an archive, chunk by chunk.
#include <array>
#include <limits>
#include <memory>
#include <string_view>

#include "backup/archive_io.h"
#include "backup/backup.h"
#include "backup/chunk_codec.h"
#include "backup/format.h"
#include "backup/ordered_pool.h"
#include "backup/sealed_volume.h"
#include "platform/paths.h"
#include "platform/target_folder.h"
#include "platform/text.h"

namespace nv {
namespace {

constexpr std::string_view kRecursiveSuffix = " /s";

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case clNone:
      return 0;
    case clDefault:
      return 6;
    case clMax:
      return 9;
    case clFastest:
    default:
      return 1;
  }
}

// Links of other users are never followed: an administrator backing up someone else's account
// would otherwise store whatever that user points them at.
bool IsRegularFile(const std::string& path) { return InspectOwnLinks(path) == PathKind::kFile; }

// Reads until `size` bytes are in or the file ends.
Result<std::size_t> ReadFull(File& file, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto got = file.Read(into + done, size - done);
    if (!got) return MakeError(got.error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

}  // namespace

// The state of one Backup run: the current volume, the compressor and the input area.
class TBackupFile::Writer {
 public:
  Writer(TBackupFile& owner, std::string archive_name)
      : owner_(owner),
        archive_name_(std::move(archive_name)),
        pool_(
            DeflatePool::kMaxWindow, SpareCores(),
            [level = ZlibLevel(owner.compression_level_)] { return new ChunkEncoder(level); },
            [](Slot& slot, ChunkEncoder& encoder) {
              slot.length = encoder.Encode(slot.input.data(), slot.size, slot.output.data());
            }) {}

  bool OpenFirstVolume() {
    if (archive_name_ == format::kStreamName) {
      if (owner_.backup_stream_ == nullptr) return false;
      sink_ = Sealed(std::make_unique<StreamSink>(*owner_.backup_stream_));
      return true;
    }
    return OpenVolume();
  }

  bool Write(const std::string& bytes) {
    if (sink_ && sink_->Write(bytes.data(), bytes.size())) return true;
    KeepCause();
    return false;
  }

  // Ends the last volume and moves every volume to its name, the first one last: until then an
  // archive of that name stays as it was.
  bool Finish() {
    if (!CloseVolume()) return false;
    for (auto volume = volumes_.rbegin(); volume != volumes_.rend(); ++volume) {
      if (auto committed = volume->CommitAsIs(); !committed) {
        owner_.error_cause_ = committed.error();
        return false;
      }
    }
    volumes_.clear();
    return true;
  }

  // Writes the data of `file`, `size` bytes as it was measured, in as many sections as the
  // volumes need. The chunks are read ahead and compressed on the spare cores meanwhile, but
  // each one is written, counted and reported in file order on this thread.
  void WriteFile(File& file, std::int64_t size) {
    FileData data{file, size, size};
    do {
      WriteSection(data);
    } while (owner_.continue_flag_ && data.unstored > 0);
    pool_.Clear();  // what a stop left read ahead
  }

 private:
  struct FileData {
    File& file;
    std::int64_t unread;    // not yet read ahead
    std::int64_t unstored;  // not yet written
  };

  // One chunk on its way: the bytes read, then what they compress to.
  struct Slot {
    std::array<std::uint8_t, format::kChunkSize> input{};
    std::array<std::uint8_t, format::kChunkSize> output{};
    std::size_t size = 0;  // 0: the file ended here
    bool read_failed = false;
    std::int32_t length = 0;
  };
  using DeflatePool = OrderedPool<Slot, ChunkEncoder>;

  // Reads chunks ahead until the window is full or the file is read.
  void ReadAhead(FileData& data) {
    while (!pool_.Full() && data.unread > 0) {
      Slot& slot = pool_.Next();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(data.unread, format::kChunkSize));
      const auto got = ReadFull(data.file, slot.input.data(), want);
      slot.read_failed = !got;
      slot.size = got ? *got : 0;
      // A read error or a file that became shorter since it was measured ends the reading.
      data.unread = slot.size == 0 ? 0 : data.unread - static_cast<std::int64_t>(slot.size);
      pool_.Submit(slot.size != 0);
    }
  }

  // One data section of the file from where it stands; the volume changes after it when the
  // file is not all written.
  void WriteSection(FileData& data) {
    if (!Write(std::string(format::kSignature))) return Fail(kErrorWriteArchive);
    const std::int32_t max_size = owner_.max_size_;
    while (data.unstored > 0 && owner_.continue_flag_) {
      if (max_size != 0 && sink_->Position() >= max_size - format::kVolumeMargin) break;
      ReadAhead(data);
      const Slot& slot = pool_.Front();
      const std::size_t got = slot.size;
      const std::int32_t length = slot.length;
      if (slot.read_failed) return Fail(kErrorWriteArchive);
      if (got == 0) {
        // The file became shorter since it was measured: its data ends here, and the caller
        // hears of it.
        owner_.changed_.push_back(owner_.current_file_);
        data.unstored = 0;
        pool_.Pop();
        break;
      }
      data.unstored -= static_cast<std::int64_t>(got);
      owner_.bytes_done_ += static_cast<std::int64_t>(got);
      if (length == 0) {
        Fail(kErrorCompression);
      } else {
        std::string head;
        AppendInt32(head, length);
        const std::uint8_t* payload = length > 0 ? slot.output.data() : slot.input.data();
        const std::size_t payload_size = length > 0 ? static_cast<std::size_t>(length) : got;
        if (!Write(head) || !sink_->Write(payload, payload_size)) {
          KeepCause();
          Fail(kErrorWriteArchive);
        }
      }
      pool_.Pop();
      owner_.Pump();
      owner_.Progress(owner_.current_file_);
    }
    std::string terminator;
    AppendInt32(terminator, 0);
    if (!Write(terminator)) return Fail(kErrorWriteArchive);
    if (data.unstored > 0 && owner_.continue_flag_) ChangeVolume();
  }

  void Fail(int code) {
    owner_.error_code_ = code;
    owner_.continue_flag_ = false;
  }

  void KeepCause() {
    if (sink_ && owner_.error_cause_.empty()) owner_.error_cause_ = sink_->Failure();
  }

  // Creates the volume file under a temporary name beside `archive_name_`.
  bool OpenVolume() {
    const std::size_t slash = LastPathSeparator(archive_name_);
    auto folder = TargetFolder::Open(archive_name_.substr(0, slash + 1), false);
    // What writers that were killed left there goes first, or it piles up with every kill.
    if (folder && disk_ == 1) folder->RemoveStalePartialFiles();
    auto file = folder ? folder->NewFile(archive_name_.substr(slash + 1))
                       : Result<TargetFile>(MakeError(folder.error()));
    if (!file) {
      owner_.error_cause_ = file.error();
      return false;
    }
    sink_ = Sealed(std::make_unique<FileSink>(std::move(*file)));
    return true;
  }

  // The volume's sink as the archive is written: sealed on its own when the archive is sealed.
  std::unique_ptr<ArchiveSink> Sealed(std::unique_ptr<ArchiveSink> sink) const {
    if (!owner_.seal_) return sink;
    return std::make_unique<SealingSink>(std::move(sink), *owner_.seal_, disk_);
  }

  // Closes the current volume; a file volume waits for Finish to be moved to its name.
  bool CloseVolume() {
    if (!sink_) return false;
    const bool closed = sink_->Close();
    if (!closed) KeepCause();
    if (auto* file = sink_->FileVolume(); file && closed) volumes_.push_back(file->Release());
    sink_.reset();
    return closed;
  }

  void ChangeVolume() {
    ++disk_;
    if (disk_ > format::kMaxVolumes) return Fail(kErrorWriteArchive);
    const std::string digits = VolumeDigits(disk_);
    std::string record;
    AppendInt32(record, static_cast<std::int32_t>(format::kNextDiskNameLength));
    record += std::string(format::kNextDiskPrefix) + digits;
    if (!Write(record) || !CloseVolume()) return Fail(kErrorWriteArchive);
    if (!owner_.AskForDisk(disk_)) return;
    archive_name_ = VolumeFileName(archive_name_, digits);
    if (!OpenVolume()) return Fail(kErrorWriteArchive);
  }

  TBackupFile& owner_;
  std::string archive_name_;
  std::unique_ptr<ArchiveSink> sink_;
  // Finished volumes, kept under temporary names until the archive is complete.
  std::vector<TargetFile> volumes_;
  int disk_ = 1;
  DeflatePool pool_;
};

void TBackupFile::AddCollected(const std::string& path, const std::string& archive_name) {
  if (collected_set_.contains(path) || path == archive_name) return;
  if (backup_mode_ == bmIncremental) {
    const auto attributes = ReadFileAttributes(path);
    if (!attributes || !attributes->archive) return;
  }
  collected_set_.insert(path);
  collected_.push_back(path);
}

void TBackupFile::CollectFiles(const std::string& pattern_text, const std::string& archive_name) {
  std::string pattern(TrimBlanks(pattern_text));
  // Only a trailing " /s" asks for subfolders: "/s" alone begins many POSIX paths.
  const bool recursive = pattern.ends_with(kRecursiveSuffix);
  if (recursive)
    pattern = std::string(
        TrimBlanks(std::string_view(pattern).substr(0, pattern.size() - kRecursiveSuffix.size())));
  if (pattern.empty()) return;
  const std::size_t slash = LastPathSeparator(pattern);
  std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  auto absolute = AbsolutePath(folder.empty() ? "." : folder);
  if (!absolute) return;
  folder = std::move(*absolute);
  if (!EndsWithPathSeparator(folder)) folder += kPathDelimiter;

  std::vector<FolderEntry> entries;
  if ((recursive || HasWildcards(mask)) && InspectOwnLinks(folder) == PathKind::kFolder) {
    auto listed = ListFolder(folder);
    if (listed) entries = std::move(*listed);
  }
  if (recursive) {
    for (const FolderEntry& entry : entries) {
      if (entry.is_folder && !entry.hidden && !entry.system)
        CollectFiles(folder + entry.name + "/" + mask + std::string(kRecursiveSuffix),
                     archive_name);
    }
  }
  if (HasWildcards(mask)) {
    for (const FolderEntry& entry : entries) {
      // A file still being written by this program (or left by one that was killed) is no data.
      if (entry.is_file && !IsPartialFileName(entry.name) && WildcardMatch(mask, entry.name) &&
          IsRegularFile(folder + entry.name))
        AddCollected(folder + entry.name, archive_name);
    }
  } else if (!mask.empty() && IsRegularFile(folder + mask)) {
    if (auto path = AbsolutePath(folder + mask)) AddCollected(*path, archive_name);
  }
}

bool TBackupFile::Backup(const std::vector<std::string>& file_list,
                         const std::string& archive_name) {
  error_code_ = 0;
  error_cause_.clear();
  collected_.clear();
  collected_set_.clear();
  changed_.clear();
  seal_.reset();
  const bool to_stream = archive_name == format::kStreamName;
  // A limit that leaves no room for a chunk would make volumes without end.
  // So would an archive name that names no file.
  const auto absolute = to_stream ? Result<std::string>(archive_name) : AbsolutePath(archive_name);
  const bool bad_limit = max_size_ < 0 || (max_size_ > 0 && max_size_ <= format::kVolumeMargin) ||
                         (to_stream && max_size_ != 0) || !absolute;
  const std::string archive_path = absolute ? *absolute : std::string();
  if (!bad_limit) {
    for (const std::string& item : file_list) CollectFiles(item, archive_path);
  }

  continue_flag_ = true;
  if (OnProgress) OnProgress(*this, std::string(), 0, continue_flag_);
  total_bytes_ = 0;
  bytes_done_ = 0;
  if (bad_limit) {
    error_code_ = kErrorWriteArchive;
    continue_flag_ = false;
  }

  std::int64_t total = 0;
  std::string id_list;
  for (const std::string& path : collected_) {
    auto file = File::OpenReadOwnLinks(path);
    if (!file) {
      if (!IsRegularFile(path)) continue;  // gone since it was collected
      throw BackupException(file.error());
    }
    const auto size = file->Size();
    if (!size) throw BackupException(size.error());
    total += *size;
    if (save_file_id_) {
      const auto date = FileDosDateTime(*file);
      id_list +=
          path + "\t" + std::to_string(date ? *date : 0) + "=" + std::to_string(*size) + "\r\n";
    }
  }

  // The file-ID list lives in a temporary file that goes however Backup ends.
  std::string id_file;
  struct RemoveAtExit {
    std::string& path;
    ~RemoveAtExit() {
      if (!path.empty()) (void)RemoveFile(path);
    }
  } remove_id_file{id_file};
  bool id_inserted = false;
  if (save_file_id_ && !bad_limit) {
    auto temp = CreateUniqueTempFile("FID");
    bool saved = false;
    if (temp) {
      id_file = *temp;
      auto file = File::Create(id_file);
      saved = file && file->Write(id_list.data(), id_list.size()) && file->Close();
    }
    if (saved) {
      collected_.insert(collected_.begin(), id_file);
      id_inserted = true;
      total += static_cast<std::int64_t>(id_list.size());
    } else {
      error_code_ = kErrorTempFile;
      continue_flag_ = false;
    }
  }
  total_bytes_ = total;

  bool result = false;
  std::optional<Writer> writer;
  if (seal_recipient_ && error_code_ == 0) {
    if (auto seal = ArchiveSeal::For(*seal_recipient_)) {
      seal_.emplace(std::move(*seal));
    } else {
      error_code_ = kErrorWriteArchive;
      error_cause_ = seal.error();
      continue_flag_ = false;
    }
  }
  if (!bad_limit) {
    writer.emplace(*this, archive_path);
    std::string header;
    AppendInt32(header, static_cast<std::int32_t>(backup_title_.size()));
    header += backup_title_;
    // No size is stored but this one, which readers only show progress by: past 2 GiB it says
    // as much as its 32 bits can.
    AppendInt32(header, static_cast<std::int32_t>(std::min<std::int64_t>(
                            total_bytes_, std::numeric_limits<std::int32_t>::max())));
    AppendInt32(header, static_cast<std::int32_t>(collected_.size() - (id_inserted ? 1 : 0)));
    bytes_done_ = 0;
    if (!writer->OpenFirstVolume() || !writer->Write(header)) {
      error_code_ = kErrorWriteArchive;
      continue_flag_ = false;
    }
  }

  for (std::size_t i = 0; i < collected_.size() && continue_flag_; ++i) {
    const bool is_id_list = id_inserted && i == 0;
    const std::string& path = collected_[i];
    auto file = File::OpenReadOwnLinks(path);
    if (!file && !IsRegularFile(path)) continue;
    // Names are stored as they are: "a" and "a " are two files.
    const std::string name = is_id_list ? std::string(format::kFileListName) : path;
    std::string entry;
    AppendInt32(entry, static_cast<std::int32_t>(name.size()));
    entry += name;
    if (!writer->Write(entry))
      throw BackupException(BackupErrorText(kErrorWriteArchive), error_cause_);
    current_file_ = path;
    if (!file) error_cause_ = file.error();
    const auto date = file ? FileDosDateTime(*file) : Result<DosDateTime>(MakeError(""));
    const auto size = file ? file->Size() : Result<std::int64_t>(MakeError(""));
    std::string file_date;
    if (date) AppendInt32(file_date, *date);
    if (!date || !size || !writer->Write(file_date)) {
      error_code_ = kErrorReadFile;
      continue_flag_ = false;
    } else {
      writer->WriteFile(*file, *size);
    }
    if (file && set_archive_flag_ && !is_id_list && continue_flag_) (void)ClearArchiveFlag(*file);
  }

  if (continue_flag_) {
    std::string end_marker;
    AppendInt32(end_marker, 0);
    if (writer->Write(end_marker) && writer->Finish()) {
      result = true;
    } else {
      error_code_ = kErrorWriteArchive;
    }
  }
  // A failed or stopped backup leaves nothing: its volumes go with the writer.
  writer.reset();
  collected_.clear();
  collected_set_.clear();

  if (OnProgress) OnProgress(*this, std::string(), 100, continue_flag_);
  if (error_code_ != 0) ReportError(error_code_);
  return result;
}

}  // namespace nv
