// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/archive_choice.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string_view>

#include "platform/text.h"

namespace nv::cli {
namespace {

// Answers the archive question of a restore from FTP without a window, either by printing the
// server's list or by picking the entries named on the command line. Both choosers sort through
// ChooserOrder first, so what is printed and what is picked follow one order.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts matter because std::tolower is undefined for a negative char, which a byte above
    // 127 can be.
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool Matches(const std::string& entry, const std::string& name) {
  if (entry == name) return true;
  const std::size_t delimiter = entry.find_last_of("/\\");
  return delimiter != std::string::npos && std::string_view(entry).substr(delimiter + 1) == name;
}

}  // namespace

std::vector<std::string> ChooserOrder(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

std::optional<std::vector<std::string>> ArchiveLister::Choose(
    const std::vector<std::string>& names) {
  for (const std::string& name : ChooserOrder(names)) out_ << PrintableName(name) << '\n';
  out_ << std::flush;
  listed_ = true;
  return std::nullopt;
}

std::optional<std::vector<std::string>> ArchivesByName::Choose(
    const std::vector<std::string>& names) {
  const std::vector<std::string> listed = ChooserOrder(names);
  std::vector<bool> checked(listed.size(), false);
  bool missing = false;
  for (const std::string& name : names_) {
    bool found = false;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // The loop goes on after a match, so `a` checks both `x/a` and `y/a`; two names for one
      // entry set the same flag.
      if (Matches(listed[i], name)) checked[i] = found = true;
    }
    if (!found) {
      dialogs_.Error("There is no backup named " + PrintableName(name) +
                     " in the FTP server's folder.");
      missing = true;
    }
  }
  // Tested only after the loop, so every missing name gets its own message.
  if (missing) return std::nullopt;
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (checked[i]) chosen.push_back(listed[i]);
  return chosen;
}

}  // namespace nv::cli
