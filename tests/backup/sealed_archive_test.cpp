// SPDX-License-Identifier: GPL-3.0-or-later
// Sealed archives: the keys, round trips, and every way a sealed archive can be wrong.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/archive_scanner.h"
#include "backup/format.h"
#include "backup/seal_keys.h"
#include "backup/sealed_volume.h"
#include "platform/file_system.h"
#include "tests/backup/archive_test_support.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Cheap to try, so the tests stay fast; the cost is stored in the file either way.
constexpr PassphraseCost kTestCost{1, 64 * 1024};

std::string Text(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "chat line " + std::to_string(text.size()) + " hello\n";
  return text;
}

// A default-constructed pair makes a fresh key, so two pairs stand for two recipients.
struct KeyPair {
  PrivateKey key = MakeKeyPair();
  // Must stay below key: members are initialised in the order they are declared, and this one
  // locks the key made just before it. The passphrase matches the default of Opener below.
  std::string file = LockPrivateKey(key, "correct horse", kTestCost);
};

TEST(SealKeys, PublicKeyLineRoundTripsAndCatchesMistakes) {
  const KeyPair pair;
  const std::string line = PublicKeyLine(pair.key.public_key);
  ASSERT_TRUE(line.starts_with("nvseal1:"));
  EXPECT_EQ(line.size(), 8u + 48u);
  // Blanks in front and a Windows line end behind are accepted, as a pasted line may have them.
  auto parsed = ParsePublicKeyLine("  " + line + "\r\n");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, pair.key.public_key);

  // Index 20 is the thirteenth character after the 8 of the prefix. Swapping between A and B
  // changes it whatever it was and keeps it a letter, so neither the length nor a strange
  // character can explain the refusal.
  std::string changed = line;
  changed[20] = changed[20] == 'A' ? 'B' : 'A';
  // Besides the changed letter: one character short, one too many, no prefix, a shifted prefix,
  // the right length made of characters that are no key text, and nothing at all.
  for (const std::string& wrong :
       {changed, line.substr(0, line.size() - 1), line + "A", line.substr(8),
        std::string("x") + line, std::string("nvseal1:") + std::string(48, '!'), std::string()}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(ParsePublicKeyLine(wrong));
  }
}

TEST(SealKeys, KeyFileOpensOnlyWithItsPassphraseAndWhole) {
  const KeyPair pair;
  auto unlocked = UnlockPrivateKey(pair.file, "correct horse");
  ASSERT_TRUE(unlocked) << unlocked.error();
  EXPECT_EQ(unlocked->public_key, pair.key.public_key);
  EXPECT_TRUE(std::equal(unlocked->secret.data(), unlocked->secret.data() + kSealKeyBytes,
                         pair.key.secret.data()));
  // The public key can be read from the file without a passphrase.
  EXPECT_EQ(*KeyFilePublicKey(pair.file), pair.key.public_key);

  auto wrong = UnlockPrivateKey(pair.file, "correct hors");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("passphrase is wrong"), std::string::npos);
  // A changed byte in any part: magic, version, derivation, cost, salt, public key, nonce, sealed.
  for (std::size_t at : {0u, 8u, 9u, 12u, 16u, 24u, 40u, 72u, 96u, 143u}) {
    // Each round damages a fresh copy in one bit and uses the right passphrase, so the refusal is
    // due to that bit alone.
    SCOPED_TRACE(at);
    std::string damaged = pair.file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_FALSE(UnlockPrivateKey(damaged, "correct horse"));
  }
  // This keeps offsets 0 to 142 and so loses the byte at 143, the last one changed in the loop.
  EXPECT_FALSE(UnlockPrivateKey(pair.file.substr(0, 143), "correct horse"));
  // A file asking for more memory than any key file of ours is refused before it is tried.
  std::string greedy = pair.file;
  // Offset 20 lies in the memory part of the cost, and 0x7f there makes it huge. The expected text
  // is about the range and not about the passphrase, which shows that the cost was judged first.
  greedy[16 + 4] = 0x7f;
  auto refused = UnlockPrivateKey(greedy, "correct horse");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("out of range"), std::string::npos);
}

