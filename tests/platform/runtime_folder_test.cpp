// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// XDG_RUNTIME_DIR while the object lives; no value unsets it.
class RuntimeDirEnv {
 public:
  // The old value is copied into old_ before setenv or unsetenv runs, because the pointer from
  // getenv may not survive the change. An empty old_ means the variable was unset, so the
  // destructor can unset it again instead of leaving it set to an empty text.
  explicit RuntimeDirEnv(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(kName)) old_ = old;
    if (value) {
      setenv(kName, value->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  ~RuntimeDirEnv() {
    if (old_) {
      setenv(kName, old_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "XDG_RUNTIME_DIR";
  std::optional<std::string> old_;
};

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type bits and keeps permissions, set-id and sticky bits. A path that cannot be read
// gives 0, which can never pass for the expected 0700.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PrivateRuntimeFolder, TakesTheUsersRuntimeFolderOnlyWhenNobodyElseCanReachIt) {
  test::TempDir dir;
  const fs::path runtime = dir.path() / "runtime";
  // The name ends in the effective user id, so for uid 1000 the folder is
  // nestorvault-runtime-1000.
  const fs::path fallback =
      dir.path() / ("nestorvault-runtime-" + std::to_string(static_cast<unsigned long>(geteuid())));
  const struct {
    const char* what;
    std::optional<std::string> variable;
    mode_t runtime_mode;
    bool takes_runtime;
  } cases[] = {
      {"private", runtime.string(), 0700, true},
      {"open to others", runtime.string(), 0755, false},
      {"relative", "runtime", 0700, false},
      {"unset", std::nullopt, 0700, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one TempDir. Without this, mkdir would fail on the second case, and a
    // fallback left by an earlier one could hide that the call no longer creates it.
    fs::remove_all(runtime);
    fs::remove_all(fallback);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // chmod sets the mode exactly, whereas the mode given to mkdir is cut by the umask: under
    // umask 077 a requested 0755 would come out as 0700.
    ASSERT_EQ(chmod(runtime.c_str(), c.runtime_mode), 0);
    RuntimeDirEnv env(c.variable);

    const Result<std::string> folder = PrivateRuntimeFolder(dir.path().string());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, (c.takes_runtime ? runtime : fallback).string());
    if (!c.takes_runtime) {
      EXPECT_EQ(ModeOf(fallback), 0700u);
    }
  }
}

// Without a runtime folder the sockets go below the user's own home, where nobody else can take
// the name first (in /tmp another user could, and so switch the handover off).
TEST(PrivateRuntimeFolder, FallsBackBelowTheUsersOwnStateFolder) {
  test::TempHome home;
  RuntimeDirEnv env(std::nullopt);
  const Result<std::string> folder = PrivateRuntimeFolder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(fs::path(*folder).parent_path(), home.home() / ".local/state/Nestorvault");
  EXPECT_TRUE(CheckPrivateFolder(*folder).ok());
}

TEST(PrivateRuntimeFolder, RefusesAFallbackFolderThatSomeoneElseHolds) {
  // With the variable unset there is no runtime folder to take, so the call has to judge the
  // fallback folder.
  RuntimeDirEnv env(std::nullopt);
  test::TempDir dir;
  const fs::path fallback =
      dir.path() / ("nestorvault-runtime-" + std::to_string(static_cast<unsigned long>(geteuid())));
  const fs::path target = dir.path() / "target";
  const struct {
    const char* what;
    bool root_only;
    // Returns false when the setup itself fails, so that ASSERT_TRUE stops the test instead of
    // letting a refusal for some other reason count as a pass.
    std::function<bool()> make;
  } cases[] = {
      {"a link to a private folder", false,
       [&] {
         // The target is a folder the user owns with mode 0700, so a check that followed the link
         // would accept it; being a link is the sole ground for refusal.
         return mkdir(target.c_str(), 0700) == 0 && symlink(target.c_str(), fallback.c_str()) == 0;
       }},
      {"open to others", false,
       [&] { return mkdir(fallback.c_str(), 0700) == 0 && chmod(fallback.c_str(), 0777) == 0; }},
      {"a file", false, [&] { return !dir.WriteFile(fallback.filename(), "x").empty(); }},
      {"of another owner", true,
       [&] {
         return mkdir(fallback.c_str(), 0700) == 0 &&
                chown(fallback.c_str(), test::kNobody, test::kNobody) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a folder to another user with chown needs root, so this case is skipped for ordinary
    // users.
    if (c.root_only && geteuid() != 0) continue;
    // remove_all deletes a link itself and not what it points to, which is why the target is
    // removed separately.
    fs::remove_all(fallback);
    fs::remove_all(target);
    ASSERT_TRUE(c.make());
    const Result<std::string> folder = PrivateRuntimeFolder(dir.path().string());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find(fallback.string()), std::string::npos);
  }
}

}  // namespace
}  // namespace nv
