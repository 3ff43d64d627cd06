// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the archive reader: the strict scanner, and Restore from a stream and
// from a file. Whatever the bytes, nothing may crash, hang, touch memory out of bounds or write
// a file outside the target folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backup/archive_scanner.h"
#include "backup/backup.h"
#include "fuzz/fuzz_folder.h"
#include "platform/null_dialogs.h"
#include "platform/null_platform.h"

namespace {

namespace fs = std::filesystem;

// Fixes what a restore could otherwise take from the machine: the application data folder is the
// path given, and the logon name is "mary" on each run.
class FuzzPlatform final : public nv::NullPlatform {
 public:
  explicit FuzzPlatform(std::string home) : home_(std::move(home)) {}
  std::string ApplicationDataFolder() override { return home_; }
  std::optional<std::string> LogonName() override { return "mary"; }

 private:
  std::string home_;
};

using QuietDialogs = nv::NullDialogs;

const fs::path& WorkFolder() { return nv::fuzz::RunFolder(); }

// Runs one restore of `bytes`, read from the stream or from a file first written to the work
// folder, and checks each file name the reader reports.
void Restore(const std::string& bytes, bool from_file, bool full_path) {
  const fs::path target = WorkFolder() / "target";
  // The closing slash makes the prefix test exact: "target/a" passes, while a sibling such as
  // "target2/a" does not.
  const std::string root = target.string() + "/";
  // The home lies below `root`, so a name built from the application data folder still passes the
  // prefix test.
  FuzzPlatform platform(root + "home/mary");
  QuietDialogs dialogs;
  nv::TBackupFile backup(platform, dialogs, nullptr);
  backup.SetRestoreFullPath(full_path);
  // Input that claims a further disk is refused here, as there is none to offer.
  backup.OnNeedDisk = [](nv::TBackupFile&, std::uint16_t, bool& go_on) { go_on = false; };
  backup.OnRestoreFile = [&](nv::TBackupFile&, std::string& name, std::int32_t, bool&) {
    if (!name.starts_with(root)) {
      std::fprintf(stderr, "target outside the folder: %s\n", name.c_str());
      abort();
    }
  };
  std::istringstream stream(bytes);
  backup.SetRestoreStream(&stream);
  std::string archive = ":STREAM";
  if (from_file) {
    archive = (WorkFolder() / "input.bck").string();
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A BackupException is an accepted answer to damaged input; an exception of another type escapes
  // and ends the run.
  try {
    (void)backup.Restore(archive, target.string(), "mary", true);
  } catch (const nv::BackupException&) {
  }
  // Each run must start without the files of the last one; the error_code overload keeps a failed
  // removal from throwing.
  std::error_code ignored;
  fs::remove_all(target, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(bytes);
  nv::ArchiveScanner scanner(
      {nullptr, [](const std::uint8_t*, std::size_t) { return true; }, nullptr, nullptr});
  (void)scanner.ScanStream(stream);
  Restore(bytes, false, true);
  // The parity of the size picks the path mode: 7 bytes restore with full paths, 8 without.
  Restore(bytes, true, (size & 1) != 0);
  return 0;
}
