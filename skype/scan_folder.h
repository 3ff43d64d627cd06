// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/message_pump.h"

namespace nv {

// Appends the full path of every entry below `folder` to `list`, depth first: a sub-folder's
// own path stands directly before its contents; entries of a folder come in the file system's
// order, hidden ones included. `folder` itself is not listed. Symbolic links are listed as
// entries but never followed, so a link cycle cannot make the scan endless.
// A folder that cannot be entered shows the warning "Path dosen't exist!" and adds nothing;
// the scan goes on with the next entry. `pump` runs after each entry (it may be empty).
// The root "/" gets no second delimiter before an entry's name.
void ScanFolder(Dialogs& dialogs, const MessagePump& pump, const std::string& folder,
                std::vector<std::string>& list);

}  // namespace nv
