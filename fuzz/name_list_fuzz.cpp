// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a server's list of names: splitting never crashes and gives names without line
// feeds, and the SFTP matcher lets only plain names of archives through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ftp/name_list.h"
#include "ftp/sftp_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  // One line break ("\n" or "\r\n") ends a line; other carriage returns belong to the name.
  for (const std::string& name : nv::NameListLines(listing)) {
    if (name.empty() || name.find('\n') != std::string::npos) std::abort();
  }
  for (const std::string& name : nv::MatchingNames(listing, "*.bck")) {
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        !name.ends_with(".bck"))
      std::abort();
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
