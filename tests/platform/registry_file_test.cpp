// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/registry_document.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/utf16.h"
#include "tests/support/temp_home.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Drives the registry that is kept as a .reg text file, mostly through the platform's keys and
// twice through the parser directly. Tests plant file content, act through a key, then compare the
// bytes on disk, so the written format is checked as well as the values read back. A key is a view
// of the file and not a snapshot: each access takes account of what the file holds by then. A file
// that cannot be parsed or is too large gives an error and stays untouched.
constexpr const char* kKey = "SOFTWARE\\Nestorvault\\Settings";

// Binary mode keeps the carriage returns, which the comparisons below rely on. A missing file
// gives an empty text.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Gives each test a home of its own and a platform working in it. The home is declared first, so
// it is in place before the platform is made and is removed after it.
class RegistryFileTest : public ::testing::Test {
 protected:
  // A key that does not exist comes back as null without failing the test, while an error is
  // recorded as a failure and then also gives null. Tests that go on to use the key therefore
  // check for null first.
  std::unique_ptr<RegistryKey> Open(const std::string& path, bool create) {
    auto key = platform_->OpenUserKey(path, create);
    EXPECT_TRUE(key.ok()) << (key.ok() ? "" : key.error());
    return key.ok() ? std::move(key.value()) : nullptr;
  }
  // Goes around the platform and overwrites the same file that registry_file() names, as an editor
  // or another program would.
  void WriteRegistry(const std::string& text) {
    home_.WriteFile(".config/Nestorvault/user.reg", text);
  }

  test::TempHome home_;
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();
};

TEST_F(RegistryFileTest, EveryValueTypeSurvivesTheFile) {
  const std::vector<std::uint8_t> moment = {0, 0, 0, 0, 0x80, 0xf2, 0xe2, 0x40};
  // 200 bytes are too many for one line of the file, so this value forces the writer to break it.
  // The cast wraps the pattern at 256, as in 37 * 7 = 259, which becomes 3.
  std::vector<std::uint8_t> long_binary(200);
  for (std::size_t i = 0; i < long_binary.size(); ++i)
    long_binary[i] = static_cast<std::uint8_t>(i * 7);
  {
    auto key = Open(kKey, true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteString("Path", "/opt/nestorvault/").ok());
    ASSERT_TRUE(key->WriteString("Empty", "").ok());
    ASSERT_TRUE(key->WriteString("Lines", "one\r\ntwo").ok());
    ASSERT_TRUE(key->WriteString("Unicode", "Zażółć gęślą jaźń").ok());
    ASSERT_TRUE(key->WriteDword("Automatic", 0x2a).ok());
    ASSERT_TRUE(key->WriteDword("Big", 0xffffffffu).ok());
    ASSERT_TRUE(key->WriteBinary("Last backup", moment).ok());
    ASSERT_TRUE(key->WriteBinary("Long", long_binary).ok());
    ASSERT_TRUE(key->WriteBinary("None", {}).ok());
  }
  const std::string text = ReadFile(home_.registry_file());
  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\r\n"));
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\Settings]\r\n"),
            std::string::npos);
  // A number takes eight hexadecimal digits in lower case, so 0x2a is written as 0000002a.
  EXPECT_NE(text.find("\"Automatic\"=dword:0000002a\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Last backup\"=hex:00,00,00,00,80,f2,e2,40\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Path\"=\"/opt/nestorvault/\"\r\n"), std::string::npos);
  EXPECT_NE(text.find(",\\\r\n  "), std::string::npos) << "long data continues on the next line";

  auto key = Open(kKey, false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString("Path").value(), "/opt/nestorvault/");
  EXPECT_EQ(key->ReadString("Empty").value(), "");
  EXPECT_EQ(key->ReadString("Lines").value(), "one\r\ntwo");
  EXPECT_EQ(key->ReadString("Unicode").value(), "Zażółć gęślą jaźń");
  EXPECT_EQ(key->ReadDword("Automatic").value(), 42u);
  EXPECT_EQ(key->ReadDword("Big").value(), 0xffffffffu);
  EXPECT_EQ(key->ReadBinary("Last backup").value(), moment);
  EXPECT_EQ(key->ReadBinary("Long").value(), long_binary);
  // An empty binary value is present and reads as no bytes, unlike an absent one, which is an
  // error.
  EXPECT_TRUE(key->ReadBinary("None").value().empty());
  EXPECT_EQ(key->ValueType("Path"), RegistryType::kString);
  EXPECT_EQ(key->ValueType("Big"), RegistryType::kDword);
  EXPECT_EQ(key->ValueType("None"), RegistryType::kBinary);
}

