// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backup/progress.h"
#include "backup/sealed_volume.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"
#include "platform/platform.h"

namespace nv {

enum TBackupMode { bmAll, bmIncremental };
// Levels given to the compressor: 1, 0, 6 and 9. The start value clFastest means level 1.
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

class TBackupFile;

// Every `Continue` refers to the component's one ContinueFlag: clearing it in any event stops the
// running operation at its next check.
using TProgressEvent = std::function<void(TBackupFile& sender, const std::string& filename,
                                          TPercentage percent, bool& Continue)>;
using TNeedDiskEvent =
    std::function<void(TBackupFile& sender, std::uint16_t disk_id, bool& Continue)>;
// The handler may change the target path and the decision.
using TRestoreFileEvent = std::function<void(TBackupFile& sender, std::string& filename,
                                             std::int32_t fa, bool& do_restore)>;
// `stream` is the restored file, still open and positioned after its last byte.
using TFileRestoredEvent =
    std::function<void(TBackupFile& sender, std::string& filename, File& stream)>;
using TBackupErrorEvent =
    std::function<void(TBackupFile& sender, int error, const std::string& err_string)>;

// Error codes recorded by an operation and reported once at its end.
inline constexpr int kErrorReadFile = 1;      // "Cannot read file."
inline constexpr int kErrorOverwrite = 2;     // "Overwriting file failed." (never set)
inline constexpr int kErrorReadArchive = 3;   // "Cannot read archive." (an exception's text)
inline constexpr int kErrorWriteArchive = 4;  // "Cannot write to archive."
inline constexpr int kErrorArchiveType = 5;   // "Invalid archive type." (an exception's text)
inline constexpr int kErrorCompression = 6;   // "Compression error."
inline constexpr int kErrorTempFile = 7;  // "Cannot create temporary file to save the file IDs."
// Reported by Restore, after the error code if any, when entries were refused because their
// target path was not safe or their name fits no profile layout. Its text names the entries.
inline constexpr int kErrorUnsafeEntries = 8;
// Reported by Restore when folders for entries could not be made or opened (no right to write
// there, a file in the way). Its text names the entries and why.
inline constexpr int kErrorUnwritableEntries = 9;

// The text of an error code; empty for 0 and unknown codes.
std::string BackupErrorText(int code);

// The one exception type that leaves Backup and Restore. Its text is "Cannot read archive." when
// a restore cannot open an archive, read its header or read past a name, date or skipped data
// section; "Invalid archive type." when a skipped data section lacks its signature; otherwise the
// system's message about a file that could not be opened or written.
// Where the system gave a reason for the component's own text ("Cannot read archive." for an
// archive that cannot be opened), `cause()` holds it, naming the file; the text stays as it is.
class BackupException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  BackupException(const std::string& text, std::string cause)
      : std::runtime_error(text), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

// The text of a failure for a message: what it says, then the system's reason on a line of its
// own ("\r" breaks the line), with control characters of names escaped.
std::string FailureText(const std::exception& failure);
// `text`, then `cause` on a line of its own when there is one.
std::string WithCause(std::string text, const std::string& cause);

// The archive component: writes archives of files (Backup) and restores them (Restore). One
// operation at a time; handlers must not start another one on the same component.
class TBackupFile {
 public:
  // `pump` is called after every chunk so the interface stays responsive; it may be empty.
  TBackupFile(Platform& platform, Dialogs& dialogs, MessagePump pump);
  TBackupFile(const TBackupFile&) = delete;
  TBackupFile& operator=(const TBackupFile&) = delete;

  // Published properties.
  std::string Version() const { return "5.10"; }
  void SetVersion(const std::string&) {}
  const std::string& BackupTitle() const { return backup_title_; }
  void SetBackupTitle(std::string title) { backup_title_ = std::move(title); }
  TBackupMode BackupMode() const { return backup_mode_; }
  // Switching to bmIncremental also switches SetArchiveFlag on.
  void SetBackupMode(TBackupMode mode);
  TCompressionLevel CompressionLevel() const { return compression_level_; }
  void SetCompressionLevel(TCompressionLevel level) { compression_level_ = level; }
  TRestoreMode RestoreMode() const { return restore_mode_; }
  void SetRestoreMode(TRestoreMode mode) { restore_mode_ = mode; }
  // Volume size limit in bytes, 0 for one volume of any size. Values from 1 to 16484 and
  // negative ones leave no room for data: Backup refuses them with "Cannot write to archive."
  std::int32_t MaxSize() const { return max_size_; }
  void SetMaxSize(std::int32_t bytes) { max_size_ = bytes; }
  bool SetArchiveFlag() const { return set_archive_flag_; }
  void SetSetArchiveFlag(bool on) { set_archive_flag_ = on; }
  bool RestoreFullPath() const { return restore_full_path_; }
  void SetRestoreFullPath(bool on) { restore_full_path_ = on; }
  bool SaveFileID() const { return save_file_id_; }
  void SetSaveFileID(bool on) { save_file_id_ = on; }

