// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up benchmark: how long the program takes from its start until its window is mapped on
// an X display, and, started with /min, until its icon asks to dock in the tray. It starts Xvfb,
// plays the tray itself (it owns the tray selection and notes the dock requests) and watches the
// display for new windows; the program runs on the profile and settings of PROFILE_DIR (HOME and
// the registry file), each start with a runtime folder of its own, and is killed once it is seen.
// Prints the median, the fastest and the slowest of RUNS starts of each kind.
// Usage: startup_bench PROGRAM PROFILE_DIR [RUNS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kGiveUpAfter = std::chrono::seconds(20);
constexpr long kRequestDock = 0;

// Xvfb on a display number it picks itself; ended when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_ends[0]);
      const std::string fd = std::to_string(pipe_ends[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_ends[1]);
    char text[16] = {};
    std::size_t got = 0;
    while (got < sizeof text - 1) {
      const ssize_t n = read(pipe_ends[0], text + got, 1);
      if (n <= 0 || text[got] == '\n') break;
      got += static_cast<std::size_t>(n);
    }
    close(pipe_ends[0]);
    if (got > 0) name_ = ":" + std::string(text, got);
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The tray of the display: a window that owns the tray selection, as a panel's tray does, and
// announces itself so that programs see a tray at once.
Window BecomeTray(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Window tray = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = XInternAtom(display, "MANAGER", False);
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(tray);
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
  XFlush(display);
  return tray;
}

bool IsProgramWindow(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool ours = std::strstr(name, "Nestorvault") != nullptr;
  XFree(name);
  return ours;
}

// Starts the program and waits until it showed its window (or, with /min, asked to dock): the
// seconds that took, or nothing when it did not within kGiveUpAfter.
std::optional<double> TimeStart(Display* display, Window tray, const std::string& program,
                                const std::string& display_name, const fs::path& profile,
                                const fs::path& runtime, bool minimised) {
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  XSync(display, True);  // what earlier starts left is not this one's
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setenv("DISPLAY", display_name.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("HOME", profile.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (profile / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (profile / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (profile / ".local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("NESTORVAULT_REGISTRY", (profile / ".config/Nestorvault/user.reg").c_str(), 1);
    if (minimised) {
      execl(program.c_str(), program.c_str(), "/min", static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  std::optional<double> seconds;
  while (!seconds && Clock::now() - start < kGiveUpAfter) {
    if (XPending(display) == 0) {
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      poll(&wait, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (!minimised && event.type == MapNotify && IsProgramWindow(display, event.xmap.window))
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (minimised && event.type == ClientMessage && event.xclient.window == tray &&
        event.xclient.message_type == opcode && event.xclient.data.l[1] == kRequestDock)
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM PROFILE_DIR [RUNS]\n");
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const fs::path profile = fs::absolute(argv[2]);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
  VirtualDisplay screen;
  if (screen.name().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  Display* display = XOpenDisplay(screen.name().c_str());
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display %s\n", screen.name().c_str());
    return 1;
  }
  const Window tray = BecomeTray(display);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSelectInput(display, tray, StructureNotifyMask);
  char runtime_template[] = "/tmp/nv-startup-XXXXXX";
  const fs::path runtimes = mkdtemp(runtime_template);
  std::printf("%d starts each; seconds from the start\n", runs);
  int failures = 0;
  for (const bool minimised : {false, true}) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const fs::path runtime = runtimes / ((minimised ? "min-" : "window-") + std::to_string(run));
      fs::create_directory(runtime);
      fs::permissions(runtime, fs::perms::owner_all);
      const auto seconds =
          TimeStart(display, tray, program, screen.name(), profile, runtime, minimised);
      if (seconds) {
        times.push_back(*seconds);
      } else {
        ++failures;
      }
    }
    std::sort(times.begin(), times.end());
    const char* what = minimised ? "/min, to the tray icon" : "window shown";
    if (times.empty()) {
      std::printf("%-24s never seen\n", what);
      continue;
    }
    std::printf("%-24s median %.3f s (fastest %.3f, slowest %.3f)\n", what, times[times.size() / 2],
                times.front(), times.back());
  }
  fs::remove_all(runtimes);
  XCloseDisplay(display);
  return failures == 0 ? 0 : 1;
}
