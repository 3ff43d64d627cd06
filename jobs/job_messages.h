// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nv {

// What the jobs tell and ask the user; "\r" is a line break.
inline constexpr char kNoAccountsSelected[] =
    "Number of selected Skype accounts for\rbackup is 0. Cannot continue.";
inline constexpr char kBackupFolderMissing[] = "Backup folder dose not exist. Cannot continue.";
inline constexpr char kFinishChatsQuestion[] =
    "Please, finish all Skype chats.\rDo you want to continue?";
inline constexpr char kBackupSucceeded[] = "Backup sucessful.";
// Ends a backup in which some accounts' archives failed; a line per account follows.
inline constexpr char kAccountsNotBackedUp[] = "These Skype accounts were not backed up:";
// After a failed upload, on the lines after the failure: the account it was for and the ones
// after it.
inline constexpr char kAccountsNotSent[] = "These Skype accounts were not sent to the FTP server:";
// After the success text, when files became shorter while they were read (a log cut meanwhile).
inline constexpr char kChangedWhileRead[] =
    "These files changed while they were read; the backup holds them as far as they were read:";
// After the success text, when old archives beyond the number to keep could not be deleted; a
// line per failure follows.
inline constexpr char kOldArchivesNotDeleted[] = "These old archives could not be deleted:";
inline constexpr char kRestoreSucceeded[] = "Restore successfully finished.";
inline constexpr char kRestoreErrorPrefix[] = "Restore error! (";
inline constexpr char kErrorRaisedPrefix[] = "Error raised, with message: ";

// What the FTP destinations tell the user.
inline constexpr char kBackupSentToFtp[] = "Backup sent to FTP server.";
inline constexpr char kFtpAbortedByUser[] = "Connection with FTP server aborted by user.";

// The question of the scheduled backup (with CheckBox6), and the start of the tray's tooltip
// while the last scheduled backup has failed.
inline constexpr char kScheduledQuestion[] =
    "Nestorvault is scheduled to archive Skype automatically.\rPlease finish all Skype chats. Do "
    "you want to continue?";
inline constexpr char kScheduleFailedPrefix[] = "Last scheduled backup failed: ";
// The notification of a scheduled backup that succeeded while the window was hidden: the
// accounts, then the place.
inline constexpr char kNotifiedBackupOf[] = "Backup of ";
inline constexpr char kNotifiedDisk[] = " saved in the backup folder.";
inline constexpr char kNotifiedFtp[] = " sent to the FTP server.";
inline constexpr char kNotifiedDiskAndFtp[] =
    " saved in the backup folder and sent to the FTP server.";

// The open dialog of the restore.
inline constexpr char kOpenBackupTitle[] = "Select Skype backup";
inline constexpr char kOpenBackupFilter[] = "Skype backup (*.bck)|*.bck";

// Captions of the progress window.
inline constexpr char kSavingCaption[] = "Please wait... saving data.";
inline constexpr char kRestoringCaption[] = "Please wait... restoring data.";
inline constexpr char kCompressingCaption[] = "Please wait... compressing data.";
inline constexpr char kConnectingCaption[] = "Please wait... connecting to server.";
inline constexpr char kSendingCaption[] = "Please wait... sending data.";
inline constexpr char kCheckingCaption[] = "Please wait... checking for backup files.";
inline constexpr char kReceivingCaption[] = "Please wait... receiving data.";

}  // namespace nv
