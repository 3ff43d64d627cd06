// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QSignalSpy>

#include "app/single_instance.h"
#include "tests/app/gui_fixture.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"

// Checks on POSIX that one program per settings profile serves a local socket and that a later
// start hands over to it. The tests create SingleInstance objects over a temporary folder, given
// directly or through XDG_RUNTIME_DIR, and call ActivateRunning: false means that this start goes
// on by itself, true that a running one was asked to show its window. Before that call, files,
// foreign sockets or loose permissions are put in the way. The last test starts the real binaries,
// which get the variables set by ScopedEnv through environ.
extern char** environ;

namespace nv::test {
namespace {

namespace fs = std::filesystem;

const QString kProfile = QStringLiteral("/home/anna/.config/Nestorvault/user.reg");

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Sets an environment variable while the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may change the memory that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

sockaddr_un Address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed and the last byte is never written, so the path always ends in a null;
  // a path too long for sun_path is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A listening local socket at `path`; its descriptor, -1 on failure.
int ListenAt(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = Address(path);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Whatever stands at the socket's place; `undo` runs when the last copy goes.
struct Planted {
  explicit Planted(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~Planted() { undo_(); }
  std::function<void()> undo_;
};
using PlantedPtr = std::shared_ptr<Planted>;

PlantedPtr Plant(std::function<void()> undo = [] {}) {
  return std::make_shared<Planted>(std::move(undo));
}

// A process of the user nobody listening on a local socket, moved afterwards to `path` and
// given our ownership, so that only the credentials of a connection tell it from ours.
PlantedPtr NobodyListening(const fs::path& path) {
  // Shared, because the undo function below keeps the folder alive until the child has ended.
  auto staging = std::make_shared<TempDir>();
  // The child needs to own the folder to create its socket there after giving up root. Handing it
  // over takes root itself, so for other users the call fails and nullptr is returned.
  if (chown(staging->path().c_str(), kNobody, kNobody) != 0) return nullptr;
  const sockaddr_un address = Address(staging->path() / "s");
  // Two pipes: the child writes a byte to `ready` once it listens, and waits on `stop` until the
  // parent closes its end.
  int ready[2];
  int stop[2];
  if (pipe(ready) != 0 || pipe(stop) != 0) return nullptr;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only system calls from here: the parent has threads.
    char byte = 0;
    close(ready[0]);
    close(stop[1]);  // else the end of the test would never reach the read below
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Groups and group id are changed before the user id, since the process could not change them
    // after giving up root.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
        syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
        syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0 || fd < 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 || write(ready[1], &byte, 1) != 1) {
      _exit(1);
    }
    (void)read(stop[0], &byte, 1);  // until the parent closes its end
    _exit(0);
  }
  // With the parent's copy of the write end closed, the read below returns 0 instead of blocking
  // if the child dies early.
  close(ready[1]);
  close(stop[0]);
  char byte = 0;
  const bool listening = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  // Built before the checks that follow, so that returning nullptr also stops and reaps the child.
  PlantedPtr child = Plant([pid, stop_fd = stop[1], staging] {
    close(stop_fd);
    if (pid > 0) waitpid(pid, nullptr, 0);
  });
  // The rename changes just the name; the child goes on listening on the same socket.
  if (!listening || rename((staging->path() / "s").c_str(), path.c_str()) != 0 ||
      lchown(path.c_str(), geteuid(), getegid()) != 0) {
    return nullptr;
  }
  return child;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { Application(); }
  // mkdtemp makes the folder 0700 and ours.
  TempDir dir_;
};

TEST_F(SingleInstanceTest, EachProfileHasItsOwnProgram) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.path().string());
  TempHome home;
  SingleInstance running;
  ASSERT_FALSE(running.ActivateRunning());
  ASSERT_TRUE(running.Serving());
  EXPECT_EQ(fs::path(running.SocketPath().toStdString()).parent_path(), dir_.path());

  const fs::path config = home.home() / ".config";
  const struct {
    const char* what;
    std::optional<fs::path> registry;  // no value: another home with its default file
    bool defers;
  } cases[] = {
      {"the same file spelled otherwise", config / "../.config/Nestorvault/user.reg", true},
      {"another settings file", config / "Nestorvault/demo.reg", false},
      {"another home", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both optionals end with the round, so the home and the variable are back to the outer values
    // before the next case.
    std::optional<TempHome> other_home;
    std::optional<ScopedEnv> registry;
    if (c.registry) {
      registry.emplace("NESTORVAULT_REGISTRY", c.registry->string());
    } else {
      other_home.emplace();
    }
    SingleInstance start;
    EXPECT_EQ(start.ActivateRunning(), c.defers);
    EXPECT_EQ(start.Serving(), !c.defers);
  }
}

TEST_F(SingleInstanceTest, NothingButTheUsersOwnProgramIsDeferredTo) {
  const struct {
    const char* what;
    bool root_only;
    std::function<PlantedPtr(const fs::path& socket)> plant;
  } cases[] = {
      {"a stale socket of a killed program", false,
       [](const fs::path& socket) {
         // Closing the descriptor leaves the socket file behind, with nobody to accept a
         // connection.
         close(ListenAt(socket));
         return Plant();
       }},
      {"a file", false,
       [](const fs::path& socket) {
         std::ofstream(socket) << "x";
         return Plant();
       }},
      {"a link to another program's socket", false,
       [](const fs::path& socket) {
         auto elsewhere = std::make_shared<TempDir>();
         const fs::path target = elsewhere->path() / "s";
         const int fd = ListenAt(target);
         // The target has a live listener, so following the link would look like a running
         // program.
         fs::create_symlink(target, socket);
         return Plant([fd, elsewhere] { close(fd); });
       }},
      {"a socket of another owner", true,
       [](const fs::path& socket) {
         const int fd = ListenAt(socket);
         const bool chowned = lchown(socket.c_str(), kNobody, kNobody) == 0;
         PlantedPtr listener = Plant([fd] { close(fd); });
         return chowned ? listener : nullptr;
       }},
      {"another user's program", true, NobodyListening},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && geteuid() != 0) continue;
    TempDir folder;
    SingleInstance first(Q(folder.path()), kProfile);
    // The path is known before ActivateRunning, so the obstacle can already stand there when the
    // first start looks.
    const PlantedPtr planted = c.plant(first.SocketPath().toStdString());
    ASSERT_TRUE(planted);

    EXPECT_FALSE(first.ActivateRunning());
    ASSERT_TRUE(first.Serving());
    QSignalSpy show(&first, &SingleInstance::ShowRequested);
    // A second start proves that the first one really took over the place: it has to reach it
    // there.
    SingleInstance second(Q(folder.path()), kProfile);
    EXPECT_TRUE(second.ActivateRunning());
    // The signal may have arrived during ActivateRunning, and wait looks just for a new one, so
    // the count is checked first.
    EXPECT_TRUE(show.count() == 1 || show.wait(5000));
  }
}

