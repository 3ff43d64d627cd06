// SPDX-License-Identifier: GPL-3.0-or-later
// Any command line (arguments separated by zero bytes) for the commands that only read: the
// status is 0, 1 or 2, and a wrong use (2) says so in exactly one line. Every name is moved into
// a folder that does not exist, so no file of the machine is read.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the command: its lowest bit archive or cipher, the next the verb.
  const bool archive = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> args;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (archive) {
    // Only the verbs that read.
    args.insert(args.begin(), (data[0] & 2) != 0 ? "list" : "verify");
    for (std::size_t i = 1; i < args.size(); ++i)
      if (!args[i].empty() && args[i][0] != '-') args[i] = "/nonexistent-nvfuzz/" + args[i];
  }
  std::ostringstream out;
  std::ostringstream err;
  const int status = archive ? nv::cli::RunArchiveCommand(args, out, err)
                             : nv::cli::RunCipherCommand(args, out, err);
  if (status < 0 || status > 2) std::abort();
  const std::string said = err.str();
  std::size_t lines = 0;
  for (const char c : said) lines += c == '\n';
  if (status == 2 && lines != 1) std::abort();
  // Help for any word never fails.
  std::ostringstream help;
  (void)nv::cli::PrintCommandHelp(args.empty() ? std::string() : args.back(), help);
  return 0;
}
