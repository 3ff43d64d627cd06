// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/sealed_volume.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "backup/format.h"
#include "platform/file_system.h"

namespace nv {
namespace {

using Stream = crypto_secretstream_xchacha20poly1305_state;
// 65553 bytes: 65536 of archive plus 17 of overhead. Both sides cut a volume at this size, so
// message borders follow from the length alone and are stored nowhere.
constexpr std::size_t kSealedMessage = seal::kMessageBytes + seal::kMessageOverhead;

// The header gives these sizes as plain numbers, without libsodium's own constants. A size that
// disagrees with the library stops the build here instead of shifting the fields of the file.
static_assert(seal::kSealedKeyBytes == kSealKeyBytes + crypto_box_SEALBYTES);
static_assert(seal::kStreamHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(seal::kMessageOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(kSealKeyBytes == crypto_secretstream_xchacha20poly1305_KEYBYTES);

// The archive bytes a sealed volume of `body` bytes after its header holds: full messages, then
// a last one that is shorter.
std::int64_t ArchiveBytesOf(std::int64_t body) {
  // Example: a body of 65670 bytes is one full message of 65553 and a last one of 117, which makes
  // 65536 + 100 = 65636 archive bytes. A remainder under 17 bytes cannot be a message and counts
  // as nothing; OpenNext reports it when it gets there.
  const std::int64_t full = body / static_cast<std::int64_t>(kSealedMessage);
  const std::int64_t last = body % static_cast<std::int64_t>(kSealedMessage);
  const std::int64_t in_last =
      last >= static_cast<std::int64_t>(seal::kMessageOverhead) ? last - seal::kMessageOverhead : 0;
  return full * static_cast<std::int64_t>(seal::kMessageBytes) + in_last;
}

// Builds the plain bytes before the stream header. They are written to the file as they are and
// also authenticated with the first message, so the volume number, key id and sealed key cannot be
// altered without that message failing to open.
std::array<unsigned char, seal::kAuthenticatedBytes> AuthenticatedPart(int volume, const KeyId& id,
                                                                       const SealedKey& sealed) {
  std::array<unsigned char, seal::kAuthenticatedBytes> bytes{};
  std::memcpy(bytes.data(), seal::kMagic.data(), seal::kMagic.size());
  bytes[8] = seal::kVersion;
  // Low byte first, as ReadSealedHeader puts it together again: volume 258 is stored as 2, 1. Byte
  // 9 stays zero, and the reader refuses any other value there.
  bytes[10] = static_cast<unsigned char>(volume);
  bytes[11] = static_cast<unsigned char>(volume >> 8);
  std::memcpy(bytes.data() + 12, id.data(), id.size());
  std::memcpy(bytes.data() + 12 + id.size(), sealed.data(), sealed.size());
  return bytes;
}

}  // namespace

struct SealingSink::State {
  Stream stream;
  // Kept after it is written to the file, because the first Push needs the same bytes again as
  // additional data.
  std::array<unsigned char, seal::kAuthenticatedBytes> first_data{};
  std::vector<unsigned char> plain = std::vector<unsigned char>(seal::kMessageBytes);
  std::vector<unsigned char> sealed = std::vector<unsigned char>(kSealedMessage);
};

// One message, opened: its archive bytes, or why it could not be.
struct UnsealingSource::Message {
  std::vector<unsigned char> plain;
  std::size_t size = 0;
  bool last = false;
  std::string broken;
};

struct UnsealingSource::State {
  Stream stream;
  std::vector<unsigned char> sealed = std::vector<unsigned char>(kSealedMessage);
  // Reading ahead, the thread opens one message while the other is handed out; else only the
  // first is used.
  std::array<Message, 2> messages;
  // Guards opened, next, holding and stopping. The messages themselves are used outside the lock:
  // a slot belongs to the thread until opened counts it, and to the reader until it is given back
  // in Fill.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t opened = 0;  // messages opened and not yet done with, the one handed out included
  std::size_t next = 0;    // the message handed out next
  bool holding = false;    // whether messages[next ^ 1] is being handed out
  bool stopping = false;
  std::thread thread;
};

Result<ArchiveSeal> ArchiveSeal::For(const PublicKey& recipient) {
  if (!SealingAvailable()) return MakeError("The encryption library cannot run on this machine.");
  ArchiveSeal seal;
  crypto_secretstream_xchacha20poly1305_keygen(seal.key_.data());
  // A sealed box uses a new ephemeral key each time, so its bytes differ for every archive, even
  // for one recipient. That lets the sealed key serve as the archive's identity in KnownArchiveKey
  // and OpenSealedVolume.
  if (crypto_box_seal(seal.sealed_key_.data(), seal.key_.data(), seal.key_.size(),
                      recipient.data()) != 0)
    return MakeError("The public key cannot seal archives.");
  seal.key_id_ = KeyIdOf(recipient);
  return seal;
}

// Fewer bytes than the magic give false.
bool IsSealedVolume(std::string_view first_bytes) { return first_bytes.starts_with(seal::kMagic); }

// Takes exactly kHeaderBytes from the source, which then stands at the first message, where
// UnsealingSource::Open needs it. Nothing is authenticated yet: the fields are only claims until
// the first message opens.
Result<SealedVolumeHeader> ReadSealedHeader(ArchiveSource& source) {
  std::array<unsigned char, seal::kHeaderBytes> bytes{};
  if (!source.Read(bytes.data(), bytes.size()))
    return MakeError("the header of the sealed volume is cut short");
  if (!IsSealedVolume({reinterpret_cast<const char*>(bytes.data()), seal::kMagic.size()}))
    return MakeError("the volume is not sealed");
  // Checked before any other field is taken, since the layout below holds for this version only.
  if (bytes[8] != seal::kVersion || bytes[9] != 0)
    return MakeError("the volume is sealed in a version this program does not know");
  SealedVolumeHeader header;
  header.volume = bytes[10] | (bytes[11] << 8);
  std::memcpy(header.key_id.data(), bytes.data() + 12, header.key_id.size());
  std::memcpy(header.sealed_key.data(), bytes.data() + 12 + kKeyIdBytes, header.sealed_key.size());
  std::memcpy(header.stream_header.data(), bytes.data() + seal::kAuthenticatedBytes,
              header.stream_header.size());
  // The bytes as read, not rebuilt from the fields, so that a change to any of them makes the
  // first message fail.
  std::memcpy(header.authenticated.data(), bytes.data(), header.authenticated.size());
  return header;
}

Result<SecretBytes> KnownArchiveKey::Open(const SealedVolumeHeader& header) {
  // Another archive sealed for the same recipient has the same key id but another sealed key, so
  // only this comparison tells them apart.
  if (header.sealed_key != seal_.sealed_key())
    return MakeError("The archive is not the one that was just written.");
  SecretBytes key(kSealKeyBytes);
  std::memcpy(key.data(), seal_.key().data(), key.size());
  return key;
}

Result<SecretBytes> PrivateKeyOpener::Open(const SealedVolumeHeader& header) {
  // The file is kept only once a public key could be read from it, which is why the dereference
  // below needs no check of its own. It stays even if the passphrase then fails, so the next
  // archive asks for the passphrase alone.
  if (!file_bytes_) {
    auto bytes = key_file_();
    if (!bytes) return MakeError(bytes.error());
    if (auto read = KeyFilePublicKey(*bytes); !read) return MakeError(read.error());
    file_bytes_ = std::move(*bytes);
  }
  const PublicKey public_key = *KeyFilePublicKey(*file_bytes_);
  // Compared before the passphrase is asked for, so nobody has to type one for an archive that
  // this key cannot open.
  if (KeyIdOf(public_key) != header.key_id)
    return MakeError("The archive is sealed for another key than this private key.");
  if (!key_) {
    auto passphrase = passphrase_();
    if (!passphrase) return MakeError(passphrase.error());
    auto unlocked = UnlockPrivateKey(*file_bytes_, *passphrase);
    // Wiped before the result is looked at, so the passphrase is cleared after a failed unlock
    // too.
    WipeText(*passphrase);
    if (!unlocked) return MakeError(unlocked.error());
    key_ = std::move(*unlocked);
  }
  return OpenSealedKey(*key_, header);
}

Result<SecretBytes> OpenSealedKey(const PrivateKey& key, const SealedVolumeHeader& header) {
  // Tells a wrong key from a damaged box: crypto_box_seal_open fails alike for both.
  if (KeyIdOf(key.public_key) != header.key_id)
    return MakeError("The archive is sealed for another key than this private key.");
  SecretBytes archive_key(kSealKeyBytes);
  if (crypto_box_seal_open(archive_key.data(), header.sealed_key.data(), header.sealed_key.size(),
                           key.public_key.data(), key.secret.data()) != 0)
    return MakeError("The archive's sealed key is damaged.");
  return archive_key;
}

SealingSink::SealingSink(std::unique_ptr<ArchiveSink> inner, const ArchiveSeal& seal, int volume)
    : inner_(std::move(inner)), state_(std::make_unique<State>()) {
  state_->first_data = AuthenticatedPart(volume, seal.key_id(), seal.sealed_key());
  std::array<unsigned char, seal::kStreamHeaderBytes> stream_header{};
  // Fills stream_header with fresh random bytes. The reader needs them to start the same stream,
  // so they follow the authenticated part in the file.
  crypto_secretstream_xchacha20poly1305_init_push(&state_->stream, stream_header.data(),
                                                  seal.key().data());
  // A constructor returns nothing, so a failed header write is remembered here and makes the first
  // Write or Close return false.
  failed_ = !inner_->Write(state_->first_data.data(), state_->first_data.size()) ||
            !inner_->Write(stream_header.data(), stream_header.size());
}

// Does not close the volume. Without Close there is no final message, and a reader takes what was
// written for a volume cut short.
SealingSink::~SealingSink() {
  sodium_memzero(&state_->stream, sizeof state_->stream);
  sodium_memzero(state_->plain.data(), state_->plain.size());
}

// Encrypts the used_ waiting bytes as one message and writes it out. With nothing waiting, a last
// message is still made: 17 bytes that carry only the final tag, which is how a reader knows that
// the end was not cut off.
bool SealingSink::Push(bool last) {
  unsigned long long length = 0;
  const bool first = pushed_ == 0;
  crypto_secretstream_xchacha20poly1305_push(
      &state_->stream, state_->sealed.data(), &length, state_->plain.data(), used_,
      first ? state_->first_data.data() : nullptr, first ? state_->first_data.size() : 0,
      last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
  ++pushed_;
  used_ = 0;
  if (!inner_->Write(state_->sealed.data(), static_cast<std::size_t>(length))) failed_ = true;
  return !failed_;
}

// Gathers bytes until a message is full. Example: 70000 bytes into an empty buffer push one
// message of 65536 and leave 4464 waiting. As a full buffer goes at once, used_ is below
// kMessageBytes after each successful call, and the last message is always shorter than a full
// one.
bool SealingSink::Write(const void* bytes, std::size_t size) {
  if (failed_ || closed_) return false;
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const std::size_t take = std::min(size, seal::kMessageBytes - used_);
    std::memcpy(state_->plain.data() + used_, from, take);
    used_ += take;
    from += take;
    size -= take;
    // A full message goes at once; the volume's last one, shorter, when it is closed.
    if (used_ == seal::kMessageBytes && !Push(false)) return false;
  }
  return true;
}

// For an open sink, counts the waiting bytes as if they were the last message already. Example:
// one message pushed and 100 bytes waiting give the header plus 65553 + 117.
std::int64_t SealingSink::Position() const {
  return static_cast<std::int64_t>(seal::kHeaderBytes) +
         pushed_ * static_cast<std::int64_t>(kSealedMessage) +
         static_cast<std::int64_t>(used_ + seal::kMessageOverhead);
}

bool SealingSink::Close() {
  if (closed_) return !failed_;
  // Set before the push, so a second Close cannot add a second final message.
  closed_ = true;
  const bool pushed = !failed_ && Push(true);
  // The inner sink is closed even when sealing failed.
  const bool inner_closed = inner_->Close();
  return pushed && inner_closed;
}

UnsealingSource::UnsealingSource(std::unique_ptr<ArchiveSource> inner,
                                 const SealedVolumeHeader& header, std::int64_t archive_bytes)
    : inner_(std::move(inner)),
      state_(std::make_unique<State>()),
      first_data_(header.authenticated),
      archive_bytes_(archive_bytes) {}

UnsealingSource::~UnsealingSource() {
  if (state_->thread.joinable()) {
    {
      // Set under the mutex, or the thread could miss the wake-up between testing its condition
      // and going to sleep, and the join would hang.
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    state_->changed.notify_all();
    // The thread uses the stream, the messages and inner_, so it must be gone before they are
    // wiped and destroyed. A message it is just opening is finished first.
    state_->thread.join();
  }
  sodium_memzero(&state_->stream, sizeof state_->stream);
  for (Message& message : state_->messages)
    sodium_memzero(message.plain.data(), message.plain.size());
}

Result<std::unique_ptr<UnsealingSource>> UnsealingSource::Open(std::unique_ptr<ArchiveSource> inner,
                                                               const SealedVolumeHeader& header,
                                                               const SecretBytes& key,
                                                               bool read_ahead) {
  // Asked before inner is moved away. The archive size is worked out from this length, so a source
  // that cannot tell it is refused.
  const auto body = inner->Remaining();
  if (!body) return MakeError("a sealed volume must be read from a file");
  std::unique_ptr<UnsealingSource> source(
      new UnsealingSource(std::move(inner), header, ArchiveBytesOf(*body)));
  // Must come before the thread starts, which pulls from this stream at once.
  if (crypto_secretstream_xchacha20poly1305_init_pull(&source->state_->stream,
                                                      header.stream_header.data(), key.data()) != 0)
    return MakeError("the header of the sealed volume is damaged");
  std::array<Message, 2>& messages = source->state_->messages;
  messages[0].plain.resize(seal::kMessageBytes);
  if (read_ahead) {
    messages[1].plain.resize(seal::kMessageBytes);
    try {
      // The raw pointer stays good when the unique_ptr is moved to the caller, since the object
      // itself does not move; the destructor joins the thread before the object goes.
      source->state_->thread = std::thread([raw = source.get()] { raw->ReadAhead(); });
    } catch (const std::system_error&) {
      // Without the thread, each message is opened when its turn comes.
    }
  }
  return source;
}

// Reads and opens the next message into `message`; only one thread at a time does.
void UnsealingSource::OpenNext(Message& message) {
  // Slots are used again, so what the last message left must not show if this one fails.
  message.size = 0;
  message.last = false;
  const std::int64_t left = inner_->Remaining().value_or(0);
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(left, static_cast<std::int64_t>(kSealedMessage)));
  // A volume cut exactly between two messages has nothing left here, yet no final message has
  // come, so it too counts as cut short.
  if (length < seal::kMessageOverhead || !inner_->Read(state_->sealed.data(), length)) {
    message.broken = "the sealed volume is cut short";
    return;
  }
  unsigned long long produced = 0;
  unsigned char tag = 0;
  // The stream state moves on with each message, so one that is changed, left out, repeated or out
  // of order does not open. The first also needs the header's bytes as additional data, which ties
  // it to its volume and archive.
  if (crypto_secretstream_xchacha20poly1305_pull(
          &state_->stream, message.plain.data(), &produced, &tag, state_->sealed.data(), length,
          first_ ? first_data_.data() : nullptr, first_ ? first_data_.size() : 0) != 0) {
    message.broken = "the sealed volume was changed, or belongs to another archive";
    return;
  }
  first_ = false;
  const bool last = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
  // Accepts just the two shapes the sink writes: a full message with tag 0, or a shorter one with
  // the final tag. ArchiveBytesOf depends on this.
  if ((last && length == kSealedMessage) || (!last && (tag != 0 || length != kSealedMessage))) {
    message.broken = "the sealed volume was changed";
    return;
  }
  // Bytes added to the file usually fail earlier: a last message of 117 bytes with 10 more behind
  // it is read as 127 and does not open. This catches a source that has more left than it said
  // before the read.
  if (last && inner_->Remaining().value_or(0) != 0) {
    message.broken = "there are bytes after the end of the sealed volume";
    return;
  }
  message.size = static_cast<std::size_t>(produced);
  message.last = last;
}

// The read-ahead thread: opens messages in turn while one of the two is free, up to the last
// one or the first that fails.
void UnsealingSource::ReadAhead() {
  State& state = *state_;
  for (std::size_t slot = 0;; slot ^= 1) {
    {
      std::unique_lock lock(state.mutex);
      // Waits while both slots are taken, one being handed out and one ready. With opened below 2,
      // messages[slot] is free, as both sides go through the slots in the same order, 0, 1, 0.
      state.changed.wait(lock, [&] { return state.stopping || state.opened < 2; });
      if (state.stopping) return;
    }
    Message& message = state.messages[slot];
    OpenNext(message);
    const bool done = message.last || !message.broken.empty();
    {
      std::lock_guard lock(state.mutex);
      // Counting the message under the mutex is what hands its contents to the reader. A broken
      // message is counted as well, or Fill would wait forever for it.
      ++state.opened;
    }
    state.changed.notify_all();
    if (done) return;
  }
}

// Makes the next message the current one, opening it here or taking it from the thread. The old
// message's bytes must be used up, since its slot may be overwritten as soon as it is given back.
bool UnsealingSource::Fill() {
  // Needed before the wait below: after the last or a broken message the thread has returned and
  // would never wake it.
  if (ended_ || !broken_.empty()) return false;
  State& state = *state_;
  Message* message = &state.messages[0];
  if (!state.thread.joinable()) {
    OpenNext(*message);
  } else {
    std::unique_lock lock(state.mutex);
    // Gives back the slot handed out before. On the first call there is none, and holding keeps
    // opened from dropping below zero.
    if (state.holding) --state.opened;
    state.holding = false;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.opened > 0; });
    message = &state.messages[state.next];
    // Now names the other slot, so the one being handed out is messages[next ^ 1].
    state.next ^= 1;
    state.holding = true;
  }
  if (!message->broken.empty()) {
    broken_ = message->broken;
    return false;
  }
  // Set when the last message is taken up, not when its bytes are used up; they can still be read.
  // It may hold no bytes, and then the next Fill returns false.
  ended_ = message->last;
  plain_ = message->plain.data();
  at_ = 0;
  end_ = message->size;
  return true;
}

// All or nothing only in its result: on false, part of `bytes` may already be filled. A read past
// the end fails without setting broken_, which is how callers tell an end from damage.
bool UnsealingSource::Read(void* bytes, std::size_t size) {
  auto* into = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    if (at_ == end_ && !Fill()) return false;
    const std::size_t take = std::min(size, end_ - at_);
    std::memcpy(into, plain_ + at_, take);
    at_ += take;
    into += take;
    size -= take;
    handed_out_ += static_cast<std::int64_t>(take);
  }
  return true;
}

