// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/atomic_file.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/os_error.h"

namespace nv::posix {

namespace {

// Keeps a registry in one file: a key turns a read into a lookup in the parsed document and a
// write into a small change function that its source applies. One kind of source applies the
// change to the file at once; the other applies it to a private copy and queues it until Commit
// replays the queue in a single update. Both rest on RegistryFile, which holds the parsed document
// with the identity of the file it came from. When reading, parsing or writing fails there, the
// held document is dropped, so the next call starts from the file again.
constexpr std::string_view kHive = "HKEY_CURRENT_USER";
constexpr mode_t kRegistryMode = 0600;
// File times come from a clock that trails the real one by up to a tick (at most 10 ms); a
// change time closer than this to a read cannot prove that no later change kept it.
constexpr long long kRecentNanoseconds = 100'000'000;

// One number lets times be compared and shifted across a second boundary: 5 s and 20,000,000 ns
// give 5,020,000,000.
long long Nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

timespec Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Whether a change after `read_start` could have kept the change time of `identity`.
bool IsRecent(const FileIdentity& identity, const timespec& read_start) {
  // With a file changed at 10.00 s, a read begun at 10.05 is recent (10.10 > 10.05), one begun at
  // 10.10 is not. A change time later than the start counts as recent too.
  return identity.exists &&
         Nanoseconds(identity.changed) + kRecentNanoseconds > Nanoseconds(read_start);
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// The identity of `file` as it is now; a missing file has the identity of no file.
Result<FileIdentity> Identify(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    // Only ENOENT means "no file"; a refused folder, for example, stays an error and is not taken
    // for an empty registry.
    if (errno == ENOENT) return FileIdentity{};
    return MakeError(OsErrorMessage("Cannot read \"" + file + "\"", errno));
  }
  return IdentityOf(info);
}

Error TooLarge(const std::string& file, std::string_view what) {
  return MakeError("Registry file \"" + file + "\": " + std::string(what) +
                   " more than the 16 MiB a registry file may have; it is left as it is.");
}

struct Snapshot {
  FileIdentity identity;
  std::optional<std::string> bytes;  // no value: there is no file
};

// Reads `file` whole, refusing one larger than kMaxRegistryFileSize before reading it.
Result<Snapshot> ReadSnapshot(const std::string& file) {
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Snapshot{};
    return MakeError(OsErrorMessage("Cannot open \"" + file + "\"", errno));
  }
  struct stat info {};
  // Asked of the open descriptor, so identity and bytes belong to the same inode even if another
  // file is renamed over the path meanwhile. It is taken before the reading: a write during the
  // loop leaves this identity older than the file's, and the next check sees the difference.
  if (::fstat(fd.get(), &info) != 0) {
    return MakeError(OsErrorMessage("Cannot read \"" + file + "\"", errno));
  }
  // Exactly 16 MiB (16,777,216 bytes) is still accepted.
  if (static_cast<std::size_t>(info.st_size) > kMaxRegistryFileSize) {
    return TooLarge(file, std::to_string(info.st_size) + " bytes,");
  }
  std::string bytes;
  // The size only saves reallocations; the loop below reads to the end of the file, whatever the
  // size was.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return MakeError(OsErrorMessage("Cannot read \"" + file + "\"", errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // It may have grown since its size was asked.
    if (bytes.size() > kMaxRegistryFileSize) return TooLarge(file, "it holds");
  }
  // An empty file gives an empty string here, which is not the same as no value.
  return Snapshot{IdentityOf(info), std::move(bytes)};
}

using Change = std::function<bool(RegistryDocument&)>;

// Where a key reads and writes: the file itself, or the view of a transaction.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The pointer lasts until the next call.
  virtual Result<const RegistryDocument*> Document() = 0;
  // `change` returns whether it changed anything.
  virtual Result<void> Apply(Change change) = 0;
};

// Keeps no document of its own: each read asks the file again, and each change is an update of its
// own.
class FileSource final : public KeySource {
 public:
  explicit FileSource(std::shared_ptr<RegistryFile> file) : file_(std::move(file)) {}
  Result<const RegistryDocument*> Document() override { return file_->Current(); }
  Result<void> Apply(Change change) override { return file_->Update(change); }

