// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace nv {

// The key text the program was built with (the CMake cache variable SettingsCipherKey, default
// "586412"). Every installation that reads existing settings uses the same one.
std::string_view SettingsCipherKey();

// The reversible encipherment of the secret settings (passwords, the account selection). The
// stored text is fixed so that values written by earlier installations are read back:
// key = Blowfish keyed with the 32-byte RIPEMD-256 digest of the key text; V = E(FF x 8);
// whole blocks c = E(p ^ F) with F starting at V and becoming c ^ F after each block; a short
// tail is XORed with the first bytes of E(F); the result in Base64 without line breaks. The
// same plain text always gives the same stored text.
class SettingsCipher {
 public:
  SettingsCipher();
  ~SettingsCipher();
  SettingsCipher(SettingsCipher&&) noexcept;
  SettingsCipher& operator=(SettingsCipher&&) noexcept;

  // Sets up the key from the bytes of `key_text`. May be called again with another key.
  void InitKey(std::string_view key_text);
  bool keyed() const { return keys_ != nullptr; }

  // The stored text of `plain` (its bytes as they are); the empty text for the empty text.
  // Never holds a separator character.
  // REQUIRES: InitKey was called (the program stops otherwise).
  std::string EncipherText(std::string_view plain) const;

  // The plain text of `stored`. Blanks and the separators $ ( ) [ ] { } , ; : - _ \ * " ' tab,
  // line feed and carriage return are skipped; any other character outside the Base64 set and
  // "=" is an error, as is a call before InitKey. A text enciphered under another key gives
  // other bytes without an error.
  Result<std::string> DecipherText(std::string_view stored) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
};

}  // namespace nv
