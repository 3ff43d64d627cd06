// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/seal_keys.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/target_folder.h"

namespace nv {
namespace {

// The prefix marks the start of a public key line. PublicKeyLine puts it in front of the encoded
// bytes, and ParsePublicKeyLine refuses a line without it.
constexpr std::string_view kLinePrefix = "nvseal1:";
constexpr std::size_t kLineCheckBytes = 4;

// The key file: magic, version, derivation, passes, memory, salt, public key, nonce, then the
// private key locked with the derived key; everything before the nonce is authenticated too.
constexpr std::string_view kKeyFileMagic{"NVK\xC5\r\n\x1A\n", 8};
constexpr unsigned char kKeyFileVersion = 1;
// The fields before the salt take 8 bytes of magic, 1 of version, 1 of derivation, 2 that stay
// zero, 4 of passes and 8 of memory, which makes 24. With a 16-byte salt, a 32-byte key and a
// 24-byte nonce, the later offsets are 40, 72 and 96, and the whole file is 144 bytes.
constexpr std::size_t kSaltAt = 24;
constexpr std::size_t kPublicAt = kSaltAt + crypto_pwhash_SALTBYTES;
constexpr std::size_t kNonceAt = kPublicAt + kSealKeyBytes;
constexpr std::size_t kLockedAt = kNonceAt + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kKeyFileSize =
    kLockedAt + kSealKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Bounds of a key file's cost: what a file from anyone else may ask of this machine.
constexpr std::uint32_t kMaxPasses = 16;
constexpr std::uint64_t kMaxMemory = std::uint64_t{1} << 30;
constexpr std::size_t kMaxSmallFile = 64 * 1024;

// The library calls below take bare pointers to key buffers without a length, so a size mismatch
// would read or write past their ends.
static_assert(crypto_box_PUBLICKEYBYTES == kSealKeyBytes &&
              crypto_box_SECRETKEYBYTES == kSealKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kSealKeyBytes);

// Writes the lowest byte first whatever the machine's byte order: 3 passes in 4 bytes become 03 00
// 00 00. The text must already reach to at + bytes.
void PutLittle(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint64_t GetLittle(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  // Runs from the highest byte down, so each shift makes room for the next lower one. The cast to
  // unsigned char keeps a byte of 0x80 or more from being sign-extended over the bytes already
  // gathered.
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// The key that locks a key file's private key, from the passphrase.
Result<SecretBytes> DeriveKey(std::string_view passphrase, const unsigned char* salt,
                              PassphraseCost cost) {
  SecretBytes key(kSealKeyBytes);
  if (crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), salt, cost.passes,
                    static_cast<std::size_t>(cost.memory), crypto_pwhash_ALG_ARGON2ID13) != 0)
    return MakeError("There is not enough memory to try the passphrase.");
  return key;
}

}  // namespace

// The library must be initialised before sodium_malloc is used, so any SecretBytes, and with it
// any PrivateKey, readies it. A failed start and a lack of memory both throw std::bad_alloc.
SecretBytes::SecretBytes(std::size_t size) : size_(size) {
  if (!SealingAvailable()) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(sodium_malloc(size == 0 ? 1 : size));
  if (data_ == nullptr) throw std::bad_alloc();
}

// The source is left null with size 0, and sodium_free ignores null, so the buffer is freed once.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this test, a self-move would free the buffer and then keep the pointer to it.
  if (this != &other) {
    sodium_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { sodium_free(data_); }

bool SealingAvailable() {
  // Runs once, even with several threads calling. sodium_init returns 1 when the library was ready
  // already, so only a negative result is a failure, and that result is kept for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

PrivateKey MakeKeyPair() {
  PrivateKey key;
  crypto_box_keypair(key.public_key.data(), key.secret.data());
  return key;
}

// The id is an unkeyed hash of the public key, so the same key gives the same id everywhere. Its
// first bytes also serve as the check in a public key line.
KeyId KeyIdOf(const PublicKey& key) {
  KeyId id{};
  SealingAvailable();
  crypto_generichash(id.data(), id.size(), key.data(), key.size(), nullptr, 0);
  return id;
}

std::string PublicKeyLine(const PublicKey& key) {
  unsigned char raw[kSealKeyBytes + kLineCheckBytes];
  std::memcpy(raw, key.data(), kSealKeyBytes);
  const KeyId id = KeyIdOf(key);
  std::memcpy(raw + kSealKeyBytes, id.data(), kLineCheckBytes);
  // The 36 raw bytes encode to exactly 48 characters, and the macro's length includes the
  // terminating zero that the concatenation below relies on.
  char text[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return std::string(kLinePrefix) + text;
}

Result<PublicKey> ParsePublicKeyLine(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  if (!line.starts_with(kLinePrefix))
    return MakeError("This is not a public key line: it begins with \"" + std::string(kLinePrefix) +
                     "\".");
  line.remove_prefix(kLinePrefix.size());
  unsigned char raw[kSealKeyBytes + kLineCheckBytes];
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding stops at the first foreign character without failing, so the end pointer must be
  // compared as well: a blank in the middle is caught that way. A line cut to 44 characters
  // decodes cleanly to 33 bytes and is caught by the length.
  if (!SealingAvailable() ||
      sodium_base642bin(raw, sizeof raw, line.data(), line.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != sizeof raw || end != line.data() + line.size())
    return MakeError("The public key line is cut short or mistyped.");
  PublicKey key{};
  std::memcpy(key.data(), raw, kSealKeyBytes);
  const KeyId id = KeyIdOf(key);
  if (std::memcmp(id.data(), raw + kSealKeyBytes, kLineCheckBytes) != 0)
    return MakeError("The public key line is mistyped: its check does not match.");
  return key;
}

std::string LockPrivateKey(const PrivateKey& key, std::string_view passphrase,
                           PassphraseCost cost) {
  // The zero fill also sets bytes 10 and 11, which KeyFilePublicKey requires to be zero.
  std::string file(kKeyFileSize, '\0');
  std::memcpy(file.data(), kKeyFileMagic.data(), kKeyFileMagic.size());
  file[8] = static_cast<char>(kKeyFileVersion);
  file[9] = static_cast<char>(crypto_pwhash_ALG_ARGON2ID13);
  PutLittle(file, 12, cost.passes, 4);
  PutLittle(file, 16, cost.memory, 8);
  randombytes_buf(Bytes(file) + kSaltAt, crypto_pwhash_SALTBYTES);
  std::memcpy(file.data() + kPublicAt, key.public_key.data(), kSealKeyBytes);
  randombytes_buf(Bytes(file) + kNonceAt, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  auto derived = DeriveKey(passphrase, Bytes(file) + kSaltAt, cost);
  if (!derived) throw std::bad_alloc();
  // Everything before the nonce goes in as additional data, so the header, salt and public key
  // must be complete by now. The 32 locked bytes and the 16-byte tag fill the file to its end.
  crypto_aead_xchacha20poly1305_ietf_encrypt(Bytes(file) + kLockedAt, nullptr, key.secret.data(),
                                             kSealKeyBytes, Bytes(file), kNonceAt, nullptr,
                                             Bytes(file) + kNonceAt, derived->data());
  return file;
}

// Checks only the size, the magic and bytes 8 to 11. Whether the public key belongs to the locked
// private key is settled in UnlockPrivateKey, which needs the passphrase.
Result<PublicKey> KeyFilePublicKey(std::string_view file) {
  if (file.size() != kKeyFileSize || !file.starts_with(kKeyFileMagic))
    return MakeError("This is not a private key file.");
  if (static_cast<unsigned char>(file[8]) != kKeyFileVersion ||
      static_cast<unsigned char>(file[9]) != crypto_pwhash_ALG_ARGON2ID13 || file[10] != 0 ||
      file[11] != 0)
    return MakeError("The private key file is of a version this program does not know.");
  PublicKey key{};
  std::memcpy(key.data(), file.data() + kPublicAt, kSealKeyBytes);
  return key;
}

Result<PrivateKey> UnlockPrivateKey(std::string_view file, std::string_view passphrase) {
  auto public_key = KeyFilePublicKey(file);
  if (!public_key) return MakeError(public_key.error());
  const PassphraseCost cost{static_cast<std::uint32_t>(GetLittle(file, 12, 4)),
                            GetLittle(file, 16, 8)};
  // The tag can only be checked after the derivation has been paid for, so the cost read from the
  // file is bounded first: at most 16 passes and 1 GiB.
  if (cost.passes < crypto_pwhash_OPSLIMIT_MIN || cost.passes > kMaxPasses ||
      cost.memory < crypto_pwhash_MEMLIMIT_MIN || cost.memory > kMaxMemory)
    return MakeError("The private key file is damaged: its passphrase cost is out of range.");
  auto derived = DeriveKey(passphrase, Bytes(file) + kSaltAt, cost);
  if (!derived) return MakeError(derived.error());
  PrivateKey key;
  key.public_key = *public_key;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          key.secret.data(), nullptr, nullptr, Bytes(file) + kLockedAt, kKeyFileSize - kLockedAt,
          Bytes(file), kNonceAt, Bytes(file) + kNonceAt, derived->data()) != 0)
    return MakeError("The passphrase is wrong, or the private key file is damaged.");
  PublicKey derived_public{};
  // Computes the public key again from the private one, since a valid tag only shows that the two
  // were locked together, not that they are a pair.
  if (crypto_scalarmult_base(derived_public.data(), key.secret.data()) != 0 ||
      sodium_memcmp(derived_public.data(), key.public_key.data(), kSealKeyBytes) != 0)
    return MakeError("The private key file is damaged: its two halves do not match.");
  return key;
}

Result<std::string> ReadSmallFile(const std::string& path) {
  auto file = File::OpenRead(path);
  if (!file) return MakeError(file.error());
  // The extra byte tells a file of exactly 65536 bytes, which is accepted, from a longer one. It
  // also leaves room for the next read, so a result of 0 means the end of the file and not a full
  // buffer.
  std::string bytes(kMaxSmallFile + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    auto got = file->Read(bytes.data() + used, bytes.size() - used);
    if (!got) return MakeError(got.error());
    if (*got == 0) break;
    used += *got;
    if (used > kMaxSmallFile) return MakeError(path + " is too large for a key or passphrase.");
  }
  bytes.resize(used);
  return bytes;
}

Result<void> WriteNewKeyFile(const std::string& path, std::string_view bytes) {
  auto absolute = AbsolutePath(path);
  if (!absolute) return MakeError(absolute.error());
  const std::size_t slash = LastPathSeparator(*absolute);
  const std::string name = absolute->substr(slash + 1);
  if (name.empty()) return MakeError(path + " names a folder, not a file.");
  auto folder = TargetFolder::Open(absolute->substr(0, slash + 1), false);
  if (!folder) return MakeError(folder.error());
  auto existing = folder->Inspect(name);
  if (!existing) return MakeError(existing.error());
  // Anything found under the name counts, a link included.
  if (existing->kind != TargetEntry::kMissing)
    return MakeError(path + " exists; a key file is never replaced.");
  auto file = folder->NewFile(name);
  if (!file) return MakeError(file.error());
  if (auto written = file->file().Write(bytes.data(), bytes.size()); !written)
    return MakeError(written.error());
  // The bytes are synced before the file is committed under its name. Each earlier return leaves
  // it uncommitted.
  if (auto synced = file->file().Sync(); !synced) return MakeError(synced.error());
  return file->CommitAsIs();
}

Result<std::string> CreateKeyFile(const std::string& path, std::string_view passphrase,
                                  PassphraseCost cost) {
  if (passphrase.empty()) return MakeError("The passphrase must not be empty.");
  // Tested before a key is made, so the caller gets a message instead of the exception SecretBytes
  // would throw.
  if (!SealingAvailable()) return MakeError("The encryption library cannot run on this machine.");
  const PrivateKey key = MakeKeyPair();
  // The public key line is returned only once the private key is written, so no archive can be
  // sealed for a key that was not saved.
  if (auto written = WriteNewKeyFile(path, LockPrivateKey(key, passphrase, cost)); !written)
    return MakeError(written.error());
  return PublicKeyLine(key.public_key);
}

// Unlike a plain memset, sodium_memzero is not optimised away. The text keeps its length.
void WipeText(std::string& text) { sodium_memzero(text.data(), text.size()); }

std::string PassphraseFromFile(std::string_view bytes) {
  // With no line end the search gives npos and the whole text is taken. "abc\r\ndef" gives "abc",
  // blanks are kept, and an empty first line gives an empty passphrase, which CreateKeyFile
  // refuses.
  const std::size_t end = bytes.find_first_of("\r\n");
  return std::string(bytes.substr(0, end));
}

}  // namespace nv
