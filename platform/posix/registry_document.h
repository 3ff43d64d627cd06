// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"

namespace nv::posix {

// One value of a registry key as the text file holds it.
struct RegistryValue {
  std::string name;  // empty for the default value ("@")
  RegistryType type = RegistryType::kString;
  std::string text;                // kString, kExpandString (UTF-8)
  std::uint32_t dword = 0;         // kDword
  std::vector<std::uint8_t> data;  // kBinary, kOther (raw bytes)
  int raw_type = 0;                // kOther: the registry type number, kept for rewriting
};

// One key: its full path as spelled in the file ("HKEY_CURRENT_USER\SOFTWARE\...").
struct RegistrySection {
  std::string path;
  std::vector<RegistryValue> values;
};

// The whole content of a "Windows Registry Editor Version 5.00" file. Sections keep the file's
// order; names of keys and values are compared without regard to ASCII letter case.
struct RegistryDocument {
  std::vector<RegistrySection> sections;

  // The section whose path equals `path` (case-insensitively), or null.
  RegistrySection* FindSection(std::string_view path);
  // Whether `path` is a section or the ancestor of one (a key that exists implicitly).
  bool KeyExists(std::string_view path) const;
  // The section of `path`, appended when missing.
  RegistrySection& AddSection(std::string_view path);
};

// The value of `section` named `name` (case-insensitively), or null.
RegistryValue* FindValue(RegistrySection& section, std::string_view name);

// Compares two names without regard to ASCII letter case.
bool EqualNoCase(std::string_view a, std::string_view b);

// Parses the bytes of a registry file: UTF-8 (with or without a byte-order mark) or UTF-16LE
// with its byte-order mark. An empty file is an empty registry. An error names `file_name` and
// the line at fault.
Result<RegistryDocument> ParseRegistryFile(std::string_view bytes, std::string_view file_name);

// The UTF-8 text of `document` in the regedit format, ending with a line break.
std::string SerializeRegistryFile(const RegistryDocument& document);

}  // namespace nv::posix