TEST_F(RegistryFileTest, ExpandableAndOtherValuesAreReadAndKeptWhenTheFileIsRewritten) {
  // "%HOME%\x" as regedit writes an expandable text: UTF-16LE with its terminating zero.
  WriteRegistry(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Skype\\Phone]\r\n"
      "\"SkypePath\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Sz\"=hex(1):61,00,00,00,62,00\r\n"
      "\"Dw\"=hex(4):2a,00,00,00\r\n"
      "@=\"default\"\r\n");
  {
    // The key is opened on a file that was not written by this code, so types are met here that
    // the write methods do not produce.
    auto key = Open("SOFTWARE\\Skype\\Phone", false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ValueType("SkypePath"), RegistryType::kExpandString);
    // The terminating zero is dropped, and the variable in the text is given as it stands, not
    // replaced.
    EXPECT_EQ(key->ReadString("SkypePath").value(), "%HOME%\\x");
    EXPECT_EQ(key->ValueType("Multi"), RegistryType::kOther);
    // A type that the key has no reader for is reported as kOther and cannot be read as text, but
    // it still has to survive a rewrite.
    EXPECT_FALSE(key->ReadString("Multi").ok());
    EXPECT_EQ(key->ReadString("Sz").value(), "a") << "a text read ends at its first zero";
    // The four bytes are little-endian: 2a,00,00,00 is 42.
    EXPECT_EQ(key->ReadDword("Dw").value(), 42u);
    // The empty name stands for the key's default value, which the file writes as "@".
    EXPECT_EQ(key->ReadString("").value(), "default");
    // Any change rewrites the whole file, so this single write puts all the other values to the
    // test.
    ASSERT_TRUE(key->WriteDword("New", 1).ok());
  }
  const std::string text = ReadFile(home_.registry_file());
  EXPECT_NE(text.find("\"SkypePath\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"), std::string::npos);
  EXPECT_NE(text.find("@=\"default\""), std::string::npos);
  auto key = Open("SOFTWARE\\Skype\\Phone", false);
  EXPECT_EQ(key->ReadString("SkypePath").value(), "%HOME%\\x");
  EXPECT_EQ(key->ReadString("Sz").value(), "a");
}

TEST_F(RegistryFileTest, OddNamesWithQuotesAndBackslashesSurvive) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\"b\\c", "C:\\Program Files\\\"x\"\\"},
      {"\\", "\\\\server\\share\\"},
      {"\"", "\""},
      {"ends with backslash\\", "; not a comment ["},
      {"=", "x=y"},
  };
  {
    // The key name holds brackets of its own, so the first closing bracket on its line cannot be
    // taken for the end.
    auto key = Open("SOFTWARE\\Odd [key] name", true);
    ASSERT_NE(key, nullptr);
    for (const auto& [name, value] : cases) ASSERT_TRUE(key->WriteString(name, value).ok()) << name;
  }
  // Backslashes are doubled and quotes get a backslash before them, in names as in values: a"b\c
  // becomes "a\"b\\c".
  EXPECT_NE(ReadFile(home_.registry_file())
                .find("\"a\\\"b\\\\c\"=\"C:\\\\Program Files\\\\\\\"x\\\"\\\\\""),
            std::string::npos);
  // The other spelling shows that such a name is found without regard to letter case too.
  auto key = Open("software\\odd [KEY] name", false);
  ASSERT_NE(key, nullptr);
  for (const auto& [name, value] : cases) {
    auto read = key->ReadString(name);
    ASSERT_TRUE(read.ok()) << name << ": " << read.error();
    EXPECT_EQ(read.value(), value) << name;
  }
}

