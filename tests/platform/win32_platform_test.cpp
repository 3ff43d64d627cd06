// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows layer against the real Win32 API: registry, users, the administrator test,
// processes, the shell, file times and attributes, temporary files and error texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide.h"
#include "settings/settings_cipher.h"
#include "settings/settings_model.h"
#include "settings/settings_store.h"
#include "settings/stored_values.h"
#include "skype/process_control.h"
#include "tests/support/temp_home.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Converts the UTF-8 text used by the platform layer to the UTF-16 that the wide Win32 calls take.
// The result is usually a temporary here, so its c_str() is valid only until the end of the full
// expression.
std::wstring W(const std::string& text) { return win32::Wide(text); }

// The order of the members matters: home_ is built before platform_ and destroyed after it, so the
// platform object lives entirely within the test's own home folder and registry key. Each test
// gets a new fixture and thus starts without the keys and files of another.
class Win32PlatformTest : public ::testing::Test {
 protected:
  TempHome home_;  // HKEY_CURRENT_USER is a key of this test's own meanwhile
  std::unique_ptr<Platform> platform_ = CreateSystemPlatform();

  // Joined as text: a std::filesystem::path takes narrow text in the ANSI code page here.
  std::string Path(const std::string& name) const { return home_.home().string() + "\\" + name; }
};

// --- registry ---

TEST_F(Win32PlatformTest, RegistryKeepsEveryValueTypeItWrites) {
  {
    // The second argument asks for the key to be created when it is missing. The surrounding block
    // ends the life of this key object before the values are read back through a second one.
    auto key = platform_->OpenUserKey("SOFTWARE\\Nestorvault\\Settings", true);
    ASSERT_TRUE(key && key.value());
    ASSERT_TRUE((*key)->WriteString(
        "Text", "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85"));
    // The highest bit is set, so a conversion through a signed number on the way would show.
    ASSERT_TRUE((*key)->WriteDword("Number", 0xDEADBEEF));
    ASSERT_TRUE((*key)->WriteBinary("Bytes", {0, 1, 2, 0xFF}));
    ASSERT_TRUE((*key)->WriteString("Empty", ""));
  }
  // Another open, in another letter case, reads what the registry itself holds.
  auto key = platform_->OpenUserKey("software\\NESTORVAULT\\settings", false);
  ASSERT_TRUE(key && key.value());
  // Two levels are unwrapped: the result says whether the call worked, and the pointer inside it
  // whether the key exists. Both were checked on the line before.
  RegistryKey& k = **key;
  EXPECT_EQ(k.ValueType("Text"), RegistryType::kString);
  EXPECT_EQ(k.ReadString("Text").value(),
            "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85");
  EXPECT_EQ(k.ValueType("Number"), RegistryType::kDword);
  EXPECT_EQ(k.ReadDword("Number").value(), 0xDEADBEEFu);
  EXPECT_EQ(k.ValueType("Bytes"), RegistryType::kBinary);
  EXPECT_EQ(k.ReadBinary("Bytes").value(), (std::vector<std::uint8_t>{0, 1, 2, 0xFF}));
  // ReadString gives an empty text for a missing value too, so HasValue is what proves that the
  // empty text was really stored.
  EXPECT_TRUE(k.HasValue("Empty"));
  EXPECT_EQ(k.ReadString("Empty").value(), "");
  // The text is UTF-16 in the registry.
  wchar_t stored[64] = {};
  // The size is in bytes and not in characters, and RegGetValueW replaces it with the size of the
  // data it returned.
  DWORD size = sizeof stored;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Nestorvault\\Settings", L"Text",
                         RRF_RT_REG_SZ, nullptr, stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), L"Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105");
}