TEST(SealKeys, KeyFileIsNeverReplacedAndIsPrivate) {
  TempDir tmp;
  const fs::path path = tmp.path() / "me.key";
  const KeyPair pair;
  ASSERT_TRUE(WriteNewKeyFile(path.string(), pair.file));
  EXPECT_EQ(ReadWholeFile(path), pair.file);
  // The second write brings different content, so a replaced file would show in the comparison
  // below.
  auto again = WriteNewKeyFile(path.string(), "other");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("never replaced"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(path), pair.file);
#ifndef _WIN32
  // The mask drops special bits such as set-user-ID; what is left must be reading and writing for
  // the owner and nothing for group or others.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(*ReadSmallFile(path.string()), pair.file);
#ifndef _WIN32
  // A link planted at the name is refused too; the file it points at stays as it was.
  const fs::path target = tmp.WriteFile("victim.txt", "keep me");
  fs::create_symlink(target, tmp.path() / "planted.key");
  EXPECT_FALSE(WriteNewKeyFile((tmp.path() / "planted.key").string(), pair.file));
  EXPECT_EQ(ReadWholeFile(target), "keep me");
  // The write must neither follow the link nor put a new file in its place.
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "planted.key"));
#endif
  // The passphrase is the first line without its line end, CR included, while blanks inside it
  // stay. A file with no line end counts as one line.
  EXPECT_EQ(PassphraseFromFile("secret words\r\nnext"), "secret words");
  EXPECT_EQ(PassphraseFromFile("secret"), "secret");
}

// An opener for one key pair, counting what it was asked.
struct Opener {
  // Both callbacks capture this to reach the counters, so an Opener has to stay where it was built
  // and must not be copied or moved. The key file and the passphrase are captured by value, so the
  // arguments may be temporaries.
  explicit Opener(const std::string& key_file, std::string passphrase = "correct horse")
      : keys(
            [this, key_file]() -> Result<std::string> {
              ++files_asked;
              return key_file;
            },
            [this, passphrase]() -> Result<std::string> {
              ++passphrases_asked;
              return passphrase;
            }) {}
  int files_asked = 0;
  int passphrases_asked = 0;
  PrivateKeyOpener keys;
};

