// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "jobs/name_stamp.h"
#include "platform/result.h"

namespace nv {

// A place where backups leave their archives, its files named without a folder.
class ArchivePlace {
 public:
  virtual ~ArchivePlace() = default;
  // The names of the files there.
  virtual Result<std::vector<std::string>> Names() = 0;
  // Deletes the file `name`; the error names it.
  virtual Result<void> Remove(const std::string& name) = 0;
};

// The backup folder, blanks trimmed from both ends as ArchiveNameInFolder trims them.
class FolderArchives final : public ArchivePlace {
 public:
  explicit FolderArchives(std::string_view folder);
  Result<std::vector<std::string>> Names() override;
  Result<void> Remove(const std::string& name) override;

 private:
  std::string folder_;
};

// The folder the FTP session is in.
class ServerArchives final : public ArchivePlace {
 public:
  explicit ServerArchives(FtpClient& client) : client_(client) {}
  Result<std::vector<std::string>> Names() override;
  Result<void> Remove(const std::string& name) override;

 private:
  FtpClient& client_;
};

// The archive that a backup has just written for an account, by its name in the place.
struct WrittenArchive {
  std::string account;
  std::string name;
};

// Of `names`, the archives of `written.account` (those NameStamp::ArchiveMoment knows) beyond the
// newest `keep`, newest first. The archive just written counts as one of those kept, whatever
// its stamp, and is never among them. Nothing when `keep` is 0 or less.
std::vector<std::string> ArchivesBeyond(const std::vector<std::string>& names,
                                        const WrittenArchive& written, int keep,
                                        const NameStamp& stamp);

// After a successful backup: deletes in `place`, for each archive of `written`, the archives of
// its account beyond the newest `keep` (ArchivesBeyond), each with its later volumes, which go
// first, so a failure leaves the first volume to be found by the next backup. With `keep` 0 or
// less the place is not even looked at. Returns what could not be deleted, one failure an item
// (the listing's, or each deletion's), for the user; empty when everything went.
std::vector<std::string> DeleteOldArchives(ArchivePlace& place,
                                           const std::vector<WrittenArchive>& written, int keep,
                                           const NameStamp& stamp);

}  // namespace nv
