// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/target_path.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace nv {
namespace {

// Stored names of Windows profiles: "x:" and these, compared without regard to case.
constexpr std::string_view kXpProfiles = "\\documents and settings\\";
constexpr std::string_view kVistaProfiles = "\\users\\";
constexpr std::string_view kVistaAppData = "appdata\\roaming\\";
// The first 26 characters of an XP name: drive, ":" and the profiles folder.
constexpr std::size_t kXpPrefixLength = 2 + kXpProfiles.size();
constexpr std::string_view kWindowsSkypeFolder = "skype";
constexpr std::string_view kPosixSkypeFolder = ".Skype";

bool StartsWithDrive(std::string_view name) {
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

enum class Layout { kXp, kVista, kPosix };

// A stored name split into its parts; `rest` begins with the name's delimiter.
struct ProfileName {
  Layout layout;
  std::string account;
  std::string rest;
  std::string home;  // where a POSIX name was stored from
};

// The component that begins at `from`, and the position of the delimiter after it.
std::optional<std::pair<std::string, std::size_t>> Component(const std::string& name,
                                                             std::size_t from, char delimiter) {
  const std::size_t end = name.find(delimiter, from);
  if (end == std::string::npos || end == from) return std::nullopt;
  return std::make_pair(name.substr(from, end - from), end);
}

std::string StripTrailing(std::string path, char delimiter) {
  while (path.size() > 1 && path.back() == delimiter) path.pop_back();
  return path;
}

std::optional<ProfileName> SplitProfileName(const std::string& name) {
  if (name.find('\\') != std::string::npos) {
    if (!StartsWithDrive(name)) return std::nullopt;
    const std::string_view tail = std::string_view(name).substr(2);
    if (tail.size() >= kXpProfiles.size() &&
        EqualIgnoringAsciiCase(tail.substr(0, kXpProfiles.size()), kXpProfiles)) {
      const auto account = Component(name, kXpPrefixLength, '\\');
      if (!account) return std::nullopt;
      const auto app_data = Component(name, account->second + 1, '\\');
      if (!app_data) return std::nullopt;
      return ProfileName{Layout::kXp, account->first, name.substr(app_data->second), {}};
    }
    if (tail.size() >= kVistaProfiles.size() &&
        EqualIgnoringAsciiCase(tail.substr(0, kVistaProfiles.size()), kVistaProfiles)) {
      const auto account = Component(name, 2 + kVistaProfiles.size(), '\\');
      if (!account) return std::nullopt;
      const std::size_t app_at = account->second + 1;
      if (name.size() <= app_at + kVistaAppData.size() ||
          !EqualIgnoringAsciiCase(std::string_view(name).substr(app_at, kVistaAppData.size()),
                                  kVistaAppData))
        return std::nullopt;
      return ProfileName{
          Layout::kVista, account->first, name.substr(app_at + kVistaAppData.size() - 1), {}};
    }
    return std::nullopt;
  }
  // A POSIX name is a home followed by the Skype data folder: which user it belongs to is
  // found from the home, wherever homes are kept.
  if (!name.starts_with('/')) return std::nullopt;
  const std::string marker = "/" + std::string(kPosixSkypeFolder) + "/";
  const std::size_t at = name.find(marker);
  if (at == std::string::npos || at == 0) return std::nullopt;
  ProfileName parsed{Layout::kPosix, {}, name.substr(at), name.substr(0, at)};
  const std::size_t slash = parsed.home.find_last_of('/');
  parsed.account = parsed.home.substr(slash + 1);
  return parsed;
}

// The rest of a name made on the other platform: its Skype folder takes this platform's name and
// its delimiters become this platform's.
std::string LocalRest(const ProfileName& parsed, const LocalProfiles& local) {
  const char stored_delimiter = parsed.layout == Layout::kPosix ? '/' : '\\';
  if (stored_delimiter == local.delimiter) return parsed.rest;
  const std::string_view foreign_skype =
      parsed.layout == Layout::kPosix ? kPosixSkypeFolder : kWindowsSkypeFolder;
  std::string rest = parsed.rest;
  std::replace(rest.begin(), rest.end(), stored_delimiter, local.delimiter);
  const std::size_t end = std::min(rest.find(local.delimiter, 1), rest.size());
  if (EqualIgnoringAsciiCase(std::string_view(rest).substr(1, end - 1), foreign_skype))
    rest = std::string(1, local.delimiter) + local.skype_folder_name + rest.substr(end);
  return rest;
}

// The home of the user whose Skype data a POSIX restore writes: the current user, or a normal
// user of this machine. Nobody else's, and never the root folder.
std::optional<std::string> PosixHome(const TargetPathRequest& request, const ProfileName& parsed,
                                     const LocalProfiles& local) {
  const std::string own_home = StripTrailing(local.app_data_folder, '/');
  std::optional<std::string> home;
  if (request.for_current_user || parsed.account == request.user_name ||
      (parsed.layout == Layout::kPosix && parsed.home == own_home)) {
    home = own_home;
  } else {
    for (const LocalUser& user : local.users) {
      const bool same_home =
          parsed.layout == Layout::kPosix && StripTrailing(user.home, '/') == parsed.home;
      if (same_home || user.name == parsed.account) {
        home = StripTrailing(user.home, '/');
        if (same_home) break;
      }
    }
  }
  if (!home || !home->starts_with('/') || *home == "/") return std::nullopt;
  return home;
}

// Whose Skype data a Windows restore writes: the current user's, or that of the normal user of
// this computer the name was stored from (Windows compares account names without case). Nobody
// else's: not "Public", "Default" or a service's profile.
bool WindowsAccountAllowed(const TargetPathRequest& request, const std::string& account,
                           const LocalProfiles& local) {
  if (request.for_current_user || EqualIgnoringAsciiCase(account, request.user_name)) return true;
  return std::any_of(local.users.begin(), local.users.end(), [&](const LocalUser& user) {
    return EqualIgnoringAsciiCase(user.name, account);
  });
}

std::optional<TargetLocation> FullPathTarget(const TargetPathRequest& request,
                                             const LocalProfiles& local) {
  const auto parsed = SplitProfileName(request.name);
  if (!parsed) return std::nullopt;
  const std::string rest = LocalRest(*parsed, local);
  // Only what lies inside the Skype data folder is ever restored.
  const std::string skype = std::string(1, local.delimiter) + local.skype_folder_name;
  if (!StartsWithIgnoringAsciiCase(rest, skype + local.delimiter)) return std::nullopt;

  if (local.delimiter == '\\') {
    if (!WindowsAccountAllowed(request, parsed->account, local)) return std::nullopt;
    const std::string account = request.for_current_user ? request.user_name : parsed->account;
    // The application-data folder less its drive, profiles folder and account, with the
    // delimiter before what remains: "\Application Data", "\AppData\Roaming".
    const std::string& app_data = local.app_data_folder;
    std::size_t cut = 0;
    for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = app_data.find('\\', cut + 1);
    if (cut == std::string::npos) return std::nullopt;
    const std::string app_tail = StripTrailing(app_data.substr(cut), '\\');
    std::string mapped;
    if (parsed->layout == Layout::kXp) {
      mapped = (request.name.substr(0, kXpPrefixLength) + account + app_tail + rest).substr(3);
    } else {
      const std::size_t first = app_data.find('\\');
      mapped = app_data.substr(first + 1, app_data.find('\\', first + 1) - first) + account +
               app_tail + rest;
    }
    return TargetLocation{request.target_dir, mapped};
  }

  const auto home = PosixHome(request, *parsed, local);
  if (!home) return std::nullopt;
  return TargetLocation{request.target_dir + home->substr(1) + "/", rest.substr(1)};
}

}  // namespace

bool IsSafeTarget(const std::string& path, const std::string& folder, char delimiter) {
  std::string_view relative = path;
  if (folder.empty()) {
    if (delimiter == '\\') {
      if (!StartsWithDrive(path) || path.size() < 3 || path[2] != '\\') return false;
      relative.remove_prefix(3);
    } else {
      if (!path.starts_with('/')) return false;
      relative.remove_prefix(1);
    }
  } else {
    if (!path.starts_with(folder)) return false;
    relative.remove_prefix(folder.size());
  }
  if (relative.empty()) return false;
  const std::string_view delimiters = delimiter == '\\' ? "\\/" : "/";
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = std::min(relative.find_first_of(delimiters, from), relative.size());
    const std::string_view part = relative.substr(from, end - from);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != part.npos) return false;
    if (delimiter == '\\' && part.find(':') != part.npos) return false;
    if (end == relative.size()) return true;
    from = end + 1;
  }
}

