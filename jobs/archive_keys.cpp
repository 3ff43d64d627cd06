// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archive_keys.h"

#include "platform/paths.h"

namespace nv {
namespace {

// Compares through the public half of the key file, so no passphrase is needed to reject a wrong
// file. A file that cannot be read or parsed counts as no match.
bool IsKeyFileOf(const std::string& path, const KeyId& id) {
  auto bytes = ReadSmallFile(path);
  if (!bytes) return false;
  auto key = KeyFilePublicKey(*bytes);
  return key && KeyIdOf(*key) == id;
}

}  // namespace

std::string AskedArchiveKeys::KeyFileFor(const KeyId& id) {
  if (!key_file_.empty() && IsKeyFileOf(key_file_, id)) return key_file_;
  const std::size_t slash = LastPathSeparator(key_file_);
  // The dialog starts beside the remembered file: "/a/b/owner.key" gives "/a/b", and a bare file
  // name gives an empty folder.
  const std::string folder =
      slash == std::string::npos ? std::string() : key_file_.substr(0, slash);
  // Ends only with a matching file or an empty choice; a wrong file brings a warning and the
  // dialog again.
  for (;;) {
    const std::vector<std::string> chosen =
        dialogs_.OpenFiles(kKeyFileTitle, kKeyFileFilter, folder);
    if (chosen.empty()) return {};
    if (IsKeyFileOf(chosen.front(), id)) return chosen.front();
    dialogs_.Warning(chosen.front() + " is not the private key of this archive.");
  }
}

Result<SecretBytes> AskedArchiveKeys::Open(const SealedVolumeHeader& header) {
  // An archive sealed for a key already unlocked is opened here without a dialog.
  for (const PrivateKey& key : unlocked_) {
    if (KeyIdOf(key.public_key) == header.key_id) return OpenSealedKey(key, header);
  }
  const std::string path = KeyFileFor(header.key_id);
  if (path.empty())
    return MakeError("The archive is sealed; without its private key it cannot be opened.");
  auto bytes = ReadSmallFile(path);
  if (!bytes) return MakeError(bytes.error());
  std::string question = "Passphrase of the private key " + path + ":";
  for (;;) {
    std::optional<std::string> passphrase = dialogs_.AskPassphrase(question);
    if (!passphrase)
      return MakeError("No passphrase was given; the sealed archive was not opened.");
    auto key = UnlockPrivateKey(*bytes, *passphrase);
    // Wiped before the result is looked at, so a wrong passphrase is cleared as well as a right
    // one.
    WipeText(*passphrase);
    if (key) {
      unlocked_.push_back(std::move(*key));
      break;
    }
    // Built anew from the last error, so repeated failures do not pile up in the question.
    question = key.error() + "\rPassphrase of the private key " + path + ":";
  }
  // Reached only after a successful unlock: a cancelled passphrase leaves the remembered file as
  // it was.
  if (path != key_file_) {
    key_file_ = path;
    if (remember_) remember_(path);
  }
  return OpenSealedKey(unlocked_.back(), header);
}

}  // namespace nv
