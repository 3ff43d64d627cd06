// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/archive_scanner.h"

#include <array>
#include <cctype>
#include <memory>

#include "backup/archive_io.h"
#include "backup/chunk_codec.h"
#include "backup/format.h"

namespace nv {
namespace {

class Scan {
 public:
  Scan(const ArchiveScanner::Handlers& handlers, std::unique_ptr<ArchiveSource> source,
       std::string path)
      : handlers_(handlers), source_(std::move(source)), path_(std::move(path)) {}

  Result<void> Run() {
    std::int32_t title_length = 0, total = 0, count = 0;
    if (!source_->ReadInt32(title_length) || title_length < 0 || !source_->Skip(title_length) ||
        !source_->ReadInt32(total) || !source_->ReadInt32(count))
      return Damage("the header is incomplete");
    bool in_entry = false;
    for (;;) {
      std::int32_t name_length = 0;
      if (!source_->ReadInt32(name_length))
        return Damage("the archive ends without its end marker");
      if (name_length == 0) break;
      if (name_length < 0) continue;
      const auto remaining = source_->Remaining();
      if (name_length > format::kMaxNameLength || (remaining && *remaining < name_length))
        return Damage("a name is longer than the archive");
      std::string name(static_cast<std::size_t>(name_length), '\0');
      if (!source_->Read(name.data(), name.size())) return Damage("a name is cut short");
      if (name.starts_with(format::kNextDiskPrefix)) {
        if (!in_entry) return Damage("a volume change comes before any entry");
        if (auto next = NextVolume(name); !next.ok()) return next;
        if (auto data = ReadSection(); !data.ok()) return data;
        continue;
      }
      if (in_entry && handlers_.end) handlers_.end(size_);
      in_entry = true;
      DosDateTime date = 0;
      if (!source_->ReadInt32(date)) return Damage("the date of " + name + " is cut short");
      name_ = name;
      size_ = 0;
      short_chunk_seen_ = false;
      decode_ = !handlers_.begin || handlers_.begin(name, date);
      if (auto data = ReadSection(); !data.ok()) return data;
    }
    if (in_entry && handlers_.end) handlers_.end(size_);
    if (const auto left = source_->Remaining(); left && *left != 0)
      return Damage("there are bytes after the end marker");
    return {};
  }

 private:
  Error Damage(const std::string& what) const {
    return MakeError(path_ + ": damaged archive: " + what);
  }

  Result<void> NextVolume(const std::string& name) {
    if (path_.empty() || path_ == format::kStreamName) return Damage("a volume change in a stream");
    const std::string digits = name.substr(format::kNextDiskPrefix.size());
    if (digits.size() != 3 || !std::isdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isdigit(static_cast<unsigned char>(digits[1])) ||
        !std::isdigit(static_cast<unsigned char>(digits[2])))
      return Damage("a volume-change record without its three digits");
    // Only the next volume may follow, so no archive can send the reader round in a circle.
    if (digits != VolumeDigits(next_disk_))
      return Damage("a volume change to volume " + digits + " instead of " +
                    VolumeDigits(next_disk_));
    ++next_disk_;
    if (const auto left = source_->Remaining(); left && *left != 0)
      return Damage("there are bytes after a volume-change record");
    const std::string next = VolumeFileName(path_, digits);
    auto source = FileSource::Open(next);
    if (!source) return MakeError(source.error());
    source_ = std::make_unique<FileSource>(std::move(*source));
    path_ = next;
    return {};
  }

  Result<void> ReadSection() {
    char signature[4];
    if (!source_->Read(signature, sizeof signature))
      return Damage("the data of " + name_ + " is cut short");
    if (std::string_view(signature, sizeof signature) != format::kSignature)
      return Damage("the data of " + name_ + " has no signature");
    for (;;) {
      std::int32_t length = 0;
      if (!source_->ReadInt32(length)) return Damage("the data of " + name_ + " is cut short");
      if (length == 0) return {};
      const std::int64_t size = length > 0 ? std::int64_t{length} : -std::int64_t{length};
      if (size > static_cast<std::int64_t>(format::kChunkSize))
        return Damage("a chunk of " + name_ + " is longer than 16384 bytes");
      if (short_chunk_seen_) return Damage("a short chunk of " + name_ + " is not its last");
      const auto n = static_cast<std::size_t>(size);
      if (!source_->Read(input_.data(), n)) return Damage("a chunk of " + name_ + " is cut short");
      const std::uint8_t* content = input_.data();
      std::size_t produced = n;
      if (length > 0) {
        if (!decoder_.Decode(input_.data(), n, produced))
          return Damage("a chunk of " + name_ + " does not decompress");
        content = decoder_.output();
      }
      if (produced < format::kChunkSize) short_chunk_seen_ = true;
      size_ += static_cast<std::int64_t>(produced);
      if (decode_ && handlers_.data && !handlers_.data(content, produced))
        return MakeError("cannot write " + name_);
    }
  }

  const ArchiveScanner::Handlers& handlers_;
  std::unique_ptr<ArchiveSource> source_;
  std::string path_;
  std::string name_;
  std::int64_t size_ = 0;
  bool decode_ = true;
  bool short_chunk_seen_ = false;
  int next_disk_ = 2;
  ChunkDecoder decoder_;
  std::array<std::uint8_t, format::kChunkSize> input_{};
};

}  // namespace

Result<void> ArchiveScanner::ScanFile(const std::string& path) {
  auto source = FileSource::Open(path);
  if (!source) return MakeError(source.error());
  return Scan(handlers_, std::make_unique<FileSource>(std::move(*source)), path).Run();
}

Result<void> ArchiveScanner::ScanStream(std::istream& stream) {
  return Scan(handlers_, std::make_unique<StreamSource>(stream), std::string(format::kStreamName))
      .Run();
}

}  // namespace nv
