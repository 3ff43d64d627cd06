// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "backup/archive_io.h"
#include "backup/seal_keys.h"
#include "platform/result.h"

// Sealed archives: each volume of an ordinary archive, encrypted on its own for the owner's public
// key. FORMAT.md describes the container.
namespace nv {

namespace seal {
inline constexpr std::string_view kMagic{"NVS\xC5\r\n\x1A\n", 8};
inline constexpr unsigned char kVersion = 1;
inline constexpr std::size_t kSealedKeyBytes = 80;     // the archive key in a sealed box
inline constexpr std::size_t kStreamHeaderBytes = 24;  // the secretstream's header
// Everything before the stream header, which the first message authenticates.
inline constexpr std::size_t kAuthenticatedBytes = 12 + kKeyIdBytes + kSealedKeyBytes;
inline constexpr std::size_t kHeaderBytes = kAuthenticatedBytes + kStreamHeaderBytes;
// Archive bytes per message; only a volume's last message carries fewer.
inline constexpr std::size_t kMessageBytes = 65536;
inline constexpr std::size_t kMessageOverhead = 17;
}  // namespace seal

using SealedKey = std::array<unsigned char, seal::kSealedKeyBytes>;

// The key of one sealed archive: fresh for every archive, and sealed for the owner's public key
// into every volume's header.
class ArchiveSeal {
 public:
  // A fresh archive key sealed for `recipient`; fails for a key that cannot seal.
  static Result<ArchiveSeal> For(const PublicKey& recipient);

  const SecretBytes& key() const { return key_; }
  const KeyId& key_id() const { return key_id_; }
  const SealedKey& sealed_key() const { return sealed_key_; }

 private:
  ArchiveSeal() = default;
  SecretBytes key_{kSealKeyBytes};
  KeyId key_id_{};
  SealedKey sealed_key_{};
};

// Whether a volume begins with these bytes (at least the magic's length) when it is sealed.
bool IsSealedVolume(std::string_view first_bytes);

// The header of a sealed volume, as read.
struct SealedVolumeHeader {
  int volume = 0;
  KeyId key_id{};
  SealedKey sealed_key{};
  std::array<unsigned char, seal::kStreamHeaderBytes> stream_header{};
  std::array<unsigned char, seal::kAuthenticatedBytes> authenticated{};
};

// Reads the header at the start of `source`.
Result<SealedVolumeHeader> ReadSealedHeader(ArchiveSource& source);

// Gives the reader the key of a sealed archive.
class ArchiveKeys {
 public:
  virtual ~ArchiveKeys() = default;
  // The archive key sealed in `header` (a first volume's), or why it cannot be had, for a person.
  virtual Result<SecretBytes> Open(const SealedVolumeHeader& header) = 0;
};

// The archive key sealed in `header`, opened with `key`, which the header must name.
Result<SecretBytes> OpenSealedKey(const PrivateKey& key, const SealedVolumeHeader& header);

// The key of an archive this program has just written, for reading it back.
class KnownArchiveKey final : public ArchiveKeys {
 public:
  explicit KnownArchiveKey(const ArchiveSeal& seal) : seal_(seal) {}
  Result<SecretBytes> Open(const SealedVolumeHeader& header) override;

 private:
  const ArchiveSeal& seal_;
};

// Opens archives with the owner's private key. The key file and its passphrase are asked for when
// the first sealed archive is met, and kept for the archives after it; a failure is not kept, so
// the next archive asks again.
class PrivateKeyOpener final : public ArchiveKeys {
 public:
  using Ask = std::function<Result<std::string>()>;
  // `key_file` gives the bytes of the private key file, `passphrase` its passphrase.
  PrivateKeyOpener(Ask key_file, Ask passphrase)
      : key_file_(std::move(key_file)), passphrase_(std::move(passphrase)) {}
  Result<SecretBytes> Open(const SealedVolumeHeader& header) override;

 private:
  Ask key_file_;
  Ask passphrase_;
  std::optional<std::string> file_bytes_;
  std::optional<PrivateKey> key_;
};

// Seals the bytes of one volume into another sink. Its position is what the sealed volume will
// weigh once closed, so the writer's volume limits hold for the sealed file.
class SealingSink final : public ArchiveSink {
 public:
  SealingSink(std::unique_ptr<ArchiveSink> inner, const ArchiveSeal& seal, int volume);
  ~SealingSink() override;
  bool Write(const void* bytes, std::size_t size) override;
  std::int64_t Position() const override;
  bool Close() override;
  std::string Failure() const override { return inner_->Failure(); }
  FileSink* FileVolume() override { return inner_->FileVolume(); }

