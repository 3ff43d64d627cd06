// SPDX-License-Identifier: GPL-3.0-or-later
// nestorvault-cli archive list|verify|extract|create
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

#include "backup/archive_io.h"
#include "backup/archive_scanner.h"
#include "backup/background_commits.h"
#include "backup/backup.h"
#include "backup/format.h"
#include "backup/held_commits.h"
#include "backup/target_path.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/json.h"
#include "cli/progress_bar.h"
#include "cli/seal_options.h"
#include "cli/stream_dialogs.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/target_folder.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace nv::cli {
namespace {

// Reads, checks, unpacks and writes archives for the command line. RunArchiveCommand settles the
// form, options and names first, then hands over to one function per form, whose result is the
// exit status. Listing, verifying and extracting each drive an ArchiveScanner through callbacks
// for an entry's start, its data, its end and the total; these share local variables, because the
// start brings the name and date but the end brings the size. Creating drives a TBackupFile
// instead. Errors and the progress bar share `err`, so the bar is interrupted before a message is
// written.
constexpr std::string_view kCommand = "archive";

// What the options chose.
struct Options {
  // Only list accepts it; it picks ListJson over List.
  bool json = false;
  // Hides the progress bar but no error message. list has no bar and refuses the option.
  bool quiet = false;
  // create only: skips the check that an existing file at the archive's path is itself an archive.
  bool force = false;
  KeyOptions keys;                    // list, verify, extract
  std::optional<PublicKey> seal_for;  // create
};

// Unpacks the DOS fields from the top bit down: 7 bits of years since 1980, 4 of month, 5 of day,
// 5 of hour, 6 of minute, 5 of seconds halved. 0x586F73CA gives 44, 3, 15, 14, 30 and 10, so
// "2024-03-15 14:30:20". Seconds therefore come out even, and a date of 0 prints as "1980-00-00
// 00:00:00", since nothing is checked here.
std::string FormatDate(DosDateTime packed, char separator = ' ') {
  const auto bits = static_cast<std::uint32_t>(packed);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", ((bits >> 25) & 0x7F) + 1980,
                (bits >> 21) & 0x0F, (bits >> 16) & 0x1F, separator, (bits >> 11) & 0x1F,
                (bits >> 5) & 0x3F, (bits & 0x1F) * 2);
  return text;
}

// The bar is drawn only when standard error is a terminal, so a redirected log gets none of it.
// The width is asked for only in that case. Callers that learn the total later pass 0 and call
// SetTotal.
ProgressBar MakeProgressBar(std::ostream& err, const Options& options, std::int64_t total) {
  const bool shown = !options.quiet && StandardErrorIsTerminal();
  return ProgressBar(err, shown, total, shown ? StandardErrorColumns() : 0);
}

int ListJson(const std::string& archive, const Options& options, std::ostream& out,
             std::ostream& err) {
  // The scanner gets a pointer to this, so it is declared first and outlives the scanner.
  PrivateKeyOpener keys = MakeKeyOpener(options.keys);
  std::string name;
  DosDateTime date = 0;
  std::ostringstream entries;
  bool first = true;
  ArchiveScanner scanner({
                             [&](const std::string& n, DosDateTime d) {
                               // Kept for the end callback, which is told only the size. Returning
                               // false declines the entry's data, as a listing needs none of it.
                               name = n;
                               date = d;
                               return false;
                             },
                             nullptr,
                             [&](std::int64_t size) {
                               // The archive's own file list is stored as an entry but is none of
                               // the user's files, so it is left out.
                               if (name == format::kFileListName) return;
                               // The separator goes before an entry rather than after it, so no
                               // comma trails the last one, which JSON forbids. The 'T' makes the
                               // date one word, as in 2024-03-15T14:30:20.
                               entries << (first ? "\n" : ",\n") << "{\"name\":" << JsonString(name)
                                       << ",\"date\":\"" << FormatDate(date, 'T')
                                       << "\",\"size\":" << size << '}';
                               first = false;
                             },
                             nullptr,
                         },
                         &keys);
  // Nothing on standard output unless the whole archive was read: a script gets valid JSON or
  // a failure, never half an array.
  if (auto scanned = scanner.ScanFile(archive); !scanned) {
    err << kPrefix << scanned.error() << '\n';
    return 1;
  }
  // With no entries `first` is still true and the output is "[]"; otherwise the closing bracket
  // gets a line of its own.
  out << '[' << entries.str() << (first ? "" : "\n") << "]\n";
  return 0;
}

