// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nv {

// The SFTP folders of the client are named from the login folder, as an FTP server that shows
// each user his home as "/" names them: "/backups" and "backups" are both the folder "backups"
// in the home, and ".." stops at the home. A folder is kept as its names joined by "/", "" for
// the home itself.
std::string EnterSftpFolder(const std::string& current, std::string_view folder);

// The path of `name` in `folder` (or of the folder itself, ending in "/", for an empty name) in
// an sftp:// URL, each name escaped; "/~/" is libcurl's way of saying the home.
std::string SftpUrlPath(const std::string& folder, const std::string& name);

// The same path, relative to the home, as a quoted argument of an SFTP quote command ("rm").
std::string SftpQuotedPath(const std::string& folder, const std::string& name);

}  // namespace nv
