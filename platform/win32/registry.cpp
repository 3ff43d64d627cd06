// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/registry.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"

namespace nv::win32 {

namespace {

// Reads and writes values of registry keys below HKEY_CURRENT_USER. OpenUserRegistryKey joins root
// and path, opens or creates the key and hands it to a Win32RegistryKey, which owns it from then
// on. Reads pass through Query, which fetches type and bytes together, and the typed readers then
// check the type before they convert. Writes pass through Set, and errors name the value and key
// by way of Where.
std::string JoinKey(std::string_view root, std::string_view path) {
  std::string joined(root);
  // The separator is added only between two non-empty parts: "A" and "B" give "A\B", while an
  // empty root leaves "B".
  if (!joined.empty() && !path.empty()) joined += '\\';
  joined += path;
  return joined;
}

// Sole owner of the open key. Copying is ruled out because two objects would close the same HKEY
// twice.
class Win32RegistryKey final : public RegistryKey {
 public:
  Win32RegistryKey(HKEY key, std::string path) : key_(key), path_(std::move(path)) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  // Reads the whole value, and is false as well when the value exists but cannot be read.
  bool HasValue(std::string_view name) override { return Query(name).has_value(); }

  std::optional<RegistryType> ValueType(std::string_view name) override {
    const auto value = Query(name);
    if (!value) return std::nullopt;
    return TypeOf(value->type);
  }

  Result<std::string> ReadString(std::string_view name) override {
    const auto value = Query(name);
    // A missing value reads as an empty text here, whereas ReadDword and ReadBinary report an
    // error. Use HasValue to tell missing from empty.
    if (!value) return std::string();
    // An expandable text is accepted too, and its %NAME% parts are returned unexpanded.
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return WrongType(name);
    // The division drops an odd last byte: 7 bytes give 3 characters.
    std::wstring text(value->data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value->data.data(), text.size() * sizeof(wchar_t));
    // The registry does not guarantee a terminator, but the wstring has one behind its last
    // character, so wcslen stops in time. A stored "ab" with terminator is 6 bytes, 3 characters,
    // cut to 2 here.
    text.resize(std::wcslen(text.c_str()));
    return Utf8(text);
  }

  Result<std::uint32_t> ReadDword(std::string_view name) override {
    const auto value = Query(name);
    if (!value) return Missing(name);
    // The registry does not enforce four bytes for this type, and the copy below would read past
    // the end of shorter data.
    if (value->type != REG_DWORD || value->data.size() != sizeof(std::uint32_t))
      return WrongType(name);
    std::uint32_t number = 0;
    std::memcpy(&number, value->data.data(), sizeof number);
    return number;
  }

  Result<std::vector<std::uint8_t>> ReadBinary(std::string_view name) override {
    const auto value = Query(name);
    if (!value) return Missing(name);
    if (value->type != REG_BINARY) return WrongType(name);
    return value->data;
  }

  Result<void> WriteString(std::string_view name, std::string_view value) override {
    const std::wstring text = Wide(value);
    // The size is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
    return Set(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  }

  Result<void> WriteDword(std::string_view name, std::uint32_t value) override {
    return Set(name, REG_DWORD, &value, sizeof value);
  }

  Result<void> WriteBinary(std::string_view name, const std::vector<std::uint8_t>& value) override {
    return Set(name, REG_BINARY, value.data(), value.size());
  }

  Result<void> DeleteValue(std::string_view name) override {
    const LONG status = RegDeleteValueW(key_, Wide(name).c_str());
    // Deleting a value that is not there counts as success, so the call can be repeated.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return MakeError(OsErrorMessage(Where(name, "Cannot delete the registry value"),
                                      static_cast<unsigned long>(status)));
    return {};
  }

 private:
  struct Value {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
  };

  static RegistryType TypeOf(DWORD type) {
    switch (type) {
      case REG_SZ:
        return RegistryType::kString;
      case REG_EXPAND_SZ:
        return RegistryType::kExpandString;
      case REG_DWORD:
        return RegistryType::kDword;
      case REG_BINARY:
        return RegistryType::kBinary;
      default:
        // Such a value, a REG_MULTI_SZ for instance, exists for HasValue but is refused by all
        // three readers.
        return RegistryType::kOther;
    }
  }

  // Asks for the size first and then for the data, starting afresh if the value grew between the
  // calls. Every other failure gives no value, so callers cannot tell a missing value from an
  // unreadable one.
  std::optional<Value> Query(std::string_view name) {
    const std::wstring wide = Wide(name);
    for (;;) {
      Value value;
      DWORD size = 0;
      if (RegQueryValueExW(key_, wide.c_str(), nullptr, &value.type, nullptr, &size) !=
          ERROR_SUCCESS)
        return std::nullopt;
      value.data.resize(size);
      const LONG status =
          RegQueryValueExW(key_, wide.c_str(), nullptr, &value.type, value.data.data(), &size);
      if (status == ERROR_MORE_DATA) continue;  // it grew in between
      if (status != ERROR_SUCCESS) return std::nullopt;
      // The second call reports the bytes really written; if the value shrank in between, the
      // unused tail is cut off.
      value.data.resize(size);
      return value;
    }
  }

  // `size` counts bytes, not characters, and for texts must include the terminator.
  Result<void> Set(std::string_view name, DWORD type, const void* data, std::size_t size) {
    const LONG status = RegSetValueExW(key_, Wide(name).c_str(), 0, type,
                                       static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS)
      return MakeError(OsErrorMessage(Where(name, "Cannot write the registry value"),
                                      static_cast<unsigned long>(status)));
    return {};
  }

  // For the value "Port" this gives: <what> "Port" of HKEY_CURRENT_USER\<path>.
  std::string Where(std::string_view name, std::string_view what) const {
    return std::string(what) + " \"" + std::string(name) + "\" of HKEY_CURRENT_USER\\" + path_;
  }
  Error Missing(std::string_view name) const {
    return MakeError(Where(name, "There is no registry value"));
  }
  Error WrongType(std::string_view name) const {
    return MakeError(Where(name, "Wrong type of the registry value"));
  }

  HKEY key_;
  // Kept for error messages only; access goes through `key_`.
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> OpenUserRegistryKey(std::string_view root,
                                                         std::string_view path, bool create) {
  const std::string full = JoinKey(root, path);
  const std::wstring wide = Wide(full);
  HKEY key = nullptr;
  LONG status = ERROR_SUCCESS;
  if (create) {
    // Opens the key if it exists, and otherwise makes it together with any missing keys above it.
    status = RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  } else {
    // Write access is requested even if the caller only reads, so a key that the user may merely
    // read gives an error.
    status = RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    // Success with a null pointer: callers must test the pointer as well as the Result.
    if (status == ERROR_FILE_NOT_FOUND) return std::unique_ptr<RegistryKey>();
  }
  if (status != ERROR_SUCCESS)
    return MakeError(OsErrorMessage("Cannot open the registry key HKEY_CURRENT_USER\\" + full,
                                    static_cast<unsigned long>(status)));
  return std::unique_ptr<RegistryKey>(std::make_unique<Win32RegistryKey>(key, full));
}

Result<void> DeleteUserRegistryTree(std::string_view path) {
  const LONG status = RegDeleteTreeW(HKEY_CURRENT_USER, Wide(path).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return MakeError(
        OsErrorMessage("Cannot delete the registry key HKEY_CURRENT_USER\\" + std::string(path),
                       static_cast<unsigned long>(status)));
  return {};
}

}  // namespace nv::win32