TEST_F(RegistryFileTest, DamagedFileIsAnErrorNamingFileAndLineAndIsNeverRewritten) {
  struct Case {
    std::string text;
    int line;
  };
  const std::string header =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\X]\n";
  const Case cases[] = {
      {"REGEDIT4\n", 1},
      {"\n\nnot a registry file\n", 3},
      {header + "\"a\"=\"unterminated\n", 4},
      {header + "\"a\"=dword:123456789\n", 4},
      {header + "\"a\"=dword:xyz\n", 4},
      {header + "\"ok\"=\"1\"\n\"b\"=hex:00,1g\n", 5},
      {header + "\"b\"=hex:00,\\\n  zz\n", 4},
      {header + "\"c\"=qword:1\n", 4},
      {header + "\"d\" \"e\"\n", 4},
      {header + "\"e\"=\"x\" trailing\n", 4},
      {header + "[HKEY_CURRENT_USER\\SOFTWARE\\Y\n", 4},
      {header + "[-HKEY_CURRENT_USER\\SOFTWARE\\Y]\n", 4},
      {header + "\"f\"=-\n", 4},
      {"Windows Registry Editor Version 5.00\n\"g\"=\"1\"\n", 2},
      {header + "garbage\n", 4},
  };
  for (const Case& c : cases) {
    WriteRegistry(c.text);
    const std::string expected =
        "\"" + home_.registry_file().string() + "\", line " + std::to_string(c.line) + ":";
    // Asking to create the key must not be a way to start over with a new file; the text is
    // compared after both attempts.
    for (bool create : {false, true}) {
      auto key = platform_->OpenUserKey("SOFTWARE\\X", create);
      ASSERT_FALSE(key.ok()) << c.text;
      EXPECT_NE(key.error().find(expected), std::string::npos) << key.error();
    }
    EXPECT_EQ(ReadFile(home_.registry_file()), c.text);
  }
}

TEST_F(RegistryFileTest, KeyOpenedBeforeTheFileWasDamagedRefusesToWrite) {
  auto key = Open("SOFTWARE\\X", true);
  ASSERT_NE(key, nullptr);
  const std::string damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\nbad\n";
  WriteRegistry(damaged);
  const auto written = key->WriteString("a", "b");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("line 3"), std::string::npos) << written.error();
  // Deleting and reading go through the same check, so neither answers from what was read earlier.
  EXPECT_FALSE(key->DeleteValue("a").ok());
  EXPECT_FALSE(key->ReadString("a").ok());
  EXPECT_EQ(ReadFile(home_.registry_file()), damaged);
}

TEST_F(RegistryFileTest, ReadsUtf16LittleEndianFileWithByteOrderMark) {
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\Settings]\r\n"
      "\"Backup path\"=\"C:\\\\Kopie zapasowe – Łódź\"\r\n"
      "\"Automatic\"=dword:00000001\r\n"
      "\"Last backup\"=hex:00,00,00,00,00,00,00,00\r\n";
  // The two bytes in front are the byte order mark of little-endian UTF-16, which tells the reader
  // how to take the rest.
  WriteRegistry("\xff\xfe" + posix::Utf8ToUtf16Le(utf8));
  {
    auto key = Open(kKey, false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadString("Backup path").value(), "C:\\Kopie zapasowe – Łódź");
    EXPECT_EQ(key->ReadDword("Automatic").value(), 1u);
    EXPECT_EQ(key->ReadBinary("Last backup").value().size(), 8u);
    // The write makes the code rewrite a file that it read in another encoding, which is what the
    // checks below are about.
    ASSERT_TRUE(key->WriteDword("Accounts", 1).ok());
  }
  // Written back as UTF-8, with everything that was there.
  const std::string text = ReadFile(home_.registry_file());
  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00"));
  EXPECT_NE(text.find("\"Backup path\"=\"C:\\\\Kopie zapasowe – Łódź\""), std::string::npos);
  EXPECT_NE(text.find("\"Accounts\"=dword:00000001"), std::string::npos);
}

