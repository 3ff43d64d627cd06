// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/name_list.h"

namespace nv {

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

}  // namespace nv
