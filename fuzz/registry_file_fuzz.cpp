// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a registry file: parsing never crashes, and what it accepts is written and read
// back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/registry_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = nv::posix::ParseRegistryFile(bytes, "fuzz.reg");
  if (!document) return 0;
  const std::string written = nv::posix::SerializeRegistryFile(document.value());
  auto again = nv::posix::ParseRegistryFile(written, "fuzz.reg");
  if (!again || nv::posix::SerializeRegistryFile(again.value()) != written) std::abort();
  return 0;
}