// Prints each line as soon as its entry ends. Unlike ListJson, a damaged archive can therefore
// leave lines on `out` before the error; the exit status of 1 tells that the list is not complete.
int List(const std::string& archive, const Options& options, std::ostream& out, std::ostream& err) {
  PrivateKeyOpener keys = MakeKeyOpener(options.keys);
  std::string name;
  DosDateTime date = 0;
  ArchiveScanner scanner({
                             [&](const std::string& n, DosDateTime d) {
                               name = n;
                               date = d;
                               return false;
                             },
                             nullptr,
                             [&](std::int64_t size) {
                               if (name != format::kFileListName)
                                 out << PrintableName(name) << '\t' << FormatDate(date) << '\t'
                                     << size << '\n';
                             },
                             nullptr,
                         },
                         &keys);
  if (auto scanned = scanner.ScanFile(archive); !scanned) {
    err << kPrefix << scanned.error() << '\n';
    return 1;
  }
  return 0;
}

// Reads the whole archive and writes no file: the data callback merely counts bytes for the bar
// and returns true to go on. The verdict is the scanner's, and the line on `out` appears only when
// ScanFile succeeded.
int Verify(const std::string& archive, const Options& options, std::ostream& out,
           std::ostream& err) {
  PrivateKeyOpener keys = MakeKeyOpener(options.keys);
  std::int64_t entries = 0;
  std::int64_t done = 0;
  ProgressBar bar = MakeProgressBar(err, options, 0);
  ArchiveScanner scanner({nullptr,
                          [&](const std::uint8_t*, std::size_t size) {
                            done += static_cast<std::int64_t>(size);
                            bar.Update(done);
                            return true;
                          },
                          [&](std::int64_t) { ++entries; },
                          [&](std::int32_t total, std::int32_t) { bar.SetTotal(total); }},
                         &keys);
  if (auto scanned = scanner.ScanFile(archive); !scanned) {
    bar.Interrupt();
    err << kPrefix << scanned.error() << '\n';
    return 1;
  }
  bar.Finish();
  out << archive << ": complete, " << entries << " entries\n";
  return 0;
}