// Each test gets its own folder, key pair and three source files: long text, long noise and a tiny
// file. Tests seal them into a.bck, may damage it with Rewrite, and restore into out/ with
// RestoreWith.
class SealedArchive : public ::testing::Test {
 protected:
  SealedArchive() {
    Source("main.db", text_);
    Source("pic.jpg", noise_);
    Source("shared.xml", "<config/>");
  }
  // The assertion needs a function returning void; when it fails it ends this helper but not the
  // test that called it.
  void Source(const std::string& name, const std::string& content) {
    const fs::path path = tmp_.WriteFile("src/" + name, content);
    ASSERT_TRUE(SetFileDosDateTime(path.string(), kMarch2008));
  }
  // Backs src/ up into a.bck, sealed for `pair`.
  void Seal(const KeyPair& pair, std::int32_t max_size = 0, TCompressionLevel level = clFastest) {
    Component c;
    c.backup.SetSealRecipient(pair.key.public_key);
    // A limit of 0 means one volume of whatever size.
    c.backup.SetMaxSize(max_size);
    c.backup.SetCompressionLevel(level);
    // The handler does nothing and leaves its flag as it came, so moving on to the next volume
    // needs no user.
    c.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
    ASSERT_TRUE(c.backup.Backup({(tmp_.path() / "src/*").string()}, Archive().string()));
    // A backup that was not sealed leaves no seal, so this catches a recipient that was ignored.
    ASSERT_NE(c.backup.LastSeal(), nullptr);
  }
  struct Restored {
    bool result = false;
    std::string failure;  // the exception's text and cause, or the error's cause
  };
  // Null keys stand for a user without a key. A refusal may arrive as a false result or as an
  // exception, and both end up in failure, so callers need not care which one it was.
  Restored RestoreWith(ArchiveKeys* keys) {
    // Files of an earlier restore in the same test would otherwise be taken for this one's.
    fs::remove_all(Out());
    Component c;
    c.RecordErrors();
    c.backup.SetArchiveKeys(keys);
    c.backup.OnNeedDisk = [](TBackupFile&, std::uint16_t, bool&) {};
    Restored restored;
    try {
      restored.result = c.backup.Restore(Archive().string(), Out().string(), "", false);
      restored.failure = c.backup.ErrorCause();
    } catch (const BackupException& e) {
      restored.failure = std::string(e.what()) + " " + e.cause();
    }
    return restored;
  }
  // An empty target folder still counts as nothing restored; the test with the change at the end
  // is stricter and wants the folder gone too.
  bool NothingRestored() const { return !fs::exists(Out()) || fs::is_empty(Out()); }
  void ExpectAllRestored() const {
    EXPECT_EQ(ReadWholeFile(Out() / "main.db"), text_);
    EXPECT_EQ(ReadWholeFile(Out() / "pic.jpg"), noise_);
    EXPECT_EQ(ReadWholeFile(Out() / "shared.xml"), "<config/>");
  }
  fs::path Archive() const { return tmp_.path() / "a.bck"; }
  // The first volume is the archive itself; from the second on, the digits take the place of the
  // extension.
  fs::path Volume(int n) const {
    return n == 1 ? Archive() : tmp_.path() / ("a." + VolumeDigits(n));
  }
  fs::path Out() const { return tmp_.path() / "out"; }
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before the next restore opens it.
  void Rewrite(const fs::path& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  TempDir tmp_;
  // Stored without compression, the text and the noise come to 450 KB, which takes at least eight
  // volumes of 60000 bytes.
  const std::string text_ = Text(300000);
  const std::string noise_ = Noise(150000);
  const KeyPair pair_;
};

TEST_F(SealedArchive, RoundTripsAtEveryLevelAndAcrossVolumesAsking) {
  for (TCompressionLevel level : {clFastest, clNone, clMax}) {
    for (std::int32_t max_size : {0, 60000}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " max " << max_size);
      // Volumes left from the round before would be counted below. The first one is left for the
      // backup to write over.
      for (int n = 2; n < 40; ++n) fs::remove(Volume(n));
      Seal(pair_, max_size, level);
      int volumes = 0;
      // Counting stops at the first missing number, so a gap in the volumes would show as lost
      // data in the restore.
      for (int n = 1; fs::exists(Volume(n)); ++n) {
        ++volumes;
        const std::string bytes = ReadWholeFile(Volume(n));
        EXPECT_TRUE(bytes.starts_with(seal::kMagic)) << n;
        // Volumes keep their limit sealed.
        if (max_size != 0) {
          EXPECT_LE(bytes.size(), static_cast<std::size_t>(max_size)) << n;
        }
      }
      // One comparison covers both cases: with a limit there must be several volumes, without one
      // there must not.
      EXPECT_EQ(volumes > 1, max_size != 0);
      Opener opener(pair_.file);
      const Restored restored = RestoreWith(&opener.keys);
      ASSERT_TRUE(restored.result) << restored.failure;
      ExpectAllRestored();
      // One question each for the whole restore, however many volumes it reads.
      EXPECT_EQ(opener.files_asked, 1);
      EXPECT_EQ(opener.passphrases_asked, 1);
    }
  }
}

