// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/target_folder.h"

#include <random>

namespace nv {

namespace {
constexpr std::string_view kPartialPrefix = ".nvpart-";
}  // namespace

std::string PartialFileName() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kPartialPrefix);
  for (int i = 0; i < 10; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
  return name;
}

bool IsPartialFileName(std::string_view name) { return name.starts_with(kPartialPrefix); }

}  // namespace nv
