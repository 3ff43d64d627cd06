// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/target_folder.h"

namespace nv {

class FileSink;

// Where the writer puts the bytes of one volume: a file of its own or the owner's stream.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  // False when the bytes could not be written.
  virtual bool Write(const void* bytes, std::size_t size) = 0;
  // The bytes written to this volume so far.
  virtual std::int64_t Position() const = 0;
  // Writes what is buffered; a file sink also closes its file. False on failure.
  virtual bool Close() = 0;
  // The system's reason for the first failure, when it gave one.
  virtual std::string Failure() const { return {}; }
  // The volume file this sink writes, at the end of any layers on top of it; null for a stream.
  virtual FileSink* FileVolume() { return nullptr; }
};

// A new volume file, written through a buffer under a temporary name: the volume replaces a file
// of its name only when the writer commits it, and goes when dropped.
class FileSink final : public ArchiveSink {
 public:
  explicit FileSink(TargetFile file);
  bool Write(const void* bytes, std::size_t size) override;
  std::int64_t Position() const override { return written_; }
  // Also waits until the data is on the disk: the volume is about to replace the last good one.
  bool Close() override;
  std::string Failure() const override { return failure_; }
  FileSink* FileVolume() override { return this; }
  // The closed volume, to be committed once the whole archive is complete.
  TargetFile Release() { return std::move(file_); }

 private:
  bool Check(Result<void> done);
  bool Flush();
  TargetFile file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;
  std::string failure_;
};

// The owner's stream, from its current position. Never closed here.
class StreamSink final : public ArchiveSink {
 public:
  explicit StreamSink(std::ostream& stream) : stream_(stream) {}
  bool Write(const void* bytes, std::size_t size) override;
  std::int64_t Position() const override { return written_; }
  bool Close() override;

 private:
  std::ostream& stream_;
  std::int64_t written_ = 0;
};

// Where the reader takes the bytes of one volume from.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  // Reads exactly `size` bytes; false when the volume ends first or reading fails.
  virtual bool Read(void* bytes, std::size_t size) = 0;
  // Passes over `size` bytes without reading them; false when that would leave the volume.
  virtual bool Skip(std::int64_t size) = 0;
  // The bytes left in the volume, when that can be known.
  virtual std::optional<std::int64_t> Remaining() = 0;
  // Reads what is left of the volume, so that a layer that checks its bytes has checked them all
  // (the last of them says the volume ends there); false when they fail the check.
  virtual bool ReadToEnd() { return true; }
  // Why the volume's bytes cannot be trusted, when a layer that checks them found out; empty
  // otherwise, and then a failed Read means the volume ended or could not be read.
  virtual const std::string& Broken() const {
    static const std::string kNothing;
    return kNothing;
  }

  bool ReadInt32(std::int32_t& value);
};

// A volume file, read through a buffer.
class FileSource final : public ArchiveSource {
 public:
  // The file is read from offset 0.
  static Result<FileSource> Open(const std::string& path);
  bool Read(void* bytes, std::size_t size) override;
  bool Skip(std::int64_t size) override;
  std::optional<std::int64_t> Remaining() override { return size_ - position_; }

 private:
  FileSource(File file, std::int64_t size);
  File file_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;  // of the next byte handed out
  std::vector<char> buffer_;
  std::size_t buffer_at_ = 0;
  std::size_t buffer_end_ = 0;
};

// The owner's stream, from its current position. Never closed here.
class StreamSource final : public ArchiveSource {
 public:
  explicit StreamSource(std::istream& stream);
  bool Read(void* bytes, std::size_t size) override;
  bool Skip(std::int64_t size) override;
  std::optional<std::int64_t> Remaining() override;

 private:
  std::istream& stream_;
  std::optional<std::int64_t> end_;
};

void AppendInt32(std::string& out, std::int32_t value);

// The three digits of volume `disk` ("002"), as its file name and the record before it have them.
std::string VolumeDigits(int disk);

// The file of a later volume: the first volume's name with the extension of its file-name part
// replaced by "." and `digits` ("week.bck" and "002" give "week.002").
std::string VolumeFileName(const std::string& first, const std::string& digits);

}  // namespace nv