 private:
  std::shared_ptr<RegistryFile> file_;
};

class TransactionSource final : public KeySource {
 public:
  TransactionSource(std::shared_ptr<RegistryFile> file, RegistryDocument view)
      : file_(std::move(file)), view_(std::move(view)) {}

  Result<const RegistryDocument*> Document() override { return &view_; }
  Result<void> Apply(Change change) override {
    // The result is ignored and the change queued even if it did nothing to the view, since it may
    // matter to the file at Commit: a value the view lacks may have been added there by another
    // process, and its removal must still happen.
    change(view_);
    pending_.push_back(std::move(change));
    return {};
  }

  // The changes are made again on the file as it is now, so what others wrote since the
  // beginning is kept where the transaction did not change it.
  Result<void> Commit() {
    // Without changes the file is neither read nor written.
    if (pending_.empty()) return {};
    auto applied = file_->Update([&](RegistryDocument& document) {
      bool changed = false;
      // The call stands left of `||` so that it runs for each change; the other way round, the
      // first one to return true would keep the rest from being made.
      for (const Change& change : pending_) changed = change(document) || changed;
      return changed;
    });
    // The queue is kept on failure, so Commit can be called again.
    if (!applied) return applied;
    pending_.clear();
    // The view now takes in what other writers stored as well. If this read fails, the old view
    // stays, which already has the transaction's own changes.
    if (auto current = file_->Current()) view_ = **current;
    return {};
  }

 private:
  std::shared_ptr<RegistryFile> file_;
  RegistryDocument view_;
  std::vector<Change> pending_;
};

// The path is held by value because in a transaction the change runs again at Commit, long after
// this call returned.
Change AddKey(std::string key_path) {
  return [key_path = std::move(key_path)](RegistryDocument& document) {
    // Checked when the change runs, not when it is made: a key that another process added before
    // Commit is no change.
    if (document.KeyExists(key_path)) return false;
    document.AddSection(key_path);
    return true;
  };
}

// Replaces the value of its name, keeping the spelling the name is stored with.
Change PutValue(std::string key_path, RegistryValue value) {
  return [key_path = std::move(key_path), value = std::move(value)](RegistryDocument& document) {
    // AddSection rather than FindSection lets the write succeed when the key has vanished since it
    // was opened. It reports a change even for an equal value, so each write replaces the file.
    document.AddSection(key_path).Put(value, true);
    return true;
  };
}

Change RemoveValue(std::string key_path, std::string name) {
  return [key_path = std::move(key_path), name = std::move(name)](RegistryDocument& document) {
    RegistrySection* section = document.FindSection(key_path);
    // A missing key is no change, so deleting from it leaves the file unwritten.
    return section != nullptr && section->Remove(name);
  };
}

// Holds a path, not a section, because the document may be parsed anew between two calls. Sharing
// the source keeps it alive as long as the key.
class FileRegistryKey final : public RegistryKey {
 public:
  FileRegistryKey(std::shared_ptr<KeySource> source, std::string key_path)
      : source_(std::move(source)), key_path_(std::move(key_path)) {}

  bool HasValue(std::string_view name) override {
    auto value = Find(name);
    // A failed read counts as "no value" here; the Read methods report it as an error.
    return value && *value != nullptr;
  }

  std::optional<RegistryType> ValueType(std::string_view name) override {
    auto value = Find(name);
    if (!value || *value == nullptr) return std::nullopt;
    return (*value)->type;
  }

  Result<std::string> ReadString(std::string_view name) override {
    auto value = Find(name);
    if (!value) return MakeError(value.error());
    // A missing text reads as empty, while a missing number or binary value is an error.
    if (*value == nullptr) return std::string();
    const RegistryValue& found = **value;
    if (found.type != RegistryType::kString && found.type != RegistryType::kExpandString) {
      return WrongType(name, "a text");
    }
    // Ends the text at its first NUL: "ab", NUL, "cd" gives "ab". Without a NUL, find returns npos
    // and the whole text is kept.
    return found.text.substr(0, found.text.find('\0'));
  }

  Result<std::uint32_t> ReadDword(std::string_view name) override {
    auto value = Find(name);
    if (!value) return MakeError(value.error());
    if (*value == nullptr) return Missing(name);
    if ((*value)->type != RegistryType::kDword) return WrongType(name, "a number (dword)");
    return (*value)->dword;
  }

