// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/name_list.h"

#include <algorithm>

namespace nv {

namespace {

// "*" any run of characters, "?" any one, everything else itself.
bool Matches(std::string_view mask, std::string_view name) {
  std::size_t m = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

std::vector<std::string> NameListLines(std::string_view listing) {
  std::vector<std::string> names;
  while (!listing.empty()) {
    std::size_t end = listing.find('\n');
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == listing.size() ? end : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

std::vector<std::string> MatchingNames(std::string_view listing, const std::string& mask) {
  std::vector<std::string> names;
  for (std::string& name : NameListLines(listing)) {
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (name == "." || name == ".." || control || name.find('/') != std::string::npos) continue;
    if (Matches(mask, name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace nv