TEST_F(Win32PlatformTest, RegistryReadsValuesOthersWroteByTheirType) {
  // The values are written with plain Win32 calls, so the reading code is tested against types
  // that the layer's own write methods in this test do not produce.
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Skype\\Phone", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  const wchar_t expand[] = L"%ProgramFiles%\\Skype\\skype.exe";
  RegSetValueExW(raw, L"SkypePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand),
                 sizeof expand);
  // The literal ends in a written zero plus the implicit one, which gives the double zero that
  // closes a REG_MULTI_SZ list: a, 0, b, 0, 0.
  const wchar_t multi[] = L"a\0b\0";
  RegSetValueExW(raw, L"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                 sizeof multi);
  const ULONGLONG big = 1;
  RegSetValueExW(raw, L"Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), sizeof big);
  // A text with a zero inside ends there.
  const wchar_t cut[] = L"one\0two";
  // sizeof covers the whole array, eight characters or 16 bytes, so the part after the inner zero
  // is stored as well and the reader has to stop by itself.
  RegSetValueExW(raw, L"Cut", 0, REG_SZ, reinterpret_cast<const BYTE*>(cut), sizeof cut);
  RegCloseKey(raw);

  auto key = platform_->OpenUserKey("SOFTWARE\\Skype\\Phone", false);
  ASSERT_TRUE(key && key.value());
  RegistryKey& k = **key;
  EXPECT_EQ(k.ValueType("SkypePath"), RegistryType::kExpandString);
  // The variable comes back unexpanded; a caller that needs the real path has to expand it.
  EXPECT_EQ(k.ReadString("SkypePath").value(), "%ProgramFiles%\\Skype\\skype.exe");
  EXPECT_EQ(k.ValueType("Multi"), RegistryType::kOther);
  EXPECT_EQ(k.ValueType("Big"), RegistryType::kOther);
  EXPECT_FALSE(k.ReadString("Multi"));
  // The stored 1 would fit into a DWORD, yet the read fails: the type of the value decides, not
  // whether its content could be converted.
  EXPECT_FALSE(k.ReadDword("Big"));
  EXPECT_FALSE(k.ReadBinary("SkypePath"));
  EXPECT_EQ(k.ReadString("Cut").value(), "one");
  EXPECT_EQ(k.ValueType("Missing"), std::nullopt);
  EXPECT_EQ(k.ReadString("Missing").value(), "") << "a missing text reads as empty";
  EXPECT_FALSE(k.ReadDword("Missing"));
  // The key was opened with false, which only means that it is not created; deleting through it
  // still works.
  ASSERT_TRUE(k.DeleteValue("Multi"));
  EXPECT_FALSE(k.HasValue("Multi"));
  EXPECT_TRUE(k.DeleteValue("Multi")) << "deleting what is gone is no error";
}

TEST_F(Win32PlatformTest, RegistryKeyThatIsMissingIsNoKey) {
  auto key = platform_->OpenUserKey("SOFTWARE\\Nobody\\Here", false);
  // A missing key is a successful result holding a null pointer, so callers must test the pointer
  // as well as the result before using the key.
  ASSERT_TRUE(key);
  EXPECT_EQ(key.value(), nullptr);
}

TEST_F(Win32PlatformTest, StartupListValueIsWrittenToTheRunKey) {
  // Windows always has the Run key; the settings write it only where it exists.
  HKEY run = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W(std::string(kRunKey)).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &run, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(run);
  SettingsCipher cipher;
  cipher.InitKey(SettingsCipherKey());
  SettingsModel model;
  // The folder ends in a backslash and the program name follows it directly in the expected
  // command. The space in the path is why that command has to be quoted.
  model.program_folder = "C:\\Program Files\\Nestorvault\\";
  model.start_with_system = true;
  SaveSettings(*platform_, cipher, model);
  wchar_t command[MAX_PATH] = {};
  DWORD size = sizeof command;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, W(std::string(kRunKey)).c_str(), L"Nestorvault",
                         RRF_RT_REG_SZ, nullptr, command, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(command), L"\"C:\\Program Files\\Nestorvault\\Nestorvault.exe\" /min");

  model.start_with_system = false;
  SaveSettings(*platform_, cipher, model);
  // The earlier read left the length of the command in size, so it is set back to the full buffer.
  // The expected error then means that the value is gone, not merely emptied.
  size = sizeof command;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, W(std::string(kRunKey)).c_str(), L"Nestorvault",
                         RRF_RT_REG_SZ, nullptr, command, &size),
            ERROR_FILE_NOT_FOUND);
}

