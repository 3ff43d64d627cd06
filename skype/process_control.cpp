// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/process_control.h"

#include <algorithm>
#include <string_view>

namespace nv {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool Matches(const ProcessInfo& process, std::string_view name) {
  return EqualIgnoringCase(process.exe_file_name, name) ||
         (!process.exe_path.empty() && EqualIgnoringCase(process.exe_path, name));
}

}  // namespace

bool TerminateByExeName(Platform& platform, const std::string& exe_name) {
  // Programs outside Windows carry no ".exe", so "skype.exe" must also find "skype". On
  // Windows every executable ends in ".exe", so the shorter name never matches there.
  constexpr std::string_view kExe = ".exe";
  std::string_view bare = exe_name;
  if (bare.size() > kExe.size() &&
      EqualIgnoringCase(bare.substr(bare.size() - kExe.size()), kExe)) {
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
