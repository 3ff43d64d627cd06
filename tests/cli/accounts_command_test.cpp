// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/accounts_command.h"

#include "cli/commands.h"
#include "settings/settings_cipher.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/fake_platform.h"
#include "tests/support/temp_home.h"

namespace nv::cli {
namespace {

// Runs the accounts command on a fake platform with the users anna and bob and a temporary home as
// its application-data folder, and checks exit status, listing and error text exactly. Account
// folders are made below .Skype before each run, and the saved selection is passed in as text such
// as "bob;". The last test leaves the fixture and goes through the machine's own platform, so
// there the set-up has to run first and the selection has to be stored before the command can find
// it.
class AccountsCommandTest : public ::testing::Test {
 protected:
  AccountsCommandTest() {
    platform_.application_data = home_.home().string();
    platform_.SetUsers({"anna", "bob"});
  }
  std::string Data() const { return home_.home().string() + "/.Skype"; }
  // Both streams are emptied first, so what a test compares comes from the latest run alone.
  int Run(const std::vector<std::string>& args, const std::string& saved = "") {
    out_.str("");
    err_.str("");
    return RunAccountsCommandOn(platform_, saved, args, out_, err_);
  }

  test::TempHome home_;
  test::FakePlatform platform_{test::kSystemButAccounts};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(AccountsCommandTest, ListsTheAccountsWithTheirCheckStateAtStart) {
  home_.WriteFile(".Skype/bob/config.xml", "x");
  home_.WriteFile(".Skype/anna.k/config.xml", "x");
  struct Case {
    bool administrator;
    std::string saved;
    std::string listing;
  };
  // With "bob;" saved, a user who is no administrator still gets both accounts checked and locked;
  // for an administrator the saved text decides, so anna.k comes out unchecked and both can be
  // changed. The folders were made with bob first, so anna.k on top is not the order of creation.
  const Case cases[] = {
      {false, "bob;",
       "anna.k\t" + Data() + "/anna.k\tchecked\tlocked\n" + "bob\t" + Data() +
           "/bob\tchecked\tlocked\n"},
      {true, "bob;",
       "anna.k\t" + Data() + "/anna.k\tunchecked\tunlocked\n" + "bob\t" + Data() +
           "/bob\tchecked\tunlocked\n"},
  };
  for (const Case& c : cases) {
    platform_.administrator = c.administrator;
    EXPECT_EQ(Run({}, c.saved), 0);
    EXPECT_EQ(out_.str(), c.listing);
    EXPECT_EQ(err_.str(), "");
  }
}

TEST_F(AccountsCommandTest, FilesAreThoseABackupPacksInOrder) {
  home_.WriteFile(".Skype/anna.k/config.xml", "x");
  home_.WriteFile(".Skype/anna.k/chats/main.db", "x");
  home_.WriteFile(".Skype/Pictures/me.jpg", "x");
  home_.WriteFile(".Skype/shared.xml", "x");
  ASSERT_EQ(Run({"files", "anna.k"}), 0) << err_.str();
  const std::string d = Data();
  // Folders and the missing shared.lck are not packed; config.xml and chats come in the
  // file system's order.
  const std::string listed = out_.str();
  // Only the order inside anna.k is open. The account's files come before Pictures and shared.xml
  // in both forms, and comparing the whole text rules out extra lines.
  EXPECT_TRUE(listed == d + "/anna.k/config.xml\n" + d + "/anna.k/chats/main.db\n" + d +
                            "/Pictures/me.jpg\n" + d + "/shared.xml\n" ||
              listed == d + "/anna.k/chats/main.db\n" + d + "/anna.k/config.xml\n" + d +
                            "/Pictures/me.jpg\n" + d + "/shared.xml\n")
      << listed;
}

TEST_F(AccountsCommandTest, RefusesUnknownOrUncheckedAccountsAndWrongArguments) {
  home_.WriteFile(".Skype/anna.k/config.xml", "x");
  home_.WriteFile(".Skype/bob/config.xml", "x");
  // Without administrator rights every account would be checked, as the listing test shows, and
  // bob could not be refused as unchecked.
  platform_.administrator = true;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 1 is for a well-formed request that names an unusable account, 2 for a command line of
  // the wrong form.
  const Case cases[] = {
      {{"files", "carl"}, 1, "nestorvault-cli: no Skype account 'carl'\n"},
      {{"files", "bob"}, 1, "nestorvault-cli: the Skype account 'bob' is not checked for backup\n"},
      {{"files"},
       2,
       "nestorvault-cli: accounts files takes one account NAME (see 'nestorvault-cli help "
       "accounts')\n"},
      {{"list"},
       2,
       "nestorvault-cli: unknown accounts form 'list' (see 'nestorvault-cli help accounts')\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args, "anna.k;"), c.status);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), c.message);
  }
  // The same selection serves anna.k, so the refusals above come from the arguments and not from
  // the set-up of the test.
  EXPECT_EQ(Run({"files", "anna.k"}, "anna.k;"), 0);
}

// The command as installed: the machine's platform, the temporary home and its registry.
TEST(AccountsCommand, ReadsTheSavedSelectionOfThisUser) {
  test::TempHome home;
  home.WriteFile(".Skype/anna.k/config.xml", "x");
  home.WriteFile(".Skype/anna.k/main.db", "x");
  const std::string data = home.home().string() + "/.Skype";
  std::ostringstream out, err;
  // Without the set-up the program would not start, and neither does the command.
  EXPECT_EQ(RunAccountsCommand({}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str(), "");
  err.str("");
  ASSERT_EQ(RunSetupCommand({}, out, err), 0) << err.str();
  out.str("");
  SettingsCipher cipher;
  // The key has to be in place before the selection is written. The command is given no cipher and
  // no selection, so it must find the stored value by itself.
  cipher.InitKey(SettingsCipherKey());
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  WriteSelectedAccounts(*platform, cipher, "anna.k;");

  // Whatever users the machine has, the saved account is checked.
  ASSERT_EQ(RunAccountsCommand({}, out, err), 0) << err.str();
  // The comparison stops before the lock word, which depends on whether the user running the test
  // is an administrator.
  EXPECT_TRUE(out.str().starts_with("anna.k\t" + data + "/anna.k\tchecked\t")) << out.str();
  out.str("");
  ASSERT_EQ(RunAccountsCommand({"files", "anna.k"}, out, err), 0) << err.str();
  const std::string files = out.str();
  EXPECT_NE(files.find(data + "/anna.k/main.db\n"), std::string::npos) << files;
  EXPECT_NE(files.find(data + "/anna.k/config.xml\n"), std::string::npos) << files;

  // This comes last because it ruins the settings that the runs above need. A registry that cannot
  // be read must end in status 1 with the file named, not in a listing without the saved
  // selection.
  home.WriteFile(".config/Nestorvault/user.reg", "not a registry file\n");
  std::ostringstream broken_out, broken_err;
  EXPECT_EQ(RunAccountsCommand({}, broken_out, broken_err), 1);
  EXPECT_EQ(broken_out.str(), "");
  EXPECT_NE(broken_err.str().find("user.reg"), std::string::npos) << broken_err.str();
}

}  // namespace
}  // namespace nv::cli
