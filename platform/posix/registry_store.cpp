// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/registry_store.h"

#include <functional>
#include <optional>

#include "platform/posix/atomic_file.h"
#include "platform/posix/registry_document.h"

namespace nv::posix {

namespace {

constexpr std::string_view kHive = "HKEY_CURRENT_USER";
constexpr mode_t kRegistryMode = 0600;

Result<RegistryDocument> LoadDocument(const std::string& file) {
  auto bytes = ReadWholeFile(file);
  if (!bytes) return MakeError(bytes.error());
  if (!bytes->has_value()) return RegistryDocument{};
  return ParseRegistryFile(**bytes, file);
}

Result<void> SaveDocument(const std::string& file, const RegistryDocument& document) {
  return WriteFileAtomically(file, SerializeRegistryFile(document), kRegistryMode);
}

class FileRegistryKey final : public RegistryKey {
 public:
  FileRegistryKey(std::string file, std::string key_path)
      : file_(std::move(file)), key_path_(std::move(key_path)) {}

  bool HasValue(std::string_view name) override {
    auto value = Find(name);
    return value && value->has_value();
  }

  std::optional<RegistryType> ValueType(std::string_view name) override {
    auto value = Find(name);
    if (!value || !value->has_value()) return std::nullopt;
    return (*value)->type;
  }

  Result<std::string> ReadString(std::string_view name) override {
    auto value = Find(name);
    if (!value) return MakeError(value.error());
    if (!value->has_value()) return std::string();
    const RegistryValue& found = **value;
    if (found.type != RegistryType::kString && found.type != RegistryType::kExpandString) {
      return WrongType(name, "a text");
    }
    return found.text.substr(0, found.text.find('\0'));
  }

  Result<std::uint32_t> ReadDword(std::string_view name) override {
    auto value = Find(name);
    if (!value) return MakeError(value.error());
    if (!value->has_value()) return Missing(name);
    if ((*value)->type != RegistryType::kDword) return WrongType(name, "a number (dword)");
    return (*value)->dword;
  }

  Result<std::vector<std::uint8_t>> ReadBinary(std::string_view name) override {
    auto value = Find(name);
    if (!value) return MakeError(value.error());
    if (!value->has_value()) return Missing(name);
    if ((*value)->type != RegistryType::kBinary) return WrongType(name, "binary data");
    return (*value)->data;
  }

  Result<void> WriteString(std::string_view name, std::string_view text) override {
    return Store(name, [&](RegistryValue& value) {
      value.type = RegistryType::kString;
      value.text = text;
    });
  }

  Result<void> WriteDword(std::string_view name, std::uint32_t number) override {
    return Store(name, [&](RegistryValue& value) {
      value.type = RegistryType::kDword;
      value.dword = number;
    });
  }

  Result<void> WriteBinary(std::string_view name, const std::vector<std::uint8_t>& data) override {
    return Store(name, [&](RegistryValue& value) {
      value.type = RegistryType::kBinary;
      value.data = data;
    });
  }

  Result<void> DeleteValue(std::string_view name) override {
    auto document = LoadDocument(file_);
    if (!document) return MakeError(document.error());
    RegistrySection* section = document->FindSection(key_path_);
    if (section == nullptr) return {};
    auto& values = section->values;
    const auto before = values.size();
    std::erase_if(values, [&](const RegistryValue& v) { return EqualNoCase(v.name, name); });
    if (values.size() == before) return {};
    return SaveDocument(file_, *document);
  }

 private:
  Result<std::optional<RegistryValue>> Find(std::string_view name) const {
    auto document = LoadDocument(file_);
    if (!document) return MakeError(document.error());
    RegistrySection* section = document->FindSection(key_path_);
    if (section == nullptr) return std::optional<RegistryValue>();
    RegistryValue* value = FindValue(*section, name);
    if (value == nullptr) return std::optional<RegistryValue>();
    return std::optional<RegistryValue>(std::move(*value));
  }

  // Replaces the value `name` (keeping the spelling it is stored with) and writes the file.
  Result<void> Store(std::string_view name, const std::function<void(RegistryValue&)>& set) {
    auto document = LoadDocument(file_);
    if (!document) return MakeError(document.error());
    RegistrySection& section = document->AddSection(key_path_);
    RegistryValue* value = FindValue(section, name);
    if (value == nullptr) {
      section.values.push_back(RegistryValue{});
      value = &section.values.back();
      value->name = name;
    }
    RegistryValue fresh;
    fresh.name = std::move(value->name);
    set(fresh);
    *value = std::move(fresh);
    return SaveDocument(file_, *document);
  }

  Error Missing(std::string_view name) const {
    return MakeError("The registry value \"" + std::string(name) + "\" of \"" + key_path_ +
                     "\" does not exist.");
  }
  Error WrongType(std::string_view name, std::string_view expected) const {
    return MakeError("The registry value \"" + std::string(name) + "\" of \"" + key_path_ +
                     "\" is not " + std::string(expected) + ".");
  }

  std::string file_;
  std::string key_path_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> OpenRegistryFileKey(const std::string& file,
                                                         std::string_view path, bool create) {
  std::string key_path(kHive);
  if (path.find_first_not_of('\\') != std::string_view::npos) {
    key_path += '\\';
    key_path += path;
  }
  auto document = LoadDocument(file);
  if (!document) return MakeError(document.error());
  if (!document->KeyExists(key_path)) {
    if (!create) return std::unique_ptr<RegistryKey>();
    document->AddSection(key_path);
    if (auto saved = SaveDocument(file, *document); !saved) return MakeError(saved.error());
  }
  return std::unique_ptr<RegistryKey>(std::make_unique<FileRegistryKey>(file, key_path));
}

}  // namespace nv::posix
