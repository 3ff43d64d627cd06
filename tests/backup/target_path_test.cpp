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

// A name as a Windows XP archive stores it: all in lower case, with john as the account and the
// Skype data below the application data folder.
const std::string kJohnDb =
    R"(c:\documents and settings\john\application data\skype\john.doe\main.db)";

// The fields are the separator, the name of the Skype folder, the current user's data folder and
// the other normal users with their homes. In all three machines here mary is the current user and
// john the other one.
LocalProfiles WindowsXp() {
  return {'\\',
          "Skype",
          R"(C:\Documents and Settings\mary\Application Data)",
          {{"John", R"(C:\Documents and Settings\John)"}}};
}
// The account is found in the list as john, and the data folder lies under AppData\Roaming instead
// of Application Data.
LocalProfiles WindowsVista() {
  return {'\\', "Skype", R"(C:\Users\mary\AppData\Roaming)", {{"john", R"(C:\Users\john)"}}};
}
// John's home is /srv/john on purpose: a result below it can only come from the list of users, not
// from copying /home/john out of the stored name.
LocalProfiles Posix() { return {'/', ".Skype", "/home/mary", {{"john", "/srv/john"}}}; }

// Joins the two parts of a location for comparison, and keeps an empty optional as the sign of a
// refused name.
std::optional<std::string> Path(const std::optional<TargetLocation>& location) {
  if (!location) return std::nullopt;
  return location->path();
}

struct Case {
  const char* what;
  LocalProfiles local;
  // In order: the stored name, the target, whether the full path is restored, the current account,
  // and whether everything goes to the current user. Without the full path, a target gets just the
  // file name; with an empty target too, the stored path is used as it is.
  TargetPathRequest request;
  // An empty optional means that the name must be refused.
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
      {"posix name of another user, found by his home",
       Posix(),
       {"/srv/john/.Skype/john.doe/main.db", "/", true, "mary", false},
       "/srv/john/.Skype/john.doe/main.db"},
      {"posix name of another user, found by his name",
       Posix(),
       {"/home/john/.Skype/john.doe/main.db", "/", true, "mary", false},
       "/srv/john/.Skype/john.doe/main.db"},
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
  // The text of the case names the failing row, as all rows share one check.
  for (const Case& c : cases) {
    EXPECT_EQ(Path(TargetPath(c.request, c.local)), c.expected) << c.what;
  }
}

TEST(TargetPath, RefusesNamesThatLeaveTheTargetOrFitNoLayout) {
  // A name is refused as a whole and not cleaned up: even /home/john/./x, which would stay inside
  // the profile, gives no path. The name with the zero character has to be built with its length
  // of 18, or it would end at /home/mary/a and the rest would not be tested. Bob is refused
  // because the machine's list has no such user, and a:b because Windows would take it for a
  // stream of the file a.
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
      {"account that is not a normal user here",
       Posix(),
       {R"(c:\documents and settings\bob\application data\skype\b\main.db)", "/", true, "mary",
        false},
       std::nullopt},
      {"outside the skype data folder",
       Posix(),
       {R"(c:\documents and settings\john\application data\evil\x)", "/", true, "mary", true},
       std::nullopt},
      {"stream name on windows",
       WindowsXp(),
       {R"(c:\documents and settings\john\application data\skype\a:b)", R"(C:\)", true, "mary",
        true},
       std::nullopt},
  };
  // Here any path at all is a failure, since no row expects one.
  for (const Case& c : cases) {
    EXPECT_EQ(Path(TargetPath(c.request, c.local)), c.expected) << c.what;
  }
}

// These compare the location itself and not the joined path, which would look the same wherever
// the split fell.
TEST(TargetPath, SplitsTheTrustedHomeFromWhatLiesBelowIt) {
  EXPECT_EQ(TargetPath({kJohnDb, "/", true, "mary", false}, Posix()),
            (TargetLocation{"/srv/john/", ".Skype/john.doe/main.db"}));
  // With a target of its own, the home is rebuilt below that target and still belongs to the first
  // part, so the second one starts at .Skype.
  EXPECT_EQ(TargetPath({"/home/mary/.Skype/a/b", "/t/", true, "mary", false}, Posix()),
            (TargetLocation{"/t/home/mary/", ".Skype/a/b"}));
  // Without the full path the target alone is the first part, and just the file name follows.
  EXPECT_EQ(TargetPath({kJohnDb, "/out/", false, "mary", true}, Posix()),
            (TargetLocation{"/out/", "main.db"}));
}

