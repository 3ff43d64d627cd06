// SPDX-License-Identifier: GPL-3.0-or-later
// Sealed archives with the real program: a key pair made, an archive sealed for its line, and
// opened only with the key file and its passphrase.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/sealed_volume.h"
#include "tests/backup/archive_test_support.h"
#include "tests/cli/program_run.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process to follow sealed archives from key creation to
// extraction. SetUp writes the sources and a passphrase file, has the program make a key pair, and
// seals `a.bck` for the public line it printed. The tests then open, refuse or damage that archive
// and judge each run by its exit status, its output and the files left behind. The last test needs
// none of this and opens stored fixture files instead.
const std::string kCli = NV_CLI_PROGRAM;

// Each test gets its own temporary folder holding `pass`, `me.key`, the two sources and `a.bck`,
// so a test may change or add files there without touching another.
class SealedProgram : public ::testing::Test {
 protected:
  // The order matters: the passphrase file must exist before the key is made, and the key's public
  // line must be known before anything can be sealed for it. A failed ASSERT here keeps the test
  // body from running.
  void SetUp() override {
    tmp_.WriteFile("src/notes.txt", text_);
    tmp_.WriteFile("src/pic.bin", Noise(100000));
    tmp_.WriteFile("pass", "open sesame\n");
    const Outcome made =
        RunProgram(kCli, {"key", "create", "--passphrase-file", Path("pass"), Path("me.key")});
    ASSERT_EQ(made.status, 0) << made.err;
    // Drops the line end, since the line is passed on as one argument. Without a line end, find
    // gives npos and substr keeps the whole output.
    line_ = made.out.substr(0, made.out.find('\n'));
    ASSERT_TRUE(made.out.starts_with("nvseal1:")) << made.out;
    const Outcome sealed =
        RunProgram(kCli, {"archive", "create", "-q", "--seal-for", line_, Path("a.bck"),
                          Path("src/notes.txt"), Path("src/pic.bin")});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
  }
  // The file need not exist; the tests also use this for outputs and for paths that must stay
  // absent.
  std::string Path(const std::string& relative) const { return (tmp_.path() / relative).string(); }
  // One option is given as two arguments and the other joined with `=`, so each run that uses
  // these keys covers both spellings.
  std::vector<std::string> Keys() const {
    return {"--key", Path("me.key"), "--passphrase-file=" + Path("pass")};
  }

  TempDir tmp_;
  // 50,000 letters followed by a phrase of 21 bytes. The phrase serves as a marker that must not
  // be readable in the sealed file.
  const std::string text_ = std::string(50000, 'x') + " private conversation";
  // The public line without its line end, filled by SetUp. It is the recipient for --seal-for and
  // the expected output of `key show`.
  std::string line_;
};

