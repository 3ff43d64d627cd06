// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace nv {

// Where the Windows program puts "\" into a local path, and its drive root "C:\".
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
inline constexpr std::string_view kDriveRoot = "C:\\";
inline constexpr std::string_view kSkypeFolderName = "Skype";
inline constexpr std::string_view kProgramFileName = "Nestorvault.exe";
// Windows takes both separators in a local path; PATH lists folders with ";".
inline constexpr std::string_view kPathSeparators = "\\/";
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathDelimiter = '/';
inline constexpr std::string_view kDriveRoot = "/";
inline constexpr std::string_view kSkypeFolderName = ".Skype";
inline constexpr std::string_view kProgramFileName = "nestorvault";
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kPathListSeparator = ':';
#endif

// The position of the last separator in a local path; npos when it has none.
inline std::size_t LastPathSeparator(std::string_view path) {
  return path.find_last_of(kPathSeparators);
}

inline bool EndsWithPathSeparator(std::string_view path) {
  return !path.empty() && kPathSeparators.find(path.back()) != std::string_view::npos;
}

}  // namespace nv
