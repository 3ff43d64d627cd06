// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/target_folder.h"

#include <charconv>
#include <random>

namespace nv {

namespace {
constexpr std::string_view kPartialPrefix = ".nvpart-";
}  // namespace

std::string PartialFileName() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kPartialPrefix);
  name += std::to_string(CurrentProcessId()) + "-";
  for (int i = 0; i < 10; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
  return name;
}

bool IsPartialFileName(std::string_view name) { return name.starts_with(kPartialPrefix); }

std::optional<long> PartialFileWriter(std::string_view name) {
  if (!IsPartialFileName(name)) return std::nullopt;
  name.remove_prefix(kPartialPrefix.size());
  long id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
  if (error != std::errc() || end == name.data() || end == name.data() + name.size() ||
      *end != '-' || id <= 0)
    return std::nullopt;
  return id;
}

}  // namespace nv