TEST_F(SealedArchive, HoldsNoPlainByteOfTheFilesOrTheirNames) {
  Seal(pair_, 0, clNone);  // stored: the files' bytes would stand in the archive as they are
  const std::string sealed = ReadWholeFile(Archive());
  // Windows of 16 bytes are long enough not to match by chance, and the bound keeps the last one
  // whole. The odd step of 4099 moves the windows against blocks sized by a power of two; the text
  // gets 74 of them, the noise 37.
  for (std::size_t at = 0; at + 16 <= text_.size(); at += 4099)
    ASSERT_EQ(sealed.find(text_.substr(at, 16)), std::string::npos) << at;
  for (std::size_t at = 0; at + 16 <= noise_.size(); at += 4099)
    ASSERT_EQ(sealed.find(noise_.substr(at, 16)), std::string::npos) << at;
  EXPECT_EQ(sealed.find("main.db"), std::string::npos);
  // The whole signature: three bytes turn up in 450 KB of ciphertext in one run of 37.
  EXPECT_EQ(sealed.find(format::kSignature), std::string::npos);
}

TEST_F(SealedArchive, EmptyArchiveHasTheDocumentedLayout) {
  Component c;
  c.backup.SetSealRecipient(pair_.key.public_key);
  ASSERT_TRUE(c.backup.Backup({}, Archive().string()));
  const std::string bytes = ReadWholeFile(Archive());
  // Fixed start 12, key id 16 and sealed key 80 make 108 bytes; the other 57 are the stream header
  // and the sealed content. This asserts, since the slices below rely on the length.
  ASSERT_EQ(bytes.size(), 165u);
  // The explicit length 12 is needed because the literal contains zeros. After 8 bytes of magic
  // come the version at offset 8 and the volume number at 10, both 1, two bytes each, low byte
  // first.
  EXPECT_EQ(bytes.substr(0, 12), std::string("NVS\xC5\r\n\x1A\n\x01\0\x01\0", 12));
  const KeyId id = KeyIdOf(pair_.key.public_key);
  EXPECT_EQ(bytes.substr(12, 16), std::string(id.begin(), id.end()));
  const SealedKey& sealed = c.backup.LastSeal()->sealed_key();
  EXPECT_EQ(bytes.substr(28, 80), std::string(sealed.begin(), sealed.end()));
}

TEST_F(SealedArchive, PlainArchivesRestoreWithoutAnyQuestion) {
  Component c;
  ASSERT_TRUE(c.backup.Backup({(tmp_.path() / "src/*").string()}, Archive().string()));
  EXPECT_EQ(c.backup.LastSeal(), nullptr);
  Opener opener(pair_.file);
  ASSERT_TRUE(RestoreWith(&opener.keys).result);
  ExpectAllRestored();
  // Keys are on offer here but must not be asked for, as nothing in the archive is sealed.
  EXPECT_EQ(opener.files_asked + opener.passphrases_asked, 0);
}

