// SPDX-License-Identifier: GPL-3.0-or-later
// What the part of Crypto++ built here needs from files it leaves out: the class templates its
// headers declare extern (dll.cpp instantiates them for the whole library, which would pull in
// every algorithm), and two functions of integer.cpp (which would pull in the number theory).
#define CRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES
#include "algparam.h"
#include "filters.h"
#include "misc.h"
#include "secblock.h"

namespace CryptoPP {

// No parameter here is a big integer, so an int never needs to become one.
bool AssignIntToInteger(const std::type_info&, void*, const void*) { return false; }

// As integer.cpp has it: digits in `base`, upper case when its high bit is set.
template <>
std::string IntToString<word64>(word64 value, unsigned int base) {
  static const unsigned int kHighBit = (1U << 31);
  const char first_letter = (base & kHighBit) != 0 ? 'A' : 'a';
  base &= ~kHighBit;
  if (value == 0) return "0";
  std::string result;
  while (value > 0) {
    const word64 digit = value % base;
    result = static_cast<char>((digit < 10 ? '0' : (first_letter - 10)) + digit) + result;
    value /= base;
  }
  return result;
}

}  // namespace CryptoPP