// Each key of a path is kept once: ten thousand levels in a few kilobytes once took memory with
// the square of the depth and ended the program. The depth has the Windows registry's bound.
TEST(RegistryDocument, DeepKeysAreBoundedAndEveryAncestorExists) {
  // The root counts as the first level, so a depth of 1 adds no "\K" and a depth of 3 gives
  // HKEY_CURRENT_USER\K\K.
  const auto file = [](std::size_t depth) {
    std::string path = "HKEY_CURRENT_USER";
    for (std::size_t i = 1; i < depth; ++i) path += "\\K";
    return "Windows Registry Editor Version 5.00\n\n[" + path + "]\n\"v\"=dword:00000001\n";
  };
  const auto deepest = posix::ParseRegistryFile(file(posix::kMaxKeyDepth), "user.reg");
  ASSERT_TRUE(deepest.ok()) << deepest.error();
  std::string ancestor = "hkey_current_user";
  // The file names just the deepest key, yet each key above it has to exist. The lower-case
  // spelling checks at the same time that letter case is ignored.
  for (std::size_t i = 1; i < posix::kMaxKeyDepth; ++i) {
    ASSERT_TRUE(deepest->KeyExists(ancestor)) << i;
    ancestor += "\\k";
  }
  EXPECT_TRUE(deepest->KeyExists(ancestor));
  // One level further down there is nothing, and neither is there a sibling at the second level:
  // existence comes from the path named in the file.
  EXPECT_FALSE(deepest->KeyExists(ancestor + "\\k"));
  EXPECT_FALSE(deepest->KeyExists("HKEY_CURRENT_USER\\L"));
  // The first depth is one level past the limit, and the second is far past it; both have to end
  // in an ordinary error.
  for (const std::size_t depth : {posix::kMaxKeyDepth + 1, std::size_t{10'000}}) {
    const auto deeper = posix::ParseRegistryFile(file(depth), "user.reg");
    ASSERT_FALSE(deeper.ok()) << depth;
    EXPECT_NE(deeper.error().find("user.reg"), std::string::npos) << deeper.error();
    EXPECT_NE(deeper.error().find("deeper than 512 levels"), std::string::npos) << deeper.error();
  }
}

// "[\-]" names a key "-", which written back as "[-]" would be the line that deletes a key: the
// settings could never be read again. Such a name is refused where it stands.
TEST(RegistryDocument, AKeyNameBeginningWithADashIsRefused) {
  // Leading backslashes are dropped from a path, so in both keys the first name left begins with
  // the dash.
  for (const char* key : {"[\\-]", "[\\\\-x\\y]"}) {
    const auto parsed = posix::ParseRegistryFile(
        std::string("Windows Registry Editor Version 5.00\n\n") + key + "\n\"a\"=\"b\"\n",
        "user.reg");
    ASSERT_FALSE(parsed.ok()) << key;
    EXPECT_NE(parsed.error().find("line 3"), std::string::npos) << parsed.error();
  }
}

TEST_F(RegistryFileTest, KeysAndValueNamesIgnoreLetterCaseAndKeepTheirSpelling) {
  WriteRegistry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\NestorVault\\settings]\n"
      "\"AUTOMATIC\"=dword:00000001\n");
  {
    auto key = Open(kKey, false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadDword("Automatic").value(), 1u);
    // Writing under another spelling changes the value that is there, which keeps its name
    // AUTOMATIC; a second value is not added.
    ASSERT_TRUE(key->WriteDword("automatic", 0).ok());
    ASSERT_TRUE(key->WriteString("Time", "12:30").ok());
  }
  // Compared in full: order and spelling stay as they were, the new value comes last in its key,
  // and the line ends become CR LF.
  EXPECT_EQ(ReadFile(home_.registry_file()),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\NestorVault\\settings]\r\n"
            "\"AUTOMATIC\"=dword:00000000\r\n"
            "\"Time\"=\"12:30\"\r\n");
}

