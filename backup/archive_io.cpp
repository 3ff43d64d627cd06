// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/archive_io.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>

#include "platform/paths.h"
namespace nv {
namespace {

// Large enough that a volume is written and read in few system calls, small enough to keep the
// component's memory far below what the files weigh.
constexpr std::size_t kSinkBuffer = 256 * 1024;
constexpr std::size_t kSourceBuffer = 128 * 1024;

}  // namespace

// Writes the low byte first whatever the machine's own byte order, so ReadInt32 can reverse it:
// 0x01020304 becomes the bytes 04 03 02 01.
void AppendInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
}

// Pads with zeros in front and keeps the last three characters: 7 gives "007", 12 gives "012".
// Numbers from 0 to 999 each get digits of their own.
std::string VolumeDigits(int disk) {
  const std::string digits = "00" + std::to_string(disk);
  return digits.substr(digits.size() - 3);
}

std::string VolumeFileName(const std::string& first, const std::string& digits) {
  const std::size_t slash = LastPathSeparator(first);
  const std::size_t dot = first.find_last_of('.');
  // A dot counts as the start of an extension only after the last separator. With digits "002",
  // "/data.d/set.abc" becomes "/data.d/set.002", and "/data.d/set" becomes the same name instead
  // of being cut inside the folder.
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? first.substr(0, dot) : first) + "." + digits;
}

FileSink::FileSink(TargetFile file) : file_(std::move(file)), buffer_(kSinkBuffer) {}

// Keeps only the first error, so a later failure during closing cannot hide the cause. Once one is
// stored, Write and Flush refuse further work.
bool FileSink::Check(Result<void> done) {
  if (!done && failure_.empty()) failure_ = done.error();
  return static_cast<bool>(done);
}

bool FileSink::Flush() {
  if (!failure_.empty()) return false;
  const bool written = used_ == 0 || Check(file_.file().Write(buffer_.data(), used_));
  used_ = 0;
  return written;
}

bool FileSink::Write(const void* bytes, std::size_t size) {
  if (!failure_.empty() || !file_.file().is_open()) return false;
  // Buffered bytes must leave before a large block is written directly, or the file would be out
  // of order. With 200 KiB waiting, a block of 100 KiB causes a flush and is then buffered; one of
  // 256 KiB or more bypasses the buffer.
  if (used_ + size > buffer_.size()) {
    if (!Flush()) return false;
    if (size >= buffer_.size()) {
      if (!Check(file_.file().Write(bytes, size))) return false;
      written_ += static_cast<std::int64_t>(size);
      return true;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
  // Counts bytes accepted, including those still waiting in the buffer.
  written_ += static_cast<std::int64_t>(size);
  return true;
}

bool FileSink::Close() {
  File& file = file_.file();
  if (!file.is_open()) return failure_.empty();
  // Sync runs only after a successful flush, but the close below is tried in either case, so that
  // a failed write does not leave the file open.
  const bool flushed = Flush() && Check(file.Sync());
  const bool closed = Check(file.Close());
  return flushed && closed;
}

bool StreamSink::Write(const void* bytes, std::size_t size) {
  stream_.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!stream_) return false;
  written_ += static_cast<std::int64_t>(size);
  return true;
}

// Only flushes; the stream itself stays open.
bool StreamSink::Close() { return static_cast<bool>(stream_.flush()); }

bool ArchiveSource::ReadInt32(std::int32_t& value) {
  unsigned char bytes[4];
  if (!Read(bytes, sizeof bytes)) return false;
  // The bytes are widened to unsigned before shifting, because moving a high byte into the sign
  // bit of an int must be avoided.
  value = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}

FileSource::FileSource(File file, std::int64_t size)
    : file_(std::move(file)), size_(size), buffer_(kSourceBuffer) {}

Result<FileSource> FileSource::Open(const std::string& path) {
  auto file = File::OpenRead(path);
  if (!file) return MakeError(file.error());
  const auto size = file->Size();
  if (!size) return MakeError(size.error());
  return FileSource(std::move(*file), *size);
}

bool FileSource::Read(void* bytes, std::size_t size) {
  // A request past the end fails before anything is consumed. position_ counts bytes handed to the
  // caller, not those read ahead into the buffer.
  if (static_cast<std::int64_t>(size) > size_ - position_) return false;
  auto* out = static_cast<char*>(bytes);
  while (size > 0) {
    if (buffer_at_ == buffer_end_) {
      // Large reads go straight to the caller's area.
      if (size >= buffer_.size()) {
        const auto got = file_.Read(out, size);
        if (!got || *got == 0) return false;
        out += *got;
        size -= *got;
        position_ += static_cast<std::int64_t>(*got);
        continue;
      }
      const auto got = file_.Read(buffer_.data(), buffer_.size());
      // Zero bytes here means the file ended before the size measured at opening; without this
      // test the loop would never finish.
      if (!got || *got == 0) return false;
      buffer_at_ = 0;
      buffer_end_ = *got;
    }
    const std::size_t take = std::min(size, buffer_end_ - buffer_at_);
    std::memcpy(out, buffer_.data() + buffer_at_, take);
    buffer_at_ += take;
    out += take;
    size -= take;
    position_ += static_cast<std::int64_t>(take);
  }
  return true;
}

bool FileSource::Skip(std::int64_t size) {
  if (size < 0 || size > size_ - position_) return false;
  const auto buffered = static_cast<std::int64_t>(buffer_end_ - buffer_at_);
  if (size <= buffered) {
    buffer_at_ += static_cast<std::size_t>(size);
  } else {
    // The file's own position is already ahead by the buffered bytes, so only the rest is skipped:
    // with 1000 buffered, a skip of 5000 moves the file by 4000.
    if (!file_.Skip(size - buffered)) return false;
    buffer_at_ = buffer_end_ = 0;
  }
  position_ += size;
  return true;
}

// Finds the end by seeking there and back. A stream that cannot tell its position leaves end_
// empty, and its error state is cleared so that it can still be read in sequence.
StreamSource::StreamSource(std::istream& stream) : stream_(stream) {
  const auto here = stream_.tellg();
  if (here == std::streampos(-1)) {
    stream_.clear();
    return;
  }
  if (stream_.seekg(0, std::ios::end)) {
    const auto end = stream_.tellg();
    if (end != std::streampos(-1)) end_ = static_cast<std::int64_t>(end);
  }
  // Clearing comes first, since seekg does nothing on a stream whose fail bit is set.
  stream_.clear();
  stream_.seekg(here);
}

std::optional<std::int64_t> StreamSource::Remaining() {
  if (!end_) return std::nullopt;
  const auto here = stream_.tellg();
  if (here == std::streampos(-1)) return std::nullopt;
  return *end_ - static_cast<std::int64_t>(here);
}

bool StreamSource::Read(void* bytes, std::size_t size) {
  if (const auto left = Remaining(); left && static_cast<std::int64_t>(size) > *left) return false;
  stream_.read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(stream_.gcount()) == size && !stream_.fail();
}

bool StreamSource::Skip(std::int64_t size) {
  if (size < 0) return false;
  if (const auto left = Remaining()) {
    if (size > *left) return false;
    return static_cast<bool>(stream_.seekg(static_cast<std::streamoff>(size), std::ios::cur));
  }
  // Without a known end the bytes are read and discarded. Reaching the end early does not set the
  // fail bit here, so the count decides.
  stream_.ignore(static_cast<std::streamsize>(size));
  return stream_.gcount() == static_cast<std::streamsize>(size);
}

}  // namespace nv
