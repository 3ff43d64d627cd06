// SPDX-License-Identifier: GPL-3.0-or-later
// Times Backup and Restore of a generated Skype-like profile next to pigz on the same bytes, and
// the check that the backups run after writing against the Backup it follows; measures the peak
// memory of a create and of an extract, each in a process of its own; and the same archive sealed
// for a key: its create and extract times and peak memory against the plain ones.
//
//   archive_bench WORK_FOLDER              generate (once), then measure and print the figures
//   archive_bench --create LIST ARCHIVE    (internal) back up the files named in LIST, print VmHWM
//   archive_bench --extract ARCHIVE FOLDER (internal) restore ARCHIVE below FOLDER, print VmHWM
//   archive_bench --create-sealed LIST ARCHIVE KEYFILE, --extract-sealed ARCHIVE FOLDER KEYFILE
//                                          (internal) the same, sealed for the key of KEYFILE
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "backup/seal_keys.h"
#include "backup/sealed_volume.h"
#include "jobs/job_steps.h"
#include "platform/null_dialogs.h"
#include "platform/null_platform.h"

// Builds a repeatable profile, runs the program's own backup, read-back and restore on it, and
// prints their times beside pigz's. The timings run in this process through Measure, and each
// stage feeds later ones: the archive of the last create round is what the check and the restores
// read. A peak of memory never falls within a process, so PeakOf starts this same binary again
// with an internal option for each figure and reads the number that the child prints. Lists,
// archives and the key file therefore have to be complete on disk before the child that needs them
// starts.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = 1024 * 1024;
// 30720 pages of 4096 bytes, so WriteDatabase ends exactly here; a size that is no multiple of a
// page would be rounded up to the next one.
constexpr std::int64_t kDatabaseBytes = 120 * kMiB;
constexpr int kPictures = 48;
// 524288 bytes, which WriteNoise writes as 8 full blocks; the 48 pictures come to 24 MiB.
constexpr std::int64_t kPictureBytes = kMiB / 2;
constexpr int kSmallFiles = 1500;

using BenchPlatform = nv::NullPlatform;

// Errors go to stderr because a child's stdout is redirected into the file that PeakOf parses,
// where nothing but the figure may stand.
class NoDialogs final : public nv::NullDialogs {
 public:
  void Error(const std::string& text) override { std::cerr << "error: " << text << "\n"; }
};

// Database pages: rows of chat messages with ids, times and a few words, so the data compresses
// about as a message store does.
void WriteDatabase(const fs::path& path, std::mt19937& random) {
  // Rows pick from this list with `random() % 20`, so that number has to change along with the
  // list.
  static const char* kWords[] = {
      "hello", "see",    "you",     "tomorrow", "ok",  "thanks", "call",  "later", "meeting", "at",
      "the",   "office", "picture", "sent",     "lol", "good",   "night", "where", "are",     "we"};
  std::ofstream out(path, std::ios::binary);
  std::string page;
  std::int64_t written = 0;
  std::uint64_t id = 1000000;
  while (written < kDatabaseBytes) {
    page.clear();
    // The rows run past the page size before the loop ends, and the resize below cuts the last
    // one: a page of 4130 bytes loses 34. The next page starts with a new row, not with the rest
    // of the cut one.
    while (page.size() < 4096) {
      // The time lies between 1200000000 and 1299999999, so it is ten digits wide in every row.
      page += std::to_string(id++) + "|" + std::to_string(1200000000 + random() % 100000000) +
              "|john.doe|";
      const int words = 3 + static_cast<int>(random() % 12);
      for (int w = 0; w < words; ++w) page += std::string(kWords[random() % 20]) + " ";
      page += "\n";
    }
    page.resize(4096);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    written += static_cast<std::int64_t>(page.size());
  }
}