TEST_F(RegistryFileTest, OpenWithoutCreateGivesNullForAMissingKeyOrFile) {
  ASSERT_FALSE(fs::exists(home_.registry_file()));
  // Asked for directly, since a missing key is a success holding null and the helper would not
  // tell that apart from an error.
  auto missing = platform_->OpenUserKey(kKey, false);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value(), nullptr);
  EXPECT_FALSE(fs::exists(home_.registry_file())) << "opening without create writes nothing";

  ASSERT_NE(Open(kKey, true), nullptr);
  EXPECT_NE(Open("software\\NESTORVAULT\\settings", false), nullptr);
  // Creating a key brings the keys above it into being, even though they have no values.
  EXPECT_NE(Open("SOFTWARE\\Nestorvault", false), nullptr) << "a parent key exists too";
  EXPECT_EQ(Open("SOFTWARE\\Nestorvault\\FTPSettings", false), nullptr);
  // Names are compared as a whole, so the beginning of "Settings" finds nothing.
  EXPECT_EQ(Open("SOFTWARE\\Nestorvault\\Sett", false), nullptr);
}

TEST_F(RegistryFileTest, ReadsFollowTheTypeRules) {
  auto key = Open(kKey, true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("Number", 7).ok());
  ASSERT_TRUE(key->WriteString("Text", "7").ok());
  ASSERT_TRUE(key->WriteBinary("Data", {1, 2}).ok());
  // Text is the exception: an absent value reads as an empty string, while numbers and binary data
  // report an error. HasValue tells an absent text from an empty one.
  EXPECT_EQ(key->ReadString("Absent").value(), "");
  // Values are not converted between types, so the text "7" is no number and the number 7 is no
  // text.
  EXPECT_FALSE(key->ReadString("Number").ok());
  EXPECT_FALSE(key->ReadString("Data").ok());
  EXPECT_FALSE(key->ReadDword("Absent").ok());
  EXPECT_FALSE(key->ReadDword("Text").ok());
  EXPECT_FALSE(key->ReadDword("Data").ok());
  EXPECT_FALSE(key->ReadBinary("Absent").ok());
  EXPECT_FALSE(key->ReadBinary("Text").ok());
  EXPECT_FALSE(key->HasValue("Absent"));
  EXPECT_TRUE(key->HasValue("number"));
  // A write of another type replaces the value.
  ASSERT_TRUE(key->WriteString("Number", "now text").ok());
  EXPECT_EQ(key->ReadString("Number").value(), "now text");
  // Deleting ignores letter case like the other lookups.
  ASSERT_TRUE(key->DeleteValue("NUMBER").ok());
  EXPECT_FALSE(key->HasValue("Number"));
  EXPECT_TRUE(key->DeleteValue("Number").ok()) << "deleting an absent value is no error";
}

