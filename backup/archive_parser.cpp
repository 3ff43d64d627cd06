// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/archive_parser.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "backup/ordered_pool.h"

namespace nv {
namespace {

using Outcome = ArchiveParser::Outcome;

Outcome Ended(Outcome::Kind kind) {
  Outcome outcome;
  outcome.kind = kind;
  return outcome;
}
Outcome Stopped() { return Ended(Outcome::kStopped); }
Outcome HandlerFailed() { return Ended(Outcome::kHandlerFailed); }
// kComplete from a step only means "carry on"; this is true for a stop, a handler failure or
// damage, which the caller must return at once.
bool Done(const Outcome& outcome) { return outcome.kind != Outcome::kComplete; }

bool ThreeDigits(const std::string& digits) {
  return digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) != 0;
         });
}

}  // namespace

bool IsVolumeChangeDamage(ArchiveDamage damage) {
  switch (damage) {
    case ArchiveDamage::kVolumeFirst:
    case ArchiveDamage::kVolumeInStream:
    case ArchiveDamage::kVolumeDigits:
    case ArchiveDamage::kVolumeOrder:
    case ArchiveDamage::kVolumeTrailing:
    case ArchiveDamage::kVolumeMissing:
      return true;
    default:
      return false;
  }
}

// from_file_ is worked out from path_, not from the parameter, which has been moved from by then.
// This relies on path_ being declared before from_file_ in the class.
ArchiveParser::ArchiveParser(std::unique_ptr<ArchiveSource> source, std::string path,
                             Strictness strictness)
    : source_(std::move(source)),
      path_(std::move(path)),
      from_file_(path_ != format::kStreamName),
      strictness_(strictness) {}

ArchiveParser::ArchiveParser(std::istream& stream, Strictness strictness)
    : ArchiveParser(std::make_unique<StreamSource>(stream), std::string(format::kStreamName),
                    strictness) {}

// Defaulted here because the header only declares OrderedPool, and destroying pool_ needs the
// complete type.
ArchiveParser::ArchiveParser(ArchiveParser&&) noexcept = default;
ArchiveParser& ArchiveParser::operator=(ArchiveParser&&) noexcept = default;
ArchiveParser::~ArchiveParser() = default;

// Reads the first bytes to tell a sealed volume from a plain one, then opens the file again so
// that the real reader starts at offset 0. A file too short to hold the magic counts as plain and
// is left to Run to judge.
Result<ArchiveParser> ArchiveParser::OpenFile(const std::string& path, Strictness strictness,
                                              ArchiveKeys* keys) {
  auto source = FileSource::Open(path);
  if (!source) return MakeError(source.error());
  char magic[seal::kMagic.size()] = {};
  if (!source->Read(magic, sizeof magic) || !IsSealedVolume({magic, sizeof magic})) {
    source = FileSource::Open(path);
    if (!source) return MakeError(source.error());
    return ArchiveParser(std::make_unique<FileSource>(std::move(*source)), path, strictness);
  }
  if (keys == nullptr)
    return MakeError(path + ": the archive is sealed; its private key is needed to open it");
  source = FileSource::Open(path);
  if (!source) return MakeError(source.error());
  auto opened = OpenSealedArchive(std::make_unique<FileSource>(std::move(*source)), *keys);
  if (!opened) return MakeError(path + ": " + opened.error());
  ArchiveParser parser(std::move(opened->source), path, strictness);
  parser.archive_key_ = std::move(opened->key);
  parser.sealed_key_ = opened->sealed_key;
  return parser;
}

// The check is given path_, which must still name the first volume; ChangeVolume moves it on to
// later ones during Run.
std::unique_ptr<SealCheck> ArchiveParser::CheckBeside() const {
  if (!archive_key_) return nullptr;
  return std::make_unique<SealCheck>(path_, *archive_key_, sealed_key_);
}

Outcome ArchiveParser::SealDamage() const {
  return Damage(
      ArchiveDamage::kSealBroken,
      path_ + ": " +
          (source_->Broken().empty() ? "the sealed volume is cut short" : source_->Broken()));
}

