// SPDX-License-Identifier: GPL-3.0-or-later
// Times reading a large registry file through the platform, and counts the renames and flushes
// of one save at exit.
//
//   registry_bench [COUNT [EACH]]
//
// The load at start-up with COUNT (default 20000) more values in the settings key, then with
// COUNT more keys; reading each of EACH (default COUNT) values of one key, and of EACH keys;
// then one save at exit.
//
// The program is linked with --wrap=rename and --wrap=fsync, so every rename and fsync of the
// core library passes through the counters below.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/null_dialogs.h"
#include "platform/platform.h"
#include "settings/settings_cipher.h"
#include "settings/settings_model.h"
#include "settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int renames = 0;
int fsyncs = 0;

}  // namespace

extern "C" {
int __real_rename(const char* from, const char* to);
int __real_fsync(int fd);
int __wrap_rename(const char* from, const char* to) {
  ++renames;
  return __real_rename(from, to);
}
int __wrap_fsync(int fd) {
  ++fsyncs;
  return __real_fsync(fd);
}
}

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\r\n";

// Every key and value that the load at start-up reads.
constexpr std::string_view kSettings =
    "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Skype\\Phone]\r\n"
    "\"SkypePath\"=\"/usr/bin/skypeforlinux\"\r\n"
    "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\FTPSettings]\r\n"
    "\"Host\"=\"\"\r\n\"Port\"=\"21\"\r\n\"User\"=\"\"\r\n\"Password\"=\"\"\r\n"
    "\"Passive mode\"=dword:00000000\r\n\"Folder\"=\"\"\r\n\"ProxyHost\"=\"\"\r\n"
    "\"ProxyPort\"=\"\"\r\n\"ProxyUser\"=\"\"\r\n\"ProxyPassword\"=\"\"\r\n"
    "\"Proxy\"=dword:00000000\r\n"
    "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
    "\"Nestorvault\"=\"/opt/nv/nestorvault /min\"\r\n"
    "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\Settings]\r\n"
    "\"Date and time format\"=dword:00000000\r\n\"Path\"=\"/opt/nv/\"\r\n"
    "\"Automatic\"=dword:00000001\r\n\"Backup path\"=\"/backups\"\r\n"
    "\"Day of week\"=dword:00000000\r\n\"Time\"=\"00:00\"\r\n"
    "\"AutoBackup to\"=dword:00000000\r\n\"Confirm Skype shut down\"=dword:00000001\r\n"
    "\"Accounts\"=dword:00000000\r\n\"Selected accounts\"=\"\"\r\n"
    "\"Last backup\"=hex:00,00,00,00,00,00,00,00\r\n";

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ManyValues(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\"Value " + std::to_string(i) + "\"=dword:0000002a\r\n";
  return text;
}

std::string ManyKeys(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Bench\\Key " + std::to_string(i) + "]\r\n";
    text += "\"Name\"=\"" + std::to_string(i) + "\"\r\n";
  }
  return text;
}

// The load at start-up, as the program does it, of the registry `text`.
double LoadSettings(const fs::path& file, const std::string& text) {
  WriteText(file, text);
  const auto start = Clock::now();
  auto platform = nv::CreateSystemPlatform();
  nv::NullDialogs dialogs;
  nv::SettingsCipher cipher;
  cipher.InitKey("586412");
  nv::SettingsModel model;
  if (!nv::LoadSettings(*platform, dialogs, cipher, model)) {
    std::cerr << "the settings were not loaded\n";
    std::exit(1);
  }
  return Seconds(start);
}

// Reads every one of `count` numbers of one key.
double ReadEveryValue(const fs::path& file, int count) {
  WriteText(file, std::string(kHeader) + "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Bench\\Values]\r\n" +
                      ManyValues(count));
  const auto start = Clock::now();
  auto platform = nv::CreateSystemPlatform();
  auto key = platform->OpenUserKey("SOFTWARE\\Bench\\Values", false);
  if (!key.ok() || !key.value()) {
    std::cerr << "cannot open the key\n";
    std::exit(1);
  }
  std::uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    auto number = key.value()->ReadDword("value " + std::to_string(i));
    if (number.ok()) sum += number.value();
  }
  if (sum != 42u * static_cast<std::uint64_t>(count)) std::cerr << "wrong values read\n";
  return Seconds(start);
}

// Opens every one of `count` keys and reads its text.
double ReadEveryKey(const fs::path& file, int count) {
  WriteText(file, std::string(kHeader) + ManyKeys(count));
  const auto start = Clock::now();
  auto platform = nv::CreateSystemPlatform();
  int found = 0;
  for (int i = 0; i < count; ++i) {
    auto key = platform->OpenUserKey("software\\bench\\KEY " + std::to_string(i), false);
    if (!key.ok() || !key.value()) continue;
    auto name = key.value()->ReadString("NAME");
    if (name.ok() && name.value() == std::to_string(i)) ++found;
  }
  if (found != count) std::cerr << "wrong keys read\n";
  return Seconds(start);
}

// One save at exit over a registry that has every key, the start-up list included.
void SaveAtExit(const fs::path& file) {
  WriteText(file, std::string(kHeader) +
                      "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]"
                      "\r\n");
  auto platform = nv::CreateSystemPlatform();
  nv::SettingsCipher cipher;
  cipher.InitKey("586412");
  nv::SettingsModel model;
  model.start_with_system = true;
  nv::SaveSettings(*platform, cipher, model);  // creates the keys and values
  renames = 0;
  fsyncs = 0;
  const auto start = Clock::now();
  nv::SaveSettings(*platform, cipher, model);
  const double seconds = Seconds(start);
  std::printf("save at exit: %d renames, %d fsyncs, %.1f ms (start-up entry included)\n", renames,
              fsyncs, seconds * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int each = argc > 2 ? std::atoi(argv[2]) : count;
  std::string folder = (fs::temp_directory_path() / "nvregbench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const fs::path home = folder;
  const fs::path file = home / "user.reg";
  ::setenv("HOME", folder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("NESTORVAULT_REGISTRY", file.c_str(), 1);

  const std::string settings = std::string(kHeader) + std::string(kSettings);
  std::printf("load at start-up, %d more values in the settings key: %.3f s\n", count,
              LoadSettings(file, settings + ManyValues(count)));
  std::printf("load at start-up, %d more keys: %.3f s\n", count,
              LoadSettings(file, settings + ManyKeys(count)));
  std::printf("read each of %d values of one key: %.3f s\n", each, ReadEveryValue(file, each));
  std::printf("open each of %d keys and read its value: %.3f s\n", each, ReadEveryKey(file, each));
  SaveAtExit(file);

  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}
