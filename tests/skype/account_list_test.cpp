// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/account_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "settings/settings_cipher.h"
#include "settings/settings_store.h"
#include "tests/support/fake_platform.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using test::FakePlatform;
using test::ScriptedDialogs;

// Checks how accounts are found in the Skype data folders, which of them start checked or locked,
// and how the selection is stored and restored. Tests put config files below a temporary folder,
// set up the user list and rights of a FakePlatform, and then call Make and FindAccounts, in that
// order, because Make examines the platform when it builds the object. Results are compared as
// plain Shown values through Entries. One test also sends the selection through the real settings
// store and cipher and back into a second SkypeAccounts, as a restart would.
struct Shown {
  std::string name;
  std::string folder;
  bool checked;
  bool locked;
  bool operator==(const Shown&) const = default;
};

// Copies the entries in list order into a type that has == and a printer, so one EXPECT_EQ covers
// names, folders, flags and order together.
std::vector<Shown> Entries(const AccountList& list) {
  std::vector<Shown> shown;
  for (const AccountEntry& e : list.entries())
    shown.push_back({e.name, e.folder, e.checked, e.locked});
  return shown;
}

// Googletest finds this by its name and argument type, and prints readable entries instead of raw
// bytes when a comparison fails.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{" << s.name << ", " << s.folder << ", " << s.checked << ", " << s.locked << "}";
}

TEST(AccountList, KeepsAlphabeticalOrderIgnoringCaseAndDuplicatesApart) {
  AccountList list;
  for (const char* name : {"bob", "Anna", "carl", "anna", "Bob", ""}) {
    // The size before the insertion is part of the folder, so it records the order of adding:
    // bob0, Anna1, carl2, anna3, Bob4 and 5 for the empty name. Names equal but for case keep that
    // order, which puts Anna1 before anna3 and bob0 before Bob4.
    list.Add({name, std::string("/f/") + name + std::to_string(list.size()), false, false});
  }
  std::vector<std::string> names, folders;
  for (const AccountEntry& e : list.entries()) {
    names.push_back(e.name);
    folders.push_back(e.folder);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Anna", "anna", "bob", "Bob", "carl"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"/f/5", "/f/Anna1", "/f/anna3", "/f/bob0", "/f/Bob4",
                                               "/f/carl2"}));
}

// A computer with the users anna (the current one) and bob, their homes below a temporary
// folder, each with a Skype data folder.
class SkypeAccountsTest : public ::testing::Test {
 protected:
  SkypeAccountsTest() {
    // The application data folder stands for the home of the current user, so anna is the one
    // logged on unless a test changes it.
    platform_.application_data = Home("anna");
    platform_.SetUsers({"anna", "bob"});
  }

  std::string Home(const std::string& user) const { return (dir_.path() / "home" / user).string(); }
  std::string Data(const std::string& user) const { return Home(user) + "/.Skype"; }
  // The path is relative to the data folder of the user: "anna.k/config.xml" makes an account
  // "anna.k", and plain "config.xml" one with the empty name.
  void Account(const std::string& user, const std::string& relative_file) {
    dir_.WriteFile("home/" + user + "/.Skype/" + relative_file, "<config/>");
  }
  // Rights, users and homes must be set before this call, since the profile is detected here. The
  // saved text goes in before FindAccounts, which takes the initial check marks from it.
  SkypeAccounts Make(const std::string& saved = "") {
    SkypeAccounts accounts(platform_, dialogs_, {}, DetectSkypeProfile(platform_));
    accounts.SetSelectedAccountsText(saved);
    return accounts;
  }

  // Declared before the platform and the dialogs, so the folder is removed after they are gone.
  test::TempDir dir_;
  FakePlatform platform_{test::kSystemButAccounts};
  ScriptedDialogs dialogs_;
};

