// SPDX-License-Identifier: GPL-3.0-or-later
// Target folders on Windows, against the real system (under Wine here), with links planted below
// them. Windows makes junctions for the tests; Wine makes none, but shows a Unix symbolic link as
// a reparse point, so under Wine the tests plant those with ln, which Wine starts like any program.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/target_folder.h"
#include "platform/win32/wide.h"
#include "tests/support/temp_home.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

std::wstring W(const std::string& text) { return win32::Wide(text); }

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DWORD Attributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

bool IsLink(const fs::path& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction at `at`, which does not exist yet, to the folder `to`; false where the system makes
// none. The mount-point form of the reparse data, which only the driver kit's headers declare.
bool MakeJunction(const fs::path& at, const fs::path& to) {
  if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
  struct {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    wchar_t names[1024];
  } data{};
  const std::wstring substitute = L"\\??\\" + to.wstring();
  const auto bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  substitute.copy(data.names, substitute.size());  // then an empty printed name, both ended
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substitute_length = bytes;
  data.print_offset = static_cast<WORD>(bytes + sizeof(wchar_t));
  data.data_length = static_cast<WORD>(4 * sizeof(WORD) + bytes + 2 * sizeof(wchar_t));
  HANDLE folder = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD returned = 0;
  const bool made = folder != INVALID_HANDLE_VALUE &&
                    DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, 8 + data.data_length,
                                    nullptr, 0, &returned, nullptr);
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  if (!made) RemoveDirectoryW(at.c_str());
  return made;
}