// Random 32-bit words hardly compress at all, as with pictures that are compressed already, so the
// coders also meet data they cannot shrink.
void WriteNoise(const fs::path& path, std::int64_t size, std::mt19937& random) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint32_t> block(16384);
  for (std::int64_t done = 0; done < size;) {
    for (auto& word : block) word = random();
    // A block is 16384 words of 4 bytes, 65536 in all. The last one may be written in part: a size
    // of 70000 gives 65536 and then 4464 bytes.
    const auto take =
        std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size() * 4));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(take));
    done += take;
  }
}

// The seed is fixed and the numbers are reduced with `%` instead of a library distribution, whose
// results may differ between standard libraries, so a regenerated profile has the same contents
// and figures stay comparable.
std::vector<std::string> Generate(const fs::path& profile) {
  std::vector<std::string> files;
  std::mt19937 random(42);
  // Written last, so a generation that was cut short leaves no marker and the next run starts over
  // from an empty folder. With the marker there the files are reused as they are: after a change
  // to the sizes or the writers above, the profile folder has to be deleted by hand.
  const fs::path marker = profile / ".complete";
  if (!fs::exists(marker)) {
    fs::remove_all(profile);
    fs::create_directories(profile / "john.doe/chatsync");
    fs::create_directories(profile / "Pictures");
    WriteDatabase(profile / "john.doe/main.db", random);
    for (int i = 0; i < kPictures; ++i)
      WriteNoise(profile / "Pictures" / ("p" + std::to_string(i) + ".jpg"), kPictureBytes, random);
    for (int i = 0; i < kSmallFiles; ++i) {
      std::ofstream out(profile / "john.doe/chatsync" / ("c" + std::to_string(i) + ".dat"));
      const int lines = 10 + static_cast<int>(random() % 150);
      for (int l = 0; l < lines; ++l)
        out << "<msg id=\"" << random() << "\" from=\"john.doe\">text " << l << "</msg>\n";
    }
    std::ofstream(marker) << "ok\n";
  }
  // The list is read from the disk in both cases, fresh or reused, and leaves out the marker,
  // which is no part of the measured data.
  for (const auto& entry : fs::recursive_directory_iterator(profile))
    if (entry.is_regular_file() && entry.path() != marker) files.push_back(entry.path().string());
  return files;
}

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;  // user + system, of this process and its children
};

// A running total, of which Measure takes differences. Children count only once they have been
// waited for; Spawn waits for the shell and the shell for pigz, so pigz's time is in the total
// when the work returns.
double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage {};
    getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// The median of three rounds, wall and CPU time each; `prepare` runs before each, untimed.
Timing Measure(
    const std::function<void()>& work, const std::function<void()>& prepare = [] {}) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int round = 0; round < 3; ++round) {
    // Before both clocks are read, so that deleting an earlier round's output is not charged to
    // the work.
    prepare();
    const double cpu_start = CpuSeconds();
    const auto start = Clock::now();
    work();
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // This can exceed the wall time, since the work of several threads adds up.
    cpus.push_back(CpuSeconds() - cpu_start);
  }
  // Each list is sorted on its own, so the two medians may come from different rounds. Walls of
  // 1.2, 1.0 and 1.1 s give 1.1 s at index 1, which is the middle only while there are three
  // rounds.
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[1], cpus[1]};
}

// Runs a program found through PATH and waits for it. Returns its exit status, or -1 when it could
// not be started or was ended by a signal.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Shell(const std::string& command) { return Spawn({"/bin/sh", "-c", command}); }

// The highest resident size of this process so far, in KiB, or -1 when the line is not found. From
// "VmHWM:   20480 kB" the 6 characters of the label are skipped, and atol passes over the blanks
// and stops after 20480.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return -1;
}

// Opens sealed archives with a private key held in memory.
class HeldKey final : public nv::ArchiveKeys {
 public:
  explicit HeldKey(const nv::PrivateKey& key) : key_(key) {}
  nv::Result<nv::SecretBytes> Open(const nv::SealedVolumeHeader& header) override {
    return nv::OpenSealedKey(key_, header);
  }

