// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/name_list.h"

#include <algorithm>

#include "platform/file_system.h"

namespace nv {

// Cuts a server's listing into names and, in MatchingNames, filters them by form and then by mask.
// Both functions return strings of their own, so the listing need not outlive the call.
std::vector<std::string> NameListLines(std::string_view listing) {
  std::vector<std::string> names;
  while (!listing.empty()) {
    std::size_t end = listing.find('\n');
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(0, end);
    // A last line without a break has no "\n" to remove.
    listing.remove_prefix(end == listing.size() ? end : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

std::vector<std::string> MatchingNames(std::string_view listing, const std::string& mask) {
  std::vector<std::string> names;
  for (std::string& name : NameListLines(listing)) {
    // Without the cast, UTF-8 bytes could be negative chars and count as control characters.
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (name == "." || name == ".." || control || name.find('/') != std::string::npos) continue;
    if (WildcardMatch(mask, name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace nv