// source_ is null between closing one volume and opening the next, hence the test for it.
// SealDamage comes back here with kSealBroken, and leaving that kind out of the test keeps the two
// from calling each other for ever.
Outcome ArchiveParser::Damage(ArchiveDamage damage, std::string what) const {
  // What a checking layer found is the real cause of any damage it leads to.
  if (damage != ArchiveDamage::kSealBroken && source_ && !source_->Broken().empty())
    return SealDamage();
  Outcome outcome = Ended(Outcome::kDamaged);
  outcome.damage = damage;
  // decoding_ stays true after a section ends, so it is not enough alone: a date cut short after a
  // decoded entry does not count, because kDateCut is not among these kinds.
  outcome.in_decoded_data =
      decoding_ &&
      (damage == ArchiveDamage::kDataCut || damage == ArchiveDamage::kNoSignature ||
       damage == ArchiveDamage::kChunkTooLong || damage == ArchiveDamage::kShortChunkNotLast ||
       damage == ArchiveDamage::kInflate || damage == ArchiveDamage::kSealBroken);
  outcome.what = std::move(what);
  return outcome;
}

Outcome ArchiveParser::Run(Handler& handler) {
  const bool strict = strictness_ == Strictness::kStrict;
  std::int32_t title_length = 0, total = 0, count = 0;
  if (!source_->ReadInt32(title_length) || title_length < 0 || !source_->Skip(title_length) ||
      !source_->ReadInt32(total) || !source_->ReadInt32(count))
    return Damage(ArchiveDamage::kHeader, "the header is incomplete");
  handler.Header(total, count);
  bool in_entry = false;
  for (;;) {
    if (!handler.GoOn()) return Stopped();
    std::int32_t name_length = 0;
    if (!source_->ReadInt32(name_length))
      return Damage(ArchiveDamage::kNoEndMarker, "the archive ends without its end marker");
    if (name_length == 0) break;
    // A negative length is passed over and the next four bytes are taken as the next length. Each
    // turn uses up bytes, so a finite archive still ends the loop.
    if (name_length < 0) continue;
    const auto remaining = source_->Remaining();
    // Checked before the name is allocated, so a damaged length never sizes a buffer beyond
    // kMaxNameLength. When the source cannot tell what remains, that is the only limit.
    if (name_length > format::kMaxNameLength || (remaining && *remaining < name_length))
      return Damage(ArchiveDamage::kNameTooLong, "a name is longer than the archive");
    std::string name(static_cast<std::size_t>(name_length), '\0');
    if (!source_->Read(name.data(), name.size()))
      return Damage(ArchiveDamage::kNameCut, "a name is cut short");
    if (name.starts_with(format::kNextDiskPrefix)) {
      if (strict && !in_entry)
        return Damage(ArchiveDamage::kVolumeFirst, "a volume change comes before any entry");
      // Only lenient reading gets here without an entry. No handler call has asked for this data,
      // so it is passed over.
      if (!in_entry) decoding_ = false;
      if (Outcome changed = ChangeVolume(handler, name); Done(changed)) return changed;
      // The section goes on with the same entry_ and short_chunk_seen_, and no new Entry call is
      // made. In strict reading a short chunk at the end of one volume therefore makes a further
      // chunk in the next one damage.
      if (Outcome data = ReadSection(handler, decoding_); Done(data)) return data;
      continue;
    }
    in_entry = true;
    DosDateTime date = 0;
    if (!source_->ReadInt32(date))
      return Damage(ArchiveDamage::kDateCut, "the date of " + name + " is cut short");
    entry_ = std::move(name);
    short_chunk_seen_ = false;
    decoding_ = handler.Entry(entry_, date);
    if (Outcome data = ReadSection(handler, decoding_); Done(data)) return data;
  }
  // From here on a broken seal no longer lies in an entry's data, so Damage must not set
  // in_decoded_data for it.
  decoding_ = false;
  if (const auto left = source_->Remaining(); strict && left && *left != 0)
    return Damage(ArchiveDamage::kTrailingBytes, "there are bytes after the end marker");
  // Lenient reading does this as well: a layer that checks the bytes has to see the last of them
  // before the archive may count as complete.
  if (!source_->ReadToEnd()) return SealDamage();
  return {};
}

