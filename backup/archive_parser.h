// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "backup/archive_io.h"
#include "backup/chunk_codec.h"
#include "backup/format.h"
#include "backup/sealed_volume.h"
#include "platform/file_system.h"
#include "platform/result.h"

namespace nv {

template <typename Slot, typename Context>
class OrderedPool;

// What the parser found wrong where it stopped.
enum class ArchiveDamage {
  kNone,
  kHeader,             // the header is incomplete
  kNoEndMarker,        // the archive ends without its end marker
  kNameTooLong,        // a name is longer than the archive (or than any path)
  kNameCut,            // a name is cut short
  kDateCut,            // an entry's date is cut short
  kVolumeFirst,        // a volume change before any entry (strict)
  kVolumeInStream,     // a volume change in a stream
  kVolumeDigits,       // a volume-change record without its three digits
  kVolumeOrder,        // a volume change to another volume than the next one
  kVolumeTrailing,     // bytes after a volume-change record (strict)
  kVolumeMissing,      // the next volume cannot be opened
  kDataCut,            // a data section is cut short
  kNoSignature,        // a data section lacks its signature
  kChunkTooLong,       // a chunk is longer than the chunk size
  kShortChunkNotLast,  // a chunk of less than the chunk size is not its entry's last (strict)
  kInflate,            // a chunk does not decompress to at most the chunk size
  kTrailingBytes,      // bytes after the end marker (strict)
  kSealBroken,         // a sealed volume was changed, cut, or mixed with another archive's
};

// Damage in or after a volume-change record: the data section before it was said to go on.
bool IsVolumeChangeDamage(ArchiveDamage damage);

// The one reader of the archive format: it walks the header, the entries, their data sections
// and the volumes in archive order and hands what it finds to a Handler. A restore reads
// leniently, as archives have always been read; listing and checking read strictly, where every
// chunk is decoded and must give its full size and nothing may follow the end marker.
class ArchiveParser {
 public:
  enum class Strictness { kLenient, kStrict };

  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void Header(std::int32_t /*total_bytes*/, std::int32_t /*file_count*/) {}
    // An entry begins. True to have its data decoded and handed over, false to pass it over.
    virtual bool Entry(const std::string& name, DosDateTime date) = 0;
    // One chunk of the current data section, in order: its content when the entry is being
    // decoded, else null (with its decoded size when reading strictly, else 0). The section's
    // terminator comes as an empty chunk with `last`. False stops the parse: the handler's own
    // failure.
    virtual bool Chunk(const std::uint8_t* content, std::size_t size, bool last) = 0;
    // The archive goes on in volume `disk`, the file `path`. False stops the parse quietly.
    virtual bool NextVolume(int /*disk*/, const std::string& /*path*/) { return true; }
    // Asked before each entry and each chunk: false stops the parse quietly.
    virtual bool GoOn() { return true; }
  };

  struct Outcome {
    enum Kind { kComplete, kStopped, kHandlerFailed, kDamaged };
    Kind kind = kComplete;
    ArchiveDamage damage = ArchiveDamage::kNone;
    // The damage lies in data that was being decoded for the handler.
    bool in_decoded_data = false;
    // What is wrong and where, for a person ("a chunk of /a.txt is cut short").
    std::string what;
  };

  // The archive whose first volume is the file `path`; `keys` open it when it is sealed. A sealed
  // archive without keys, or one whose key cannot be had, fails here with the reason.
  static Result<ArchiveParser> OpenFile(const std::string& path, Strictness strictness,
                                        ArchiveKeys* keys = nullptr);
  // An archive in a stream, from its current position; it cannot have volumes.
  ArchiveParser(std::istream& stream, Strictness strictness);

  ArchiveParser(ArchiveParser&&) noexcept;
  ArchiveParser& operator=(ArchiveParser&&) noexcept;
  ~ArchiveParser();

  Outcome Run(Handler& handler);

  // After a stop: whether the next record of the archive is a volume change, that is whether the
  // data section read last goes on in another volume.
  bool VolumeChangeFollows();

  // The file of the volume being read (":STREAM" for a stream).
  const std::string& path() const { return path_; }
  bool sealed() const { return archive_key_.has_value(); }
  // A check of the whole sealed archive, begun on a thread of its own, for readers that write
  // what they read (HeldCommits); none for a plain archive. REQUIRES: Run has not begun.
  std::unique_ptr<SealCheck> CheckBeside() const;

 private:
  ArchiveParser(std::unique_ptr<ArchiveSource> source, std::string path, Strictness strictness);

  Outcome ChangeVolume(Handler& handler, const std::string& record);
  Outcome ReadSection(Handler& handler, bool decode);
  Outcome ReadChunks(Handler& handler, bool decode);
  Outcome SkipChunks(Handler& handler);
  Outcome Deliver(Handler& handler, const std::uint8_t* content, std::size_t size, bool decode);
  Outcome Damage(ArchiveDamage damage, std::string what) const;
  Outcome SealDamage() const;
  // One chunk being read: its payload and, once inflated, what it stands for.
  struct InflateSlot {
    std::array<std::uint8_t, format::kChunkSize> input{};
    std::array<std::uint8_t, format::kChunkSize> output{};
    std::size_t size = 0;
    bool compressed = false;
    bool ok = true;
    std::size_t produced = 0;
    const std::uint8_t* content() const { return compressed ? output.data() : input.data(); }
    std::size_t content_size() const { return compressed ? produced : size; }
  };
  using InflatePool = OrderedPool<InflateSlot, ChunkDecoder>;
  InflatePool& Pool();

  std::unique_ptr<ArchiveSource> source_;
  std::string path_;
  bool from_file_ = false;
  Strictness strictness_;
  std::string entry_;  // name of the entry being read
  bool decoding_ = false;
  bool short_chunk_seen_ = false;
  int next_disk_ = 2;
  std::unique_ptr<InflatePool> pool_;
  // The key and the sealed key of a sealed archive, which its every volume must carry.
  std::optional<SecretBytes> archive_key_;
  SealedKey sealed_key_{};
};

}  // namespace nv
