// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job_steps.h"

#include <cstdint>
#include <set>
#include <string_view>

#include "backup/archive_scanner.h"
#include "backup/backup.h"
#include "jobs/job_messages.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace nv {

// Holds the steps backup jobs share around their archives: stamping the moment, reading an archive
// back, checking an uploaded copy's size and telling the user the outcome. The two checks show
// nothing themselves but return an error whose text is ready for the user, while the Show
// functions open the box at once. File, account and folder names pass through PrintableName before
// they enter a box's list.
void ShowBackupSuccess(Dialogs& dialogs, const std::string& success,
                       const std::vector<std::string>& changed,
                       const std::vector<std::string>& not_deleted) {
  if (changed.empty() && not_deleted.empty()) {
    dialogs.Information(success);
    return;
  }
  std::string text = success;
  if (!changed.empty()) {
    // The archives are whole, but hold these files as far as they were read.
    // A file goes into two archives when the disk and the server each get one.
    text += "\r" + std::string(kChangedWhileRead);
    // The set holds views into `changed`, which outlives it; a name that comes twice gets one
    // line, at its first place.
    std::set<std::string_view> listed;
    for (const std::string& name : changed)
      if (listed.insert(name).second) text += "\r" + PrintableName(name);
  }
  if (!not_deleted.empty()) {
    text += "\r" + std::string(kOldArchivesNotDeleted);
    for (const std::string& failure : not_deleted) text += "\r" + PrintableName(failure);
  }
  dialogs.Warning(text);
}

namespace {

// `text` is taken by value and grown, so the heading comes first and each account starts its own
// line; with no accounts the heading comes back alone.
std::string AccountLines(std::string text, std::span<const AccountEntry> accounts) {
  for (const AccountEntry& account : accounts)
    text += "\r" + PrintableName(account.name) + " (" + PrintableName(account.folder) + ")";
  return text;
}

}  // namespace

void ShowAccountsNotBackedUp(Dialogs& dialogs, const std::vector<AccountEntry>& accounts) {
  dialogs.Error(AccountLines(kAccountsNotBackedUp, accounts));
}

std::string AccountsNotSent(std::span<const AccountEntry> accounts) {
  return AccountLines(kAccountsNotSent, accounts);
}

std::string StampAndShow(const NameStamp& stamp, JobWindow& window, DateTime moment) {
  BackupStamp made = stamp.StampFor(moment);
  if (made.display) window.ShowLastBackup(*made.display);
  return std::move(made.stamp);
}

Result<void> ReadArchiveBack(const std::string& path, const MessagePump& pump, ArchiveKeys* keys) {
  // The bytes themselves are dropped, since only the scanner's verdict counts; the callback just
  // keeps the window responsive during a long read.
  ArchiveScanner scanner({nullptr,
                          [&pump](const std::uint8_t*, std::size_t) {
                            if (pump) pump();
                            return true;
                          },
                          nullptr, nullptr},
                         keys);
  if (auto scanned = scanner.ScanFile(path); !scanned) {
    return MakeError(WithCause(BackupErrorText(kErrorReadArchive), scanned.error()));
  }
  return {};
}

Result<void> CheckSentSize(FtpClient& client, const std::string& local_path,
                           const std::string& remote_name) {
  auto file = File::OpenRead(local_path);
  // Without a local size there is nothing to compare, so the upload the server confirmed stands.
  if (!file) return {};
  auto size = file->Size();
  if (!size) return {};
  // SIZE answers in 32 bits, as the progress does: compare in the same width.
  const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(*size));
  // A local file of 5,000,000,000 bytes gives 705,032,704 as `expected`, the low 32 bits of its
  // size, so a whole copy still matches.
  const std::int32_t on_server = client.Size(remote_name);
  // An answer of -1 is taken as no size known and must not lead to the delete below.
  if (on_server == -1 || on_server == expected) return {};
  (void)client.Delete(remote_name);
  return MakeError("The server holds " + std::to_string(on_server) + " bytes of " + remote_name +
                   " instead of " + std::to_string(*size) + ".");
}

}  // namespace nv
