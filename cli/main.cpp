// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace {

constexpr std::string_view kUsage =
    "usage: nestorvault-cli COMMAND ...\n"
    "  setup                          per-user set-up of the settings and folders\n"
    "  cipher encipher|decipher TEXT  the stored form of an enciphered setting\n"
    "  archive list|verify ARCHIVE    list or check a .bck archive\n"
    "  archive extract ARCHIVE DIR    unpack below DIR\n"
    "  archive create ARCHIVE FILE... pack files into a new archive\n"
    "  accounts                       the Skype accounts this user would see\n"
    "  accounts files NAME            the files a backup of account NAME would pack\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "setup") return nv::cli::RunSetupCommand(args, std::cout, std::cerr);
  if (command == "cipher") return nv::cli::RunCipherCommand(args, std::cout, std::cerr);
  if (command == "archive") return nv::cli::RunArchiveCommand(args, std::cout, std::cerr);
  if (command == "accounts") return nv::cli::RunAccountsCommand(args, std::cout, std::cerr);
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << "nestorvault-cli: unknown command '" << command << "'\n" << kUsage;
  return 2;
}