TEST_F(SealedArchive, WrongKeyPassphraseOrNoKeyRestoresNothing) {
  Seal(pair_);
  const KeyPair other;
  Opener other_key(other.file);
  // This differs from the right passphrase in the case of one letter.
  Opener wrong_passphrase(pair_.file, "Correct horse");
  const struct {
    const char* name;
    ArchiveKeys* keys;
    const char* says;
  } cases[] = {
      {"no key", nullptr, "private key is needed"},
      {"another key", &other_key.keys, "sealed for another key"},
      {"wrong passphrase", &wrong_passphrase.keys, "passphrase is wrong"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Restored restored = RestoreWith(k.keys);
    EXPECT_FALSE(restored.result);
    // Each failure carries the general text as well as its own reason, so the user learns which of
    // the three it was.
    EXPECT_NE(restored.failure.find("Cannot read archive."), std::string::npos) << restored.failure;
    EXPECT_NE(restored.failure.find(k.says), std::string::npos) << restored.failure;
    EXPECT_TRUE(NothingRestored());
  }
  // The passphrase of another key is never asked for.
  EXPECT_EQ(other_key.passphrases_asked, 0);
}

TEST_F(SealedArchive, AnyChangedByteOrCutRestoresNothing) {
  Seal(pair_);
  const std::string good = ReadWholeFile(Archive());
  // The size of a full message as it stands in the file: its plain bytes and what sealing adds.
  const std::size_t message = seal::kMessageBytes + seal::kMessageOverhead;
  // More than two full messages must follow the header, or first, second and last below would not
  // be different messages, and the swap would have nothing to swap.
  ASSERT_GT(good.size(), seal::kHeaderBytes + 2 * message);
  const std::size_t first = seal::kHeaderBytes;
  const struct {
    const char* part;
    std::size_t at;
  } changes[] = {
      {"magic", 3},
      {"version", 8},
      {"volume number", 10},
      {"key id", 12},
      {"sealed key", 60},
      {"stream header", 120},
      {"first message", first + 5},
      {"first message's tag", first + message - 1},
      {"second message", first + message + 1000},
      {"last message", good.size() - 20},
      {"last byte", good.size() - 1},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.part);
    // Starting from the good bytes each time keeps it to one changed bit per round.
    std::string bytes = good;
    bytes[change.at] = static_cast<char>(bytes[change.at] ^ 0x20);
    Rewrite(Archive(), bytes);
    Opener opener(pair_.file);
    EXPECT_FALSE(RestoreWith(&opener.keys).result);
    EXPECT_TRUE(NothingRestored());
  }
  // In most of these cuts the remaining messages are intact, so the missing end or the wrong order
  // has to be noticed. The division rounds down to full messages: with 250 bytes behind the header
  // and messages of 100, 200 stay and the short last one goes. Offset 50 falls inside the sealed
  // key.
  const struct {
    const char* part;
    std::string bytes;
  } cuts[] = {
      {"last byte", good.substr(0, good.size() - 1)},
      {"last message", good.substr(0, first + (good.size() - first) / message * message)},
      {"all but the header", good.substr(0, first)},
      {"into the header", good.substr(0, 50)},
      {"a byte added", good + "x"},
      {"messages swapped", good.substr(0, first) + good.substr(first + message, message) +
                               good.substr(first, message) + good.substr(first + 2 * message)},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.part);
    Rewrite(Archive(), cut.bytes);
    Opener opener(pair_.file);
    EXPECT_FALSE(RestoreWith(&opener.keys).result);
    EXPECT_TRUE(NothingRestored());
  }
}

// The check of the whole archive runs beside the restore: the small files come out long before it
// reaches a change at the end, and must wait for it, and the folders made for them go with them.
TEST_F(SealedArchive, FilesBeforeAChangeAtTheEndAreNeverPutInPlace) {
  // The files are listed by name to fix their order, the small ones first and the large one last;
  // a pattern would also take in the fixture's own files.
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "small" + std::to_string(i) + ".txt";
    Source(name, Text(100 + i));
    files.push_back((tmp_.path() / "src" / name).string());
  }
  // 24 MiB keep the check busy while the small files are being restored.
  Source("large.bin", Noise(24 << 20));
  files.push_back((tmp_.path() / "src/large.bin").string());
  {
    Component c;
    c.backup.SetSealRecipient(pair_.key.public_key);
    // Stored, so the archive is as long as its files and the check has all of it to read.
    c.backup.SetCompressionLevel(clNone);
    ASSERT_TRUE(c.backup.Backup(files, Archive().string()));
  }
  std::string bytes = ReadWholeFile(Archive());
  // The third byte from the end belongs to the last message, so everything before it still opens
  // and the small files can be unpacked.
  bytes[bytes.size() - 3] ^= 0x01;
  Rewrite(Archive(), bytes);
  // A machine too busy may end the check before the first file, and then nothing waits: tried
  // again until files did wait.
  int restored = 0;
  for (int attempt = 0; attempt < 5 && restored == 0; ++attempt) {
    Component c;
    Opener opener(pair_.file);
    c.RecordErrors();
    c.backup.SetArchiveKeys(&opener.keys);
    // This counts files that were reported as restored although the archive is refused in the end.
    c.backup.OnFileRestored = [&](TBackupFile&, const std::string&, File&) { ++restored; };
    // Refused with an exception, or with an error when the restore met the change itself.
    bool result = true;
    try {
      result = c.backup.Restore(Archive().string(), Out().string(), "", false);
    } catch (const BackupException&) {
      result = false;
    }
    EXPECT_FALSE(result);
    // The target folder was made for them too.
    EXPECT_FALSE(fs::exists(Out()));
    fs::remove_all(Out());
  }
  // Without a single file that waited, the checks above would have proved nothing.
  EXPECT_GT(restored, 0);
}

