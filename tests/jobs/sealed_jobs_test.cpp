// SPDX-License-Identifier: GPL-3.0-or-later
// The window's jobs with "Seal archives for:": sealed backups, read back without a secret, and
// restores that ask for the key file and its passphrase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup/seal_keys.h"
#include "backup/sealed_volume.h"
#include "jobs/archive_keys.h"
#include "tests/jobs/job_fixture.h"

namespace nv::test {
namespace {

using Kind = ScriptedDialogs::Kind;

constexpr PassphraseCost kTestCost{1, 64 * 1024};

class SealedJobs : public JobFixture {
 public:
  SealedJobs() {
    MakeAccount("anna");
    LoadAccounts();
    key_file = (home.home() / "keys" / "anna.key").string();
    fs::create_directories(home.home() / "keys");
    auto line = CreateKeyFile(key_file, "right words", kTestCost);
    EXPECT_TRUE(line) << line.error();
    settings.seal_for = line ? *line : std::string();
    window.visible = false;
  }
  // The job's context, with the core's "Private key file".
  JobContext SealedContext() {
    JobContext context = Context();
    context.private_key_file = &remembered;
    context.services.store.private_key_file = [this](const std::string& path) {
      key_file_writes.push_back(path);
    };
    return context;
  }
  // Deletes the account's data and restores the archive, the open dialog choosing `keys` when it
  // is asked for the key; true when the job did its work.
  bool Restore(const std::vector<std::string>& keys = {}) {
    fs::remove_all(SkypeFolder() / "anna");
    script.QueueOpenFiles({ArchivePath("anna")});
    for (const std::string& key : keys) script.QueueOpenFiles({key});
    return RestoreFromDisk(SealedContext()).Run();
  }
  std::string Database() const { return Content(SkypeFolder() / "anna" / "main.db"); }

  std::string key_file;
  std::string remembered;
  std::vector<std::string> key_file_writes;
};

TEST_F(SealedJobs, BackupIsSealedCheckedWithoutASecretAndRestoredWithTheKey) {
  settings.check_archives = true;
  const std::string database = Content(SkypeFolder() / "anna" / "main.db");
  ASSERT_TRUE(BackupToDisk(SealedContext()).Run());
  const std::string sealed = Content(ArchivePath("anna"));
  EXPECT_TRUE(sealed.starts_with(seal::kMagic));
  EXPECT_EQ(sealed.find("anna message 1"), std::string::npos);
  // No passphrase was needed to write it or to read it back.
  EXPECT_TRUE(script.Texts(Kind::kPassphrase).empty());

  // The remembered key is not there yet: the open dialog asks for it, then the passphrase,
  // first mistyped.
  script.QueuePassphrase("wrong words");
  script.QueuePassphrase("right words");
  ASSERT_TRUE(Restore({key_file}));
  EXPECT_EQ(Database(), database);
  const std::vector<std::string> asked = script.Texts(Kind::kPassphrase);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Passphrase of the private key " + key_file + ":");
  EXPECT_THAT(asked[1], ::testing::StartsWith("The passphrase is wrong"));
  EXPECT_EQ(remembered, key_file);
  EXPECT_EQ(key_file_writes, std::vector<std::string>{key_file});

  // The next restore takes the remembered key without the open dialog.
  script.Clear();
  script.QueuePassphrase("right words");
  ASSERT_TRUE(Restore());
  EXPECT_EQ(Database(), database);
  EXPECT_EQ(script.Texts(Kind::kOpenFiles).size(), 1u);  // the archive's, not the key's
  EXPECT_EQ(key_file_writes.size(), 1u);
}

TEST_F(SealedJobs, CancelledKeyOrPassphraseRestoresNothing) {
  ASSERT_TRUE(BackupToDisk(SealedContext()).Run());
  // No key chosen.
  EXPECT_FALSE(Restore());
  EXPECT_FALSE(fs::exists(SkypeFolder() / "anna"));
  EXPECT_THAT(script.Texts(Kind::kError),
              ::testing::ElementsAre(::testing::HasSubstr("without its private key")));
  // Another key first (refused with a warning), then the right one; the passphrase cancelled.
  const std::string other = (home.home() / "keys" / "other.key").string();
  ASSERT_TRUE(CreateKeyFile(other, "x", kTestCost));
  script.Clear();
  EXPECT_FALSE(Restore({other, key_file}));
  EXPECT_FALSE(fs::exists(SkypeFolder() / "anna"));
  EXPECT_THAT(script.Texts(Kind::kWarning),
              ::testing::Contains(other + " is not the private key of this archive."));
  EXPECT_EQ(script.Texts(Kind::kPassphrase).size(), 1u);
  EXPECT_TRUE(key_file_writes.empty());
  EXPECT_THAT(script.Texts(Kind::kError),
              ::testing::Contains(::testing::HasSubstr("No passphrase was given")));
}

TEST_F(SealedJobs, ALineThatCannotSealWritesNothing) {
  std::string typo = settings.seal_for;
  typo[20] = typo[20] == 'A' ? 'B' : 'A';
  settings.seal_for = typo;
  window.visible = true;
  EXPECT_FALSE(BackupToDisk(SealedContext()).Run());
  EXPECT_FALSE(fs::exists(ArchivePath("anna")));
  EXPECT_TRUE(fs::is_empty(settings.backup_path));
  EXPECT_THAT(script.Texts(Kind::kError),
              ::testing::ElementsAre(::testing::HasSubstr("\"Seal archives for:\"")));
  // An empty line writes archives as they are.
  settings.seal_for = "  ";
  ASSERT_TRUE(BackupToDisk(SealedContext()).Run());
  EXPECT_FALSE(Content(ArchivePath("anna")).starts_with(seal::kMagic));
}

}  // namespace
}  // namespace nv::test