// Entries go below `folder` only, each written under a temporary name and moved into place when
// its data ended cleanly; no link below the folder is followed.
int Extract(const std::string& archive, const std::string& folder, const Options& options,
            std::ostream& err) {
  // An empty DIR (an unset shell variable) must never become the root or the working folder.
  const auto base = AbsolutePath(folder);
  if (!base) {
    return UsageError(
        err, kCommand,
        folder.empty() ? std::string("archive extract needs a folder, not an empty name")
                       : "archive extract cannot use the folder: " + PrintableName(base.error()));
  }
  // Stored paths are appended to `root` as they are, so it has to end with a separator: "/tmp/x"
  // becomes "/tmp/x/", while "/" stays as it is.
  const std::string root = EndsWithPathSeparator(*base) ? *base : *base + kPathDelimiter;
  PrivateKeyOpener keys = MakeKeyOpener(options.keys);
  auto target = TargetFolder::Open(root, true);
  if (!target) {
    err << kPrefix << target.error() << '\n';
    return 1;
  }
  // Nothing is put in place from a sealed archive that was changed anywhere. Declared before the
  // file, which goes first when the folders made for it are removed.
  HeldCommits held;
  // Files of a plain archive go in place beside the reading; declared after `held`, so they are
  // in place before it goes.
  BackgroundCommits commits;
  // The entry being written. It is empty between entries and after a refused one, so the data and
  // end callbacks test it first.
  std::optional<TargetFile> file;
  // Parent folders, relative to the root, whose stale partial files were already removed.
  std::set<std::string> cleaned;
  DosDateTime date = 0;
  // Entries turned away for their path. Like `write_failed`, this does not stop the other entries
  // but makes the exit status 1.
  int refused = 0;
  bool write_failed = false;
  // Why the data of an entry could not be written, for the line after the scanner's.
  std::string write_error;
  std::int64_t done = 0;
  ProgressBar bar = MakeProgressBar(err, options, 0);
  // Failures of background commits surface later than the entry they belong to, so this runs at
  // the start of each entry and once more after the last commit.
  const auto report_commit_failures = [&] {
    for (const std::string& failure : commits.TakeFailures()) {
      bar.Interrupt();
      err << kPrefix << PrintableName(failure) << '\n';
      write_failed = true;
    }
  };
  ArchiveScanner scanner(
      {
          [&](const std::string& name, DosDateTime d) {
            report_commit_failures();
            if (name == format::kFileListName) return false;
            // Two checks: the stored name must yield a relative path, and that path joined to the
            // root must still be a target below it.
            const auto relative = RelativeStoredPath(name);
            if (!relative || !IsSafeTarget(root + *relative, root, '/')) {
              bar.Interrupt();
              err << kPrefix << "not extracted, the path is not safe: " << PrintableName(name)
                  << '\n';
              ++refused;
              return false;
            }
            // Three outcomes: an error when the folders could not be made, false when a symbolic
            // link stands on the way, true when the file may be created. The first two become the
            // error in `created` below, so one branch reports them all.
            const auto made = held.MakeFolders(*target, *relative);
            // Once in each folder written to: what extractions that were killed left there.
            if (made && *made) {
              // "a/b/c.txt" has the parent "a/b"; "c.txt" has the empty parent, which is the root
              // itself.
              const std::size_t cut = relative->find_last_of('/');
              const std::string parent = cut == std::string::npos ? "" : relative->substr(0, cut);
              if (cleaned.insert(parent).second) target->RemoveStalePartialFiles(parent);
            }
            auto created =
                made && *made
                    ? target->NewFile(*relative)
                    : Result<TargetFile>(MakeError(made ? "A symbolic link stands on the way to " +
                                                              root + *relative
                                                        : made.error()));
            if (!created) {
              bar.Interrupt();
              err << kPrefix << "not extracted: " << PrintableName(created.error()) << '\n';
              write_failed = true;
              return false;
            }
            // Extracting into the archive's own folder must not replace the archive being read.
            // Only a target where something stands can be it, as the new file has seen: a new
            // one costs no look of its own. A refused file goes with `created`.
            std::error_code ignored;
            if (created->replaces() &&
                std::filesystem::equivalent(root + *relative, archive, ignored)) {
              bar.Interrupt();
              err << kPrefix
                  << "not extracted, it would replace the archive: " << PrintableName(name) << '\n';
              ++refused;
              return false;
            }
            // Taken over only after the last check, so a refused entry never leaves a file here
            // for the data callback to fill.
            file = std::move(*created);
            date = d;
            return true;
          },
          [&](const std::uint8_t* bytes, std::size_t size) {
            done += static_cast<std::int64_t>(size);
            bar.Update(done);
            if (!file) return false;
            auto written = file->file().Write(bytes, size);
            // Only a bool goes back to the scanner, so the reason is kept here and printed after
            // the scanner's own error.
            if (!written) write_error = written.error();
            return static_cast<bool>(written);
          },
          [&](std::int64_t) {
            if (!file) return;
            // Without a seal to watch, the file can go into place at once, in the background, and
            // the date travels with it. Otherwise `held` takes the file, and the date must be set
            // before the move gives it away.
            if (!held.Watching()) {
              commits.Commit(std::move(*file), date);
              file.reset();
              return;
            }
            (void)SetFileDosDateTime(file->file(), date);
            // Once `held` has failed, its error is reported by held.Finish() below; printing it
            // here too would repeat it for each later entry.
            if (auto committed = held.Commit(std::move(*file)); !committed && !held.Failed()) {
              bar.Interrupt();
              err << kPrefix << PrintableName(committed.error()) << '\n';
              write_failed = true;
            }
            file.reset();
          },
          [&](std::int32_t total, std::int32_t) { bar.SetTotal(total); },
      },
      &keys, &held);
  const auto scanned = scanner.ScanFile(archive);
  // An entry whose data broke off never reached its end callback. Dropping the file here,
  // uncommitted, keeps a half-written one from being put in place.
  file.reset();
  // Waits for the outstanding commits first; failures taken before that could miss the last ones.
  commits.Finish();
  report_commit_failures();
  // A failed check is the cause of whatever else went wrong.
  if (const auto finished = held.Finish(); !finished) {
    bar.Interrupt();
    err << kPrefix << finished.error() << '\n';
    return 1;
  }
  if (!scanned) {
    bar.Interrupt();
    err << kPrefix << scanned.error() << '\n';
    if (!write_error.empty()) err << PrintableName(write_error) << '\n';
    return 1;
  }
  bar.Finish();
  // Reading to the end is not enough: one refused or unwritten entry makes the status 1, though
  // the others were extracted.
  return refused == 0 && !write_failed ? 0 : 1;
}

// Whether `path` holds an archive: its header, then a first entry whose data section opens with
// the signature.
bool IsArchiveFile(const std::string& path) {
  // Looks only at the beginning, so a true result does not mean that the archive is complete.
  auto source = FileSource::Open(path);
  if (!source) return false;
  // Twelve bytes, read to get past them; their values are not looked at.
  std::int32_t header[3];
  std::int32_t name_length = 0;
  std::string signature(format::kSignature.size(), '\0');
  // The length is checked before it is used to skip, so zero, negative or huge values from some
  // other file end the test. With a name of 9 bytes the signature is expected at offset 12 + 4 + 9
  // + 4 = 29. A file too short for a read fails likewise.
  return source->Read(header, sizeof header) && source->ReadInt32(name_length) && name_length > 0 &&
         name_length <= format::kMaxNameLength &&
         source->Skip(std::int64_t{name_length} + 4) &&  // the name and its date
         source->Read(signature.data(), signature.size()) && signature == format::kSignature;
}

