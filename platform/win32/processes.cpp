// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/processes.h"

#include <windows.h>

#include <tlhelp32.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace nv::win32 {

namespace {

// Lists the running processes and ends one by its id. SnapshotProcesses walks a system snapshot
// and asks FullImagePath about each entry, which opens the process and may be refused. Each kernel
// handle sits in a Handle, so the early returns close it too.
std::string FileNamePart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FullImagePath(DWORD pid) {
  // The limited right is enough for the path query and is granted for more processes than the full
  // query right.
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return {};
  wchar_t path[MAX_PATH * 2] = {};
  // The size is the capacity in characters on entry and the length without terminator on return.
  DWORD size = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  return Utf8(std::wstring_view(path, size));
}

}  // namespace

std::vector<ProcessInfo> SnapshotProcesses() {
  std::vector<ProcessInfo> processes;
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return processes;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    // Id 0 is the idle process, which cannot be opened.
    if (entry.th32ProcessID == 0) continue;
    ProcessInfo info;
    info.pid = static_cast<int>(entry.th32ProcessID);
    // szExeFile is the file name on current systems, a whole path on old ones.
    const std::string exe = Utf8(entry.szExeFile);
    info.exe_file_name = FileNamePart(exe);
    info.exe_path = FullImagePath(entry.th32ProcessID);
    // The path may thus be a bare file name when the process could not be queried.
    if (info.exe_path.empty()) info.exe_path = exe;
    processes.push_back(std::move(info));
  }
  return processes;
}

bool EndProcess(int pid) {
  // Checked before the cast, which would turn -1 into 4294967295.
  if (pid <= 0) return false;
  const Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  // Termination is only started when the call returns, so true does not mean that the process is
  // already gone.
  return process.valid() && TerminateProcess(process.get(), 0) != FALSE;
}

}  // namespace nv::win32
