// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// One key: its full path as spelled in the file ("HKEY_CURRENT_USER\SOFTWARE\...") and its
// values in the file's order. Value names are compared without regard to ASCII letter case,
// through an index, so a lookup does not walk the values.
class RegistrySection {
 public:
  explicit RegistrySection(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  const std::vector<RegistryValue>& values() const { return values_; }

  // The value named `name`, or null.
  const RegistryValue* Find(std::string_view name) const;
  // Stores `value` in place of the value of its name, or appends it. With `keep_stored_name`
  // a replaced value keeps the spelling its name had.
  void Put(RegistryValue value, bool keep_stored_name);
  // Removes the value named `name`; false when there is none.
  bool Remove(std::string_view name);

 private:
  std::string path_;
  std::vector<RegistryValue> values_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name -> position
};

// The deepest key a registry file may hold, as in the Windows registry.
inline constexpr std::size_t kMaxKeyDepth = 512;

// The whole content of a "Windows Registry Editor Version 5.00" file. Sections keep the file's
// order; key paths are compared without regard to ASCII letter case, through an index.
class RegistryDocument {
 public:
  const std::vector<RegistrySection>& sections() const { return sections_; }

  // The section whose path equals `path`, or null.
  const RegistrySection* FindSection(std::string_view path) const;
  RegistrySection* FindSection(std::string_view path);
  // Whether `path` is a section or the ancestor of one (a key that exists implicitly).
  bool KeyExists(std::string_view path) const;
  // The section of `path`, appended when missing. The reference lasts until the next call.
  RegistrySection& AddSection(std::string_view path);

 private:
  // One key of the tree of the sections and their ancestors, holding its own name only, so the
  // tree grows with the length of the paths, not with their square.
  struct KeyNode {
    std::unordered_map<std::string, std::size_t> children;  // lower-case name -> node
  };

  std::vector<RegistrySection> sections_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case path -> position
  std::vector<KeyNode> keys_{KeyNode{}};                // [0] is above the hives
};

// Compares two names without regard to ASCII letter case.
bool EqualNoCase(std::string_view a, std::string_view b);

// Parses the bytes of a registry file: UTF-8 (with or without a byte-order mark) or UTF-16LE
// with its byte-order mark. An empty file is an empty registry. An error names `file_name` and
// the line at fault.
Result<RegistryDocument> ParseRegistryFile(std::string_view bytes, std::string_view file_name);

// The UTF-8 text of `document` in the regedit format, ending with a line break.
std::string SerializeRegistryFile(const RegistryDocument& document);

}  // namespace nv::posix
