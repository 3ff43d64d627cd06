// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "tests/support/fake_platform.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv::test {

// The platform of the archive component's tests: a home folder (`application_data`) and other
// accounts' homes (`homes`); no registry and nothing else of the machine.
inline void SetUpArchivePlatform(FakePlatform& platform) {
  // Fixed names keep the tests independent of the user and machine they run on.
  platform.logon_name = "tester";
  platform.computer_name = "test";
  // The user list is present but empty, which differs from having no list at all.
  platform.users.emplace();
  platform.shell_open_result = false;
}

// Writes the low byte first, so 1000 becomes E8 03 00 00. Negative values, which mark stored
// chunks, go through the unsigned type: -16384 becomes 00 C0 FF FF.
inline std::string Le32(std::int32_t value) {
  std::string out;
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
  return out;
}

// Reverses Le32(), starting from the highest byte. The cast to unsigned char keeps bytes above 7F
// from being sign-extended, and at() throws when fewer than four bytes are left.
inline std::int32_t ReadLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
  return static_cast<std::int32_t>(value);
}

// A file that cannot be opened gives an empty string.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Zlib(const std::string& data, int level = 6) {
  // The bound is large enough for any result at this input size. compress2() replaces it with the
  // real length, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// Bytes that do not compress.
inline std::string Noise(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  for (char& c : out) {
    // The product wraps at 32 bits, so one seed gives the same bytes on every run. The top byte is
    // used because the low bits of such a generator repeat after a short period.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// 2008-03-15 14:30:00 as a packed date-time.
inline constexpr std::int32_t kMarch2008 = 0x386F73C0;

// Hand-made archives, field by field.
class ArchiveBytes {
 public:
  // The title comes first in the bytes although it is the last argument, so the offsets of the
  // total and the count move with its length.
  ArchiveBytes& Header(std::int32_t total, std::int32_t count, const std::string& title = "") {
    bytes_ += Le32(static_cast<std::int32_t>(title.size())) + title + Le32(total) + Le32(count);
    return *this;
  }
  ArchiveBytes& Name(const std::string& name) {
    bytes_ += Le32(static_cast<std::int32_t>(name.size())) + name;
    return *this;
  }
  // Writes the name and date only. The signature, chunks and closing zero are added by further
  // calls, so a test can leave out or change any of them.
  ArchiveBytes& Entry(const std::string& name, std::int32_t date = kMarch2008) {
    return Name(name).Int(date);
  }
  ArchiveBytes& Signature() { return Raw(std::string("EC2\0", 4)); }
  // A positive length means that a zlib stream of that many bytes follows.
  ArchiveBytes& Compressed(const std::string& data) {
    const std::string stream = Zlib(data);
    return Int(static_cast<std::int32_t>(stream.size())).Raw(stream);
  }
  // The negative length marks plain bytes. The data must not be empty, since a length of 0 reads
  // as the end of the section.
  ArchiveBytes& Stored(const std::string& data) {
    return Int(-static_cast<std::int32_t>(data.size())).Raw(data);
  }
  ArchiveBytes& Int(std::int32_t value) { return Raw(Le32(value)); }
  ArchiveBytes& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  // A whole entry whose content is in one compressed chunk.
  ArchiveBytes& File(const std::string& name, const std::string& content) {
    Entry(name).Signature();
    // An empty file gets no chunk at all, just as the writer leaves it.
    if (!content.empty()) Compressed(content);
    return Int(0);
  }
  // A name length of zero ends the list of entries.
  ArchiveBytes& End() { return Int(0); }
  const std::string& bytes() const { return bytes_; }
  std::filesystem::path WriteTo(const std::filesystem::path& path) const {
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes_;
    return path;
  }

 private:
  std::string bytes_;
};

// The size is an upper limit: shorter content is cut to its real length, while a stream that is
// broken or unpacks to more gives "<damaged>".
inline std::string Inflate(const std::string& stream, std::size_t size) {
  std::string out(size, '\0');
  uLongf out_size = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size,
                 reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK)
    return "<damaged>";
  out.resize(out_size);
  return out;
}

// The length keeps its sign, so a test can tell a compressed chunk from a stored one; the content
// is already unpacked.
struct Chunk {
  std::int32_t length;
  std::string content;
};

// The chunks of the data section at `at` of a well-formed archive; `at` moves past its
// terminator.
inline std::vector<Chunk> ReadSection(const std::string& bytes, std::size_t& at) {
  std::vector<Chunk> chunks;
  // Without a signature there is no section: the result is empty and the position stays where it
  // was.
  if (bytes.substr(at, 4) != std::string("EC2\0", 4)) return chunks;
  at += 4;
  for (std::int32_t length = ReadLe32(bytes, at); length != 0; length = ReadLe32(bytes, at)) {
    at += 4;
    const std::size_t size = static_cast<std::size_t>(length > 0 ? length : -length);
    const std::string payload = bytes.substr(at, size);
    // 16384 is the longest run the writer puts into one chunk; a compressed chunk with more would
    // come out as "<damaged>".
    chunks.push_back({length, length > 0 ? Inflate(payload, 16384) : payload});
    at += size;
  }
  // Steps over the zero length that ended the loop.
  at += 4;
  return chunks;
}

inline std::string Joined(const std::vector<Chunk>& chunks) {
  std::string all;
  for (const Chunk& c : chunks) all += c.content;
  return all;
}

struct ParsedEntry {
  std::string name;
  std::int32_t date;
  std::string content;
};

// The entries of a one-volume archive made by the writer, and its FileCount.
inline std::vector<ParsedEntry> ParseArchive(const std::string& bytes,
                                             std::int32_t* file_count = nullptr) {
  // Steps over the title to the total size; the count is 4 bytes further. With "week 12" the total
  // is at 11, the count at 15 and the first entry at 19.
  std::size_t at = 4 + static_cast<std::size_t>(ReadLe32(bytes, 0));
  if (file_count != nullptr) *file_count = ReadLe32(bytes, at + 4);
  at += 8;
  std::vector<ParsedEntry> entries;
  // Ends at the closing zero. A marker for a next volume has a positive length and would be taken
  // for an entry, hence one volume only.
  for (std::int32_t length = ReadLe32(bytes, at); length > 0; length = ReadLe32(bytes, at)) {
    ParsedEntry entry;
    entry.name = bytes.substr(at + 4, static_cast<std::size_t>(length));
    at += 4 + static_cast<std::size_t>(length);
    entry.date = ReadLe32(bytes, at);
    at += 4;
    // ReadSection() moves the position on to the next name length.
    entry.content = Joined(ReadSection(bytes, at));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A component with a scripted dialog seam, counting its message pumps.
struct Component {
  Component() { SetUpArchivePlatform(platform); }

  FakePlatform platform;
  ScriptedDialogs dialogs;
  int pumps = 0;
  // Stands after the platform and the dialogs because members are built in the order of
  // declaration, and both must exist when they are passed on. The callback holds this object's
  // address, so a Component must stay where it was created.
  TBackupFile backup{platform, dialogs, [this] { ++pumps; }};
  std::vector<std::pair<int, std::string>> errors;

  // Has to be called before the run whose errors a test wants to see; until then nothing is
  // collected. Code and text are kept in the order they were reported.
  void RecordErrors() {
    backup.OnError = [this](TBackupFile&, int code, const std::string& text) {
      errors.emplace_back(code, text);
    };
  }
};

}  // namespace nv::test