std::optional<TargetLocation> TargetPath(const TargetPathRequest& request,
                                         const LocalProfiles& local) {
  std::optional<TargetLocation> location;
  if (request.target_dir.empty()) {
    const std::size_t root = local.delimiter == '\\' ? 3 : 1;
    if (request.name.size() > root)
      location = TargetLocation{request.name.substr(0, root), request.name.substr(root)};
  } else if (!request.restore_full_path) {
    const std::size_t cut = request.name.find_last_of("\\:/");
    location = TargetLocation{
        request.target_dir, cut == std::string::npos ? request.name : request.name.substr(cut + 1)};
  } else {
    location = FullPathTarget(request, local);
  }
  if (!location || !IsSafeTarget(location->path(), request.target_dir, local.delimiter) ||
      !IsSafeTarget(location->path(), location->folder, local.delimiter))
    return std::nullopt;
  return location;
}

std::optional<std::string> RelativeStoredPath(const std::string& name) {
  std::string relative = StartsWithDrive(name) ? name.substr(2) : name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::size_t first = relative.find_first_not_of('/');
  if (first == std::string::npos) return std::nullopt;
  relative.erase(0, first);
  if (!IsSafeTarget("/" + relative, "/", '/')) return std::nullopt;
  return relative;
}

}  // namespace nv