// An administrator's restore writes only into the Skype data of the current user or of a normal
// user, whatever the archive says and wherever the administrator's home is.
TEST(TargetPath, AdministratorRestoresOnlyIntoSkypeDataOfNormalUsers) {
  // Bob has a usual home and carol one directly below the root. Eve is listed, but her home is the
  // root folder itself, so being in the list does not help her.
  const std::vector<LocalUser> users = {{"bob", "/home/bob"}, {"carol", "/carol"}, {"eve", "/"}};
  struct Row {
    // The home of the user who runs the restore; it changes from row to row while the list of
    // users stays the same.
    const char* home;
    bool for_current_user;
    std::string name;
    std::optional<std::string> expected;
  };
  // Serves as name and as expected path, since a restore into the recorded user's own home must
  // lead back to the same place.
  const std::string bob_db = "/home/bob/.Skype/bob.s/main.db";
  // The account bin is not in the list, so this name is refused for its recorded user, yet it is
  // fine when everything goes to the current user, whose home then replaces that account.
  const std::string xp_bin = R"(c:\documents and settings\bin\application data\skype\x\main.db)";
  // The last flag decides whose home counts. With /root as home, bob's file goes back to /home/bob
  // when it is false and to /root/.Skype/bob.s/main.db when it is true. Root is not in the list
  // either, but /root is accepted as the current home. With / as home, even bob's sound name is
  // refused for the current user, as it would land in /.Skype.
  const Row rows[] = {
      // Names that leave the Skype data or name system places.
      {"/root", false, "/var/tmp/x", std::nullopt},
      {"/root", false, "/etc/cron.d/x", std::nullopt},
      {"/root", true, "/bin/ls", std::nullopt},
      {"/root", false, "/home/bob/.bashrc", std::nullopt},
      {"/root", false, "/home/bob/.ssh/authorized_keys", std::nullopt},
      {"/home/admin", false, "/home/bob/.Skype/../.bashrc", std::nullopt},
      {"/home/admin", true, "/home/bob/.Skype/../.ssh/authorized_keys", std::nullopt},
      {"/", true, "/var/tmp/x", std::nullopt},
      // System accounts are nobody whose data a restore writes.
      {"/root", false, "/bin/.Skype/x/main.db", std::nullopt},
      {"/root", false, "/usr/sbin/.Skype/x/main.db", std::nullopt},
      {"/root", false, xp_bin, std::nullopt},
      {"/home/admin", false, "/var/www/.Skype/x/main.db", std::nullopt},
      {"/root", false, "/.Skype/x/main.db", std::nullopt},
      {"/root", false, "/eve/.Skype/x/main.db", std::nullopt},
      // A home that is the root folder is never a target.
      {"/", false, "/.Skype/x/main.db", std::nullopt},
      {"/", true, bob_db, std::nullopt},
      // What is sound: the recorded normal user, or the current user.
      {"/root", false, bob_db, bob_db},
      {"/root", true, bob_db, "/root/.Skype/bob.s/main.db"},
      {"/home/admin", true, bob_db, "/home/admin/.Skype/bob.s/main.db"},
      {"/admin", true, bob_db, "/admin/.Skype/bob.s/main.db"},
      {"/admin", false, "/carol/.Skype/c/main.db", "/carol/.Skype/c/main.db"},
      {"/root", false, "/root/.Skype/r/main.db", "/root/.Skype/r/main.db"},
      {"/root", true, xp_bin, "/root/.Skype/x/main.db"},
  };
  for (const Row& row : rows) {
    // The machine is built anew for each row, because the home is part of it.
    const LocalProfiles local{'/', ".Skype", row.home, users};
    EXPECT_EQ(Path(TargetPath({row.name, "/", true, "root", row.for_current_user}, local)),
              row.expected)
        << row.name << " with HOME=" << row.home << (row.for_current_user ? " for me" : "");
  }
}

TEST(TargetPath, WindowsRestoresOnlyIntoSkypeDataOfTheCurrentOrANormalUser) {
  const std::string vista = R"(c:\users\)";
  const std::string tail = R"(\appdata\roaming\skype\x\main.db)";
  const std::string xp = R"(c:\documents and settings\)";
  const std::string xp_tail = R"(\application data\skype\x\main.db)";
  struct Row {
    std::string name;
    bool for_current_user;
    std::optional<std::string> expected;
  };
  // Accounts are compared without regard to case, but the stored spelling goes into the path: MARY
  // is taken for mary and gives C:\Users\MARY. The name under public is refused for its own
  // account and accepted for the current user, as mary then takes its place.
  const Row rows[] = {
      // Profiles of nobody, or of the system, are never written.
      {vista + "public" + tail, false, std::nullopt},
      {vista + "default" + tail, false, std::nullopt},
      {xp + "all users" + xp_tail, false, std::nullopt},
      {xp + "localservice" + xp_tail, false, std::nullopt},
      {vista + "stranger" + tail, false, std::nullopt},
      // The current user, the normal user it was stored from, or anything for the current user.
      {vista + "MARY" + tail, false, R"(C:\Users\MARY\AppData\Roaming\skype\x\main.db)"},
      {vista + "John" + tail, false, R"(C:\Users\John\AppData\Roaming\skype\x\main.db)"},
      {vista + "public" + tail, true, R"(C:\Users\mary\AppData\Roaming\skype\x\main.db)"},
  };
  for (const Row& row : rows) {
    // The machine is the Vista one throughout, also for names in the XP layout.
    EXPECT_EQ(
        Path(TargetPath({row.name, R"(C:\)", true, "mary", row.for_current_user}, WindowsVista())),
        row.expected)
        << row.name << (row.for_current_user ? " for me" : "");
  }
}

