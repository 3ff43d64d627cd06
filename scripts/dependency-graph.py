#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints which source folder includes which, and fails on an arrow the layering forbids.

The core folders never include the windows (app/) or the command line (cli/), platform/
includes no other folder and ftp/ only platform/, and only platform/ speaks to the operating
system: no POSIX or Windows header anywhere else.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["platform", "settings", "backup", "skype", "ftp", "jobs", "cli", "app"]
CORE = {"platform", "settings", "backup", "skype", "ftp", "jobs"}
FRONT_ENDS = {"app", "cli"}
# Folders that include no other folder than these.
RESTS_ON = {"platform": set(), "ftp": {"platform"}}
OS_HEADERS = re.compile(
    r"^(unistd|fcntl|dirent|pwd|grp|poll|signal|spawn|syslog|termios|utime|fnmatch|langinfo|"
    r"sys/.*|netinet/.*|arpa/.*|"
    r"windows|shlobj|shellapi|tlhelp32|lm|sddl|aclapi|winsock2|ws2tcpip)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main() -> int:
    arrows: dict[tuple[str, str], int] = {}
    faults = []
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(2)
                where = f"{path.relative_to(ROOT)}:{number}"
                if match.group(1) == "<" and OS_HEADERS.match(name) and folder != "platform":
                    faults.append(f"{where}: operating-system header <{name}> outside platform/")
                target = name.split("/", 1)[0]
                if match.group(1) != '"' or target not in FOLDERS or target == folder:
                    continue
                arrows[(folder, target)] = arrows.get((folder, target), 0) + 1
                if folder in CORE and target in FRONT_ENDS:
                    faults.append(f"{where}: core folder {folder}/ includes {name}")
                if folder in RESTS_ON and target not in RESTS_ON[folder]:
                    faults.append(f"{where}: {folder}/ includes {name}")
    for (source, target), count in sorted(arrows.items()):
        print(f"{source:9} -> {target:9} {count:3} includes")
    for fault in faults:
        print(fault, file=sys.stderr)
    cycles = [(a, b) for (a, b) in arrows if (b, a) in arrows and a < b]
    for a, b in cycles:
        print(f"cycle: {a}/ <-> {b}/", file=sys.stderr)
    return 1 if faults or cycles else 0


if __name__ == "__main__":
    sys.exit(main())