// Closes the current volume and opens the next, leaving source_ at the data section that goes on
// there. At the first change next_disk_ is 2, so the record must say "002"; "week.bck" leads to
// "week.002", and next_disk_ becomes 3.
Outcome ArchiveParser::ChangeVolume(Handler& handler, const std::string& record) {
  // Volumes are files named after the first one; a stream has none.
  if (!from_file_) return Damage(ArchiveDamage::kVolumeInStream, "a volume change in a stream");
  const std::string digits = record.substr(format::kNextDiskPrefix.size());
  if (!ThreeDigits(digits))
    return Damage(ArchiveDamage::kVolumeDigits, "a volume-change record without its three digits");
  // Only the next volume may follow, so no archive can send the reader round in a circle.
  if (digits != VolumeDigits(next_disk_))
    return Damage(ArchiveDamage::kVolumeOrder, "a volume change to volume " + digits +
                                                   " instead of " + VolumeDigits(next_disk_));
  const auto left = source_->Remaining();
  if (strictness_ == Strictness::kStrict && left && *left != 0)
    return Damage(ArchiveDamage::kVolumeTrailing, "there are bytes after a volume-change record");
  if (!source_->ReadToEnd()) return SealDamage();
  const int disk = next_disk_++;
  // The volume is closed first: its disk may have to leave the drive for the next one.
  source_.reset();
  // path_ is the volume just read, not always the first, but only the extension changes:
  // "week.002" with "003" gives "week.003".
  const std::string next = VolumeFileName(path_, digits);
  if (!handler.NextVolume(disk, next)) return Stopped();
  auto source = FileSource::Open(next);
  if (!source) return Damage(ArchiveDamage::kVolumeMissing, source.error());
  // Set only once the file is open, so after kVolumeMissing path() still names the volume before
  // it.
  path_ = next;
  if (!archive_key_) {
    source_ = std::make_unique<FileSource>(std::move(*source));
    return {};
  }
  auto opened = OpenSealedVolume(std::make_unique<FileSource>(std::move(*source)), disk,
                                 *archive_key_, sealed_key_);
  if (!opened) return Damage(ArchiveDamage::kSealBroken, next + ": " + opened.error());
  source_ = std::move(*opened);
  return {};
}

// Run calls this after a volume change as well as after an entry's date, so each volume's part of
// an entry needs its own signature.
Outcome ArchiveParser::ReadSection(Handler& handler, bool decode) {
  char signature[4];
  if (!source_->Read(signature, sizeof signature))
    return Damage(ArchiveDamage::kDataCut, "the data of " + entry_ + " is cut short");
  if (std::string_view(signature, sizeof signature) != format::kSignature)
    return Damage(ArchiveDamage::kNoSignature, "the data of " + entry_ + " has no signature");
  return ReadChunks(handler, decode);
}

// In strict reading the flag is tested before this chunk can set it, so a short chunk is accepted
// and whatever follows it is refused: 16384, 16384, 500 passes, while 500, 16384 fails at the
// second chunk.
Outcome ArchiveParser::Deliver(Handler& handler, const std::uint8_t* content, std::size_t size,
                               bool decode) {
  if (strictness_ == Strictness::kStrict && short_chunk_seen_)
    return Damage(ArchiveDamage::kShortChunkNotLast,
                  "a short chunk of " + entry_ + " is not its last");
  if (size < format::kChunkSize) short_chunk_seen_ = true;
  if (!handler.Chunk(decode ? content : nullptr, size, false)) return HandlerFailed();
  return {};
}