 private:
  bool Push(bool last);

  std::unique_ptr<ArchiveSink> inner_;
  struct State;
  std::unique_ptr<State> state_;
  bool failed_ = false;
  bool closed_ = false;
  std::int64_t pushed_ = 0;  // messages written
  std::size_t used_ = 0;     // bytes waiting for the next message
};

// The archive bytes of a sealed volume: every message is checked before its bytes are handed out,
// so a changed, cut, reordered or foreign message stops the reader with Broken() set. With
// `read_ahead`, a thread of its own reads and opens the next message while the current one is
// handed out.
class UnsealingSource final : public ArchiveSource {
 public:
  // `inner` stands after the header of volume `header`, and knows what remains of it.
  static Result<std::unique_ptr<UnsealingSource>> Open(std::unique_ptr<ArchiveSource> inner,
                                                       const SealedVolumeHeader& header,
                                                       const SecretBytes& key, bool read_ahead);
  ~UnsealingSource() override;
  bool Read(void* bytes, std::size_t size) override;
  bool Skip(std::int64_t size) override;
  std::optional<std::int64_t> Remaining() override;
  bool ReadToEnd() override;
  const std::string& Broken() const override { return broken_; }

 private:
  struct Message;
  UnsealingSource(std::unique_ptr<ArchiveSource> inner, const SealedVolumeHeader& header,
                  std::int64_t archive_bytes);
  bool Fill();
  void OpenNext(Message& message);
  void ReadAhead();

  std::unique_ptr<ArchiveSource> inner_;
  struct State;
  std::unique_ptr<State> state_;
  std::array<unsigned char, seal::kAuthenticatedBytes> first_data_{};
  bool first_ = true;
  bool ended_ = false;
  std::int64_t archive_bytes_ = 0;  // the volume's archive bytes, from its size
  std::int64_t handed_out_ = 0;
  const unsigned char* plain_ = nullptr;  // the current message's bytes
  std::size_t at_ = 0;                    // next byte of the current message
  std::size_t end_ = 0;
  std::string broken_;
};

// A sealed archive's first volume, opened: its key and its archive bytes.
struct OpenedSeal {
  SecretBytes key{kSealKeyBytes};
  SealedKey sealed_key{};
  std::unique_ptr<ArchiveSource> source;
};
// Opens the first volume of a sealed archive, which `file` reads from its start; the archive key
// comes from `keys`. Its messages are opened ahead on a thread of their own.
Result<OpenedSeal> OpenSealedArchive(std::unique_ptr<ArchiveSource> file, ArchiveKeys& keys);
// Opens volume `volume` (2 and on) of the sealed archive of `key`, which `file` reads from its
// start. The volume must say it is that volume of that archive.
Result<std::unique_ptr<ArchiveSource>> OpenSealedVolume(std::unique_ptr<ArchiveSource> file,
                                                        int volume, const SecretBytes& key,
                                                        const SealedKey& sealed_key,
                                                        bool read_ahead = true);

// Reads the sealed archive whose first volume is `path` through to the end of its last volume
// present, checking every message, so that nothing is taken from an archive that was changed.
// A set `stop` ends it early, as a failure.
Result<void> CheckSealedArchive(const std::string& path, const SecretBytes& key,
                                const SealedKey& sealed_key,
                                const std::atomic<bool>* stop = nullptr);

// CheckSealedArchive on a thread of its own, so that a reader that writes what it reads goes on
// meanwhile and puts nothing in place before the check passed (HeldCommits).
class SealCheck {
 public:
  SealCheck(std::string path, const SecretBytes& key, const SealedKey& sealed_key);
  // Stops the check that still runs.
  ~SealCheck();
  SealCheck(const SealCheck&) = delete;
  SealCheck& operator=(const SealCheck&) = delete;

  // Whether the check ended, without waiting for it.
  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // Waits for the end of the check, and says how it went.
  const Result<void>& Wait();

 private:
  void Run();

  std::string path_;
  SecretBytes key_{kSealKeyBytes};
  SealedKey sealed_key_{};
  Result<void> result_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace nv
