// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the reader of sealed archives, opened with the key they were sealed
// for: the container, then the archive inside it when a mutation keeps the container whole. Also
// the public key line and the key file's public half. Nothing may crash, hang or touch memory
// out of bounds, and nothing that fails a message may reach the archive reader.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "backup/archive_scanner.h"
#include "backup/seal_keys.h"
#include "backup/sealed_volume.h"
#include "fuzz/fuzz_folder.h"

namespace {

// The private key of the kept sealed archive, unlocked once.
class FixtureKeys final : public nv::ArchiveKeys {
 public:
  FixtureKeys() {
    const std::string folder = NV_SEALED_FIXTURES;
    auto file = nv::ReadSmallFile(folder + "/owner.key");
    auto pass = nv::ReadSmallFile(folder + "/passphrase");
    if (!file || !pass) abort();
    auto key = nv::UnlockPrivateKey(*file, nv::PassphraseFromFile(*pass));
    if (!key) abort();
    key_.emplace(std::move(*key));
  }
  nv::Result<nv::SecretBytes> Open(const nv::SealedVolumeHeader& header) override {
    return nv::OpenSealedKey(*key_, header);
  }

 private:
  std::optional<nv::PrivateKey> key_;
};

// The file each input is written to.
const std::string& InputFile() {
  static const std::string file = (nv::fuzz::RunFolder() / "a.bck").string();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FixtureKeys keys;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)nv::ParsePublicKeyLine(bytes);
  (void)nv::KeyFilePublicKey(bytes);
  {
    std::ofstream out(InputFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::int64_t total = 0;
  // As an extraction reads it: with the check of the whole archive beside the reading.
  nv::HeldCommits held;
  nv::ArchiveScanner scanner({[](const std::string&, nv::DosDateTime) { return true; },
                              [&total](const std::uint8_t*, std::size_t chunk) {
                                total += static_cast<std::int64_t>(chunk);
                                return true;
                              },
                              nullptr, nullptr},
                             &keys, &held);
  (void)scanner.ScanFile(InputFile());
  (void)held.Finish();
  return 0;
}
