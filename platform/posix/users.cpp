// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

#include "platform/posix/atomic_file.h"

namespace nv::posix {

namespace {

// Answers questions about user accounts in two ways: by asking the system about the effective
// user, a named account and the administrator groups, and by parsing the text of a password file
// together with login.defs. The system lookups fill a local buffer that the found entry points
// into, so names and folders are copied into strings before returning. The parsing path splits the
// text into lines and fields, then keeps the entries whose uid lies in the configured range.
constexpr std::size_t kBufferSize = 16384;
constexpr long kDefaultUidMin = 1000;
constexpr long kDefaultUidMax = 60000;

// The parts are views into `text`, which must outlive them. Empty parts are kept, so field numbers
// stay fixed: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<long> ParseNumber(std::string_view text) {
  long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be a number: an empty field, "1000x" and a value too large for long all
  // give no value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The numeric setting `name` of login.defs ("UID_MIN 1000"), or `fallback`.
long LoginDefsNumber(const std::string& content, std::string_view name, long fallback) {
  std::istringstream lines(content);
  std::string line;
  long result = fallback;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    std::string value;
    // A commented-out setting does not match, because its first word is "#" or "#UID_MIN". The
    // loop runs on after a match, so the last readable value wins.
    if (!(words >> key >> value) || key != name) continue;
    if (const auto number = ParseNumber(value)) result = *number;
  }
  return result;
}

// Three checks in turn: the primary group, the process's supplementary groups, then the member
// list of the group entry. A group that does not exist or cannot be looked up counts as no
// membership.
bool InGroup(const char* group_name, gid_t primary, const std::vector<gid_t>& groups,
             const std::string& user) {
  std::vector<char> buffer(kBufferSize);
  group entry{};
  group* found = nullptr;
  if (getgrnam_r(group_name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return false;
  }
  if (found->gr_gid == primary) return true;
  if (std::find(groups.begin(), groups.end(), found->gr_gid) != groups.end()) return true;
  // A member added since this session began is not among the process's groups yet.
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (user == *member) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> EffectiveUserName() {
  std::vector<char> buffer(kBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      found->pw_name == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

std::optional<std::string> HomeFolderOfAccount(const std::string& account) {
  std::vector<char> buffer(kBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

bool EffectiveUserIsAdministrator() {
  if (geteuid() == 0) return true;
  // Called with size 0, getgroups only returns the number of groups. The failure value -1 becomes
  // 0.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  if (!groups.empty()) {
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    // The second call can return fewer groups, or -1 if the set has grown meanwhile. The list then
    // shrinks to what was really filled in, and the primary group and the member lists can still
    // decide.
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  }
  const std::string user = EffectiveUserName().value_or(std::string());
  // Checked separately because getgroups need not include the effective group id.
  const gid_t primary = getegid();
  for (const char* name : {"sudo", "wheel", "admin"}) {
    if (InGroup(name, primary, groups, user)) return true;
  }
  return false;
}

Result<std::vector<UserAccount>> ReadNormalUsers(const std::string& passwd_file,
                                                 const std::string& login_defs_file) {
  auto passwd = ReadWholeFile(passwd_file);
  if (!passwd) return MakeError(passwd.error());
  // Two layers: the Result tells whether reading failed, the optional inside it whether there was
  // a file at all.
  if (!passwd->has_value())
    return MakeError("The password file \"" + passwd_file + "\" is missing.");
  auto login_defs = ReadWholeFile(login_defs_file);
  // Unlike the password file, this one is optional: missing or unreadable, it leaves an empty text
  // and so the default range.
  const std::string defs = login_defs && login_defs->has_value() ? **login_defs : std::string();
  const long uid_min = LoginDefsNumber(defs, "UID_MIN", kDefaultUidMin);
  const long uid_max = LoginDefsNumber(defs, "UID_MAX", kDefaultUidMax);

  std::vector<UserAccount> users;
  for (std::string_view line : Split(**passwd, '\n')) {
    if (line.empty() || line.front() == '#') continue;
    const auto fields = Split(line, ':');
    // An entry has seven fields: name, password, uid, gid, GECOS, home and shell. A shorter line
    // is skipped and does not fail the whole list.
    if (fields.size() < 7) continue;
    const auto uid = ParseNumber(fields[2]);
    if (!uid || *uid < uid_min || *uid > uid_max) continue;
    const std::string_view gecos = fields[4];
    const std::size_t comma = gecos.find(',');
    UserAccount user;
    user.name = fields[0];
    // Without a comma, `comma` is npos and the whole text is the full name. "Ann Smith,Room 5,,"
    // gives "Ann Smith" here and "Room 5" as the comment.
    user.full_name = gecos.substr(0, comma);
    if (comma != std::string_view::npos) {
      // Empty room and phone fields leave only commas ("Ann Smith,,,").
      std::string_view rest = gecos.substr(comma + 1);
      while (!rest.empty() && rest.back() == ',') rest.remove_suffix(1);
      user.comment = rest;
    }
    users.push_back(std::move(user));
  }
  return users;
}

}  // namespace nv::posix
