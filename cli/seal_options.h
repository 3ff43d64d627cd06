// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/sealed_volume.h"
#include "platform/result.h"

namespace nv::cli {

// How a command that reads archives opens sealed ones: --key FILE and --passphrase-file FILE.
struct KeyOptions {
  std::string key_file;
  std::string passphrase_file;
};

// Takes args[i] as one of the options `names` that take a value ("--key FILE" or "--key=FILE"),
// moving `i` past its value. None when args[i] is none of them; an error text when its value is
// missing.
struct ValueOption {
  std::string name;
  std::string value;
};
std::optional<Result<ValueOption>> TakeValueOption(const std::vector<std::string>& args,
                                                   std::size_t& i,
                                                   const std::vector<std::string>& names);

// The passphrase of `key_file`: the first line of `passphrase_file` when one is named, else asked
// at the terminal without being shown.
Result<std::string> ReadPassphrase(const std::string& passphrase_file, const std::string& key_file);

// The opener of sealed archives those options make: nothing is read or asked until a sealed
// archive is met.
PrivateKeyOpener MakeKeyOpener(const KeyOptions& options);

}  // namespace nv::cli