// --- users and security ---

TEST_F(Win32PlatformTest, UserEnumerationListsTheLoggedOnUser) {
  const auto logon = platform_->LogonName();
  ASSERT_TRUE(logon.has_value());
  // An empty server name means this computer, and the second entry names the same computer in its
  // \\name form, so both must list the current user.
  for (const std::string& server : {std::string(), "\\\\" + platform_->ComputerName()}) {
    const auto users = platform_->EnumerateUsers(server);
    ASSERT_TRUE(users) << server << ": " << users.error();
    EXPECT_TRUE(std::any_of(users->begin(), users->end(), [&](const UserAccount& user) {
      // Windows account names ignore letter case, and the two sources may spell the name
      // differently.
      return EqualIgnoringAsciiCase(user.name, *logon);
    })) << server;
  }
}

TEST_F(Win32PlatformTest, AdministratorTestAgreesWithTheSystemsMembershipCheck) {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the SID of the built-in administrators group, S-1-5-32-544. The 2 says that only the
  // first two of the eight numbers count.
  ASSERT_TRUE(AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                       DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators));
  BOOL member = FALSE;
  // A null token stands for the one the calling thread runs with. Membership counts only while the
  // group is enabled in it, so an administrator running without elevation gives FALSE, and
  // IsAdministrator has to agree.
  ASSERT_TRUE(CheckTokenMembership(nullptr, administrators, &member));
  FreeSid(administrators);
  EXPECT_EQ(platform_->IsAdministrator(), member != FALSE);
}

TEST_F(Win32PlatformTest, NamesComeFromTheSystem) {
  wchar_t name[256] = {};
  // This call counts in characters, unlike the registry calls above, which count in bytes.
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(W(platform_->LogonName().value()), std::wstring(name));
  EXPECT_FALSE(platform_->ComputerName().empty());
  const std::string app_data = platform_->ApplicationDataFolder();
  EXPECT_TRUE(IsFolder(app_data)) << app_data;
  // The application data folder comes without a closing backslash and the executable folder with
  // one, so a file name is joined to them differently.
  EXPECT_FALSE(app_data.ends_with('\\'));
  EXPECT_TRUE(IsAbsolutePath(app_data)) << app_data;
  EXPECT_TRUE(platform_->ExecutableFolder().ends_with('\\'));
  EXPECT_TRUE(IsFile(platform_->ExecutableFolder() + "win32_platform_test.exe"));
}

// --- processes ---