// The rest of a data section, with the events of reading it chunk by chunk. From a file the
// chunks are read ahead and inflated meanwhile, but each one is handed over in archive order and
// none after the one that stopped the parse; damage found ahead is reported only when its turn
// comes. A stream is read one chunk at a time, so it stands where a sequential reader would leave
// it when the parse stops.
Outcome ArchiveParser::ReadChunks(Handler& handler, bool decode) {
  // Strict reading decodes what it passes over too, to check every chunk.
  if (!decode && strictness_ != Strictness::kStrict) return SkipChunks(handler);
  InflatePool& pool = Pool();
  // The pool is kept for later sections, so chunks read ahead must be dropped however this method
  // is left, or the next section would start with them.
  struct ClearOnExit {
    InflatePool& pool;
    ~ClearOnExit() { pool.Clear(); }
  } clear_on_exit{pool};
  bool section_ended = false;
  std::optional<Outcome> read_damage;
  for (;;) {
    if (!handler.GoOn()) return Stopped();
    while (!section_ended && !read_damage && !pool.Full()) {
      std::int32_t length = 0;
      if (!source_->ReadInt32(length)) {
        read_damage = Damage(ArchiveDamage::kDataCut, "the data of " + entry_ + " is cut short");
        break;
      }
      if (length == 0) {
        section_ended = true;
        break;
      }
      // The sign tells the kind: 500 is 500 compressed bytes, -500 is 500 stored ones. Widening
      // first lets the lowest 32-bit value be negated without overflow; it becomes 2147483648 and
      // is refused as too long.
      const std::int64_t size = length > 0 ? std::int64_t{length} : -std::int64_t{length};
      // The writer never makes a longer chunk; the slots hold no more.
      if (size > static_cast<std::int64_t>(format::kChunkSize)) {
        read_damage = Damage(ArchiveDamage::kChunkTooLong,
                             "a chunk of " + entry_ + " is longer than 16384 bytes");
        break;
      }
      InflateSlot& slot = pool.Next();
      if (!source_->Read(slot.input.data(), static_cast<std::size_t>(size))) {
        read_damage = Damage(ArchiveDamage::kDataCut, "a chunk of " + entry_ + " is cut short");
        break;
      }
      slot.size = static_cast<std::size_t>(size);
      slot.compressed = length > 0;
      pool.Submit(slot.compressed);
      // A stream reads no further than the chunk in hand.
      if (!from_file_) break;
    }
    if (!pool.Empty()) {
      const InflateSlot& slot = pool.Front();
      if (slot.compressed && !slot.ok)
        return Damage(ArchiveDamage::kInflate, "a chunk of " + entry_ + " does not decompress");
      if (Outcome delivered = Deliver(handler, slot.content(), slot.content_size(), decode);
          Done(delivered))
        return delivered;
      // The content handed over points into this slot, so the slot may be given up only after
      // Deliver has returned.
      pool.Pop();
    } else if (read_damage) {
      return *read_damage;
    } else if (section_ended) {
      // `last` marks the end of this volume's section, not of the entry, which may go on after a
      // volume change.
      return handler.Chunk(nullptr, 0, true) ? Outcome{} : HandlerFailed();
    }
  }
}

// Lenient reading of an unwanted entry: the lengths are still checked, but the payloads are not
// decoded, so the handler is given a size of 0 for each chunk.
Outcome ArchiveParser::SkipChunks(Handler& handler) {
  for (;;) {
    if (!handler.GoOn()) return Stopped();
    std::int32_t length = 0;
    if (!source_->ReadInt32(length))
      return Damage(ArchiveDamage::kDataCut, "the data of " + entry_ + " is cut short");
    if (length == 0) return handler.Chunk(nullptr, 0, true) ? Outcome{} : HandlerFailed();
    const std::int64_t size = length > 0 ? std::int64_t{length} : -std::int64_t{length};
    if (size > static_cast<std::int64_t>(format::kChunkSize))
      return Damage(ArchiveDamage::kChunkTooLong,
                    "a chunk of " + entry_ + " is longer than 16384 bytes");
    if (!source_->Skip(size))
      return Damage(ArchiveDamage::kDataCut, "a chunk of " + entry_ + " is cut short");
    if (!handler.Chunk(nullptr, 0, false)) return HandlerFailed();
  }
}

ArchiveParser::InflatePool& ArchiveParser::Pool() {
  if (!pool_) {
    // A stream must not be read ahead; a file is, with the spare cores inflating.
    pool_ = std::make_unique<InflatePool>(
        from_file_ ? InflatePool::kMaxWindow : 1, from_file_ ? SpareCores() : 0u,
        [] { return new ChunkDecoder(); },
        [](InflateSlot& slot, ChunkDecoder& decoder) {
          slot.ok = decoder.Decode(slot.input.data(), slot.size, slot.output.data(), slot.produced);
        });
  }
  return *pool_;
}

// Uses up the bytes it looks at, so it can answer only once and the parse cannot be resumed after
// it. source_ is null when the parse stopped between two volumes.
bool ArchiveParser::VolumeChangeFollows() {
  std::int32_t length = 0;
  if (!source_ || !source_->ReadInt32(length) ||
      length != static_cast<std::int32_t>(format::kNextDiskNameLength))
    return false;
  std::string name(format::kNextDiskNameLength, '\0');
  return source_->Read(name.data(), name.size()) && name.starts_with(format::kNextDiskPrefix);
}

}  // namespace nv
