// SPDX-License-Identifier: GPL-3.0-or-later
#include "skype/file_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using test::ScriptedDialogs;

// Runs SelectAccountFiles against a temporary .Skype folder, with an account list and scripted
// dialogs in place of the user's. A test writes files, registers accounts through Add, then
// compares the list Select returns and the warnings that dialogs_ recorded. Expected paths are
// built from the same Data() string that the function receives, so they must match as text, order
// included. gtest makes a fresh fixture for each test, so accounts and dialogs do not carry over.
class SelectAccountFilesTest : public ::testing::Test {
 protected:
  std::string Data() const { return (dir_.path() / ".Skype").string(); }
  std::string Folder(const std::string& name) const { return Data() + "/" + name; }
  void Add(const std::string& name, bool checked, const std::string& folder) {
    accounts_.Add({name, folder, checked, false});
  }
  std::vector<std::string> Select(const std::string& name) {
    // The list starts with a stale entry that no expectation contains, so every comparison also
    // shows that earlier contents are dropped and not appended to.
    std::vector<std::string> list{"left over"};
    SelectAccountFiles(name, accounts_, Data(), dialogs_, {}, list);
    return list;
  }

  test::TempDir dir_;
  AccountList accounts_;
  ScriptedDialogs dialogs_;
};

TEST_F(SelectAccountFilesTest, ListsAccountThenPicturesThenTheSharedFiles) {
  dir_.WriteFile(".Skype/anna/main.db", "x");
  dir_.WriteFile(".Skype/Pictures/me.jpg", "x");
  dir_.WriteFile(".Skype/shared.xml", "x");
  Add("anna", true, Folder("anna"));
  // shared.lck is expected although no such file was written: the shared files are listed whether
  // or not they exist. The folders anna and Pictures do not appear themselves, only the files in
  // them.
  EXPECT_EQ(Select("anna"),
            (std::vector<std::string>{Folder("anna/main.db"), Folder("Pictures/me.jpg"),
                                      Folder("shared.lck"), Folder("shared.xml")}));
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(SelectAccountFilesTest, TakesEveryCheckedEntryOfTheNameAndNoOther) {
  test::TempDir other_user;
  other_user.WriteFile(".Skype/anna/.hidden", "x");
  dir_.WriteFile(".Skype/anna/main.db", "x");
  dir_.WriteFile(".Skype/annabel/main.db", "x");
  dir_.WriteFile(".Skype/unchecked/main.db", "x");
  Add("anna", true, Folder("anna"));
  // Same name, different folder: both entries are checked, so both are taken, in the order they
  // were added.
  Add("anna", true, (other_user.path() / ".Skype/anna").string());
  Add("annabel", true, Folder("annabel"));
  Add("unchecked", false, Folder("unchecked"));
  EXPECT_EQ(Select("anna"),
            (std::vector<std::string>{Folder("anna/main.db"),
                                      (other_user.path() / ".Skype/anna/.hidden").string(),
                                      Folder("shared.lck"), Folder("shared.xml")}));
  // An unchecked entry adds nothing even though its folder exists, and it causes no warning
  // either.
  EXPECT_EQ(Select("unchecked"),
            (std::vector<std::string>{Folder("shared.lck"), Folder("shared.xml")}));
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(SelectAccountFilesTest, AVanishedAccountFolderWarnsAndLeavesTheSharedFiles) {
  Add("gone", true, Folder("gone"));
  EXPECT_EQ(Select("gone"), (std::vector<std::string>{Folder("shared.lck"), Folder("shared.xml")}));
  EXPECT_EQ(dialogs_.Texts(ScriptedDialogs::Kind::kWarning),
            std::vector<std::string>{"Path dosen't exist!"});
}

}  // namespace
}  // namespace nv