 private:
  // A reference, so the key has to outlive this object: both users declare the key first.
  const nv::PrivateKey& key_;
};

// The bench's key file: its cost is the least, so only sealing is measured.
constexpr nv::PassphraseCost kBenchCost{1, 64 * 1024};
// Shared by two processes: main locks the key file with it and the child unlocks the file in
// KeyOf.
constexpr char kBenchPassphrase[] = "bench";

// An empty name means a plain run and gives no key. A key file that can't be read or unlocked ends
// the process before a figure is printed, which PeakOf reports as -1.
std::optional<nv::PrivateKey> KeyOf(const std::string& key_file) {
  if (key_file.empty()) return std::nullopt;
  auto bytes = nv::ReadSmallFile(key_file);
  if (!bytes) std::exit(1);
  auto key = nv::UnlockPrivateKey(*bytes, kBenchPassphrase);
  if (!key) std::exit(1);
  return std::move(*key);
}

// The list holds one path per line, as main writes it. The peak is read after Backup has returned,
// so it covers the whole run, and a failed backup prints no figure.
int CreateOnly(const std::string& list_file, const std::string& archive,
               const std::string& key_file = {}) {
  std::vector<std::string> files;
  std::ifstream list(list_file);
  for (std::string line; std::getline(list, line);) files.push_back(line);
  BenchPlatform platform;
  NoDialogs dialogs;
  nv::TBackupFile backup(platform, dialogs, nullptr);
  if (const auto key = KeyOf(key_file)) backup.SetSealRecipient(key->public_key);
  if (!backup.Backup(files, archive)) return 1;
  std::cout << PeakKiB() << "\n";
  return 0;
}

int ExtractOnly(const std::string& archive, const std::string& folder,
                const std::string& key_file = {}) {
  BenchPlatform platform;
  NoDialogs dialogs;
  nv::TBackupFile backup(platform, dialogs, nullptr);
  const std::optional<nv::PrivateKey> key = KeyOf(key_file);
  std::optional<HeldKey> keys;
  // Built only when there is a key; a plain archive is restored with a null key source.
  if (key) keys.emplace(*key);
  backup.SetArchiveKeys(keys ? &*keys : nullptr);
  if (!backup.Restore(archive, folder, "", false)) return 1;
  std::cout << PeakKiB() << "\n";
  return 0;
}

long PeakOf(const std::string& arguments, const fs::path& output) {
  // The link is resolved here, before the shell starts: inside the shell, /proc/self/exe would
  // name another program. The redirection empties the output file first, so a child that fails
  // can't pass off the previous figure as its own.
  Shell("'" + fs::read_symlink("/proc/self/exe").string() + "' " + arguments + " > '" +
        output.string() + "'");
  // Stays -1 when the child printed nothing.
  long peak_kib = -1;
  std::ifstream(output) >> peak_kib;
  return peak_kib;
}

}  // namespace

