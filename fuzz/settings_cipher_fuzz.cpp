// SPDX-License-Identifier: GPL-3.0-or-later
// Any text as a stored value deciphers without a crash, and any bytes encipher to a text that
// deciphers back to them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const nv::SettingsCipher cipher = [] {
    nv::SettingsCipher keyed;
    keyed.InitKey(nv::SettingsCipherKey());
    return keyed;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static_cast<void>(cipher.DecipherText(bytes));
  auto back = cipher.DecipherText(cipher.EncipherText(bytes));
  if (!back || back.value() != bytes) std::abort();
  return 0;
}
