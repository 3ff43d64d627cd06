// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/job.h"

namespace nv {

// The question an administrator answers before a restore: for one archive or several.
std::string CurrentUserQuestion(std::size_t archive_count, const std::string& current_user_name);

// "Restore from disk": unpacks the archives the user picks into the Skype data of the current
// user or of the user recorded in each archive, and rebuilds the account list after each. Asks
// about chats when "Run Skype after backup" is on, then for the archives; an administrator says
// whose data they are. True when every chosen archive was restored.
class RestoreFromDisk final : public Job {
 public:
  explicit RestoreFromDisk(JobContext context) : Job(std::move(context)) {}

  // Whether the last run restored for the current user: the administrator's answer, always for
  // anybody else.
  bool ForCurrentUser() const { return for_current_user_; }

 private:
  bool Admit() override;
  bool Work() override;
  void Close() override;

  std::vector<std::string> files_;
  bool for_current_user_ = false;
};

}  // namespace nv
