// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/process_control.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace nv {
namespace {

bool Matches(const ProcessInfo& process, std::string_view name) {
  return EqualIgnoringAsciiCase(process.exe_file_name, name) ||
         (!process.exe_path.empty() && EqualIgnoringAsciiCase(process.exe_path, name));
}

// `exe_name`, and the same less a final ".exe": programs outside Windows carry no ".exe", so
// "skype.exe" must also find "skype". On Windows every executable ends in ".exe", so the
// shorter name never matches there.
std::vector<std::string_view> NamesOf(std::string_view exe_name) {
  constexpr std::string_view kExe = ".exe";
  std::vector<std::string_view> names{exe_name};
  if (exe_name.size() > kExe.size() &&
      EqualIgnoringAsciiCase(exe_name.substr(exe_name.size() - kExe.size()), kExe)) {
    names.push_back(exe_name.substr(0, exe_name.size() - kExe.size()));
  }
  return names;
}

bool TerminateMatching(Platform& platform, const std::vector<std::string_view>& names) {
  bool result = false;
  for (const ProcessInfo& process : platform.ListProcesses()) {
    if (std::any_of(names.begin(), names.end(),
                    [&](std::string_view name) { return Matches(process, name); })) {
      result = platform.TerminateProcess(process.pid);
    }
  }
  return result;
}

// The file name only: the path's folder says nothing about the running process, and a link's
// target may be a launcher shared with other programs.
std::string_view ProgramFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of(kPathDelimiter);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool TerminateByExeName(Platform& platform, const std::string& exe_name) {
  return TerminateMatching(platform, NamesOf(exe_name));
}

bool TerminateSkype(Platform& platform, SkypeProgram skype, const std::string& skype_path) {
  std::vector<std::string_view> names = NamesOf(skype.exe_name);
  const std::string_view configured = ProgramFileName(TrimBlanks(skype_path));
  if (!configured.empty()) names.push_back(configured);
  return TerminateMatching(platform, names);
}

void RestartSkype(Platform& platform, Clock& clock, const std::string& skype_path) {
  platform.ShellOpen(skype_path);
  // Skype's start is not waited for; the pause only lets it begin before the window is back.
  clock.Sleep(150);
}

}  // namespace nv
