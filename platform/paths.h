// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace nv {

// Where the Windows program puts "\" into a local path, and its drive root "C:\".
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
inline constexpr std::string_view kDriveRoot = "C:\\";
inline constexpr std::string_view kSkypeFolderName = "Skype";
inline constexpr std::string_view kProgramFileName = "Nestorvault.exe";
#else
inline constexpr char kPathDelimiter = '/';
inline constexpr std::string_view kDriveRoot = "/";
inline constexpr std::string_view kSkypeFolderName = ".Skype";
inline constexpr std::string_view kProgramFileName = "nestorvault";
#endif

}  // namespace nv
