// SPDX-License-Identifier: GPL-3.0-or-later
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/users.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

// The entries are not sorted by uid, 1001 standing before 1000, so a reader that sorted them would
// be noticed. Uids 1000 and 60000 test the ends of the range, 550 and 65534 fall outside it by
// default, and the comment and the broken line must be skipped without an error.
constexpr const char* kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
    "# a comment line\n"
    "zoe:x:1001:1001:Zoe Kowalska,Room 5,,,:/home/zoe:/bin/bash\n"
    "ann:x:1000:1000:Ann Smith,,,:/home/ann:/bin/bash\n"
    "svc:x:550:550::/srv:/bin/sh\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "broken line without fields\n"
    "edge:x:60000:60000:Edge:/home/edge:/bin/sh\n";

std::vector<std::string> Names(const std::vector<UserAccount>& users) {
  std::vector<std::string> names;
  for (const UserAccount& user : users) names.push_back(user.name);
  return names;
}

TEST(NormalUsers, ComeFromTheUidRangeOfLoginDefsInFileOrder) {
  struct Case {
    const char* login_defs;  // null: no such file
    std::vector<std::string> names;
  };
  // A missing file and a commented-out UID_MIN both leave the default range. With 500 to 1000, uid
  // 550 and uid 1000 are in and 1001 is out, so the upper end is inclusive. With only UID_MIN 1001
  // given, the default maximum still holds: 60000 stays in and 65534 stays out.
  const Case cases[] = {
      {nullptr, {"zoe", "ann", "edge"}},
      {"# UID_MIN 1\nMAIL_DIR /var/mail\n", {"zoe", "ann", "edge"}},
      {"UID_MIN\t\t 500\nUID_MAX 1000\n", {"ann", "svc"}},
      {"UID_MIN 1001\n", {"zoe", "edge"}},
  };
  test::TempDir dir;
  const auto passwd = dir.WriteFile("passwd", kPasswd);
  for (const Case& c : cases) {
    const std::string defs = c.login_defs ? dir.WriteFile("login.defs", c.login_defs).string()
                                          : (dir.path() / "absent").string();
    auto users = posix::ReadNormalUsers(passwd.string(), defs);
    ASSERT_TRUE(users.ok()) << users.error();
    EXPECT_EQ(Names(users.value()), c.names) << (c.login_defs ? c.login_defs : "no login.defs");
  }
}

TEST(NormalUsers, TakeTheFullNameAndCommentFromTheGecosField) {
  test::TempDir dir;
  auto users = posix::ReadNormalUsers(dir.WriteFile("passwd", kPasswd).string(),
                                      (dir.path() / "absent").string());
  ASSERT_TRUE(users.ok());
  // Stops the test before the indexing below could reach past the end of a shorter list.
  ASSERT_EQ(users->size(), 3u);
  EXPECT_EQ(users.value()[0].full_name, "Zoe Kowalska");
  // The field is split at commas: the first part is the full name and the second, "Room 5", the
  // comment. The next entry has an empty second part and so an empty comment.
  EXPECT_EQ(users.value()[0].comment, "Room 5");
  EXPECT_EQ(users.value()[1].full_name, "Ann Smith");
  EXPECT_EQ(users.value()[1].comment, "");
}

TEST(NormalUsers, AMissingPasswordFileIsAnError) {
  test::TempDir dir;
  // Only the password file is missing from the test's folder here. Unlike an absent login.defs,
  // which falls back to defaults, this has to fail with an error that names the file.
  auto users = posix::ReadNormalUsers((dir.path() / "passwd").string(), "/etc/login.defs");
  ASSERT_FALSE(users.ok());
  EXPECT_NE(users.error().find("passwd"), std::string::npos);
}

TEST(PosixPlatform, NamesTheEffectiveUserAndTheComputer) {
  auto platform = CreateSystemPlatform();
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(platform->LogonName(), std::string(entry->pw_name));
  EXPECT_EQ(platform->HomeFolderOf(entry->pw_name), std::string(entry->pw_dir));
  EXPECT_EQ(platform->HomeFolderOf("no-such-account-nv"), std::nullopt);
  // gethostname need not end a cut name with a zero. Passing one byte less than the zero-filled
  // buffer keeps the last byte as terminator.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(platform->ComputerName(), host);
  // Only root is checked, since an ordinary user may or may not count as an administrator on the
  // machine running the test.
  if (geteuid() == 0) {
    EXPECT_TRUE(platform->IsAdministrator());
  }
}

TEST(PosixPlatform, ApplicationDataIsTheHomeFolderElseThePasswordEntry) {
  // Created before TempHome changes the home folder, so the test also shows that the folder is
  // looked up at the call and not remembered from creation.
  auto platform = CreateSystemPlatform();
  test::TempHome home;
  EXPECT_EQ(platform->ApplicationDataFolder(), home.home().string());
  unsetenv("HOME");
  EXPECT_EQ(platform->ApplicationDataFolder(), std::string(getpwuid(geteuid())->pw_dir));
}

TEST(PosixPlatform, ExecutableFolderHoldsTheRunningProgram) {
  auto platform = CreateSystemPlatform();
  const std::string folder = platform->ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder ends in a slash, so the file name is appended directly. The test relies on its own
  // program being called users_test.
  EXPECT_TRUE(std::filesystem::exists(folder + "users_test"));
}

}  // namespace
}  // namespace nv
