// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/autostart.h"

#include <errno.h>
#include <unistd.h>

#include "platform/posix/atomic_file.h"
#include "platform/posix/os_error.h"
#include "platform/posix/user_folders.h"

namespace nv::posix {

namespace {

// Turns the start at log-on on or off by writing or deleting one desktop entry; the file's
// presence is the setting and no other state is kept here. To switch on, SetAutostart takes the
// running executable's path, AutostartProgram strips the kernel's mark from it, AutostartEntryText
// builds the entry around it and WriteFileAtomically stores the result.
constexpr mode_t kEntryMode = 0644;

// One argument of an Exec line, quoted as the Desktop Entry format asks, then escaped once more
// as any string value of a desktop file.
std::string ExecArgument(const std::string& argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  if (argument.find_first_of(kReserved) == std::string::npos) {
    quoted = argument;
  } else {
    quoted = "\"";
    for (char c : argument) {
      // Inside double quotes just these four characters still need a backslash; the quotes cover
      // the other reserved ones.
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  // The second pass must read the finished quoted text, since it doubles the backslashes of the
  // first: a$b becomes "a\$b" and then "a\\$b".
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '%':  // a field code otherwise
        escaped += "%%";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string AutostartProgram(const std::string& running_executable) {
  constexpr std::string_view kReplaced = " (deleted)";
  // "/usr/bin/nv (deleted)" has 21 characters; without the last 10, "/usr/bin/nv" remains. A text
  // that is nothing but the mark is left as it is.
  if (running_executable.size() > kReplaced.size() && running_executable.ends_with(kReplaced)) {
    return running_executable.substr(0, running_executable.size() - kReplaced.size());
  }
  return running_executable;
}

std::string AutostartEntryPath() { return ConfigHome() + "/autostart/nestorvault.desktop"; }

std::string AutostartEntryText(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Nestorvault\n"
         "Comment=Weekly backup of Skype data\n"
         "Exec=" +
         ExecArgument(executable) +
         " /min\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<void> SetAutostart(bool enabled) {
  const std::string entry = AutostartEntryPath();
  if (!enabled) {
    // An absent entry counts as success, so switching off twice is no error.
    if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
      return MakeError(OsErrorMessage("Cannot remove \"" + entry + "\"", errno));
    }
    return {};
  }
  const std::string executable = ExecutablePath();
  if (executable.empty()) {
    return MakeError(OsErrorMessage("Cannot find the running program", errno));
  }
  return WriteFileAtomically(entry, AutostartEntryText(AutostartProgram(executable)), kEntryMode);
}

}  // namespace nv::posix