// Wine's own calls; none on Windows.
template <typename Function>
Function WineCall(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::string UnixPath(const fs::path& path) {
  const auto convert = WineCall<char*(CDECL*)(LPCWSTR)>("wine_get_unix_file_name");
  char* name = convert == nullptr ? nullptr : convert(path.c_str());
  if (name == nullptr) return {};
  std::string unix_path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return unix_path;
}

// Runs a Unix program of coreutils under Wine, which gives no handle to wait for: waits until
// `done` holds instead, ten seconds at most.
bool RunUnix(const std::string& program, const std::vector<std::string>& arguments,
             const std::function<bool()>& done) {
  const auto dos_name = WineCall<WCHAR*(CDECL*)(LPCSTR)>("wine_get_dos_file_name");
  WCHAR* application = dos_name == nullptr ? nullptr : dos_name(("/bin/" + program).c_str());
  if (application == nullptr) return false;
  std::string command = program;
  for (const std::string& argument : arguments) command += " \"" + argument + "\"";
  std::wstring command_line = W(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};  // Wine fills in no handles for a Unix program
  const bool started = CreateProcessW(application, command_line.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  HeapFree(GetProcessHeap(), 0, application);
  for (int i = 0; started && i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return started && done();
}

// A folder with links planted in it, which are removed with it.
class LinkFolder {
 public:
  ~LinkFolder() {
    for (const fs::path& link : unix_links_)
      RunUnix("rm", {"-f", UnixPath(link)},
              [&] { return Attributes(link) == INVALID_FILE_ATTRIBUTES; });
  }

  const fs::path& path() const { return dir_.path(); }

  // A link at `at` to the folder `to`: a junction, or under Wine a Unix symbolic link.
  ::testing::AssertionResult Plant(const fs::path& at, const fs::path& to) {
    if (MakeJunction(at, to)) return ::testing::AssertionSuccess();
    const std::string from = UnixPath(at.parent_path()) + "/" + at.filename().string();
    if (UnixPath(to).empty() ||
        !RunUnix("ln", {"-sT", UnixPath(to), from}, [&] { return IsLink(at); }))
      return ::testing::AssertionFailure() << "this system makes no link at " << at.string();
    unix_links_.push_back(at);
    return ::testing::AssertionSuccess();
  }

 private:
  TempDir dir_;
  std::vector<fs::path> unix_links_;
};

// Where a link to a folder outside is planted, and when: before the target folder is opened, in
// place of a folder moved away once it is open, or once the file is begun.
enum class Planted { kBeforeOpen, kAfterOpen, kAfterNewFile };

struct LinkCase {
  const char* what;
  const char* file;  // written below the target folder
  const char* at;    // where the link goes, "" for the target folder itself
  Planted when;
  bool refused;  // else the write may go on, into the real folder only
};

constexpr LinkCase kLinkCases[] = {
    {"at a folder on the way", "a\\file.txt", "a", Planted::kBeforeOpen, true},
    {"at the target file", "a\\file.txt", "a\\file.txt", Planted::kBeforeOpen, true},
    {"at a folder on the way, once the target folder is open", "a\\b\\file.txt", "a",
     Planted::kAfterOpen, true},
    {"at the target folder, once it is open", "a\\file.txt", "", Planted::kAfterOpen, false},
    {"at the folder of the target, once its file is begun", "a\\file.txt", "a",
     Planted::kAfterNewFile, false},
    {"above the folder of the target, once its file is begun", "a\\b\\file.txt", "a",
     Planted::kAfterNewFile, false},
};

TEST(Win32TargetFolder, WritesNeverGoThroughALink) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.what);
    LinkFolder dir;
    const fs::path root = dir.path() / "target";
    const fs::path elsewhere = dir.path() / "elsewhere";
    const fs::path at = c.at;
    const fs::path parent = fs::path(c.file).parent_path();
    const bool on_the_way = at == "a" && c.when != Planted::kAfterNewFile;
    // What a write through the link would meet there, and a partial file of a writer long gone
    // that no cleaning through the link may remove.
    fs::create_directories(elsewhere / "b");
    const std::string bait = ".nvpart-bait";
    std::ofstream(elsewhere / bait) << "someone else's";
    fs::create_directories(c.when == Planted::kBeforeOpen && on_the_way ? root : root / parent);
    if (c.when == Planted::kBeforeOpen) {
      ASSERT_TRUE(dir.Plant(root / at, elsewhere));
    }

    fs::path real = root / parent;  // the real folder of the file, wherever it is moved
    bool replaced = false;
    // Moves the real folder away and plants the link in its place, unless the folder is held.
    const auto replace = [&] {
      const fs::path place = root / at;
      const fs::path moved = place.parent_path() / (place.filename().wstring() + L"-real");
      replaced = MoveFileW(place.c_str(), moved.c_str()) != 0;
      if (!replaced) return ::testing::AssertionSuccess();
      real = moved / parent.lexically_relative(at);
      return dir.Plant(place, elsewhere);
    };

    auto folder = TargetFolder::Open(root.string(), false);
    ASSERT_TRUE(folder) << folder.error();
    if (c.when == Planted::kAfterOpen) {
      ASSERT_TRUE(replace());
    }
    folder->RemoveStalePartialFiles(parent.string());
    if (on_the_way) {
      EXPECT_FALSE(folder->MakeFolders("a/made/file.txt").value());
    }
    auto file = folder->NewFile(c.file);
    if (c.when == Planted::kAfterNewFile) {
      ASSERT_TRUE(file) << file.error();
      ASSERT_TRUE(replace());
    }
    std::string failure = file ? "" : file.error();
    if (file) {
      const auto written = file->file().Write("new", 3);
      const auto committed = written ? file->Commit() : written;
      if (!committed) failure = committed.error();
    }

    EXPECT_EQ(SortedNames(elsewhere), (std::vector<std::string>{bait, "b"}));
    EXPECT_TRUE(SortedNames(elsewhere / "b").empty());
    if (c.refused) {
      EXPECT_NE(failure.find("A symbolic link stands at"), std::string::npos) << failure;
      EXPECT_EQ(folder->Inspect(c.file).value().kind, TargetEntry::kLink);
    } else if (failure.empty()) {
      EXPECT_EQ(Read(real / "file.txt"), "new");
      EXPECT_EQ(SortedNames(real), std::vector<std::string>{"file.txt"});
    } else {
      EXPECT_TRUE(replaced) << "only a folder replaced meanwhile may stop the write: " << failure;
    }
  }
}