  Result<std::vector<std::uint8_t>> ReadBinary(std::string_view name) override {
    auto value = Find(name);
    if (!value) return MakeError(value.error());
    if (*value == nullptr) return Missing(name);
    if ((*value)->type != RegistryType::kBinary) return WrongType(name, "binary data");
    return (*value)->data;
  }

  Result<void> WriteString(std::string_view name, std::string_view text) override {
    RegistryValue value = Named(name);
    value.type = RegistryType::kString;
    value.text = text;
    return source_->Apply(PutValue(key_path_, std::move(value)));
  }

  Result<void> WriteDword(std::string_view name, std::uint32_t number) override {
    RegistryValue value = Named(name);
    value.type = RegistryType::kDword;
    value.dword = number;
    return source_->Apply(PutValue(key_path_, std::move(value)));
  }

  Result<void> WriteBinary(std::string_view name, const std::vector<std::uint8_t>& data) override {
    RegistryValue value = Named(name);
    value.type = RegistryType::kBinary;
    value.data = data;
    return source_->Apply(PutValue(key_path_, std::move(value)));
  }

  Result<void> DeleteValue(std::string_view name) override {
    return source_->Apply(RemoveValue(key_path_, std::string(name)));
  }

 private:
  static RegistryValue Named(std::string_view name) {
    RegistryValue value;
    value.name = name;
    return value;
  }

  // The value, or null when the key or the value is missing. The pointer lasts until the next
  // use of the source.
  Result<const RegistryValue*> Find(std::string_view name) const {
    auto document = source_->Document();
    // Two outcomes stay apart: an error when the document could not be had, and a null pointer in
    // a successful result when there is nothing of that name. Callers test them in that order.
    if (!document) return MakeError(document.error());
    const RegistrySection* section = (*document)->FindSection(key_path_);
    return section == nullptr ? nullptr : section->Find(name);
  }

  Error Missing(std::string_view name) const {
    return MakeError("The registry value \"" + std::string(name) + "\" of \"" + key_path_ +
                     "\" does not exist.");
  }
  Error WrongType(std::string_view name, std::string_view expected) const {
    return MakeError("The registry value \"" + std::string(name) + "\" of \"" + key_path_ +
                     "\" is not " + std::string(expected) + ".");
  }

  std::shared_ptr<KeySource> source_;
  std::string key_path_;
};

Result<std::unique_ptr<RegistryKey>> OpenKey(std::shared_ptr<KeySource> source,
                                             std::string_view path, bool create) {
  std::string key_path(kHive);
  // An empty path, or one of backslashes only, opens the hive itself; "Software\App" becomes
  // "HKEY_CURRENT_USER\Software\App".
  if (path.find_first_not_of('\\') != std::string_view::npos) {
    key_path += '\\';
    key_path += path;
  }
  auto document = source->Document();
  if (!document) return MakeError(document.error());
  if (!(*document)->KeyExists(key_path)) {
    if (!create) return std::unique_ptr<RegistryKey>();
    // Goes through the source, so a key created in a transaction exists only in its view until
    // Commit. The document pointer above must not be used after this call.
    if (auto added = source->Apply(AddKey(key_path)); !added) return MakeError(added.error());
  }
  return std::unique_ptr<RegistryKey>(
      std::make_unique<FileRegistryKey>(std::move(source), std::move(key_path)));
}

// Shares one source with the keys it opens, so they see each other's changes and may outlive this
// object. Nothing reaches the file without Commit.
class FileRegistryTransaction final : public RegistryTransaction {
 public:
  explicit FileRegistryTransaction(std::shared_ptr<TransactionSource> source)
      : source_(std::move(source)) {}

  Result<std::unique_ptr<RegistryKey>> OpenKey(std::string_view path, bool create) override {
    return posix::OpenKey(source_, path, create);
  }
  Result<void> Commit() override { return source_->Commit(); }

 private:
  std::shared_ptr<TransactionSource> source_;
};

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  // Two missing files are equal whatever the other fields hold. The change time also catches a
  // write that kept the size and set the modification time back.
  return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                       Nanoseconds(a.modified) == Nanoseconds(b.modified) &&
                       Nanoseconds(a.changed) == Nanoseconds(b.changed));
}

