// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

// The keys of sealed archives: a key pair whose public half seals archives and whose private half,
// kept in a file locked with a passphrase, opens them. FORMAT.md describes the key file.
namespace nv {

// Bytes that must not outlive their use: kept in memory that is not swapped out, not in core
// dumps, and wiped when freed.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t size);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

inline constexpr std::size_t kSealKeyBytes = 32;
inline constexpr std::size_t kKeyIdBytes = 16;
using PublicKey = std::array<unsigned char, kSealKeyBytes>;
// Names a key pair in sealed archives, so an archive sealed for another key is told apart from a
// damaged one.
using KeyId = std::array<unsigned char, kKeyIdBytes>;

struct PrivateKey {
  PublicKey public_key{};
  SecretBytes secret{kSealKeyBytes};
};

// Makes the cryptographic library ready; false when it cannot run on this machine. Every function
// below calls it first.
bool SealingAvailable();

PrivateKey MakeKeyPair();
KeyId KeyIdOf(const PublicKey& key);

// The public key as one line of text that can be pasted anywhere ("nvseal1:" and 48 characters),
// with a check that catches a mistyped or cut line.
std::string PublicKeyLine(const PublicKey& key);
Result<PublicKey> ParsePublicKeyLine(std::string_view line);

// What the passphrase of a key file costs to try: Argon2id's passes and memory.
struct PassphraseCost {
  std::uint32_t passes = 0;
  std::uint64_t memory = 0;
};
// For key files people make: about a second and 256 MiB per try on a desktop.
inline constexpr PassphraseCost kKeyFileCost{3, std::uint64_t{256} << 20};

// The key file's bytes: `key` locked with `passphrase`.
std::string LockPrivateKey(const PrivateKey& key, std::string_view passphrase,
                           PassphraseCost cost = kKeyFileCost);
// The private key in a key file's bytes. Fails with a message for a person when the bytes are not
// a key file or the passphrase is wrong.
Result<PrivateKey> UnlockPrivateKey(std::string_view file_bytes, std::string_view passphrase);
// The public key a key file holds, read without the passphrase.
Result<PublicKey> KeyFilePublicKey(std::string_view file_bytes);

// Reads a key file (or a passphrase file) that is small, as those are.
Result<std::string> ReadSmallFile(const std::string& path);
// Writes a new key file at `path`, readable by its owner only. An existing file is never
// replaced: it may be the only key to older archives.
Result<void> WriteNewKeyFile(const std::string& path, std::string_view bytes);

// Overwrites a text that held a secret before it is let go.
void WipeText(std::string& text);

// Makes a key pair: the private key locked with `passphrase` into the new key file `path`
// (WriteNewKeyFile). Returns the public key line.
Result<std::string> CreateKeyFile(const std::string& path, std::string_view passphrase,
                                  PassphraseCost cost = kKeyFileCost);

// A passphrase file's passphrase: its first line, without the line end.
std::string PassphraseFromFile(std::string_view bytes);

}  // namespace nv