TEST_F(RegistryFileTest, WritesReplaceTheFileWithMode600AndLeaveNoTemporaryFile) {
  auto key = Open(kKey, true);
  ASSERT_NE(key, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(key->WriteDword("n", static_cast<std::uint32_t>(i)).ok());
  struct stat info {};
  ASSERT_EQ(stat(home_.registry_file().c_str(), &info), 0);
  // The registry is for its owner alone: read and write for the user, nothing for group and
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // After three writes the folder must hold the registry and nothing else, so anything left over
  // from a write would show in the count.
  int files = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator(home_.registry_file().parent_path()))
    ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(RegistryFileTest, WithoutTheVariableTheFileLivesBelowTheConfigFolder) {
  // The platform was made before this change and still goes to the new place, so the location is
  // worked out when a key is opened.
  unsetenv("NESTORVAULT_REGISTRY");
  setenv("XDG_CONFIG_HOME", (home_.home() / "cfg").c_str(), 1);
  ASSERT_NE(Open(kKey, true), nullptr);
  EXPECT_TRUE(fs::exists(home_.home() / "cfg/Nestorvault/user.reg"));
  // With this variable gone as well, the file goes to .config below the home folder.
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_NE(Open(kKey, true), nullptr);
  EXPECT_TRUE(fs::exists(home_.home() / ".config/Nestorvault/user.reg"));
}

TEST_F(RegistryFileTest, ASymbolicLinkToTheFileStaysALink) {
  const fs::path real = home_.home() / "dotfiles/user.reg";
  fs::create_directories(real.parent_path());
  fs::create_directories(home_.registry_file().parent_path());
  // The link dangles at this point, since the registry has not been written yet. Creating the key
  // has to make the file at the far end.
  fs::create_symlink(real, home_.registry_file());
  auto key = Open(kKey, true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("n", 1).ok());
  // Putting a new file at the link's own name would replace the link and cut it off from the real
  // file, so the write has to go to where the link leads.
  EXPECT_TRUE(fs::is_symlink(home_.registry_file()));
  EXPECT_NE(ReadFile(real).find("\"n\"=dword:00000001"), std::string::npos);
}

// Ages `file` by `seconds` without following a link.
void Age(const fs::path& file, int seconds) {
  // The pair sets the access and the modification time to the same moment in the past.
  const timespec old[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << file;
}

TEST_F(RegistryFileTest, StaleTemporaryFilesOfOurOwnAreRemovedAtTheNextWrite) {
  enum Kind { kFile, kLockedFile, kFolder, kLink };
  struct Case {
    const char* name;
    Kind kind;
    int age_seconds;
    bool removed;
  };
  // A leftover is removed when the registry's exact name is followed by a dot and six letters or
  // digits, when it is a plain file, has some age and is not locked. Each kept entry breaks one of
  // these rules: five or seven characters, a dash, other letter case, another base name, a fresh
  // file, a lock, a folder or a link.
  const Case cases[] = {
      {"user.reg.AbC123", kFile, 60, true},  {"user.reg.zz9ZZ0", kFile, 3600, true},
      {"user.reg.Fresh1", kFile, 0, false},  {"user.reg.Locked", kLockedFile, 60, false},
      {"user.reg.abc12", kFile, 60, false},  {"user.reg.abc1234", kFile, 60, false},
      {"user.reg.ab-123", kFile, 60, false}, {"user.reg.bak", kFile, 60, false},
      {"user.reg~", kFile, 60, false},       {"other.reg.AbC123", kFile, 60, false},
      {"USER.REG.AbC123", kFile, 60, false}, {"user.reg.Dir123", kFolder, 60, false},
      {"user.reg.Lnk123", kLink, 60, false},
  };
  const fs::path folder = home_.registry_file().parent_path();
  const fs::path outside = home_.WriteFile("outside", "not ours");
  // Holds the descriptors open to the end of the test, since closing one would release its lock.
  std::vector<posix::Descriptor> locks;
  for (const Case& c : cases) {
    const fs::path path = folder / c.name;
    switch (c.kind) {
      case kFile:
      case kLockedFile:
        home_.WriteFile(".config/Nestorvault/" + std::string(c.name), "half a registry");
        if (c.kind == kLockedFile) {
          locks.emplace_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
          // A lock of this kind belongs to the opened file and not to the process, so the code
          // under test meets it as it would meet another program's.
          ASSERT_EQ(flock(locks.back().get(), LOCK_EX), 0);
        }
        break;
      case kFolder:
        fs::create_directories(path);
        break;
      case kLink:
        fs::create_symlink(outside, path);
        break;
    }
    // Done last, because creating the entry sets its times to now.
    Age(path, c.age_seconds);
  }
  // Opening without create does not write, so it must not clean up either; the loop below finds
  // each entry still there.
  auto key = Open(kKey, false);
  EXPECT_EQ(key, nullptr);
  // The status of the entry itself is asked for, so the link counts by its own presence and not by
  // that of its target.
  for (const Case& c : cases)
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / c.name))) << c.name;

  // Creating the key writes the file, and the clean-up goes with that write.
  ASSERT_NE(Open(kKey, true), nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name;
  }
  // The link was neither removed nor followed, so the file behind it is unchanged.
  EXPECT_EQ(ReadFile(outside), "not ours");
}

