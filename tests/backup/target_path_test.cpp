// SPDX-License-Identifier: GPL-3.0-or-later
// Where Restore puts an entry, on Windows and POSIX machines, and which names it refuses.
#include "backup/target_path.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/file_system.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

const std::string kJohnDb =
    R"(c:\documents and settings\john\application data\skype\john.doe\main.db)";

LocalProfiles WindowsXp() {
  return {'\\', "Skype", R"(C:\Documents and Settings\mary\Application Data)", nullptr};
}
LocalProfiles WindowsVista() {
  return {'\\', "Skype", R"(C:\Users\mary\AppData\Roaming)", nullptr};
}
LocalProfiles Posix() {
  return {'/', ".Skype", "/home/mary",
          [](const std::string& account) -> std::optional<std::string> {
            if (account == "john") return "/srv/john";
            return std::nullopt;
          }};
}

struct Case {
  const char* what;
  LocalProfiles local;
  TargetPathRequest request;
  std::optional<std::string> expected;
};

TEST(TargetPath, MapsStoredNamesIntoProfilesOfThisMachine) {
  const Case cases[] = {
      {"xp rule for the current user",
       WindowsXp(),
       {kJohnDb, R"(C:\)", true, "mary", true},
       R"(C:\documents and settings\mary\Application Data\skype\john.doe\main.db)"},
      {"xp rule keeping the stored account",
       WindowsXp(),
       {kJohnDb, R"(C:\)", true, "mary", false},
       R"(C:\documents and settings\john\Application Data\skype\john.doe\main.db)"},
      {"vista name on vista",
       WindowsVista(),
       {R"(c:\users\john\appdata\roaming\skype\john.doe\main.db)", R"(D:\)", true, "mary", true},
       R"(D:\Users\mary\AppData\Roaming\skype\john.doe\main.db)"},
      {"posix name on windows",
       WindowsVista(),
       {"/home/john/.Skype/john.doe/main.db", R"(C:\)", true, "mary", true},
       R"(C:\Users\mary\AppData\Roaming\Skype\john.doe\main.db)"},
      {"windows archive into the current home",
       Posix(),
       {kJohnDb, "/", true, "mary", true},
       "/home/mary/.Skype/john.doe/main.db"},
      {"windows archive into another account's home",
       Posix(),
       {kJohnDb, "/", true, "mary", false},
       "/srv/john/.Skype/john.doe/main.db"},
      {"account without a home here",
       Posix(),
       {R"(c:\documents and settings\bob\application data\skype\b\main.db)", "/", true, "mary",
        false},
       "/home/bob/.Skype/b/main.db"},
      {"posix name for the current user",
       Posix(),
       {"/home/john/.Skype/john.doe/main.db", "/", true, "mary", true},
       "/home/mary/.Skype/john.doe/main.db"},
      {"posix name below another target",
       Posix(),
       {"/home/mary/.Skype/shared.xml", "/restore/", true, "mary", false},
       "/restore/home/mary/.Skype/shared.xml"},
      {"posix letters kept as they are",
       Posix(),
       {"/home/mary/.Skype/Mary.Doe/Main.DB", "/", true, "mary", true},
       "/home/mary/.Skype/Mary.Doe/Main.DB"},
      {"file-name part only", Posix(), {kJohnDb, "/out/", false, "mary", true}, "/out/main.db"},
      {"file-name part after a colon",
       WindowsXp(),
       {"c:shared.xml", R"(C:\)", false, "", false},
       R"(C:\shared.xml)"},
      {"stored path as it is",
       Posix(),
       {"/home/john/.Skype/a", "", false, "", false},
       "/home/john/.Skype/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetPath(c.request, c.local), c.expected) << c.what;
  }
}

TEST(TargetPath, RefusesNamesThatLeaveTheTargetOrFitNoLayout) {
  const Case cases[] = {
      {"parent components in the rest",
       Posix(),
       {R"(c:\documents and settings\john\application data\..\..\..\etc\passwd)", "/t/", true,
        "mary", true},
       std::nullopt},
      {"parent folder as the account",
       Posix(),
       {R"(c:\documents and settings\..\application data\skype\x)", "/t/", true, "mary", false},
       std::nullopt},
      {"posix parent components",
       Posix(),
       {"/home/john/.Skype/../../../etc/passwd", "/t/", true, "mary", true},
       std::nullopt},
      {"empty component",
       Posix(),
       {"/home/john/.Skype//x", "/t/", true, "mary", true},
       std::nullopt},
      {"dot component", Posix(), {"/home/john/./x", "/t/", true, "mary", true}, std::nullopt},
      {"unknown layout", Posix(), {R"(d:\data\skype\x)", "/t/", true, "mary", true}, std::nullopt},
      {"outside the profiles folder",
       Posix(),
       {"/etc/passwd", "/t/", true, "mary", true},
       std::nullopt},
      {"file-name part is a parent",
       Posix(),
       {R"(c:\x\..)", "/t/", false, "", false},
       std::nullopt},
      {"file-name part is empty", Posix(), {R"(c:\x\)", "/t/", false, "", false}, std::nullopt},
      {"relative stored path", Posix(), {"x/y", "", false, "", false}, std::nullopt},
      {"stored parent components",
       Posix(),
       {"/a/../etc/passwd", "", false, "", false},
       std::nullopt},
      {"windows name with no target", Posix(), {kJohnDb, "", false, "", false}, std::nullopt},
      {"zero character",
       Posix(),
       {std::string("/home/mary/a\0/../x", 18), "/t/", true, "mary", true},
       std::nullopt},
      {"stream name on windows",
       WindowsXp(),
       {R"(c:\documents and settings\john\application data\skype\a:b)", R"(C:\)", true, "mary",
        true},
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TargetPath(c.request, c.local), c.expected) << c.what;
  }
}

TEST(TargetPath, StoredPathsBecomeRelativeForExtraction) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kJohnDb, "documents and settings/john/application data/skype/john.doe/main.db"},
      {"/home/mary/.Skype/a", "home/mary/.Skype/a"},
      {R"(\\server\share\x)", "server/share/x"},
      {R"(c:\a\..\..\x)", std::nullopt},
      {"/", std::nullopt},
      {"c:", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(RelativeStoredPath(name), expected) << name;
}