// Saves only the copying. Each message passed over is still opened and checked, because the stream
// cannot jump ahead.
bool UnsealingSource::Skip(std::int64_t size) {
  if (size < 0) return false;
  while (size > 0) {
    if (at_ == end_ && !Fill()) return false;
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(end_ - at_)));
    at_ += take;
    size -= static_cast<std::int64_t>(take);
    handed_out_ += static_cast<std::int64_t>(take);
  }
  return true;
}

bool UnsealingSource::ReadToEnd() {
  while (!ended_) {
    // Drops what is left of the current message, as Fill replaces it. The loop ends well only when
    // the final message has opened.
    at_ = end_;
    if (!Fill()) return false;
  }
  return true;
}

// Worked out from the counters and not from inner_, which the read-ahead thread may be using at
// this moment.
std::optional<std::int64_t> UnsealingSource::Remaining() {
  return std::max<std::int64_t>(0, archive_bytes_ - handed_out_);
}

Result<OpenedSeal> OpenSealedArchive(std::unique_ptr<ArchiveSource> file, ArchiveKeys& keys) {
  auto header = ReadSealedHeader(*file);
  if (!header) return MakeError(header.error());
  // Checked before the key is asked for, so opening a later volume by mistake does not lead to a
  // passphrase prompt.
  if (header->volume != 1) return MakeError("this is not the first volume of a sealed archive");
  auto key = keys.Open(*header);
  if (!key) return MakeError(key.error());
  auto source = UnsealingSource::Open(std::move(file), *header, *key, true);
  if (!source) return MakeError(source.error());
  OpenedSeal opened;
  opened.key = std::move(*key);
  opened.sealed_key = header->sealed_key;
  opened.source = std::move(*source);
  return opened;
}

