// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "platform/text.h"

namespace nv::cli {
namespace {

// Keeps the program's help as text fixed at compile time and writes it to the stream a caller
// passes in. The general text is one string; the details are a table of name and text pairs, in
// which PrintCommandHelp looks up the word it is given. UsageError prints no help itself but one
// line that points to it, and hands back the exit status. Nothing here changes at run time, so the
// functions can be called in any order.
struct CommandHelp {
  // Compared as a whole and with regard to case, so "Backup" does not find "backup". It holds the
  // command word alone: "archive list" and "archive create" share the entry "archive". Names have
  // to differ, as the search stops at the first match and a second entry of the same name would
  // not be reached.
  std::string_view name;
  // The complete block as printed, its last line break included: PrintCommandHelp adds nothing, so
  // without a final "\n" the next shell prompt would stand behind the last line. Both fields are
  // views that own no characters; they rely on string literals, which last as long as the program.
  std::string_view text;
};

// The compiler joins the pieces into one literal, so each line needs its own "\n". In the command
// list, descriptions start after 40 characters: "  setup" is 7 long and gets 33 spaces, "  cipher
// encipher|decipher TEXT" is 31 long and gets 9. A form that leaves no room, such as "archive
// create", has its description on the next line behind 40 spaces. Nothing links this list to
// kCommands: a new command needs a line here, an entry there and its name in the list that ends
// the text of "help".
constexpr std::string_view kOverview =
    "nestorvault-cli - the command-line companion of Nestorvault: per-user set-up, the settings\n"
    "cipher, \".bck\" archives, the Skype accounts a backup would take, and the window's backups\n"
    "and restores without the window (for cron, a systemd timer or a machine without a tray).\n"
    "\n"
    "usage: nestorvault-cli COMMAND [ARGUMENT...]\n"
    "       nestorvault-cli --help | --version | help [COMMAND]\n"
    "\n"
    "Commands:\n"
    "  setup                                 per-user set-up of the settings and folders\n"
    "  cipher encipher|decipher TEXT         the stored form of an enciphered setting\n"
    "  archive list [--json] ARCHIVE         list the entries of an archive\n"
    "  archive verify [-q] ARCHIVE           check an archive completely\n"
    "  archive extract [-q] ARCHIVE DIR      unpack an archive below DIR\n"
    "  archive create [-q] [--force] [--seal-for KEYLINE] ARCHIVE FILE...\n"
    "                                        pack files into a new archive\n"
    "  key create [--passphrase-file FILE] KEYFILE\n"
    "                                        make a key pair for sealed archives\n"
    "  key show KEYFILE                      the public key line of a private key file\n"
    "  accounts                              the Skype accounts this user would see\n"
    "  accounts files NAME                   the files a backup of account NAME would pack\n"
    "  backup [--to disk|ftp|both] [--accounts NAME,...] [--yes] [-q]\n"
    "                                        back up the accounts as the window does\n"
    "  restore [--for-current-user] [--yes] [-q] ARCHIVE...\n"
    "                                        restore archives from disk\n"
    "  remote list [-q]                      the archives in the FTP server's backup folder\n"
    "  remote restore [--for-current-user] [--yes] [-q] NAME...\n"
    "                                        restore archives from the FTP server\n"
    "  help [COMMAND]                        this text, or the details of COMMAND\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this text and exit (after a command: that command's details)\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Output is plain text, one item a line; messages go to standard error.\n"
    "Exit status: 0 done, 1 failed, 2 wrong use (one line on standard error says what).\n"
    "Settings: $NESTORVAULT_REGISTRY, else $XDG_CONFIG_HOME/Nestorvault/user.reg\n"
    "(~/.config/Nestorvault/user.reg).\n";

// std::array takes its element type and size from the initialisers, so an added entry needs no
// count, but each has to name CommandHelp: bare braces give nothing to deduce from. The order has
// no effect on the search. A forgotten text still compiles and leaves that field empty;
// PrintCommandHelp would then write nothing and yet return true. An entry only supplies words: it
// makes no command run, and options or statuses changed in a command have to be changed in its
// text by hand.
constexpr std::array kCommands = {
    CommandHelp{
        "setup",
        "usage: nestorvault-cli setup\n"
        "\n"
        "The per-user set-up: creates the settings with their defaults (values that are\n"
        "there are kept), the program folder $XDG_DATA_HOME/Nestorvault/ and the backup\n"
        "folder ~/Skype backups, and stores Skype's program: the first of skypeforlinux\n"
        "and skype found on PATH. The backups end the running processes of that program\n"
        "and those named skype before they touch Skype's files.\n"
        "Prints \"set NAME\" or \"kept NAME\" for every value and \"folder PATH\" for every\n"
        "folder made.\n"},
    CommandHelp{"cipher",
                "usage: nestorvault-cli cipher encipher TEXT\n"
                "       nestorvault-cli cipher decipher TEXT\n"
                "\n"
                "encipher prints the form in which the settings keep TEXT enciphered (the FTP\n"
                "password, the account selection); decipher prints the plain text of such a\n"
                "form, or fails with status 1 when it cannot be deciphered.\n"},
    CommandHelp{"archive",
                "usage: nestorvault-cli archive list [--json] [KEY OPTIONS] ARCHIVE\n"
                "       nestorvault-cli archive verify [-q] [KEY OPTIONS] ARCHIVE\n"
                "       nestorvault-cli archive extract [-q] [KEY OPTIONS] ARCHIVE DIR\n"
                "       nestorvault-cli archive create [-q] [--force] [--seal-for KEYLINE]\n"
                "                                      ARCHIVE FILE...\n"
                "\n"
                "list     one line per entry: NAME, TAB, date (YYYY-MM-DD HH:MM:SS, local time),\n"
                "         TAB, size in bytes. Control characters in names are shown escaped.\n"
                "verify   reads the whole archive, following its volumes, and decodes every\n"
                "         chunk; status 0 only when it is complete.\n"
                "extract  writes every entry below DIR (a stored drive or root is removed,\n"
                "         delimiters become \"/\"); an entry whose path would leave DIR is\n"
                "         refused (status 1). Each file takes its name only when complete.\n"
                "create   packs the FILEs (folders and missing files are passed over) into\n"
                "         ARCHIVE, which takes its name only when complete. ARCHIVE is never\n"
                "         packed into itself; an existing ARCHIVE is replaced only when it is an\n"
                "         archive, and anything but a regular file never.\n"
                "\n"
                "Options:\n"
                "  --json       list: a JSON array instead, one object a line with \"name\",\n"
                "               \"date\" (YYYY-MM-DDTHH:MM:SS, local time) and \"size\"; bytes\n"
                "               of a name that are not UTF-8 become U+FFFD\n"
                "  -q, --quiet  verify, extract, create: no progress line. Without it a line\n"
                "               with a bar, the bytes done, the rate and the time left is drawn\n"
                "               on standard error while that is a terminal\n"
                "  --force      create: replace an ARCHIVE that is a file but not an archive\n"
                "  --seal-for KEYLINE\n"
                "               create: seal the archive for the public key line KEYLINE\n"
                "               (\"nvseal1:...\", as \"key create\" prints it)\n"
                "\n"
                "Key options, for a sealed archive (plain ones need none):\n"
                "  --key FILE              the private key file that opens it\n"
                "  --passphrase-file FILE  the key's passphrase is the first line of FILE;\n"
                "                          without it the passphrase is asked at the terminal\n"
                "A sealed archive whose key or passphrase is wrong, or which was changed in any\n"
                "byte, is refused; extract then writes nothing.\n"
                "  --           the arguments after it are names, even when they begin with -\n"},
    CommandHelp{"key",
                "usage: nestorvault-cli key create [--passphrase-file FILE] KEYFILE\n"
                "       nestorvault-cli key show KEYFILE\n"
                "\n"
                "create  makes a key pair for sealed archives: the private key is written to\n"
                "        KEYFILE (readable by you only; an existing file is never replaced),\n"
                "        locked with a passphrase typed twice at the terminal, and the public key\n"
                "        line is printed. Paste that line into \"Seal archives for:\" on the\n"
                "        Options page, or give it to \"archive create --seal-for\": sealing needs\n"
                "        no secret. Keep KEYFILE and its passphrase apart and safe: without both,\n"
                "        the archives sealed for the key cannot be opened by anyone.\n"
                "show    prints the public key line of the private key file KEYFILE.\n"
                "\n"
                "Options:\n"
                "  --passphrase-file FILE  create: the passphrase is the first line of FILE\n"},
    CommandHelp{"accounts",
                "usage: nestorvault-cli accounts\n"
                "       nestorvault-cli accounts files NAME\n"
                "\n"
                "accounts    one line per Skype account as the Options page shows it: NAME, TAB,\n"
                "            FOLDER, TAB, checked|unchecked, TAB, locked|unlocked\n"
                "files NAME  the files, one a line in packing order, that a backup of the\n"
                "            account NAME packs; status 1 when NAME is unknown or not checked\n"},
    CommandHelp{
        "backup",
        "usage: nestorvault-cli backup [--to disk|ftp|both] [--accounts NAME,...] [--yes] [-q]\n"
        "\n"
        "Runs the window's backup with its settings, steps, questions and messages: \"disk\" is\n"
        "\"Backup to disk\" (one archive per account in the backup folder), \"ftp\" is \"Backup "
        "to\n"
        "FTP\" (each archive sent to the FTP server's backup folder), \"both\" is the scheduled\n"
        "backup to disk and FTP (the archive of the backup folder is sent). Without --to, the\n"
        "destination is the settings' \"Backup to:\". The accounts are the checked ones of the\n"
        "Options page (a user who is no administrator: all of his), or those named by\n"
        "--accounts for this run only. Status 0 only when every archive was written (and sent).\n"
        "\n"
        "Options:\n"
        "  --to disk|ftp|both    where the archives go\n"
        "  --accounts NAME,...   back up these accounts (the option may be repeated); a name\n"
        "                        that is no account fails before anything is done\n"
        "  -y, --yes             answer Yes to the questions the window asks (\"Please, finish\n"
        "                        all Skype chats.\"); without it they are asked on the terminal,\n"
        "                        and answered No where there is none\n"
        "  -q, --quiet           no progress lines; without it each step's caption and a bar\n"
        "                        are drawn on standard error while that is a terminal\n"
        "\n"
        "Messages and questions go to standard error, one line each, with the window's texts.\n"
        "In cron or a systemd timer: nestorvault-cli backup --yes\n"},
    CommandHelp{
        "restore",
        "usage: nestorvault-cli restore [--for-current-user] [--yes] [-q] ARCHIVE...\n"
        "\n"
        "Runs the window's \"Restore from disk\" on the ARCHIVEs, as if they were chosen in its\n"
        "open dialog: Skype is ended, each archive unpacked into the Skype data it was made\n"
        "from, and the account list rebuilt. An administrator restores for the current user\n"
        "only with --for-current-user (or Yes on the terminal); otherwise into the users the\n"
        "archives name. Everybody else always restores into his own data.\n"
        "\n"
        "Options:\n"
        "  --for-current-user    answer Yes to the administrator's question whose data it is\n"
        "  -y, --yes             answer Yes to the other questions (\"Please, finish all Skype\n"
        "                        chats.\" when \"Run Skype after backup\" is on)\n"
        "  -q, --quiet           no progress lines\n"
        "  --key FILE            the private key file of sealed archives, for this run; without\n"
        "                        it the file that opened one last (\"Private key file\")\n"
        "  --passphrase-file FILE  the key's passphrase is the first line of FILE; without it\n"
        "                        the passphrase is asked at the terminal\n"},
    CommandHelp{
        "remote",
        "usage: nestorvault-cli remote list [-q]\n"
        "       nestorvault-cli remote restore [--for-current-user] [--yes] [-q] NAME...\n"
        "\n"
        "list     connects with the FTP settings of the Options page and prints the archives of\n"
        "         the server's backup folder, one a line in the order of the window's chooser.\n"
        "restore  runs the window's \"Restore from FTP\" with the archives NAMEd (as \"remote\n"
        "         list\" prints them) checked in its chooser: each is downloaded into the program\n"
        "         folder, restored as \"restore\" does, and the copy deleted. A NAME the server\n"
        "         does not list fails before anything is downloaded.\n"
        "\n"
        "Options:\n"
        "  --for-current-user    restore: as for \"restore\"\n"
        "  -y, --yes             restore: answer Yes to the other questions\n"
        "  -q, --quiet           no progress lines\n"
        "  --key FILE, --passphrase-file FILE   restore: as for \"restore\"\n"},
    CommandHelp{"help",
                "usage: nestorvault-cli help [COMMAND]\n"
                "\n"
                "Without COMMAND the overview of every command; with it, the details of COMMAND\n"
                "(one of setup, cipher, archive, key, accounts, backup, restore, remote, help).\n"},
};

}  // namespace

// The macro has to expand to something a string_view can be made from. The view copies nothing, so
// its characters must outlive every caller's use of it; a string literal does, as it lasts as long
// as the program.
std::string_view ProgramVersion() { return NESTORVAULT_VERSION; }

// The text brings its own line breaks, so nothing is added. The caller chooses the stream and the
// exit status; a write that fails shows only in the state of `out`.
void PrintOverview(std::ostream& out) { out << kOverview; }

// Writes nothing when it returns false, so the caller can still report the unknown word in its own
// way. An empty `command` is unknown too, because no entry has an empty name; a caller that wants
// the general text for it has to call PrintOverview. True means that an entry was found, not that
// the stream took the text.
bool PrintCommandHelp(std::string_view command, std::ostream& out) {
  // string_view compares length and characters, so "rem" does not match "remote". The lambda may
  // hold `command` by reference because it is used only while find_if runs.
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandHelp& c) { return c.name == command; });
  // This has to stand before the use of `found`: the end iterator points behind the last entry and
  // must not be read through.
  if (found == kCommands.end()) return false;
  out << found->text;
  return true;
}

// With "cipher" as `command` the line ends in (see 'nestorvault-cli help cipher'), with an empty
// one in (see 'nestorvault-cli --help'). `command` is written after the chosen word in both cases,
// which is why "help " carries a space and "--help" does not. The parentheses round the choice are
// needed, as << binds tighter than ?:. Only `problem` passes through PrintableName; `command` goes
// out as it is, so pass a fixed command word there and put what the user typed into `problem`.
int UsageError(std::ostream& err, std::string_view command, std::string_view problem) {
  // The problem quotes the arguments, which may hold line breaks and terminal controls: one
  // line, shown as it is.
  err << "nestorvault-cli: " << PrintableName(problem) << " (see 'nestorvault-cli "
      << (command.empty() ? std::string_view("--help") : "help ") << command << "')\n";
  // Handed back so that a command can report and leave in one statement, as RunCipherCommand does.
  // The value is the "wrong use" status that kOverview promises, apart from 1 for a job that
  // failed; scripts may tell the two by it, so number and text have to change together.
  return 2;
}

}  // namespace nv::cli
