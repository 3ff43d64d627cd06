// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_window.h"
#include "platform/dialogs.h"
#include "tests/support/fake_platform.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv::test {

// Sets up a platform for job tests: the machine's registry (written at once, transactions
// included), folders and processes, with what the machine cannot give a test in their place:
// other users and their homes, being an administrator, and a shell that only records what it is
// asked to open. Only the test's own children are seen as running processes, so tests running
// side by side never end each other's stand-ins.
inline void SetUpJobPlatform(FakePlatform& platform) {
  platform.system = {.registry = true, .folders = true, .processes = true};
  platform.registry_transactions = false;
  platform.only_own_children = true;
  platform.own_home_is_application_data = true;
  platform.SetUsers({"anna"});
}

#ifdef _WIN32
// A running stand-in for Skype: a copy of the sleeper program named "skype.exe" (or `name`).
class FakeSkype {
 public:
  explicit FakeSkype(const std::string& name = "skype.exe") {
    const std::filesystem::path program = dir_.path() / name;
    std::filesystem::copy_file(NV_SLEEPER_PROGRAM, program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + program.wstring() + L"\"";
    if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info_))
      info_ = {};
    if (info_.hThread != nullptr) CloseHandle(info_.hThread);
  }
  ~FakeSkype() {
    if (info_.hProcess == nullptr) return;
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hProcess);
  }
  FakeSkype(const FakeSkype&) = delete;
  FakeSkype& operator=(const FakeSkype&) = delete;

  // Whether the stand-in was ended (TerminateProcess with status 0); ends it either way.
  bool Ended() {
    if (info_.hProcess == nullptr) return false;
    DWORD status = STILL_ACTIVE;
    // A termination just asked for may take a moment to finish.
    if (WaitForSingleObject(info_.hProcess, 100) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(info_.hProcess, &status);
    return status == 0;
  }

 private:
  TempDir dir_;
  PROCESS_INFORMATION info_{};
};
#else
// A running stand-in for Skype: a copy of sleep named "skype.exe" (or `name`).
class FakeSkype {
 public:
  explicit FakeSkype(const std::string& name = "skype.exe") {
    const std::filesystem::path program = dir_.path() / name;
    std::filesystem::copy_file("/bin/sleep", program);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the kernel reports the new executable, so the process list names it.
    const std::filesystem::path exe = "/proc/" + std::to_string(pid_) + "/exe";
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      if (std::filesystem::read_symlink(exe, error).filename() == name) break;
      usleep(2000);
    }
  }
  ~FakeSkype() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  FakeSkype(const FakeSkype&) = delete;
  FakeSkype& operator=(const FakeSkype&) = delete;

  // Whether the stand-in was ended with SIGKILL; ends and reaps it either way.
  bool Ended() {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    for (int i = 0; done == 0 && i < 50; ++i) {  // a signal sent just now may be on its way
      usleep(2000);
      done = waitpid(pid_, &status, WNOHANG);
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return done != 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

#endif

class RecordingWindow;

// A progress window that writes what it is told into the window's log.
class RecordingProgress final : public ProgressDisplay {
 public:
  explicit RecordingProgress(RecordingWindow& window) : window_(window) {}
  void SetCaption(const std::string& caption) override;
  void SetItemMax(int count) override;
  void SetItemPosition(int position) override;
  void SetPercent(int percent) override;
  void SetBarMax(std::int32_t maximum) override;
  void SetBarPosition(std::int32_t position) override;
  void SetAbortEnabled(bool enabled) override;
  bool IsVisible() override { return shown_; }
  void Show() override;
  void Hide() override;

 private:
  RecordingWindow& window_;
  bool shown_ = false;
};

// The main window as a log of what the jobs did to it, in order ("disable", "timer off",
// "progress", "caption ...", "max 2", "position 1", "show", "hide", "free", "lData ...",
// "accounts", "show window", and the boxes of LoggedDialogs). Percentages are kept apart in the
// progress window; the tray's schedule status too.
class RecordingWindow final : public JobWindow {
 public:
  bool visible = true;
  bool enabled = true;
  bool timer = true;
  std::string l_data;
  std::vector<std::string> log;
  std::unique_ptr<RecordingProgress> progress;
  int progress_count = 0;
  std::vector<int> percents;  // ProgressBar1, every value it was given
  std::int32_t bar_max = 0;   // ProgressBar1 on another scale
  std::vector<std::int32_t> bar_positions;
  // Runs when the item bar moves, after the log entry (faults are injected here).
  std::function<void(int position)> on_position;
  // Every status the tray was given, in order.
  std::vector<std::string> schedule_statuses;
  // Every notification, a failure's after "failure: ".
  std::vector<std::string> notifications;

  bool IsVisible() override { return visible; }
  void SetEnabled(bool on) override {
    enabled = on;
    log.push_back(on ? "enable" : "disable");
  }
  void SetTimerEnabled(bool on) override {
    timer = on;
    log.push_back(on ? "timer on" : "timer off");
  }
  void ShowLastBackup(const std::string& display) override {
    l_data = display;
    log.push_back("lData " + display);
  }
  void AccountsChanged() override { log.push_back("accounts"); }
  ProgressDisplay& CreateProgress() override {
    progress = std::make_unique<RecordingProgress>(*this);
    ++progress_count;
    log.push_back("progress");
    return *progress;
  }
  ProgressDisplay* Progress() override { return progress.get(); }
  void FreeProgress() override {
    if (!progress) return;
    progress.reset();
    log.push_back("free");
  }
  void ShowWindow() override {
    visible = true;
    log.push_back("show window");
  }
  void SetScheduleStatus(const std::string& status) override {
    schedule_statuses.push_back(status);
  }
  void Notify(const std::string& text, bool failure) override {
    notifications.push_back((failure ? "failure: " : "") + text);
  }
};

inline void RecordingProgress::SetCaption(const std::string& caption) {
  window_.log.push_back("caption " + caption);
}
inline void RecordingProgress::SetItemMax(int count) {
  window_.log.push_back("max " + std::to_string(count));
}
inline void RecordingProgress::SetItemPosition(int position) {
  window_.log.push_back("position " + std::to_string(position));
  if (window_.on_position) window_.on_position(position);
}
inline void RecordingProgress::SetPercent(int value) { window_.percents.push_back(value); }
inline void RecordingProgress::SetBarMax(std::int32_t maximum) { window_.bar_max = maximum; }
inline void RecordingProgress::SetBarPosition(std::int32_t position) {
  window_.bar_positions.push_back(position);
}
inline void RecordingProgress::SetAbortEnabled(bool enabled) {
  window_.log.push_back(enabled ? "abort on" : "abort off");
}
inline void RecordingProgress::Show() {
  shown_ = true;
  window_.log.push_back("show");
}
inline void RecordingProgress::Hide() {
  shown_ = false;
  window_.log.push_back("hide");
}

// Scripted dialogs whose boxes also go into the window's log, so a test sees the order of boxes
// and window steps.
class LoggedDialogs final : public Dialogs {
 public:
  LoggedDialogs(ScriptedDialogs& script, std::vector<std::string>& log)
      : script_(script), log_(log) {}
  void Information(const std::string& text) override {
    log_.push_back("information " + text);
    script_.Information(text);
  }
  void Warning(const std::string& text) override {
    log_.push_back("warning " + text);
    script_.Warning(text);
  }
  void Error(const std::string& text) override {
    log_.push_back("error " + text);
    script_.Error(text);
  }
  bool Confirm(const std::string& text) override {
    log_.push_back("confirm " + text);
    return script_.Confirm(text);
  }
  bool OkCancel(const std::string& text) override { return script_.OkCancel(text); }
  std::vector<std::string> OpenFiles(const std::string& title, const std::string& filter,
                                     const std::string& folder) override {
    log_.push_back("open " + title);
    return script_.OpenFiles(title, filter, folder);
  }
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& start) override {
    return script_.PickFolder(title, start);
  }
  std::optional<std::string> AskPassphrase(const std::string& text) override {
    log_.push_back("passphrase " + text);
    return script_.AskPassphrase(text);
  }

 private:
  ScriptedDialogs& script_;
  std::vector<std::string>& log_;
};

}  // namespace nv::test