TEST_F(RegistryFileTest, FileAbove16MiBIsRefusedWithItsNameAndLeftAlone) {
  const std::string valid =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\X]\r\n";
  struct Case {
    const char* what;
    // The calls return different types; each case reduces its own to success or an error text, so
    // that one loop can check them all.
    std::function<Result<void>(Platform&)> act;
  };
  // Opened while the file is still small, for the cases where it grows under a key already in use.
  std::unique_ptr<RegistryKey> opened_before = Open("SOFTWARE\\X", true);
  ASSERT_NE(opened_before, nullptr);
  const Case cases[] = {
      {"open",
       [](Platform& p) {
         auto key = p.OpenUserKey("SOFTWARE\\X", false);
         return key ? Result<void>() : MakeError(key.error());
       }},
      {"create",
       [](Platform& p) {
         auto key = p.OpenUserKey("SOFTWARE\\Y", true);
         return key ? Result<void>() : MakeError(key.error());
       }},
      {"transaction",
       [](Platform& p) {
         auto transaction = p.BeginUserRegistryTransaction();
         return transaction ? Result<void>() : MakeError(transaction.error());
       }},
      {"read of a key opened before",
       [&](Platform&) {
         auto read = opened_before->ReadString("a");
         return read ? Result<void>() : MakeError(read.error());
       }},
      {"write of a key opened before",
       [&](Platform&) { return opened_before->WriteString("a", "b"); }},
  };
  // One byte over the limit checks the exact bound, and four times the limit a file that is
  // plainly too large.
  for (std::uintmax_t size : {posix::kMaxRegistryFileSize + 1, posix::kMaxRegistryFileSize * 4}) {
    WriteRegistry(valid);
    fs::resize_file(home_.registry_file(), size);  // the rest reads as zeros
    // Setting the time back makes even a quick rewrite show up as a changed modification time.
    Age(home_.registry_file(), 60);
    const auto modified = fs::last_write_time(home_.registry_file());
    for (const Case& c : cases) {
      const Result<void> result = c.act(*platform_);
      ASSERT_FALSE(result.ok()) << c.what;
      // The message has to name the file and the limit, so that the user can tell what to look at.
      EXPECT_NE(result.error().find("\"" + home_.registry_file().string() + "\""),
                std::string::npos)
          << result.error();
      EXPECT_NE(result.error().find("16 MiB"), std::string::npos) << result.error();
    }
    EXPECT_EQ(fs::file_size(home_.registry_file()), size);
    EXPECT_EQ(fs::last_write_time(home_.registry_file()), modified);
  }

  // Nor is a file written that could not be read back.
  WriteRegistry(valid);
  // 6 MiB of data is far below the limit, but each byte takes three characters in the file, as in
  // "00,", which makes about 18 MiB of text.
  const auto written = opened_before->WriteBinary("big", std::vector<std::uint8_t>(6 << 20));
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("16 MiB"), std::string::npos) << written.error();
  // The size is refused before the old file is replaced, so its content is still complete.
  EXPECT_EQ(ReadFile(home_.registry_file()), valid);
}