  // Seals every archive Backup writes for this public key; none writes archives as they are.
  void SetSealRecipient(std::optional<PublicKey> key) { seal_recipient_ = key; }
  const std::optional<PublicKey>& SealRecipient() const { return seal_recipient_; }
  // The seal of the archive the last Backup wrote, so that it can be read back; null for an
  // archive that is not sealed.
  const ArchiveSeal* LastSeal() const { return seal_ ? &*seal_ : nullptr; }
  // Where Restore takes the keys of sealed archives from; without it they are refused.
  void SetArchiveKeys(ArchiveKeys* keys) { archive_keys_ = keys; }

  TProgressEvent OnProgress;
  TNeedDiskEvent OnNeedDisk;
  TRestoreFileEvent OnRestoreFile;
  TFileRestoredEvent OnFileRestored;
  TBackupErrorEvent OnError;

  // The streams used with the archive name ":STREAM", from their current position. The component
  // never opens, positions or closes them. Volumes need files: keep MaxSize at 0 with a stream.
  void SetBackupStream(std::ostream* stream) { backup_stream_ = stream; }
  void SetRestoreStream(std::istream* stream) { restore_stream_ = stream; }

  // State of the running or last operation.
  int ErrorCode() const { return error_code_; }
  bool ContinueFlag() const { return continue_flag_; }
  const std::string& CurrentFile() const { return current_file_; }
  std::int64_t TotalBytes() const { return total_bytes_; }
  std::int64_t BytesDone() const { return bytes_done_; }
  // The system's reason for the last error code, when it has one ("No space left on device").
  const std::string& ErrorCause() const { return error_cause_; }
  // Stored names of the entries the last Restore refused (unsafe target, unknown layout, a link
  // on the way).
  const std::vector<std::string>& RefusedEntries() const { return refused_; }
  // Stored names of the files that became shorter while the last Backup read them: the archive
  // is whole and holds what was read of them.
  const std::vector<std::string>& ChangedEntries() const { return changed_; }
  // Stored names of the entries the last Restore could not write, each with the reason.
  const std::vector<std::pair<std::string, std::string>>& UnwritableEntries() const {
    return unwritable_;
  }

  // Collects the files that `file_list` names and writes them into a new archive. Each item is a
  // file path or a path whose file name has the wildcards "*" and "?", optionally followed by
  // " /s" for the subfolders too. `archive_name` is the first volume (replaced if it exists), or
  // ":STREAM". True when the archive was completed; False after an error (reported through
  // OnError or an error box) or a stop request (not reported).
  // Throws BackupException when a collected file exists but cannot be opened for reading (before
  // the archive is made) or an entry's name cannot be written.
  bool Backup(const std::vector<std::string>& file_list, const std::string& archive_name);

  // Restores the files of an archive. `target_dir` replaces the root of the stored paths (empty:
  // the stored paths as they are). True when the archive was read to its end without an error,
  // a stop request or a refused entry. False without any report when `archive_name` does not
  // exist. Throws BackupException as that class describes. Chunks of an archive file may be
  // inflated on worker threads; every event and the message pump still run on the calling thread,
  // in archive order.
  bool Restore(const std::string& archive_name, const std::string& target_dir,
               const std::string& user_name, bool for_current_user);

  // Reports an error code through OnError, or an error box when no handler is set.
  void ReportError(int code);

 private:
  class Writer;
  class Reader;

  void CollectFiles(const std::string& pattern, const std::string& archive_name);
  void AddCollected(const std::string& path, const std::string& archive_name);
  void Progress(const std::string& filename);
  void Pump();
  bool AskForDisk(int disk);
  void Report(int code, const std::string& text);
  void ReportLines(int code, const std::vector<std::string>& lines);
  void ReportRefused();
  void ReportUnwritable();

  Platform& platform_;
  Dialogs& dialogs_;
  MessagePump pump_;

  std::string backup_title_;
  TBackupMode backup_mode_ = bmAll;
  TCompressionLevel compression_level_ = clFastest;
  TRestoreMode restore_mode_ = rmAll;
  std::int32_t max_size_ = 0;
  bool set_archive_flag_ = false;
  bool restore_full_path_ = false;
  bool save_file_id_ = false;

  std::optional<PublicKey> seal_recipient_;
  std::optional<ArchiveSeal> seal_;
  ArchiveKeys* archive_keys_ = nullptr;

  std::ostream* backup_stream_ = nullptr;
  std::istream* restore_stream_ = nullptr;

  int error_code_ = 0;
  bool continue_flag_ = false;
  std::string current_file_;
  std::int64_t total_bytes_ = 0;
  std::int64_t bytes_done_ = 0;

  std::vector<std::string> collected_;
  std::unordered_set<std::string> collected_set_;
  std::string error_cause_;
  std::vector<std::string> refused_;
  std::vector<std::pair<std::string, std::string>> unwritable_;
  std::vector<std::string> changed_;
};

}  // namespace nv
