// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <vector>

#include "backup/sealed_volume.h"
#include "ftp/ftp_client.h"
#include "jobs/job_window.h"
#include "jobs/name_stamp.h"
#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/result.h"
#include "skype/account_list.h"

namespace nv {

// Steps that every backup job takes the same way.

// The stamp of `moment` as NameStamp::StampFor makes it, and lData showing the moment; lData
// keeps its text when there was no backup yet. (Once OstatniBackup.)
std::string StampAndShow(const NameStamp& stamp, JobWindow& window, DateTime moment);

// The box that ends a successful backup: `success` as an information, or, when files changed
// while they were read (`changed`: their names), a warning with `success` that names them.
// `not_deleted` (what DeleteOldArchives could not delete) makes it a warning that lists them.
void ShowBackupSuccess(Dialogs& dialogs, const std::string& success,
                       const std::vector<std::string>& changed,
                       const std::vector<std::string>& not_deleted = {});

// The error box that ends a backup in which the archives of `accounts` failed: each account by
// its name and folder (whose user it is), the others having been backed up.
void ShowAccountsNotBackedUp(Dialogs& dialogs, const std::vector<AccountEntry>& accounts);
// kAccountsNotSent and the accounts, one a line ("\r"), each with its folder.
std::string AccountsNotSent(std::span<const AccountEntry> accounts);

// Reads the archive whose first volume is `path` back completely with the strict reader, as
// "archive verify" does, calling `pump` (when set) after each chunk. The error is the text for
// the user: "Cannot read archive." with what is wrong, and where, on the next line.
Result<void> ReadArchiveBack(const std::string& path, const MessagePump& pump,
                             ArchiveKeys* keys = nullptr);

// After an upload the server confirmed: where the server tells sizes, a copy of another size than
// `local_path` lost bytes on the way (a proxy, a full disk there). It is no backup, so it is
// deleted, and the upload fails with a message that says so.
Result<void> CheckSentSize(FtpClient& client, const std::string& local_path,
                           const std::string& remote_name);

}  // namespace nv
