// SPDX-License-Identifier: GPL-3.0-or-later
// nestorvault-cli archive list|verify|extract|create
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "backup/archive_scanner.h"
#include "backup/backup.h"
#include "backup/format.h"
#include "backup/target_path.h"
#include "cli/commands.h"
#include "cli/stream_dialogs.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/target_folder.h"
#include "platform/text.h"

namespace nv::cli {
namespace {

constexpr const char* kUsage =
    "usage: nestorvault-cli archive list ARCHIVE | verify ARCHIVE | extract ARCHIVE DIR | "
    "create ARCHIVE FILE...\n";

std::string FormatDate(DosDateTime packed) {
  const auto bits = static_cast<std::uint32_t>(packed);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", ((bits >> 25) & 0x7F) + 1980,
                (bits >> 21) & 0x0F, (bits >> 16) & 0x1F, (bits >> 11) & 0x1F, (bits >> 5) & 0x3F,
                (bits & 0x1F) * 2);
  return text;
}

int List(const std::string& archive, std::ostream& out, std::ostream& err) {
  std::string name;
  DosDateTime date = 0;
  ArchiveScanner scanner({
      [&](const std::string& n, DosDateTime d) {
        name = n;
        date = d;
        return false;
      },
      nullptr,
      [&](std::int64_t size) {
        if (name != format::kFileListName)
          out << PrintableName(name) << '\t' << FormatDate(date) << '\t' << size << '\n';
      },
  });
  if (auto scanned = scanner.ScanFile(archive); !scanned) {
    err << kPrefix << scanned.error() << '\n';
    return 1;
  }
  return 0;
}

int Verify(const std::string& archive, std::ostream& out, std::ostream& err) {
  std::int64_t entries = 0;
  ArchiveScanner scanner({nullptr, nullptr, [&](std::int64_t) { ++entries; }});
  if (auto scanned = scanner.ScanFile(archive); !scanned) {
    err << kPrefix << scanned.error() << '\n';
    return 1;
  }
  out << archive << ": complete, " << entries << " entries\n";
  return 0;
}

// Entries go below `folder` only, each written under a temporary name and moved into place when
// its data ended cleanly; no link below the folder is followed.
int Extract(const std::string& archive, const std::string& folder, std::ostream& err) {
  const std::string base = AbsolutePath(folder);
  const std::string root = EndsWithPathSeparator(base) ? base : base + kPathDelimiter;
  auto target = TargetFolder::Open(root, true);
  if (!target) {
    err << kPrefix << target.error() << '\n';
    return 1;
  }
  std::optional<TargetFile> file;
  DosDateTime date = 0;
  int refused = 0;
  bool write_failed = false;
  ArchiveScanner scanner({
      [&](const std::string& name, DosDateTime d) {
        if (name == format::kFileListName) return false;
        const auto relative = RelativeStoredPath(name);
        if (!relative || !IsSafeTarget(root + *relative, root, '/')) {
          err << kPrefix << "not extracted, the path is not safe: " << PrintableName(name) << '\n';
          ++refused;
          return false;
        }
        const auto made = target->MakeFolders(*relative);
        auto created = made && *made
                           ? target->NewFile(*relative)
                           : Result<TargetFile>(MakeError(
                                 made ? "A symbolic link stands on the way to " + root + *relative
                                      : made.error()));
        if (!created) {
          err << kPrefix << "not extracted: " << PrintableName(created.error()) << '\n';
          write_failed = true;
          return false;
        }
        file = std::move(*created);
        date = d;
        return true;
      },
      [&](const std::uint8_t* bytes, std::size_t size) {
        return file && static_cast<bool>(file->file().Write(bytes, size));
      },
      [&](std::int64_t) {
        if (!file) return;
        (void)SetFileDosDateTime(file->file(), date);
        if (auto committed = file->Commit(); !committed) {
          err << kPrefix << PrintableName(committed.error()) << '\n';
          write_failed = true;
        }
        file.reset();
      },
  });
  if (auto scanned = scanner.ScanFile(archive); !scanned) {
    err << kPrefix << scanned.error() << '\n';
    return 1;
  }
  return refused == 0 && !write_failed ? 0 : 1;
}

int Create(const std::string& archive, const std::vector<std::string>& files, std::ostream& err) {
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  StreamDialogs dialogs(err);
  TBackupFile backup(*platform, dialogs, nullptr);
  try {
    return backup.Backup(files, archive) ? 0 : 1;
  } catch (const BackupException& e) {
    err << kPrefix << e.what() << '\n';
    return 1;
  }
}

}  // namespace

int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string verb = args.empty() ? std::string() : args[0];
  if (verb == "list" && args.size() == 2) return List(args[1], out, err);
  if (verb == "verify" && args.size() == 2) return Verify(args[1], out, err);
  if (verb == "extract" && args.size() == 3) return Extract(args[1], args[2], err);
  if (verb == "create" && args.size() >= 3)
    return Create(args[1], std::vector<std::string>(args.begin() + 2, args.end()), err);
  err << kUsage;
  return 2;
}

}  // namespace nv::cli