int Create(const std::string& archive, const std::vector<std::string>& files,
           const Options& options, std::ostream& err) {
  // A mistyped command line (the archive left out, so the first file takes its place) must not
  // turn a file into an archive.
  if (!options.force && InspectOwnLinks(archive) == PathKind::kFile && !IsArchiveFile(archive)) {
    err << kPrefix << PrintableName(archive)
        << " exists and is not an archive; --force replaces it\n";
    return 1;
  }
  // Declared before the writer that refers to it, and so destroyed after it; the same holds for
  // the bar and the dialogs.
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  ProgressBar bar = MakeProgressBar(err, options, 0);
  StreamDialogs dialogs(err, [&bar] { bar.Interrupt(); });
  // The writer knows its total once it has collected the files; it calls the pump after every
  // chunk.
  std::unique_ptr<TBackupFile> backup;
  // The pump captures `backup` by reference and calls through it, so the pointer is declared first
  // and assigned here. It is usable only once this assignment is done, which is before Backup
  // starts.
  backup = std::make_unique<TBackupFile>(*platform, dialogs, [&] {
    bar.SetTotal(backup->TotalBytes());
    bar.Update(backup->BytesDone());
  });
  backup->SetSealRecipient(options.seal_for);
  try {
    const bool made = backup->Backup(files, archive);
    if (made) bar.Finish();
    // A file that changed while it was read is a warning only: the archive stands and the exit
    // status stays that of Backup.
    for (const std::string& changed : backup->ChangedEntries()) {
      err << kPrefix
          << "changed while it was packed, stored as far as it was read: " << PrintableName(changed)
          << '\n';
    }
    return made ? 0 : 1;
  } catch (const BackupException& e) {
    // The exception skips the warnings above; only the failure itself is printed.
    bar.Interrupt();
    err << kPrefix << CommandLineText(FailureText(e)) << '\n';
    return 1;
  }
}

}  // namespace

// Checks the form first, as it decides which options are valid, then the options, then the number
// of names. No archive is opened or written until all of these hold.
int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty())
    return UsageError(err, kCommand, "archive needs list, verify, extract or create");
  const std::string& verb = args[0];
  if (verb != "list" && verb != "verify" && verb != "extract" && verb != "create") {
    return UsageError(err, kCommand, "unknown archive form '" + verb + "'");
  }
  Options options;
  std::vector<std::string> names;
  bool options_ended = false;
  // Depends on the form, so "--key" with create, or "--seal-for" with list, ends in the unknown
  // option error below.
  const std::vector<std::string> value_options =
      verb == "create" ? std::vector<std::string>{"--seal-for"}
                       : std::vector<std::string>{"--key", "--passphrase-file"};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as names, and so does whatever follows "--": "archive
    // list -- -old" lists the file "-old".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      names.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--json" && verb == "list") {
      options.json = true;
    } else if ((arg == "--quiet" || arg == "-q") && verb != "list") {
      options.quiet = true;
    } else if (arg == "--force" && verb == "create") {
      options.force = true;
    } else if (auto option = TakeValueOption(args, i, value_options)) {
      // Two layers: the outer one is empty when the argument is none of the value options, the
      // inner one holds an error when it is one but cannot be used.
      if (!*option) return UsageError(err, kCommand, option->error());
      const auto& [name, value] = **option;
      if (name == "--key") {
        options.keys.key_file = value;
      } else if (name == "--passphrase-file") {
        options.keys.passphrase_file = value;
      } else {
        // Parsed while the options are read, so a bad key stops the command before an archive is
        // begun.
        auto key = ParsePublicKeyLine(value);
        if (!key) return UsageError(err, kCommand, "--seal-for: " + key.error());
        options.seal_for = *key;
      }
    } else {
      return UsageError(err, kCommand, "archive " + verb + " has no option '" + arg + "'");
    }
  }
  const auto wrong_count = [&](std::string_view wanted) {
    return UsageError(err, kCommand, "archive " + verb + " takes " + std::string(wanted));
  };
  if (verb == "list") {
    if (names.size() != 1) return wrong_count("one ARCHIVE");
    return options.json ? ListJson(names[0], options, out, err) : List(names[0], options, out, err);
  }
  if (verb == "verify") {
    if (names.size() != 1) return wrong_count("one ARCHIVE");
    return Verify(names[0], options, out, err);
  }
  if (verb == "extract") {
    if (names.size() != 2) return wrong_count("ARCHIVE and DIR");
    return Extract(names[0], names[1], options, err);
  }
  // Only create is left here, since the check at the top lets four forms through and three have
  // returned.
  if (names.size() < 2) return wrong_count("ARCHIVE and at least one FILE");
  // The first name is the archive and the rest are packed: "create a b c" packs b and c into a.
  return Create(names[0], std::vector<std::string>(names.begin() + 1, names.end()), options, err);
}

}  // namespace nv::cli