// What a restore made for an archive that failed its check goes again, but only an empty folder,
// and never one that a link planted on the way or at its name leads to.
TEST(Win32TargetFolder, OnlyEmptyFoldersAreRemovedNeverThroughALink) {
  LinkFolder dir;
  const fs::path root = dir.path() / "target";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(root / "made" / "deeper");
  fs::create_directories(root / "full");
  std::ofstream(root / "full" / "kept.txt") << "kept";
  fs::create_directories(elsewhere / "inside");
  ASSERT_TRUE(dir.Plant(root / "way", elsewhere));
  ASSERT_TRUE(dir.Plant(root / "at", elsewhere / "inside"));
  auto folder = TargetFolder::Open(root.string(), false);
  ASSERT_TRUE(folder) << folder.error();

  EXPECT_TRUE(folder->RemoveEmptyFolder("made/deeper"));
  EXPECT_TRUE(folder->RemoveEmptyFolder("made"));
  EXPECT_EQ(Attributes(root / "made"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(folder->RemoveEmptyFolder("gone"));
  const auto full = folder->RemoveEmptyFolder("full");
  EXPECT_FALSE(full);
  EXPECT_EQ(Read(root / "full" / "kept.txt"), "kept");
  EXPECT_TRUE(folder->RemoveEmptyFolder("way/inside"));
  EXPECT_TRUE(folder->RemoveEmptyFolder("at"));
  EXPECT_NE(Attributes(elsewhere / "inside"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(IsLink(root / "at"));
  EXPECT_TRUE(IsLink(root / "way"));
}

// The names below a target folder are those a Win32 path gives: any case, trailing dots dropped,
// one letter as well as many, and a device name is no file.
TEST(Win32TargetFolder, NamesAreReadAsWin32PathsReadThem) {
  TempDir dir;
  const fs::path root = dir.path() / "target";
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub" / "existing.txt") << "old";
  auto folder = TargetFolder::Open(root.string(), false);
  ASSERT_TRUE(folder) << folder.error();

  for (const auto& [relative, lands] :
       {std::pair{"SUB/Existing.TXT", "existing.txt"}, std::pair{"sub/dotted.", "dotted"},
        std::pair{"sub/x", "x"}}) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(folder->Inspect(relative).value().kind,
              fs::exists(root / "sub" / lands) ? TargetEntry::kFile : TargetEntry::kMissing);
    auto file = folder->NewFile(relative);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->file().Write(relative, std::string(relative).size()));
    const auto committed = file->Commit();
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_EQ(Read(root / "sub" / lands), relative);
  }
  EXPECT_EQ(SortedNames(root / "sub").size(), 3u);

  EXPECT_EQ(folder->Inspect("sub/nul").value().kind, TargetEntry::kOther);
  const auto device = folder->NewFile("sub/nul");
  ASSERT_FALSE(device);
  EXPECT_NE(device.error().find("Not a regular file, not replaced: "), std::string::npos)
      << device.error();
}

// A replaced file keeps its attributes; a dropped one stays as it was; cleaning a folder removes
// the partial files nobody writes any more, and only those.
TEST(Win32TargetFolder, ReplacesInPlaceAndLeavesNoPartialFileBehind) {
  TempDir dir;
  const fs::path root = dir.path();
  std::ofstream(root / "kept.txt") << "old";
  ASSERT_TRUE(SetFileAttributesW((root / "kept.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Named before partial files named their writer, and an hour old: stale.
  const fs::path old_partial = root / ".nvpart-old";
  std::ofstream(old_partial) << "half";
  HANDLE old = CreateFileW(old_partial.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER then{};
  then.LowPart = now.dwLowDateTime;
  then.HighPart = now.dwHighDateTime;
  then.QuadPart -= 2 * 3600ULL * 10'000'000ULL;
  const FILETIME two_hours_ago{then.LowPart, then.HighPart};
  EXPECT_TRUE(SetFileTime(old, nullptr, nullptr, &two_hours_ago));
  CloseHandle(old);
  const std::string own = PartialFileName();  // this process's: it still writes
  std::ofstream(root / own) << "half";

  auto folder = TargetFolder::Open(root.string(), false);
  ASSERT_TRUE(folder) << folder.error();
  folder->RemoveStalePartialFiles();
  EXPECT_EQ(SortedNames(root), (std::vector<std::string>{own, "kept.txt"}));
  fs::remove(root / own);

  {
    auto dropped = folder->NewFile("kept.txt");
    ASSERT_TRUE(dropped) << dropped.error();
    ASSERT_TRUE(dropped->file().Write("dropped", 7));
  }
  EXPECT_EQ(Read(root / "kept.txt"), "old");
  auto file = folder->NewFile("kept.txt");
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->file().Write("new", 3));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Read(root / "kept.txt"), "new");
  EXPECT_NE(Attributes(root / "kept.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(SortedNames(root), std::vector<std::string>{"kept.txt"});
}

}  // namespace
}  // namespace nv::test
