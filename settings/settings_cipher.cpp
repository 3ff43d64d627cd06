// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_cipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/filters.h>
#include <cryptopp/ripemd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace nv {

namespace {

// Turns settings text into Base64 of its Blowfish cipher and back, under a key hashed from a text.
// InitKey must run first: without it EncipherText aborts and DecipherText returns an error. Both
// directions share Keys::Chain, which starts each call from the same initial vector, so equal text
// under an equal key gives equal stored text.
constexpr std::size_t kBlock = CryptoPP::Blowfish::BLOCKSIZE;
using Block = std::array<CryptoPP::byte, kBlock>;

// DecipherText skips these between Base64 characters, so "QUJD-REVG" reads as "QUJDREVG".
constexpr std::string_view kSeparators = " $()[]{},;:-_\\*\"'\t\n\r";

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

}  // namespace

std::string_view SettingsCipherKey() { return NV_SETTINGS_CIPHER_KEY; }

// Holds both key schedules, as Blowfish runs its subkeys in reverse order to decipher. Both must
// come from the same digest.
struct SettingsCipher::Keys {
  CryptoPP::Blowfish::Encryption encryption;
  CryptoPP::Blowfish::Decryption decryption;
  Block initial_vector{};

  Block Encipher(const Block& in) const {
    Block out;
    encryption.ProcessBlock(in.data(), out.data());
    return out;
  }
  Block Decipher(const Block& in) const {
    Block out;
    decryption.ProcessBlock(in.data(), out.data());
    return out;
  }

  // The chaining of both directions. F is XORed with each cipher block; a short tail is a key
  // stream from E(F), the same for both directions.
  std::string Chain(std::string_view in, bool encipher) const {
    std::string out;
    out.reserve(in.size());
    // A local copy, so one call's chaining never carries over into the next.
    Block feedback = initial_vector;
    std::size_t offset = 0;
    // Output is as long as input, with no padding: 19 bytes make blocks at 0 and 8, then a 3-byte
    // tail at 16.
    for (; offset + kBlock <= in.size(); offset += kBlock) {
      Block block;
      std::copy_n(Bytes(in) + offset, kBlock, block.begin());
      Block result;
      if (encipher) {
        for (std::size_t i = 0; i < kBlock; ++i) block[i] ^= feedback[i];
        result = Encipher(block);
        // The feedback accumulates: it becomes F ^ C, where ordinary CBC would take C alone.
        // Changing this makes stored texts of two or more blocks unreadable.
        for (std::size_t i = 0; i < kBlock; ++i) feedback[i] ^= result[i];
      } else {
        result = Decipher(block);
        for (std::size_t i = 0; i < kBlock; ++i) {
          result[i] ^= feedback[i];
          // `block` still holds the cipher block here, so the feedback takes the same values as
          // when enciphering.
          feedback[i] ^= block[i];
        }
      }
      out.append(reinterpret_cast<const char*>(result.data()), kBlock);
    }
    if (offset < in.size()) {
      // Enciphers even when deciphering, because XOR with the same stream undoes itself. Text
      // under 8 bytes uses only this step, with the initial vector as F.
      const Block stream = Encipher(feedback);
      for (std::size_t i = 0; offset + i < in.size(); ++i) {
        out += static_cast<char>(static_cast<CryptoPP::byte>(in[offset + i]) ^ stream[i]);
      }
    }
    return out;
  }
};

// Defaulted here, where Keys is complete, because destroying `keys_` needs its full definition.
SettingsCipher::SettingsCipher() = default;
SettingsCipher::~SettingsCipher() = default;
SettingsCipher::SettingsCipher(SettingsCipher&&) noexcept = default;
SettingsCipher& SettingsCipher::operator=(SettingsCipher&&) noexcept = default;

// Hashing gives a 32-byte key whatever the length of `key_text`. A later call replaces the earlier
// keys.
void SettingsCipher::InitKey(std::string_view key_text) {
  std::array<CryptoPP::byte, CryptoPP::RIPEMD256::DIGESTSIZE> digest;
  CryptoPP::RIPEMD256 hash;
  hash.CalculateDigest(digest.data(), Bytes(key_text), key_text.size());

  auto keys = std::make_unique<Keys>();
  keys->encryption.SetKey(digest.data(), digest.size());
  keys->decryption.SetKey(digest.data(), digest.size());
  Block all_ones;
  all_ones.fill(0xff);
  // Needs the encryption key set above, since the initial vector is the encipherment of eight 0xff
  // bytes.
  keys->initial_vector = keys->Encipher(all_ones);
  keys_ = std::move(keys);
}

std::string SettingsCipher::EncipherText(std::string_view plain) const {
  if (!keys_) {
    std::fputs("SettingsCipher::EncipherText called before InitKey\n", stderr);
    std::abort();
  }
  if (plain.empty()) return {};
  const std::string cipher = keys_->Chain(plain, /*encipher=*/true);
  std::string stored;
  // `true` pumps all the input within the constructor, so `stored` is complete on return; the
  // source owns the attached filters.
  CryptoPP::StringSource source(Bytes(cipher), cipher.size(), true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(stored),
                                                            /*insertLineBreaks=*/false));
  return stored;
}

Result<std::string> SettingsCipher::DecipherText(std::string_view stored) const {
  if (!keys_) return MakeError("The settings cipher has no key.");
  std::string base64;
  for (char c : stored) {
    if (IsBase64Character(c) || c == '=') {
      base64 += c;
    } else if (kSeparators.find(c) == std::string_view::npos) {
      return MakeError("The enciphered text holds a character that is not allowed.");
    }
  }
  if (base64.empty()) return std::string();
  std::string cipher;
  CryptoPP::StringSource source(base64, true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
  return keys_->Chain(cipher, /*encipher=*/false);
}

}  // namespace nv