TEST_F(SingleInstanceTest, AFolderThatIsNotPrivateLeavesTheServiceOff) {
  const fs::path real = dir_.path() / "real";
  const struct {
    const char* what;
    bool root_only;
    std::function<bool(const fs::path& folder)> make;
  } cases[] = {
      {"missing", false, [](const fs::path&) { return true; }},
      {"a link to a private folder", false,
       [&real](const fs::path& folder) {
         return mkdir(real.c_str(), 0700) == 0 && symlink(real.c_str(), folder.c_str()) == 0;
       }},
      {"open to others", false,
       [](const fs::path& folder) {
         // mkdir filters its mode through the umask; chmod sets 0755 exactly.
         return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), 0755) == 0;
       }},
      {"open to the group", false,
       [](const fs::path& folder) {
         return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), 0770) == 0;
       }},
      {"of another owner", true,
       [](const fs::path& folder) {
         return mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), kNobody, kNobody) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root_only && geteuid() != 0) continue;
    std::error_code ignored;
    // remove_all takes away a link itself and not the folder it points to, so `real` is removed
    // separately.
    fs::remove_all(dir_.path() / "run", ignored);
    fs::remove_all(real, ignored);
    const fs::path folder = dir_.path() / "run";
    ASSERT_TRUE(c.make(folder));

    SingleInstance first(Q(folder), kProfile);
    EXPECT_FALSE(first.ActivateRunning());
    EXPECT_FALSE(first.Serving());
    // The window says so, with the reason.
    EXPECT_TRUE(first.Problem().contains(Q(folder))) << first.Problem().toStdString();
    SingleInstance second(Q(folder), kProfile);
    EXPECT_FALSE(second.ActivateRunning());
    // symlink_status does not follow a link at the socket's place, so even a dangling one left
    // there would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(second.SocketPath().toStdString())));
    EXPECT_FALSE(fs::exists(real / fs::path(second.SocketPath().toStdString()).filename()));
  }
}

// The sockets in `folder`, waiting up to ten seconds for `count` of them.
std::size_t WaitForSockets(const fs::path& folder, std::size_t count) {
  std::size_t found = 0;
  for (int i = 0; i < 200; ++i) {
    // The folder is read afresh every 50 ms, so the count starts over. After 200 rounds the last
    // count is returned even if it is too small, and the caller's check reports it.
    found = 0;
    for (const auto& entry : fs::directory_iterator(folder)) found += entry.is_socket();
    if (found >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return found;
}

// The program running in the background until the object goes.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // A failed spawn leaves the pid unspecified, so it is set to -1, which started() and the
    // destructor test for.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~RunningProgram() {
    // Without this guard kill would get -1 and signal every process that the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(SingleInstanceTest, SecondStartOfTheProgramHandsOverAndSaysSo) {
  const char* binary_dir = std::getenv("NV_BINARY_DIR");
  ASSERT_NE(binary_dir, nullptr);
  const std::string program = std::string(binary_dir) + "/app/nestorvault";
  const std::string cli = std::string(binary_dir) + "/cli/nestorvault-cli";
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.path().string());
  TempHome home;
  ASSERT_EQ(RunProgram({"sh", "-c", "'" + cli + "' setup >/dev/null"}), 0);
  RunningProgram first(program);
  ASSERT_TRUE(first.started());
  // The second start has to find a listening socket, so the first one gets time to create it.
  ASSERT_EQ(WaitForSockets(dir_.path(), 1), 1u);

  FILE* second = popen(("'" + program + "'").c_str(), "r");
  ASSERT_NE(second, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, second) != nullptr) said += buffer;
  const int status = pclose(second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(said, "Nestorvault is already running; its window is shown.\n");

  // The demo profile, in the same home, runs beside it.
  ScopedEnv demo("NESTORVAULT_REGISTRY", (home.home() / "demo.reg").string());
  ASSERT_EQ(RunProgram({"sh", "-c", "'" + cli + "' setup >/dev/null"}), 0);
  RunningProgram beside(program);
  ASSERT_TRUE(beside.started());
  // The new program's own socket appears in the same runtime folder, so two in all show that it
  // did not hand over to the first.
  EXPECT_EQ(WaitForSockets(dir_.path(), 2), 2u);
}

}  // namespace
}  // namespace nv::test