Result<const RegistryDocument*> RegistryFile::Current() {
  // A recent identity proves nothing, so Load compares the bytes instead. When Identify fails,
  // Load opens the file itself and gives the error.
  if (loaded_ && !recent_) {
    auto identity = Identify(file_);
    if (identity && *identity == identity_) return &document_;
  }
  return Load();
}

Result<const RegistryDocument*> RegistryFile::Load() {
  // Taken before the read, so the time the read itself takes cannot make a change look older than
  // it is.
  const timespec start = Now();
  auto snapshot = ReadSnapshot(file_);
  if (!snapshot) {
    Forget();
    return MakeError(snapshot.error());
  }
  // Bytes are held only while `recent_` is set, so only then can they prove that the parsed
  // document still stands.
  const bool unchanged = loaded_ && recent_ && snapshot->identity == identity_ && snapshot->bytes &&
                         *snapshot->bytes == bytes_;
  if (!unchanged) {
    if (!snapshot->bytes) {
      document_ = RegistryDocument{};
    } else {
      auto parsed = ParseRegistryFile(*snapshot->bytes, file_);
      if (!parsed) {
        Forget();
        return MakeError(parsed.error());
      }
      document_ = std::move(parsed.value());
    }
  }
  const bool recent = IsRecent(snapshot->identity, start);
  // Say the file changed at 10.00 s. A read at 10.05 keeps the bytes; one at 10.20 finds them
  // equal, skips the parse and lets them go. From then on Current needs only the stat.
  Remember(snapshot->identity, std::move(snapshot->bytes).value_or(std::string()), recent);
  return &document_;
}

Result<void> RegistryFile::Update(const std::function<bool(RegistryDocument&)>& change) {
  auto current = Current();
  if (!current) return MakeError(current.error());
  // `change` works on the held document itself, so it must leave it untouched when it returns
  // false: nothing is written and nothing forgotten then.
  if (!change(document_)) return {};
  std::string text = SerializeRegistryFile(document_);
  if (text.size() > kMaxRegistryFileSize) {
    // The document already has the change that the file will not get, so it is dropped. The same
    // holds when the write fails.
    Forget();
    return TooLarge(file_, "the settings would be");
  }
  if (auto written = WriteFileAtomically(file_, text, kRegistryMode); !written) {
    Forget();
    return written;
  }
  // The document stays as written, so the next read need not parse the file again; it is
  // compared with the file's bytes at the next read in case another writer came in between.
  auto identity = Identify(file_);
  // The write itself succeeded, so this is no error; it only costs a new parse at the next read.
  if (!identity || !identity->exists) {
    Forget();
    return {};
  }
  Remember(*identity, std::move(text), true);
  return {};
}

void RegistryFile::Remember(const FileIdentity& identity, std::string bytes, bool recent) {
  loaded_ = true;
  identity_ = identity;
  recent_ = recent;
  // Frees the copy, which can be as large as 16 MiB, once the identity alone is enough.
  bytes_ = recent ? std::move(bytes) : std::string();
}

// `identity_` may stay as it is, since it is not looked at while `loaded_` is false.
void RegistryFile::Forget() {
  loaded_ = false;
  recent_ = false;
  document_ = RegistryDocument{};
  bytes_ = std::string();
}

Result<std::unique_ptr<RegistryKey>> OpenRegistryFileKey(const std::shared_ptr<RegistryFile>& file,
                                                         std::string_view path, bool create) {
  // Each key gets its own source, but all keys of one `file` share its parsed document.
  return OpenKey(std::make_shared<FileSource>(file), path, create);
}

Result<std::unique_ptr<RegistryTransaction>> BeginRegistryFileTransaction(
    const std::shared_ptr<RegistryFile>& file) {
  auto current = file->Current();
  if (!current) return MakeError(current.error());
  // The document is copied here, so later changes to the file do not show in the view before a
  // Commit.
  return std::unique_ptr<RegistryTransaction>(std::make_unique<FileRegistryTransaction>(
      std::make_shared<TransactionSource>(file, **current)));
}

}  // namespace nv::posix