Result<std::unique_ptr<ArchiveSource>> OpenSealedVolume(std::unique_ptr<ArchiveSource> file,
                                                        int volume, const SecretBytes& key,
                                                        const SealedKey& sealed_key,
                                                        bool read_ahead) {
  auto header = ReadSealedHeader(*file);
  if (!header) return MakeError(header.error());
  // Both values are still only what the header claims. They are proven when the first message
  // opens with this key, since it authenticates the header.
  if (header->volume != volume || header->sealed_key != sealed_key)
    return MakeError("the sealed volume belongs to another archive or another place in it");
  auto source = UnsealingSource::Open(std::move(file), *header, key, read_ahead);
  if (!source) return MakeError(source.error());
  return std::unique_ptr<ArchiveSource>(std::move(*source));
}

Result<void> CheckSealedArchive(const std::string& path, const SecretBytes& key,
                                const SealedKey& sealed_key, const std::atomic<bool>* stop) {
  std::string volume_path = path;
  // Goes through the volumes by number, each checked to its end before the next is opened. The
  // limit ends the loop even if every volume names another.
  for (int volume = 1; volume <= format::kMaxVolumes; ++volume) {
    auto file = FileSource::Open(volume_path);
    if (!file) {
      // A later volume that is not there yet is checked when the reader reaches it.
      if (volume > 1) return {};
      return MakeError(file.error());
    }
    auto opened = OpenSealedVolume(std::make_unique<FileSource>(std::move(*file)), volume, key,
                                   sealed_key, false);
    if (!opened) return MakeError(volume_path + ": " + opened.error());
    ArchiveSource& source = **opened;
    // A volume that goes on in the next one ends with the record that names it. The bytes before
    // are opened and checked, but not copied out.
    std::array<char, 4 + format::kNextDiskNameLength> tail{};
    // Splits the volume into a part to skip and a tail just long enough for the record that names
    // the next volume. A volume shorter than that is read whole and cannot match the record.
    const std::int64_t left = source.Remaining().value_or(0);
    const auto kept = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(tail.size())));
    bool whole = true;
    for (std::int64_t skip = left - static_cast<std::int64_t>(kept); whole && skip > 0;) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed))
        return MakeError("the check of the sealed archive was stopped");
      // Steps of at most 1 MiB, so that a set `stop` is noticed soon even in a large volume.
      const std::int64_t step = std::min<std::int64_t>(skip, std::int64_t{1} << 20);
      whole = source.Skip(step);
      skip -= step;
    }
    if (whole) whole = source.Read(tail.data(), kept);
    if (!whole && source.Broken().empty())
      return MakeError(volume_path + ": the sealed volume is cut short");
    // The last message must have come, or the volume is cut.
    char probe = 0;
    // Reading all the bytes does not prove that the final message came. With exactly 65536 archive
    // bytes, the full message supplies them all and the empty last one is still unopened; asking
    // for one more byte opens it. The read must fail, and without Broken() set.
    if (source.Read(&probe, 1) || !source.Broken().empty())
      return MakeError(volume_path + ": " +
                       (source.Broken().empty()
                            ? std::string("the sealed volume is longer than it says")
                            : source.Broken()));
    const std::string_view last(tail.data(), kept);
    // The length 4 is given because the text holds zero bytes, where a plain C string would end.
    // Volume 1 is compared with the record naming volume 2, and so on; any other ending means this
    // was the last volume.
    const std::string next_record = std::string("\x0c\0\0\0", 4) +
                                    std::string(format::kNextDiskPrefix) + VolumeDigits(volume + 1);
    if (last != next_record) return {};
    // Built from the first volume's path each time, not from the name in the record.
    volume_path = VolumeFileName(path, VolumeDigits(volume + 1));
  }
  return {};
}

SealCheck::SealCheck(std::string path, const SecretBytes& key, const SealedKey& sealed_key)
    : path_(std::move(path)), sealed_key_(sealed_key) {
  // A copy of its own, so the caller's key may go while the check still runs.
  std::memcpy(key_.data(), key.data(), key_.size());
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without a thread of its own, the check is made before anything else.
    Run();
  }
}

SealCheck::~SealCheck() {
  // Relaxed is enough, as the flag carries no other data and the join does the ordering. The check
  // sees it between two steps or finishes first; either way the join must come before the members
  // it uses are destroyed.
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void SealCheck::Run() {
  result_ = CheckSealedArchive(path_, key_, sealed_key_, &stop_);
  // Stored after result_ with release, paired with the acquire in Ended(), so whoever sees true
  // also sees the finished result.
  ended_.store(true, std::memory_order_release);
}

// After a first call, or when the check ran in the constructor, there is no thread to join and the
// result comes back at once. The reference lives as long as this object.
const Result<void>& SealCheck::Wait() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

}  // namespace nv