int main(int argc, char** argv) {
  // The plain and sealed forms differ in their option and in their argument count, 4 against 5,
  // the fifth being the key file.
  if (argc == 4 && std::string(argv[1]) == "--create") return CreateOnly(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractOnly(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "--create-sealed")
    return CreateOnly(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::string(argv[1]) == "--extract-sealed")
    return ExtractOnly(argv[2], argv[3], argv[4]);
  if (argc != 2) {
    std::cerr << "usage: archive_bench WORK_FOLDER\n";
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const fs::path profile = work / "profile";
  fs::create_directories(work);
  const std::vector<std::string> files = Generate(profile);
  std::int64_t total = 0;
  for (const auto& f : files) total += static_cast<std::int64_t>(fs::file_size(f));
  // The uncompressed size, by which every MiB/s figure below is computed, for extraction as well.
  const double mib = static_cast<double>(total) / kMiB;

  BenchPlatform platform;
  NoDialogs dialogs;
  nv::TBackupFile backup(platform, dialogs, [] {});
  const std::string archive = (work / "profile.bck").string();
  // A failure ends the bench, so no time of a broken run reaches the figures. The archive of the
  // last round stays for the check, the restores and the peak measurement.
  const Timing create = Measure([&] {
    if (!backup.Backup(files, archive)) std::exit(1);
  });
  // As the backups run it, right after the archive was written.
  const Timing check = Measure([&] {
    if (!nv::ReadArchiveBack(archive, [] {})) std::exit(1);
  });
  const fs::path restored = work / "restored";
  // The folder is removed before each round, so every restore creates its files instead of
  // replacing those of the round before.
  const Timing extract = Measure(
      [&] {
        if (!backup.Restore(archive, restored.string(), "", false)) std::exit(1);
      },
      [&] { fs::remove_all(restored); });

  // The same archive sealed for a key: writing it, and restoring it (the whole archive checked
  // beside the restore).
  const nv::PrivateKey key = nv::MakeKeyPair();
  HeldKey held(key);
  const std::string sealed = (work / "sealed.bck").string();
  // An object of its own, so that the recipient and the keys set here don't touch the plain one.
  nv::TBackupFile sealing(platform, dialogs, [] {});
  sealing.SetSealRecipient(key.public_key);
  sealing.SetArchiveKeys(&held);
  const Timing sealed_create = Measure([&] {
    if (!sealing.Backup(files, sealed)) std::exit(1);
  });
  const Timing sealed_extract = Measure(
      [&] {
        if (!sealing.Restore(sealed, restored.string(), "", false)) std::exit(1);
      },
      [&] { fs::remove_all(restored); });
  const fs::path key_file = work / "bench.key";
  // Any file from an earlier run goes first: the key file must hold this run's key, the one the
  // sealed archive was written for. Only the child processes read it; this process uses `held`.
  fs::remove(key_file);
  if (!nv::WriteNewKeyFile(key_file.string(),
                           nv::LockPrivateKey(key, kBenchPassphrase, kBenchCost)))
    std::exit(1);

  // pigz on the same bytes, as one stream.
  const fs::path all = work / "all.bin";
  {
    std::ofstream out(all, std::ios::binary);
    // Inserting an empty file's buffer would set the fail bit of `out` and drop what follows; the
    // generated files all have contents, the small ones at least 10 lines.
    for (const auto& f : files) out << std::ifstream(f, std::ios::binary).rdbuf();
  }
  const std::string gz = (work / "all.bin.gz").string();
  const Timing pigz_create1 =
      Measure([&] { Shell("pigz -1 -p 1 -c '" + all.string() + "' > '" + gz + "'"); });
  // Writes over the output of the run with one thread, so the extraction and the size printed
  // below belong to this one.
  const Timing pigz_create =
      Measure([&] { Shell("pigz -1 -p 2 -c '" + all.string() + "' > '" + gz + "'"); });
  const fs::path all_out = work / "all.out";
  const Timing pigz_extract =
      Measure([&] { Shell("pigz -d -c '" + gz + "' > '" + all_out.string() + "'"); },
              [&] { fs::remove(all_out); });

  // Peak memory of a create and of an extract, each in a fresh process.
  const fs::path list = work / "files.txt";
  {
    // The block closes the list, and so flushes it, before a child opens it.
    std::ofstream out(list);
    for (const auto& f : files) out << f << "\n";
  }
  // Goes to an archive of its own, so the timed one stays in place for the extract child.
  const long create_peak_kib = PeakOf(
      "--create '" + list.string() + "' '" + (work / "peak.bck").string() + "'", work / "peak.txt");
  // The last timed restore left its files here.
  fs::remove_all(restored);
  const long extract_peak_kib =
      PeakOf("--extract '" + archive + "' '" + restored.string() + "'", work / "peak.txt");

  const long sealed_create_peak_kib =
      PeakOf("--create-sealed '" + list.string() + "' '" + (work / "peak.bck").string() + "' '" +
                 key_file.string() + "'",
             work / "peak.txt");
  fs::remove_all(restored);
  const long sealed_extract_peak_kib = PeakOf(
      "--extract-sealed '" + sealed + "' '" + restored.string() + "' '" + key_file.string() + "'",
      work / "peak.txt");

  const auto archive_size = static_cast<double>(fs::file_size(archive)) / kMiB;
  const auto gz_size = static_cast<double>(fs::file_size(gz)) / kMiB;
  std::printf("profile: %.1f MiB in %zu files\n", mib, files.size());
  // A ratio above 1 means slower than the other program. With 150 MiB, 1.5 s against 1.0 s prints
  // 100.0 and 150.0 MiB/s and a wall ratio of 1.50x.
  auto line = [&](const char* what, const Timing& ours, const char* other, const Timing& theirs) {
    std::printf(
        "%s: %6.3f s (cpu %6.3f s) %6.1f MiB/s | %s: %6.3f s (cpu %6.3f s) %6.1f MiB/s | "
        "ratio wall %.2fx cpu %.2fx\n",
        what, ours.wall, ours.cpu, mib / ours.wall, other, theirs.wall, theirs.cpu,
        mib / theirs.wall, ours.wall / theirs.wall, ours.cpu / theirs.cpu);
  };
  line("create ", create, "pigz -1 -p 1", pigz_create1);
  line("create ", create, "pigz -1 -p 2", pigz_create);
  line("extract", extract, "pigz -d     ", pigz_extract);
  // A check of 0.2 s after a create of 1.0 s prints 0.20. The limits in this and the later texts
  // are for the reader: the exit status doesn't depend on them.
  std::printf(
      "check after backup: %6.3f s (cpu %6.3f s) %6.1f MiB/s | of the create's time: wall "
      "%.2f cpu %.2f (must stay below 0.33)\n",
      check.wall, check.cpu, mib / check.wall, check.wall / create.wall, check.cpu / create.cpu);
  std::printf("archive %.1f MiB, pigz -1 %.1f MiB\n", archive_size, gz_size);
  // KiB to MiB. A child that gave no figure shows as -0.0, from -1 / 1024.
  std::printf("peak memory (VmHWM): create %.1f MiB, extract %.1f MiB\n",
              static_cast<double>(create_peak_kib) / 1024,
              static_cast<double>(extract_peak_kib) / 1024);
  std::printf(
      "sealed create: %6.3f s (cpu %6.3f s) | sealed extract: %6.3f s (cpu %6.3f s) | of the "
      "plain times: create wall %.3f cpu %.3f, extract wall %.3f cpu %.3f (must stay below 1.10)\n",
      sealed_create.wall, sealed_create.cpu, sealed_extract.wall, sealed_extract.cpu,
      sealed_create.wall / create.wall, sealed_create.cpu / create.cpu,
      sealed_extract.wall / extract.wall, sealed_extract.cpu / extract.cpu);
  // The difference carries its sign: 20992 KiB sealed against 20480 KiB plain prints +0.50 MiB.
  std::printf(
      "sealed peak memory (VmHWM): create %.1f MiB, extract %.1f MiB; beyond the plain ones: "
      "%+.2f MiB, %+.2f MiB (must stay below 1)\n",
      static_cast<double>(sealed_create_peak_kib) / 1024,
      static_cast<double>(sealed_extract_peak_kib) / 1024,
      static_cast<double>(sealed_create_peak_kib - create_peak_kib) / 1024,
      static_cast<double>(sealed_extract_peak_kib - extract_peak_kib) / 1024);
  // The profile and its marker stay, so the next run in this folder skips the generation.
  fs::remove_all(restored);
  fs::remove(sealed);
  fs::remove(key_file);
  fs::remove(all);
  fs::remove(work / "all.out");
  return 0;
}