TEST_F(RegistryFileTest, LookupsIgnoreTheCaseOfAsciiLettersOnly) {
  WriteRegistry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Nestorvault\\Settings]\n"
      "\"Backup Path\"=\"b\"\n"
      "\"Zażółć\"=\"z\"\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Łódź\\Key]\n"
      "\"a\"=\"ł\"\n");
  struct Case {
    const char* key;
    const char* value;
    const char* expected;  // null: the key is missing; "": the value is missing
  };
  // Doubled, leading and trailing backslashes in a key path do not matter, while a trailing space
  // in a value name does. "ZAżółć" matches because just its first two letters differ in case and
  // both are ASCII; "ZAŻÓŁĆ" and the key "łódź" differ in other letters and are not found.
  const Case cases[] = {
      {"SOFTWARE\\NESTORVAULT\\SETTINGS", "BACKUP PATH", "b"},
      {"software\\nestorvault\\settings", "backup path", "b"},
      {"Software\\\\Nestorvault\\Settings\\", "Backup Path", "b"},
      {"\\Software\\Nestorvault\\Settings", "bACKUP pATH", "b"},
      {"SOFTWARE\\Nestorvault\\Settings", "ZAżółć", "z"},
      {"SOFTWARE\\Nestorvault\\Settings", "ZAŻÓŁĆ", ""},
      {"SOFTWARE\\Nestorvault\\Settings", "Backup Path ", ""},
      {"SOFTWARE\\Nestorvault\\Setting", "Backup Path", nullptr},
      {"SOFTWARE\\Nestorvault\\Settings\\Sub", "Backup Path", nullptr},
      {"software", "x", ""},
      {"software\\Łódź\\KEY", "A", "ł"},
      {"SOFTWARE\\łódź\\Key", "a", nullptr},
  };
  for (const Case& c : cases) {
    auto key = Open(c.key, false);
    if (c.expected == nullptr) {
      EXPECT_EQ(key, nullptr) << c.key;
      continue;
    }
    ASSERT_NE(key, nullptr) << c.key;
    // An empty expectation means that the value is absent, and since an absent text reads as
    // empty, the next check holds for it too.
    EXPECT_EQ(key->HasValue(c.value), *c.expected != '\0') << c.key << " " << c.value;
    EXPECT_EQ(key->ReadString(c.value).value(), c.expected) << c.key << " " << c.value;
  }
}

TEST_F(RegistryFileTest, ChangesByOthersAreSeenByKeysAlreadyOpen) {
  // The number is inserted as given, so eight digits keep the size of the file and a single "4"
  // makes it shorter.
  const auto registry = [](const char* number) {
    return std::string(
               "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\X]\n") +
           "\"n\"=dword:" + number + "\n";
  };
  const fs::path file = home_.registry_file();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<std::uint32_t> expected;  // no value: the value is missing
  };
  const Case cases[] = {
      {"rewritten in place, same size", [&] { WriteRegistry(registry("00000002")); }, 2},
      {"rewritten in place, same size and times",
       [&] {
         // With size and modification time as before, the change has to be noticed by something
         // else. The status change time still moves, as a program cannot set that back.
         const auto modified = fs::last_write_time(file);
         WriteRegistry(registry("00000003"));
         fs::last_write_time(file, modified);
       },
       3},
      {"rewritten in place, shorter", [&] { WriteRegistry(registry("4")); }, 4},
      {"replaced by another file",
       [&] {
         home_.WriteFile("other.reg", registry("00000005"));
         // The rename puts a different file at the path, while the one that the key read from is
         // gone.
         fs::rename(home_.home() / "other.reg", file);
       },
       5},
      {"written through another platform",
       [&] {
         // A second platform shares nothing with the first but the file, so it stands in for
         // another program.
         auto other = CreateSystemPlatform()->OpenUserKey("software\\x", false);
         ASSERT_TRUE(other.ok() && other.value());
         ASSERT_TRUE(other.value()->WriteDword("N", 6).ok());
       },
       6},
      {"removed", [&] { fs::remove(file); }, std::nullopt},
  };
  // Each case runs on a file changed just now and on one that has been left alone for a while,
  // because the two are checked differently.
  for (bool settled : {false, true}) {
    for (const Case& c : cases) {
      // Starts each case from the same content, and brings the file back after the case that
      // removes it.
      WriteRegistry(registry("00000001"));
      // A file last changed a while ago is checked by its identity alone.
      if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(150));
      auto key = Open("SOFTWARE\\X", false);
      ASSERT_NE(key, nullptr) << c.what;
      // This read makes the key take in the first value, so that an outdated answer would show up
      // as 1 below.
      ASSERT_EQ(key->ReadDword("n").value(), 1u) << c.what;
      c.change();
      auto read = key->ReadDword("n");
      // With the file removed the value is missing, and a missing number is an error, which is
      // turned into the empty optional here.
      EXPECT_EQ(read.ok() ? std::optional(read.value()) : std::nullopt, c.expected)
          << c.what << (settled ? ", settled" : "");
    }
  }
}

}  // namespace
}  // namespace nv
