// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/old_archives.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "backup/archive_io.h"
#include "backup/format.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace nv {

// After a backup, thins out the older archives of each account. DeleteOldArchives lists the place
// once, has ArchivesBeyond pick from that listing what exceeds the limit for each written archive,
// and removes each pick with its volumes through the same ArchivePlace. The folder and the server
// differ only in how they list and delete, so the choice itself works on bare file names.
FolderArchives::FolderArchives(std::string_view folder) : folder_(TrimBlanks(folder)) {}

Result<std::vector<std::string>> FolderArchives::Names() {
  auto entries = ListFolder(folder_);
  if (!entries) return MakeError(entries.error());
  std::vector<std::string> names;
  for (const FolderEntry& entry : *entries)
    if (entry.is_file) names.push_back(entry.name);
  return names;
}

Result<void> FolderArchives::Remove(const std::string& name) {
  return RemoveFile(folder_ + kPathDelimiter + name);
}

Result<std::vector<std::string>> ServerArchives::Names() {
  // Archives and their volumes alike begin so.
  return client_.List("Skype_*");
}

Result<void> ServerArchives::Remove(const std::string& name) {
  auto deleted = client_.Delete(name);
  if (!deleted) return MakeError(name + ": " + deleted.error());
  return {};
}

std::vector<std::string> ArchivesBeyond(const std::vector<std::string>& names,
                                        const WrittenArchive& written, int keep,
                                        const NameStamp& stamp) {
  if (keep <= 0) return {};
  std::vector<std::pair<DateTime, std::string>> older;
  for (const std::string& name : names) {
    if (name == written.name) continue;
    if (const std::optional<DateTime> moment = stamp.ArchiveMoment(name, written.account))
      older.emplace_back(*moment, name);
  }
  // Newest first, with the name deciding between equal moments. Equal pairs end up side by side,
  // which std::unique needs.
  std::sort(older.begin(), older.end(), std::greater<>());
  // A name listed twice (a server's listing) is one archive.
  older.erase(std::unique(older.begin(), older.end()), older.end());
  std::vector<std::string> beyond;
  // The archive just written was skipped above but fills one of the kept places, so the surplus
  // starts at keep - 1. With keep 3 and older archives of days 5, 4, 3 and 2, days 5 and 4 stay,
  // and days 3 and 2 are returned.
  for (std::size_t i = static_cast<std::size_t>(keep) - 1; i < older.size(); ++i)
    beyond.push_back(older[i].second);
  return beyond;
}

std::vector<std::string> DeleteOldArchives(ArchivePlace& place,
                                           const std::vector<WrittenArchive>& written, int keep,
                                           const NameStamp& stamp) {
  if (keep <= 0 || written.empty()) return {};
  const Result<std::vector<std::string>> names = place.Names();
  if (!names) return {names.error()};
  const std::set<std::string> present(names->begin(), names->end());
  std::vector<std::string> failures;
  for (const WrittenArchive& archive : written) {
    for (const std::string& name : ArchivesBeyond(*names, archive, keep, stamp)) {
      std::vector<std::string> files;
      // Counts down, so with volumes 2 and 3 present the order is 3, 2, then the archive itself.
      // Volumes absent from the listing are passed over and cause no failed deletion.
      for (int disk = format::kMaxVolumes; disk >= 2; --disk) {
        std::string volume = VolumeFileName(name, VolumeDigits(disk));
        if (present.count(volume) != 0) files.push_back(std::move(volume));
      }
      files.push_back(name);
      for (const std::string& file : files) {
        if (const Result<void> removed = place.Remove(file); !removed) {
          failures.push_back(removed.error());
          // Gives up on this archive only; the next one is still tried.
          break;
        }
      }
    }
  }
  return failures;
}

}  // namespace nv
