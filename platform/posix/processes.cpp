// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace nv::posix {

namespace {

// Turns a proc-style folder into a list of processes and kills single ones. ListProcessesIn keeps
// the entries whose whole name is a positive decimal number, which ProcessId decides: "12" passes,
// while "12a", "self" and "0" do not. The name then comes from the "exe" link through ReadLink and
// FileName, or from CommandName when the link gives nothing. A process can end during the walk, so
// a failed read leads to an empty text instead of an error.
std::optional<int> ProcessId(const char* name) {
  int pid = 0;
  const char* end = name + std::char_traits<char>::length(name);
  const auto [stop, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || stop != end || pid <= 0) return std::nullopt;
  return pid;
}

std::string ReadLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  // readlink adds no terminating zero and cuts long targets silently, so a completely filled
  // buffer counts as a failure rather than as a shortened path.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(length));
  return target;
}

std::string FileName(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CommandName(const std::string& process_folder) {
  std::ifstream comm(process_folder + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  // "PID (name) state ...": the name may itself hold blanks and parentheses.
  std::ifstream stat(process_folder + "/stat");
  std::stringstream content;
  content << stat.rdbuf();
  const std::string text = content.str();
  const std::size_t open = text.find('(');
  // Searching from the end finds the parenthesis that closes the name: "7 (a) b) S" gives "a) b".
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return text.substr(open + 1, close - open - 1);
}

}  // namespace

std::vector<ProcessInfo> ListProcessesIn(const std::string& proc_folder) {
  std::vector<ProcessInfo> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(proc_folder.c_str()), closedir);
  if (!folder) return processes;
  while (const dirent* entry = readdir(folder.get())) {
    const auto pid = ProcessId(entry->d_name);
    if (!pid) continue;
    const std::string process_folder = proc_folder + "/" + entry->d_name;
    ProcessInfo info;
    info.pid = *pid;
    info.exe_path = ReadLink(process_folder + "/exe");
    info.exe_file_name =
        info.exe_path.empty() ? CommandName(process_folder) : FileName(info.exe_path);
    if (info.exe_file_name.empty()) continue;  // gone meanwhile
    processes.push_back(std::move(info));
  }
  return processes;
}

bool KillProcess(int pid) {
  // kill() with 0 or a negative number signals whole process groups.
  if (pid <= 0) return false;
  return kill(pid, SIGKILL) == 0;
}

}  // namespace nv::posix
