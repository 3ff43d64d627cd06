// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftp/sftp_paths.h"

namespace nv {

namespace {

// Builds the forms an SFTP path takes: the folder kept between steps, the URL path and the quoted
// command argument. Names splits a path and drops empty names, so leading, doubled and trailing
// slashes vanish before EnterSftpFolder or SftpUrlPath joins the names again. SftpQuotedPath takes
// its folder as already joined.
std::vector<std::string> Names(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Unreserved characters stay, everything else is %XX.
std::string Escape(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      // High half first, then low: a space, 0x20, becomes "%20".
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0xF]);
    }
  }
  return escaped;
}

}  // namespace

// From "a/b", "../c" gives "a/c" and "/c" gives "c"; a ".." with nothing left to remove is
// ignored.
std::string EnterSftpFolder(const std::string& current, std::string_view folder) {
  std::vector<std::string> path =
      folder.starts_with('/') ? std::vector<std::string>{} : Names(current);
  for (std::string& name : Names(folder)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!path.empty()) path.pop_back();
      continue;
    }
    path.push_back(std::move(name));
  }
  std::string joined;
  for (const std::string& name : path) joined += (joined.empty() ? "" : "/") + name;
  return joined;
}

std::string SftpUrlPath(const std::string& folder, const std::string& name) {
  std::string path = "/~/";
  // Escaping each name separately keeps the slashes between them: folder "a b" with an empty name
  // gives "/~/a%20b/".
  for (const std::string& part : Names(folder)) path += Escape(part) + "/";
  return path + Escape(name);
}

std::string SftpQuotedPath(const std::string& folder, const std::string& name) {
  // libcurl does not expand "/~/" here; SFTP servers take a relative path from the home.
  const std::string path = folder + (folder.empty() ? "" : "/") + name;
  std::string quoted = "\"";
  for (const char c : path) {
    // An unescaped quote would end the argument early, and a bare backslash would alter the
    // character after it.
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace nv