TEST(TargetPath, RestoreSkipsHostileEntriesAndReportsThemOnceAtTheEnd) {
  TempDir tmp;
  Component c;
  c.RecordErrors();
  c.platform.app_data = "/home/mary";
  c.backup.SetRestoreFullPath(true);
  const std::string evil = R"(c:\documents and settings\john\application data\..\..\..\evil)";
  const std::string evil2 = "/home/john/.Skype/../../../../evil2";
  const fs::path archive = ArchiveBytes()
                               .Header(20, 3)
                               .File(evil, "owned")
                               .File(evil2, "owned")
                               .File(kJohnDb, "fine")
                               .End()
                               .WriteTo(tmp.path() / "a.bck");
  EXPECT_FALSE(c.backup.Restore(archive.string(), (tmp.path() / "t").string(), "mary", true));
  EXPECT_EQ(ReadWholeFile(tmp.path() / "t/home/mary/.Skype/john.doe/main.db"), "fine");
  EXPECT_FALSE(fs::exists(tmp.path() / "evil"));
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "evil"));
  EXPECT_FALSE(fs::exists("/evil2"));
  EXPECT_EQ(c.backup.RefusedEntries(), (std::vector<std::string>{evil, evil2}));
  ASSERT_EQ(c.errors.size(), 1u);
  EXPECT_EQ(c.errors[0].first, kErrorUnsafeEntries);
  EXPECT_EQ(c.errors[0].second,
            "These files were not restored because their paths are not safe here:\r" + evil + "\r" +
                evil2);

  // Without an OnError handler the same text goes into an error box.
  c.backup.OnError = nullptr;
  EXPECT_FALSE(c.backup.Restore(archive.string(), (tmp.path() / "t").string(), "mary", true));
  EXPECT_EQ(c.dialogs.Texts(ScriptedDialogs::Kind::kError),
            std::vector<std::string>{c.errors[0].second});
}

// The real platform: a Windows archive made under john restores into this user's ~/.Skype.
TEST(TargetPath, WindowsArchiveRestoresIntoTheCurrentHome) {
  TempHome home;
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  ScriptedDialogs dialogs;
  TBackupFile backup(*platform, dialogs, nullptr);
  backup.SetRestoreFullPath(true);
  const fs::path archive =
      ArchiveBytes()
          .Header(9, 2)
          .File(kJohnDb, "messages!")
          .File(R"(c:\documents and settings\john\application data\skype\shared.xml)", "<shared/>")
          .End()
          .WriteTo(home.home() / "a.bck");
  const std::string user = platform->LogonName().value_or("");
  ASSERT_TRUE(backup.Restore(archive.string(), "/", user, true));
  EXPECT_EQ(ReadWholeFile(home.home() / ".Skype/john.doe/main.db"), "messages!");
  EXPECT_EQ(ReadWholeFile(home.home() / ".Skype/shared.xml"), "<shared/>");
  EXPECT_EQ(*FileDosDateTime((home.home() / ".Skype/shared.xml").string()), kMarch2008);
}

}  // namespace
}  // namespace nv::test