TEST_F(SealedProgram, KeyFileIsPrivateNeverReplacedAndShowsItsLine) {
  // The mask leaves out the set-id and sticky bits, so the comparison is about the nine permission
  // bits: the owner may read and write, group and others get nothing.
  EXPECT_EQ(fs::status(Path("me.key")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Keeps the key's bytes so that the second `key create` on the same path can be shown to have
  // failed without altering the file.
  const std::string key = ReadWholeFile(Path("me.key"));
  const Outcome again =
      RunProgram(kCli, {"key", "create", "--passphrase-file", Path("pass"), Path("me.key")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("never replaced"), std::string::npos) << again.err;
  EXPECT_EQ(ReadWholeFile(Path("me.key")), key);
  const Outcome shown = RunProgram(kCli, {"key", "show", Path("me.key")});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, line_ + "\n");
  // Without a terminal and without a passphrase file there is nobody to ask.
  const Outcome unasked = RunProgram(kCli, {"key", "create", Path("other.key")});
  EXPECT_EQ(unasked.status, 1);
  EXPECT_NE(unasked.err.find("--passphrase-file"), std::string::npos) << unasked.err;
  EXPECT_FALSE(fs::exists(Path("other.key")));
}

TEST_F(SealedProgram, ListsVerifiesAndExtractsWithTheKeyOnly) {
  const std::string sealed = ReadWholeFile(Path("a.bck"));
  EXPECT_TRUE(sealed.starts_with(seal::kMagic));
  // notes.txt ends with this phrase, so finding it in the archive would mean that the content was
  // stored in readable form.
  EXPECT_EQ(sealed.find("private conversation"), std::string::npos);

  const std::vector<std::string> keys = Keys();
  // The key options go between the verb and the archive path; the same pattern is used for verify
  // and extract below.
  std::vector<std::string> list = {"archive", "list"};
  list.insert(list.end(), keys.begin(), keys.end());
  list.push_back(Path("a.bck"));
  const Outcome listed = RunProgram(kCli, list);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("notes.txt"), std::string::npos) << listed.out;

  std::vector<std::string> verify = {"archive", "verify", "-q"};
  verify.insert(verify.end(), keys.begin(), keys.end());
  verify.push_back(Path("a.bck"));
  const Outcome verified = RunProgram(kCli, verify);
  EXPECT_EQ(verified.status, 0) << verified.err;

  std::vector<std::string> extract = {"archive", "extract", "-q"};
  extract.insert(extract.end(), keys.begin(), keys.end());
  extract.insert(extract.end(), {Path("a.bck"), Path("out")});
  const Outcome extracted = RunProgram(kCli, extract);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // Extraction keeps the full source path below the target. relative_path() strips the leading
  // slash, for instance /tmp/t/src/notes.txt to tmp/t/src/notes.txt; without it, joining an
  // absolute path would discard `out` and read the source file itself.
  EXPECT_EQ(ReadWholeFile(tmp_.path() / "out" / fs::path(Path("src/notes.txt")).relative_path()),
            text_);
}

TEST_F(SealedProgram, RefusesWithoutKeyWithWrongOnesAndWhenChangedWritingNothing) {
  tmp_.WriteFile("wrong", "open sesame!\n");
  tmp_.WriteFile("pass2", "other\n");
  ASSERT_EQ(
      RunProgram(kCli, {"key", "create", "--passphrase-file", Path("pass2"), Path("other.key")})
          .status,
      0);
  std::string changed = ReadWholeFile(Path("a.bck"));
  // XOR with 1 flips the lowest bit, so the byte is sure to differ while the file keeps its
  // length.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
  tmp_.WriteFile("changed.bck", changed);
  // The notes come out long before the check beside the extraction reaches the end.
  tmp_.WriteFile("src/big.bin", Noise(8 << 20));
  ASSERT_EQ(RunProgram(kCli, {"archive", "create", "-q", "--seal-for", line_, Path("late.bck"),
                              Path("src/notes.txt"), Path("src/big.bin")})
                .status,
            0);
  std::string late = ReadWholeFile(Path("late.bck"));
  // The third byte from the end is changed, after 8 MiB of noise, so the reader has handled the
  // notes long before it can meet the damage.
  late[late.size() - 3] = static_cast<char>(late[late.size() - 3] ^ 1);
  tmp_.WriteFile("late.bck", late);
  // `options` goes between the verb and `archive`, and `says` must appear somewhere in standard
  // error, for list, verify and extract alike.
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string archive;
    const char* says;
  } cases[] = {
      {"no key", {}, Path("a.bck"), "--key FILE"},
      {"wrong passphrase",
       {"--key", Path("me.key"), "--passphrase-file", Path("wrong")},
       Path("a.bck"),
       "passphrase is wrong"},
      {"another key",
       {"--key", Path("other.key"), "--passphrase-file", Path("pass2")},
       Path("a.bck"),
       "sealed for another key"},
      {"a changed byte", Keys(), Path("changed.bck"), "was changed"},
      {"a byte changed at the end", Keys(), Path("late.bck"), "was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string verb : {"list", "verify", "extract"}) {
      std::vector<std::string> args = {"archive", verb};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(c.archive);
      if (verb == "extract") args.push_back(Path("out"));
      // Clearing the target first means that anything found in it afterwards was written by this
      // run.
      fs::remove_all(Path("out"));
      const Outcome run = RunProgram(kCli, args);
      EXPECT_EQ(run.status, 1) << verb;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << verb << ": " << run.err;
      // A listing shows what it read before the change, as for a damaged plain archive.
      if (verb != "list" || c.archive != Path("late.bck")) {
        EXPECT_EQ(run.out, "") << verb;
      }
      // A refused run may leave an empty target folder or none. The existence test comes first
      // because is_empty throws for a missing path.
      EXPECT_TRUE(!fs::exists(Path("out")) || fs::is_empty(Path("out"))) << verb;
    }
  }
  // A mistyped line seals nothing.
  std::string typo = line_;
  // Index 12 lies behind the eight characters of `nvseal1:`, so the prefix stays intact. Choosing
  // b when the character is already a makes sure that the line really changes.
  typo[12] = typo[12] == 'a' ? 'b' : 'a';
  const Outcome refused = RunProgram(
      kCli, {"archive", "create", "--seal-for", typo, Path("b.bck"), Path("src/notes.txt")});
  // A bad recipient line ends with status 2, unlike the status 1 of the refused archives above.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("mistyped"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Path("b.bck")));
}

// An archive sealed by an earlier build stays readable: the container and the key file are formats.
TEST(SealedFixture, OpensWithItsKeyAndPassphrase) {
  TempDir tmp;
  const std::string fixtures = NV_SEALED_FIXTURES;
  const Outcome run = RunProgram(
      kCli, {"archive", "extract", "-q", "--key", fixtures + "/owner.key", "--passphrase-file",
             fixtures + "/passphrase", fixtures + "/mary.bck", tmp.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(tmp.path() / "home/mary/.Skype/shared.xml"),
            "<config>sealed on Linux</config>\n");
  std::string lines;
  // Rebuilds the expected database, from "message 0 from mary" to "message 19999 from mary", so no
  // second copy of it has to be stored.
  for (int i = 0; i < 20000; ++i) lines += "message " + std::to_string(i) + " from mary\n";
  EXPECT_EQ(ReadWholeFile(tmp.path() / "home/mary/.Skype/mary.k/main.db"), lines);
  // No passphrase is passed: the public line can be shown from the key file alone.
  const Outcome shown = RunProgram(kCli, {"key", "show", fixtures + "/owner.key"});
  EXPECT_EQ(shown.out, ReadWholeFile(fixtures + "/owner.pub"));
}

}  // namespace
}  // namespace nv::test