// A copy of the sleeper under `name`, started by the test.
class Child {
 public:
  // Processes are found by the name of their file, so the sleeper is copied under the wanted name
  // instead of being started directly. An existing copy is overwritten, and a failed start is
  // reported through started().
  Child(const fs::path& folder, const std::string& name) {
    const fs::path program = folder / name;
    fs::copy_file(NV_SLEEPER_PROGRAM, program, fs::copy_options::overwrite_existing);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
    // changed. The quotes keep a path with spaces together as one argument.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    // The full path is given as the application name, for which Windows adds no extension. That
    // lets a copy named without ".exe" start under exactly that name.
    if (CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &info_)) {
      // The thread handle is not needed. The process handle is kept until the destructor: it
      // allows waiting and reading the exit status, and Windows does not give the pid to another
      // process while it is open.
      CloseHandle(info_.hThread);
      started_ = true;
    }
  }
  ~Child() {
    if (!started_) return;
    // Status 9 differs from the 0 that EndedByTerminate looks for, so this cleanup cannot be
    // mistaken for an end through the platform. For a process that is already gone the call simply
    // fails.
    TerminateProcess(info_.hProcess, 9);
    CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  int pid() const { return static_cast<int>(info_.dwProcessId); }
  // Whether it was ended (exit status 0); waits for it to go, which it does at once when ended.
  bool EndedByTerminate() const {
    if (WaitForSingleObject(info_.hProcess, 10'000) != WAIT_OBJECT_0) return false;
    // Starts at 1, so a failed query is not read as the status 0 that means success.
    DWORD status = 1;
    GetExitCodeProcess(info_.hProcess, &status);
    return status == 0;
  }
  // A timeout of zero only looks at the state and does not wait.
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

TEST_F(Win32PlatformTest, SnapshotListsAChildByItsExecutable) {
  Child child(home_.home(), "NvChild.exe");
  ASSERT_TRUE(child.started());
  const auto processes = platform_->ListProcesses();
  // Searched by pid, because another process could carry the same name; the name and path are then
  // checked on the entry found.
  const auto it = std::find_if(processes.begin(), processes.end(),
                               [&](const ProcessInfo& p) { return p.pid == child.pid(); });
  ASSERT_NE(it, processes.end());
  EXPECT_EQ(it->exe_file_name, "NvChild.exe");
  EXPECT_TRUE(it->exe_path.ends_with("\\NvChild.exe")) << it->exe_path;
}

// Tests running side by side never end each other's children: every test's program has a name
// of its own. The names asked for differ in letter case, and a program without ".exe" is ended
// by the name with it.
TEST_F(Win32PlatformTest, ProcessesAreEndedByNameWithOrWithoutExeInAnyCase) {
  struct Case {
    const char* program;
    const char* asked;
  };
  const Case cases[] = {
      {"skypewin1.exe", "skypewin1.exe"}, {"SKYPEWIN2.EXE", "skypewin2.exe"},
      {"SkypeWin3", "SKYPEWIN3.EXE"},     {"skypewin4.exe", "SkypeWin4.Exe"},
      {"skypewin5", "skypewin5"},
  };
  for (const Case& c : cases) {
    Child first(home_.home(), c.program);
    // Two files of the same name need two folders. Both processes must end, which shows that the
    // match is by file name, whatever the folder, and does not stop at the first hit.
    const fs::path other = home_.home() / "other";
    fs::create_directories(other);
    Child second(other, c.program);
    // For skypewin1.exe this is myskypewin1.exe, which contains the asked name at its end. A
    // comparison of only part of the name would end it too.
    Child bystander(home_.home(), std::string("my") + c.program);
    ASSERT_TRUE(first.started() && second.started() && bystander.started());
    EXPECT_TRUE(TerminateByExeName(*platform_, c.asked)) << c.asked;
    EXPECT_TRUE(first.EndedByTerminate()) << c.asked;
    EXPECT_TRUE(second.EndedByTerminate()) << c.asked;
    EXPECT_TRUE(bystander.Running()) << c.asked;
  }
  EXPECT_FALSE(TerminateByExeName(*platform_, "nothing-runs-by-this-name.exe"));
  EXPECT_FALSE(platform_->TerminateProcess(0));
}

TEST_F(Win32PlatformTest, ShellOpenStartsAProgram) {
  const fs::path program = home_.home() / "nvshellopened.exe";
  fs::copy_file(NV_SLEEPER_PROGRAM, program);
  ASSERT_TRUE(platform_->ShellOpen(program.string()));
  // It is ended by name, which finds it only when it runs.
  bool ended = false;
  // Tries for up to about ten seconds, 1000 times 10 ms, since the new process may not be listed
  // at once. The first success also ends the program, so nothing keeps running after the test.
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = TerminateByExeName(*platform_, "nvshellopened.exe");
    if (!ended) Sleep(10);
  }
  EXPECT_TRUE(ended);
  EXPECT_FALSE(platform_->ShellOpen(Path("no such program.exe")));
}

// --- files ---

TEST_F(Win32PlatformTest, FileTimesAreLocalTimeInMsDosForm) {
  const std::string file = Path("dated.txt");
  ASSERT_TRUE(File::Create(file));
  // Summer and winter, so a daylight-saving rule of the zone shows.
  for (const DosDateTime packed : {DosDateTime{0x58E1'6B2A},     // 2024-07-01 13:25:20
                                   DosDateTime{0x5835'4E1D}}) {  // 2024-01-21 09:48:58
    // The date is in the upper 16 bits and the time in the lower. 0x58E1 is year 44 after 1980,
    // month 7, day 1; 0x6B2A is hour 13, minute 25 and 10 units of two seconds. Odd seconds cannot
    // be expressed, so only even ones survive the round trip.
    ASSERT_TRUE(SetFileDosDateTime(file, packed));
    EXPECT_EQ(FileDosDateTime(file).value(), packed);
    // The system's own conversion of the file's UTC time to local MS-DOS form agrees.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W(file).c_str(), GetFileExInfoStandard, &data));
    FILETIME local{};
    // This function applies the offset from UTC that is in force today, not the one valid on the
    // file's date. In a zone with daylight saving, the layer must do the same for both dates to
    // agree.
    ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
    WORD date = 0;
    WORD time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&local, &date, &time));
    // The date is widened to unsigned before the shift; as a plain int, a date with its top bit
    // set would not fit after moving up 16 bits.
    EXPECT_EQ(static_cast<DosDateTime>((static_cast<std::uint32_t>(date) << 16) | time), packed);
    EXPECT_EQ(DosDateTimeFromTime(TimeFromDosDateTime(packed)), packed);
  }
  auto open = File::OpenRead(file);
  ASSERT_TRUE(open);
  EXPECT_EQ(FileDosDateTime(*open).value(), FileDosDateTime(file).value());
}

TEST_F(Win32PlatformTest, AttributesAreTheFilesOwn) {
  const std::string file = Path("flags.dat");
  ASSERT_TRUE(File::Create(file));
  ASSERT_TRUE(SetFileAttributesW(W(file).c_str(), FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(ReadFileAttributes(file)->archive);
  ASSERT_TRUE(ClearArchiveFlag(file));
  // Wine reports the archive flag of every file as set, whatever was stored; Windows keeps it.
  const std::string probe = Path("probe.dat");
  ASSERT_TRUE(File::Create(probe));
  // NORMAL means no other attribute and is valid only alone, so on a system that stores the flags
  // the archive flag is now off.
  ASSERT_TRUE(SetFileAttributesW(W(probe).c_str(), FILE_ATTRIBUTE_NORMAL));
  const bool system_keeps_archive_flag =
      (GetFileAttributesW(W(probe).c_str()) & FILE_ATTRIBUTE_ARCHIVE) == 0;
  if (system_keeps_archive_flag) {
    EXPECT_EQ(GetFileAttributesW(W(file).c_str()) & FILE_ATTRIBUTE_ARCHIVE, 0u);
    EXPECT_FALSE(ReadFileAttributes(file)->archive);
  } else {
    EXPECT_TRUE(ReadFileAttributes(file)->archive) << "the flag as the system reports it";
  }

  ASSERT_TRUE(SetFileAttributesW(
      W(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
  const auto attributes = ReadFileAttributes(file);
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->hidden);
  EXPECT_TRUE(attributes->system);
  EXPECT_TRUE(attributes->archive);
  EXPECT_FALSE(attributes->read_only);
  // SetFileAttributesW replaces the whole set, so clearing one flag has to write the others back;
  // the check below would notice hidden and system being lost.
  ASSERT_TRUE(ClearArchiveFlag(file));
  const DWORD kept = GetFileAttributesW(W(file).c_str());
  EXPECT_EQ(kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
      << "clearing the archive flag keeps the others";
  if (system_keeps_archive_flag) {
    EXPECT_EQ(kept & FILE_ATTRIBUTE_ARCHIVE, 0u);
  }

  const auto entries = ListFolder(home_.home().string());
  ASSERT_TRUE(entries);
  const auto entry = std::find_if(entries->begin(), entries->end(),
                                  [](const FolderEntry& e) { return e.name == "flags.dat"; });
  ASSERT_NE(entry, entries->end());
  // Hidden and system files must appear in the listing with their flags and not be left out.
  EXPECT_TRUE(entry->hidden && entry->system && entry->is_file && !entry->is_folder);
}

TEST_F(Win32PlatformTest, NamesAreUtf8InsideAndUtf16OnDisk) {
  const std::string name = "\xc5\xbc\xc3\xb3\xc5\x82w \xe2\x82\xac.txt";  // "żółw €.txt"
  auto file = File::Create(Path(name));
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->Write("abc", 3));
  ASSERT_TRUE(file->Close());
  EXPECT_TRUE(IsFile(Path(name)));
  // Looks for the file with a plain wide call. If the layer wrote names in the wrong encoding, it
  // could still find its own file through IsFile, but this check would fail.
  EXPECT_NE(
      GetFileAttributesW((home_.home().wstring() + L"\\\u017c\u00f3\u0142w \u20ac.txt").c_str()),
      INVALID_FILE_ATTRIBUTES);
  const auto entries = ListFolder(home_.home().string());
  ASSERT_TRUE(entries);
  EXPECT_TRUE(std::any_of(entries->begin(), entries->end(),
                          [&](const FolderEntry& e) { return e.name == name; }));
}

TEST_F(Win32PlatformTest, FileIdListGoesToAFidTemporaryFile) {
  const auto made = CreateUniqueTempFile("FID");
  ASSERT_TRUE(made) << made.error();
  const std::string path = made.value();
  EXPECT_TRUE(IsFile(path));
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  EXPECT_TRUE(StartsWithIgnoringAsciiCase(name, "FID")) << path;
  // TemporaryFolder has no closing backslash, so one is added; this also keeps a folder whose name
  // merely starts the same from matching.
  EXPECT_TRUE(StartsWithIgnoringAsciiCase(path, TemporaryFolder() + "\\")) << path;
  // Made while the first file still exists, so the names must differ. Both are removed by hand at
  // the end because they lie in the temporary folder and not in the fixture's home.
  const auto second = CreateUniqueTempFile("FID");
  ASSERT_TRUE(second);
  EXPECT_NE(second.value(), path);
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_TRUE(RemoveFile(second.value()));
}

TEST_F(Win32PlatformTest, FailedCallsSayWhatAndTheSystemsReason) {
  const std::string missing = Path("missing.bck");
  const auto opened = File::OpenRead(missing);
  ASSERT_FALSE(opened);
  const std::string prefix = "Cannot open " + missing + ": ";
  EXPECT_TRUE(opened.error().starts_with(prefix)) << opened.error();
  // The reason is in the language of the system, so only its presence is tested: at least four
  // characters must follow the prefix.
  EXPECT_GT(opened.error().size(), prefix.size() + 3) << opened.error();
  EXPECT_EQ(opened.error().find("error 2"), std::string::npos) << "the system's text, not a number";
}

TEST_F(Win32PlatformTest, RenameReplacesTheTargetInOneStep) {
  const std::string target = Path("target.bin");
  const std::string temp = Path(".nvpart-x");
  // Each file object goes out of scope at the end of its pass, before the rename below, because
  // Windows can refuse to rename or replace a file that is still open.
  for (const auto& [path, text] : {std::pair{target, "old"}, std::pair{temp, "new"}}) {
    auto file = File::Create(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write(text, 3));
  }
  ASSERT_TRUE(RenameFile(temp, target));
  EXPECT_FALSE(PathExists(temp));
  // The path is built from wide text, since narrow text would be read in the ANSI code page.
  // Binary mode keeps the bytes from being translated.
  std::ifstream in(fs::path(W(target)), std::ios::binary);
  // The extra parentheses around the first argument keep this line from being parsed as the
  // declaration of a function.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "new");
}

}  // namespace
}  // namespace nv::test