TEST(TargetPath, StoredPathsBecomeRelativeForExtraction) {
  // The drive or the leading separators are dropped and backslashes become slashes, so the server
  // of a network path turns into a plain folder. Parent components are refused and not resolved,
  // and so is a name of which nothing is left, such as a bare drive.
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

#ifndef _WIN32
// These two restore into POSIX homes; tests/backup/windows_layout_test.cpp has the Windows side.
TEST(TargetPath, RestoreSkipsHostileEntriesAndReportsThemOnceAtTheEnd) {
  TempDir tmp;
  Component c;
  c.RecordErrors();
  // The current user's home is set by hand, so the expected path does not depend on who runs the
  // test.
  c.platform.application_data = "/home/mary";
  c.backup.SetRestoreFullPath(true);
  const std::string evil = R"(c:\documents and settings\john\application data\..\..\..\evil)";
  // Control characters in a name are shown escaped, never sent to the terminal or the box.
  const std::string evil2 = std::string("/home/john/.Skype/../../../../evil2\x1b[2J\r") + '\0';
  // Escape, carriage return and zero turn into \x1b, \x0d and \x00, while the printable [2J
  // between them stays as it is.
  const std::string evil2_shown = "/home/john/.Skype/../../../../evil2\\x1b[2J\\x0d\\x00";
  // The good entry comes last, so it is restored only if the two refused ones before it do not end
  // the run.
  const fs::path archive = ArchiveBytes()
                               .Header(20, 3)
                               .File(evil, "owned")
                               .File(evil2, "owned")
                               .File(kJohnDb, "fine")
                               .End()
                               .WriteTo(tmp.path() / "a.bck");
  // The result is false although one file was restored: a refused entry counts as a failure of the
  // whole.
  EXPECT_FALSE(c.backup.Restore(archive.string(), (tmp.path() / "t").string(), "mary", true));
  EXPECT_EQ(ReadWholeFile(tmp.path() / "t/home/mary/.Skype/john.doe/main.db"), "fine");
  // The name climbs out of the target t, so the folders above it are where such a file would turn
  // up.
  EXPECT_FALSE(fs::exists(tmp.path() / "evil"));
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "evil"));
  // The first 29 characters are /home/john/.Skype, which has 17, and four parent steps of 3 each.
  // What is left is the absolute path the name would reach from there, directly below the root.
  EXPECT_FALSE(fs::exists(evil2.substr(29)));
  // The list keeps the raw names in archive order; escaping is for the text shown to the user.
  EXPECT_EQ(c.backup.RefusedEntries(), (std::vector<std::string>{evil, evil2}));
  // Two refused entries give one error, whose text lists both.
  ASSERT_EQ(c.errors.size(), 1u);
  EXPECT_EQ(c.errors[0].first, kErrorUnsafeEntries);
  EXPECT_EQ(c.errors[0].second,
            "These files were not restored because their paths are not safe here:\r" + evil + "\r" +
                evil2_shown);

  // Without an OnError handler the same text goes into an error box.
  c.backup.OnError = nullptr;
  EXPECT_FALSE(c.backup.Restore(archive.string(), (tmp.path() / "t").string(), "mary", true));
  // The handler is gone, so c.errors still holds just the first run's error, and the box must show
  // the same text.
  EXPECT_EQ(c.dialogs.Texts(ScriptedDialogs::Kind::kError),
            std::vector<std::string>{c.errors[0].second});
}

// The real platform: a Windows archive made under john restores into this user's ~/.Skype.
TEST(TargetPath, WindowsArchiveRestoresIntoTheCurrentHome) {
  // Declared first, so the temporary home is in place when the platform is created and outlasts
  // everything that uses it.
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
  // A system that reports no logon name gives an empty account, and the restore has to manage with
  // that.
  const std::string user = platform->LogonName().value_or("");
  // The target is the real root folder, so it is the mapping to the current home that brings the
  // files into the temporary one.
  ASSERT_TRUE(backup.Restore(archive.string(), "/", user, true));
  EXPECT_EQ(ReadWholeFile(home.home() / ".Skype/john.doe/main.db"), "messages!");
  EXPECT_EQ(ReadWholeFile(home.home() / ".Skype/shared.xml"), "<shared/>");
  // The file carries the time stored in the archive and not that of the restore.
  EXPECT_EQ(*FileDosDateTime((home.home() / ".Skype/shared.xml").string()), kMarch2008);
}
#endif

}  // namespace
}  // namespace nv::test