TEST_F(SealedArchive, VolumesOfAnotherPlaceOrArchiveRestoreNothing) {
  Seal(pair_, 60000);
  // The swap needs a second and a third volume.
  ASSERT_TRUE(fs::exists(Volume(3)));
  const std::string second = ReadWholeFile(Volume(2));
  const std::string third = ReadWholeFile(Volume(3));
  // Volumes 2 and 3 swapped.
  Rewrite(Volume(2), third);
  // Both volumes are genuine and belong to this archive; only their places are wrong.
  Rewrite(Volume(3), second);
  Opener opener(pair_.file);
  EXPECT_FALSE(RestoreWith(&opener.keys).result);
  EXPECT_TRUE(NothingRestored());
  // Volume 2 of another archive sealed for the same key.
  for (int n = 1; fs::exists(Volume(n)); ++n) fs::remove(Volume(n));
  // The same files, limit and key are used for two archives in turn, so the second volume put in
  // below has the right number and recipient and differs only in the archive it came from.
  Seal(pair_, 60000);
  const std::string other_second = ReadWholeFile(Volume(2));
  // Clearing the volumes keeps leftovers of the first archive from standing in for those of the
  // second.
  for (int n = 1; fs::exists(Volume(n)); ++n) fs::remove(Volume(n));
  Seal(pair_, 60000);
  Rewrite(Volume(2), other_second);
  EXPECT_FALSE(RestoreWith(&opener.keys).result);
  EXPECT_TRUE(NothingRestored());
}

TEST_F(SealedArchive, ReadsBackWithTheKeyItWasWrittenWith) {
  Component c;
  c.backup.SetSealRecipient(pair_.key.public_key);
  ASSERT_TRUE(c.backup.Backup({(tmp_.path() / "src/*").string()}, Archive().string()));
  // The seal kept by the backup opens the archive without the private key or its passphrase.
  KnownArchiveKey known(*c.backup.LastSeal());
  std::vector<std::string> names;
  // The name callback collects bare file names, and the data callback accepts the content without
  // keeping it.
  ArchiveScanner scanner({[&](const std::string& name, DosDateTime) {
                            names.push_back(fs::path(name).filename().string());
                            return true;
                          },
                          [](const std::uint8_t*, std::size_t) { return true; },
                          [](std::int64_t) {},
                          {}},
                         &known);
  ASSERT_TRUE(scanner.ScanFile(Archive().string()));
  EXPECT_EQ(names.size(), 3u);
  // Another archive's seal does not open it.
  Component other;
  // The recipient is the same, so a refusal shows that a seal belongs to one archive and not to
  // everything sealed for that key.
  other.backup.SetSealRecipient(pair_.key.public_key);
  ASSERT_TRUE(other.backup.Backup({(tmp_.path() / "src/*.xml").string()},
                                  (tmp_.path() / "b.bck").string()));
  KnownArchiveKey wrong(*other.backup.LastSeal());
  // No callbacks are given, since no entry is expected to get that far.
  ArchiveScanner wrong_scanner({}, &wrong);
  EXPECT_FALSE(wrong_scanner.ScanFile(Archive().string()));
}

}  // namespace
}  // namespace nv::test
