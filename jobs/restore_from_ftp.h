// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/archive_chooser.h"
#include "jobs/ftp_job_window.h"
#include "jobs/job.h"

namespace nv {

// The name in the program's folder of an archive the server listed as `entry`: what follows its
// last "/" or "\". No value when that names no archive: empty, "." or "..", or without the
// extension ".bck" (in any case) before which something stands.
std::optional<std::string> LocalArchiveName(const std::string& entry);

// "Restore from FTP" (BitBtn4Click): lists the archives of the FTP backup folder, lets the user
// check some in the chooser, then downloads each into the program's folder, restores it and
// deletes the downloaded copy. Refused with an incomplete FTP page; asks about chats when "Run
// Skype after backup" is on. A failure of the connection, the folder, the listing or a download
// ends the job. True when every chosen archive was restored and the connection closed.
// REQUIRES: the context has the FTP client; its transfer events drive the byte bar for the run.
class RestoreFromFtp final : public Job {
 public:
  // `chooser` is the window that lets the user pick the server's archives (TForm4).
  RestoreFromFtp(JobContext context, ArchiveChooser& chooser)
      : Job(std::move(context)), chooser_(chooser) {}

  // Whether the last run restored for the current user: the administrator's answer, always for
  // anybody else.
  bool ForCurrentUser() const { return for_current_user_; }

 private:
  bool Admit() override;
  bool Open() override;
  bool Work() override;
  void Close() override;
  // Shows the progress window and lists the server's archives; no value when the user stopped
  // the listing (told already).
  std::optional<std::vector<std::string>> ListArchives();
  // The question for administrators, Skype ended, the saved selection, and one download and
  // restore per chosen archive; false when one failed.
  bool RestoreChosen(const std::vector<std::string>& chosen);
  // Downloads one chosen entry under a name of its own, gives it its archive name, restores it
  // and deletes the copy; false ends the loop.
  bool RestoreEntry(const std::string& entry, int n, bool& failed);

  ArchiveChooser& chooser_;
  std::optional<FtpProgressBinding> byte_bar_;
  // The connection was made: the window was disabled and Skype may have been ended.
  bool connected_ = false;
  bool for_current_user_ = false;
};

}  // namespace nv
