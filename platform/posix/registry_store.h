// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/registry_document.h"
#include "platform/result.h"

namespace nv::posix {

// A registry file larger than this is refused as a whole: it is neither read nor written over.
inline constexpr std::size_t kMaxRegistryFileSize = std::size_t{16} << 20;

// What tells one state of a file from another without reading it.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};
bool operator==(const FileIdentity& a, const FileIdentity& b);

// The registry file `file`, parsed once and kept while the file stays as it was read. A missing
// file is an empty registry. A file that cannot be parsed, or is larger than
// kMaxRegistryFileSize, is an error naming the file, and it is never written over.
class RegistryFile {
 public:
  explicit RegistryFile(std::string file) : file_(std::move(file)) {}

  const std::string& name() const { return file_; }

  // The document as the file holds it now. Each call checks the file (by its inode, size and
  // times, and by its bytes while those times are too recent to tell a change) and parses it
  // again only when it changed, so changes by other processes and editors are seen.
  // The pointer lasts until the next call.
  Result<const RegistryDocument*> Current();

  // Applies `change` to the current document and, when it reports a change, replaces the file
  // once: a temporary file in the same folder, flushed, renamed over it, mode 0600.
  Result<void> Update(const std::function<bool(RegistryDocument&)>& change);

 private:
  Result<const RegistryDocument*> Load();
  // Keeps `identity`, and `bytes` when the change time is `recent`.
  void Remember(const FileIdentity& identity, std::string bytes, bool recent);
  void Forget();

  std::string file_;
  bool loaded_ = false;
  RegistryDocument document_;
  FileIdentity identity_;
  // While the file's change time is too close to when it was read, a change within the same
  // clock tick would leave its identity as it was; the bytes are kept to compare then.
  bool recent_ = false;
  std::string bytes_;
};

// Opens the key `path` (below HKEY_CURRENT_USER, "\" between components, any letter case) of
// `file`. Without `create` a missing key gives a null pointer; with it, the key is added and
// the file written. Every write of the key replaces the file at once, applied to the file as it
// is then, so other writers' values are kept.
Result<std::unique_ptr<RegistryKey>> OpenRegistryFileKey(const std::shared_ptr<RegistryFile>& file,
                                                         std::string_view path, bool create);

// A transaction on `file`: its keys read the document of the beginning with the transaction's
// own changes; Commit applies the changes to the file as it is then and replaces it once.
Result<std::unique_ptr<RegistryTransaction>> BeginRegistryFileTransaction(
    const std::shared_ptr<RegistryFile>& file);

}  // namespace nv::posix
