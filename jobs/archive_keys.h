// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backup/seal_keys.h"
#include "backup/sealed_volume.h"
#include "platform/dialogs.h"

namespace nv {

inline constexpr const char* kKeyFileTitle = "Private key of the sealed archive";
inline constexpr const char* kKeyFileFilter = "Private key (*.key)|*.key|All files|*";

// Opens the sealed archives of a job, asking the user. The key file that opened one last
// ("Private key file") is tried first; when it is missing or made for another key the open
// dialog asks for another, and the passphrase box asks until the passphrase is right or it is
// cancelled. A key once unlocked serves the rest of the job; the file that opened an archive is
// remembered through `remember`.
class AskedArchiveKeys final : public ArchiveKeys {
 public:
  AskedArchiveKeys(Dialogs& dialogs, std::string key_file,
                   std::function<void(const std::string&)> remember)
      : dialogs_(dialogs), key_file_(std::move(key_file)), remember_(std::move(remember)) {}
  Result<SecretBytes> Open(const SealedVolumeHeader& header) override;

 private:
  // The key file made for `id`: the remembered one, else one the user chooses. Empty when the
  // user cancelled.
  std::string KeyFileFor(const KeyId& id);

  Dialogs& dialogs_;
  std::string key_file_;
  std::function<void(const std::string&)> remember_;
  std::vector<PrivateKey> unlocked_;
};

}  // namespace nv