TEST_F(SkypeAccountsTest, FindsAccountsByTheirConfigFile) {
  Account("anna", "anna.k/config.xml");
  Account("anna", "anna.k/config.xml.bak");
  Account("anna", "anna.k/main.db");
  Account("anna", "nested/sub/config.xml");
  Account("anna", "config.xml");
  Account("anna", "Pictures/me.jpg");
  Account("anna", "shared.xml");
  SkypeAccounts accounts = Make();
  accounts.FindAccounts();

  const std::string d = Data("anna");
  // An entry arises per matching file, not per folder: config.xml.bak counts too, so anna.k is
  // listed twice. main.db, the picture and shared.xml give nothing. A nested folder keeps its
  // relative path as the name, and a config file directly in the data folder gives the empty name
  // with a folder ending in a slash.
  EXPECT_EQ(Entries(accounts.Accounts()),
            (std::vector<Shown>{{"", d + "/", true, true},
                                {"anna.k", d + "/anna.k", true, true},
                                {"anna.k", d + "/anna.k", true, true},
                                {"nested/sub", d + "/nested/sub", true, true}}));
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(SkypeAccountsTest, MissingSkypeDataFolderGivesNoAccounts) {
  // No account file is written first, so there is nothing to search. That counts as an empty
  // result and not as an error.
  SkypeAccounts accounts = Make();
  accounts.FindAccounts();
  EXPECT_TRUE(accounts.Accounts().empty());
  EXPECT_EQ(accounts.CheckedCount(), 0);
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(SkypeAccountsTest, AdministratorSeesTheAccountsOfEveryUser) {
  // Both users have an account of the same name, which must give two entries with different
  // folders. Carl's files lie beside theirs, but he is not in the user list, so his folder is left
  // out.
  Account("anna", "anna/config.xml");
  Account("bob", "anna/config.xml");
  Account("carl", "carl/config.xml");  // carl is no user of the computer
  struct Case {
    bool administrator;
    bool homes_known;  // from the password database, else by the name in the path
    std::vector<std::string> folders;
  };
  // The administrator gets the same result with and without known homes: if they are unknown, the
  // user name in the path is exchanged, and .../home/anna leads to .../home/bob. Without
  // administrator rights the homes make no difference.
  const Case cases[] = {
      {true, true, {Data("anna") + "/anna", Data("bob") + "/anna"}},
      {true, false, {Data("anna") + "/anna", Data("bob") + "/anna"}},
      {false, true, {Data("anna") + "/anna"}},
      {false, false, {Data("anna") + "/anna"}},
  };
  for (const Case& c : cases) {
    platform_.administrator = c.administrator;
    platform_.homes.clear();
    if (c.homes_known) platform_.homes = {{"anna", Home("anna")}, {"bob", Home("bob")}};
    SkypeAccounts accounts = Make();
    accounts.FindAccounts();
    std::vector<std::string> folders;
    for (const AccountEntry& e : accounts.Accounts().entries()) {
      EXPECT_EQ(e.name, "anna");
      folders.push_back(e.folder);
    }
    EXPECT_EQ(folders, c.folders) << c.administrator << c.homes_known;
  }
}

TEST_F(SkypeAccountsTest, FindsOtherUsersByTheirHomesWhereTheNameIsNotInThePath) {
  // The administrator's home is not named after him, as root's is not.
  platform_.logon_name = "root";
  platform_.administrator = true;
  // The folder name does not contain the logon name, so another home cannot be derived by
  // exchanging names. The homes set below are the remaining way to reach anna and bob.
  platform_.application_data = Home("superuser");
  platform_.SetUsers({"anna", "bob"});
  platform_.homes = {{"root", Home("superuser")}, {"anna", Home("anna")}, {"bob", Home("bob")}};
  Account("anna", "anna/config.xml");
  Account("bob", "bob/config.xml");
  SkypeAccounts accounts = Make();
  EXPECT_EQ(accounts.UserSkypeDataFolder("bob"), Data("bob"));
  accounts.FindAccounts();
  ASSERT_EQ(accounts.Accounts().size(), 2u);
  EXPECT_EQ(accounts.Accounts()[0].folder, Data("anna") + "/anna");
  EXPECT_EQ(accounts.Accounts()[1].folder, Data("bob") + "/bob");

  platform_.homes.clear();  // without homes, "root" is not in the path: only his own accounts
  // A new object is made after the homes are cleared. The lookup reports that no folder is known
  // instead of guessing one.
  EXPECT_EQ(Make().UserSkypeDataFolder("bob"), std::nullopt);
}

TEST_F(SkypeAccountsTest, StartStateFollowsTheUserAndTheSavedSelection) {
  Account("anna", "anna.k/config.xml");
  Account("anna", "bob/config.xml");
  Account("bob", "bobby/config.xml");
  struct Case {
    const char* what;
    bool administrator;
    // An empty optional stands for a failed enumeration, which is treated like a computer with a
    // single user.
    std::optional<std::vector<std::string>> users;
    std::string saved;
    std::vector<bool> checked;  // anna.k, bob, bobby (when listed)
    bool locked;
    int combo_index;
    bool combo_enabled;
  };
  // The saved text counts just for an administrator with more than one user. Names must match
  // whole: "bobby;" does not check bob, and "obb;" checks nothing. The last name needs no
  // semicolon. In the other cases the accounts are checked and locked and the mode box is fixed at
  // 1, even with "bob;" saved.
  const Case cases[] = {
      {"whole names", true, {{"anna", "bob"}}, "bobby;", {false, false, true}, false, 0, true},
      {"no part of a name",
       true,
       {{"anna", "bob"}},
       "anna.k.x;obb;",
       {false, false, false},
       false,
       0,
       true},
      {"unended last name",
       true,
       {{"anna", "bob"}},
       "bob;anna.k",
       {true, true, false},
       false,
       0,
       true},
      {"blank selection", true, {{"anna", "bob"}}, "  ", {false, false, false}, false, 0, true},
      {"exact names", true, {{"anna", "bob"}}, "anna.k;", {true, false, false}, false, 0, true},
      {"one user only", true, {{"anna"}}, "", {true, true}, true, 1, false},
      {"enumeration failed", true, std::nullopt, "", {true, true}, true, 1, false},
      {"no administrator", false, {{"anna", "bob"}}, "bob;", {true, true}, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.administrator = c.administrator;
    // Cleared first, because the platform is shared by the cases and a case without users must not
    // inherit the list of the one before.
    platform_.users.reset();
    if (c.users) platform_.SetUsers(*c.users);
    SkypeAccounts accounts = Make(c.saved);
    accounts.FindAccounts();
    ASSERT_EQ(accounts.Accounts().size(), c.checked.size());
    for (std::size_t i = 0; i < c.checked.size(); ++i) {
      EXPECT_EQ(accounts.Accounts()[i].checked, c.checked[i]) << accounts.Accounts()[i].name;
      EXPECT_EQ(accounts.Accounts()[i].locked, c.locked) << accounts.Accounts()[i].name;
    }
    EXPECT_EQ(accounts.SelectionModeIndex(), c.combo_index);
    EXPECT_EQ(accounts.SelectionModeEnabled(), c.combo_enabled);
    // The check list depends on the administrator right alone, so it is shown even when a single
    // user leaves nothing to choose.
    EXPECT_EQ(accounts.CheckListVisible(), c.administrator);
    // Finding accounts does not rewrite the saved text, even where it was ignored, so the choice
    // is not lost.
    EXPECT_EQ(accounts.SelectedAccountsText(), c.saved);
  }
}

TEST_F(SkypeAccountsTest, SavedSelectionNeverChecksTheAccountWithTheEmptyName) {
  Account("anna", "config.xml");  // directly in the data folder: the empty name
  Account("anna", "bob/config.xml");
  platform_.administrator = true;
  // Splitting "bob;" or ";" at the semicolons leaves an empty piece, which would match the account
  // with the empty name if it were compared like the others.
  const std::pair<std::string, std::vector<bool>> cases[] = {
      {"bob;", {false, true}}, {";", {false, false}}, {"zed;", {false, false}}};
  for (const auto& [saved, checked] : cases) {
    SCOPED_TRACE(saved);
    SkypeAccounts accounts = Make(saved);
    accounts.FindAccounts();
    ASSERT_EQ(accounts.Accounts().size(), 2u);
    EXPECT_EQ(accounts.Accounts()[0].name, "");
    EXPECT_EQ(accounts.Accounts()[0].checked, checked[0]);
    EXPECT_EQ(accounts.Accounts()[1].checked, checked[1]);
  }
}

TEST_F(SkypeAccountsTest, ModeBoxChecksAndLocksAllThenClearsAll) {
  Account("anna", "anna.k/config.xml");
  Account("bob", "bob/config.xml");
  platform_.administrator = true;
  SkypeAccounts accounts = Make("anna.k;");
  accounts.FindAccounts();
  EXPECT_EQ(accounts.CheckedCount(), 1);

  accounts.SetSelectionMode(1);
  EXPECT_EQ(accounts.AccountsModeIndex(), 1);
  EXPECT_EQ(accounts.CheckedCount(), 2);
  // The entry is locked in mode 1, so the request is refused: the call returns false and the check
  // mark stays.
  EXPECT_FALSE(accounts.UserSetChecked(0, false));
  EXPECT_TRUE(accounts.Accounts()[0].checked);

  // Going back to mode 0 unlocks the entries and clears them. The saved "anna.k;" is not applied
  // again, hence a count of 0 and not 1.
  accounts.SetSelectionMode(0);
  EXPECT_EQ(accounts.AccountsModeIndex(), 0);
  EXPECT_EQ(accounts.CheckedCount(), 0);
  EXPECT_TRUE(accounts.UserSetChecked(1, true));
  EXPECT_EQ(Entries(accounts.Accounts()),
            (std::vector<Shown>{{"anna.k", Data("anna") + "/anna.k", false, false},
                                {"bob", Data("bob") + "/bob", true, false}}));
}

TEST_F(SkypeAccountsTest, LeavingTheCheckListStoresTheChoiceThatTheNextStartRestores) {
  Account("anna", "zed/config.xml");
  Account("anna", "Anna.k/config.xml");
  Account("bob", "anna.k/config.xml");
  Account("bob", "carl/config.xml");
  platform_.administrator = true;
  SkypeAccounts accounts = Make();
  accounts.FindAccounts();
  // The list is sorted, so the indexes mean Anna.k (0), anna.k (1), carl (2) and zed (3). Carl
  // stays unchecked and must be missing from the stored text.
  for (std::size_t i : {0u, 1u, 3u}) ASSERT_TRUE(accounts.UserSetChecked(i, true));

  test::TempHome home;  // the registry that the settings store writes
  SettingsCipher cipher;
  cipher.InitKey(SettingsCipherKey());
  // SaveSelection builds the plain text and hands it to the callback; enciphering and writing are
  // left to the settings store. The names that differ just in case are both kept.
  accounts.SaveSelection(
      [&](const std::string& plain) { WriteSelectedAccounts(platform_, cipher, plain); });
  EXPECT_EQ(accounts.SelectedAccountsText(), "Anna.k;anna.k;zed;");

  auto key = platform_.OpenUserKey(kSettingsKey, false);
  ASSERT_TRUE(key.ok() && *key);
  const Result<std::string> stored = (*key)->ReadString("Selected accounts");
  ASSERT_TRUE(stored.ok());
  // Searches for one of the names in the stored text, to show that the selection does not reach
  // the registry in readable form.
  EXPECT_EQ(stored->find("zed"), std::string::npos) << "stored in plain: " << *stored;
  const Result<std::string> plain = cipher.DecipherText(*stored);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "Anna.k;anna.k;zed;");

  SkypeAccounts restarted = Make(*plain);
  restarted.FindAccounts();
  EXPECT_EQ(restarted.SelectionModeIndex(), 0);
  // Comparing whole entries also proves that carl comes back unchecked and that nothing is locked
  // after the restart.
  EXPECT_EQ(Entries(restarted.Accounts()), Entries(accounts.Accounts()));
}

TEST_F(SkypeAccountsTest, RefreshListsRestoredAccountsAndKeepsAllAccountsChecked) {
  Account("anna", "anna.k/config.xml");
  platform_.administrator = true;
  for (int mode : {0, 1}) {
    SkypeAccounts accounts = Make("anna.k;");
    accounts.FindAccounts();
    accounts.SetSelectionMode(mode);
    // Added after the first search, so it can appear through the refresh alone.
    Account("bob", "restored" + std::to_string(mode) + "/config.xml");
    accounts.RefreshAccounts();
    // The folder outlives the loop pass: mode 0 sees anna.k and restored0, mode 1 sees these and
    // restored1, which makes 2 and then 3 accounts.
    ASSERT_EQ(accounts.Accounts().size(), static_cast<std::size_t>(2 + mode)) << mode;
    EXPECT_EQ(accounts.SelectionModeIndex(), mode);
    EXPECT_EQ(accounts.SelectionModeEnabled(), true);
    for (const AccountEntry& e : accounts.Accounts().entries()) {
      const bool saved = e.name == "anna.k";
      // In mode 0 a newly found account starts unchecked, because it is not in the saved text; in
      // mode 1 it is checked and locked like the rest.
      EXPECT_EQ(e.checked, mode == 1 || saved) << mode << e.name;
      EXPECT_EQ(e.locked, mode == 1) << mode << e.name;
    }
  }
}

}  // namespace
}  // namespace nv
