// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/process_control.h"
#include "platform/text.h"

#include <algorithm>
#include <string_view>

namespace nv {
namespace {

bool Matches(const ProcessInfo& process, std::string_view name) {
  return EqualIgnoringAsciiCase(process.exe_file_name, name) ||
         (!process.exe_path.empty() && EqualIgnoringAsciiCase(process.exe_path, name));
}

}  // namespace

bool TerminateByExeName(Platform& platform, const std::string& exe_name) {
  // Programs outside Windows carry no ".exe", so "skype.exe" must also find "skype". On
  // Windows every executable ends in ".exe", so the shorter name never matches there.
  constexpr std::string_view kExe = ".exe";
  std::string_view bare = exe_name;
  if (bare.size() > kExe.size() &&
      EqualIgnoringAsciiCase(bare.substr(bare.size() - kExe.size()), kExe)) {
    bare.remove_suffix(kExe.size());
  }
  bool result = false;
  for (const ProcessInfo& process : platform.ListProcesses()) {
    if (Matches(process, exe_name) || (bare.size() != exe_name.size() && Matches(process, bare))) {
      result = platform.TerminateProcess(process.pid);
    }
  }
  return result;
}

void RestartSkype(Platform& platform, Clock& clock, const std::string& skype_path) {
  platform.ShellOpen(skype_path);
  clock.Sleep(150);
}

}  // namespace nv
