// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/utf16.h"

#include <cstdint>

namespace nv::posix {

// Converts between UTF-16LE bytes and UTF-8 in both directions without ever reporting an error:
// malformed input is replaced and the conversion goes on. Units are read and written byte by byte,
// so the machine's byte order and alignment do not matter. An odd last byte of UTF-16 input is
// dropped. Malformed UTF-8 does not survive a round trip: a stray byte 0xe9 becomes U+00E9, which
// comes back as the two bytes c3 a9.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  const auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    std::uint32_t code = unit_at(2 * u);
    if (code >= 0xd800 && code <= 0xdbff && u + 1 < units) {
      const std::uint32_t low = unit_at(2 * (u + 1));
      if (low >= 0xdc00 && low <= 0xdfff) {
        // Each half carries ten bits: d83d de00 gives 0x10000 + 0xf400 + 0x200 = U+1F600.
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        ++u;
      }
    }
    // A joined pair is above this range, so only an unpaired surrogate is replaced. A following
    // unit that did not complete the pair was not consumed and is read in the next turn.
    if (code >= 0xd800 && code <= 0xdfff) code = 0xfffd;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view text) {
  std::string out;
  const auto put = [&](std::uint32_t unit) {
    out += static_cast<char>(unit & 0xff);
    out += static_cast<char>(unit >> 8);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Stays 0 for a byte that cannot begin a character: 0x80 to 0xc1 and 0xf5 upwards.
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      code = lead & 0x07;
    }
    // The length is checked before the loop, so a sequence cut off by the end of the text is never
    // read past it.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
    if (valid && ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
                  (length == 4 && (code < 0x10000 || code > 0x10ffff)))) {
      valid = false;
    }
    if (!valid) {
      put(lead);
      // Only the lead byte is consumed, so the bytes after it get their own chance: e2 41 gives
      // U+00E2 and then "A".
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // The reverse of the joining above: U+1F600 leaves 0xf600, which splits into 0x3d and 0x200,
      // hence d83d de00.
      code -= 0x10000;
      put(0xd800 + (code >> 10));
      put(0xdc00 + (code & 0x3ff));
    } else {
      put(code);
    }
    i += length;
  }
  return out;
}

}  // namespace nv::posix
