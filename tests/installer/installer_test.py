#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows installer as a user meets it, under Wine in a prefix of its own: an older version
installed silently, the user's settings and "Start with Windows" entry made, the new version
installed over it (one entry in Apps & Features, the settings kept), the installed program
started, and the uninstaller run: nothing left but the user's settings. Then the same version
installed for the user alone (/CurrentUser) into the user's own folders and registry, and
uninstalled from there.

    installer_test.py CPACK BUILD_DIR VERSION
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
DEADLINE_S = 120
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nestorvault"
USER_UNINSTALL_KEY = "HKCU" + UNINSTALL_KEY[len("HKLM"):]
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SETTINGS_KEY = r"HKCU\SOFTWARE\Nestorvault\Settings"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Wine:
    """Programs run in one Wine prefix, each awaited with its Wine server's other processes."""

    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)

    def run(self, *argv, check=True):
        done = subprocess.run(["wine", *argv], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace", timeout=DEADLINE_S)
        if check and done.returncode != 0:
            fail("wine %s: exit %d\n%s" % (" ".join(argv), done.returncode, done.stdout))
        return done

    def settle(self):
        """Waits until every program of the prefix has ended (an uninstaller starts a copy of
        itself and returns at once)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=DEADLINE_S)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)

    def unix_path(self, windows_path):
        return subprocess.run(["winepath", "-u", windows_path], env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.strip()

    def folder(self, variable):
        out = self.run("cmd", "/c", "echo %" + variable + "%").stdout.strip().splitlines()
        return out[-1].strip() if out else ""

    def value(self, key, name):
        """The text of a registry value as reg prints it, or None when it is not there."""
        done = self.run("reg", "query", key, "/v", name, check=False)
        if done.returncode != 0:
            return None
        for line in done.stdout.splitlines():
            # "    NAME    REG_TYPE    VALUE": names may hold single spaces.
            found = re.match(r"\s+(.+?)\s{2,}(REG_\w+)(?:\s{2,}(.*))?$", line)
            if found and found.group(1) == name:
                return (found.group(3) or "").strip()
        return None

    def set(self, key, name, text):
        self.run("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", text, "/f")


def make_installer(cpack, build, version, work):
    """The installer of the build, made with `cpack`, under the name it would have for
    `version`."""
    out = os.path.join(work, "package-" + version)
    name = "Nestorvault-%s-setup" % version
    done = subprocess.run([cpack, "-G", "NSIS", "--config",
                           os.path.join(build, "CPackConfig.cmake"), "-B", out,
                           "-D", "CPACK_PACKAGE_VERSION=" + version,
                           "-D", "CPACK_PACKAGE_FILE_NAME=" + name],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        fail("cpack: exit %d\n%s" % (done.returncode, done.stdout))
    installer = os.path.join(out, name + ".exe")
    if not os.path.isfile(installer):
        fail("cpack made no " + installer)
    return installer


def check_installed(wine, installed, start_menu_root):
    """The Unix paths of the program folder `installed` and of its start-menu folder below
    `start_menu_root`, after checking that the programs, the uninstaller and the entry are
    there."""
    folder = wine.unix_path(installed)
    for part in (r"bin\Nestorvault.exe", r"bin\nestorvault-cli.exe", "Uninstall.exe"):
        if not os.path.isfile(os.path.join(folder, *part.split("\\"))):
            fail("not installed: " + part)
    start_menu = wine.unix_path(start_menu_root +
                                r"\Microsoft\Windows\Start Menu\Programs\Nestorvault")
    if not os.path.isfile(os.path.join(start_menu, "Nestorvault.lnk")):
        fail("no start-menu entry in " + start_menu)
    return folder, start_menu


def uninstall(wine, installed, folder, start_menu, uninstall_key):
    """Runs the uninstaller of `installed` and checks that its files, its start-menu entry and
    its entry in Apps & Features are gone."""
    wine.run(installed + r"\Uninstall.exe", "/S")
    wine.settle()
    if os.path.exists(folder):
        fail("left after uninstalling: %s" % sorted(os.listdir(folder)))
    if os.path.exists(start_menu):
        fail("the start-menu entry is left after uninstalling")
    if wine.value(uninstall_key, "DisplayName") is not None:
        fail("the entry in Apps & Features is left after uninstalling")


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    cpack, build, version = argv[1:]
    for tool in ("wine", "wineserver", "makensis"):
        if shutil.which(tool) is None:
            print("skipped: no " + tool)
            return SKIPPED
    work = tempfile.mkdtemp(prefix="nvtest-installer-")
    wine = Wine(os.path.join(work, "prefix"))
    try:
        older = make_installer(cpack, build, "0.9.0.1", work)
        newer = make_installer(cpack, build, version, work)
        wine.run("wineboot", "-i")
        wine.settle()

        wine.run(older, "/S")
        wine.settle()
        programs = wine.folder("ProgramW6432") or wine.folder("ProgramFiles")
        installed = programs + r"\Nestorvault"
        if wine.value(UNINSTALL_KEY, "DisplayVersion") != "0.9.0.1":
            fail("the older version is not in Apps & Features")
        # What the user made with it: a setting and the "Start with Windows" entry.
        wine.set(SETTINGS_KEY, "Backup path", r"C:\backups")
        wine.set(RUN_KEY, "Nestorvault", '"%s\\bin\\Nestorvault.exe" /min' % installed)

        wine.run(newer, "/S")
        wine.settle()
        if wine.value(UNINSTALL_KEY, "DisplayVersion") != version:
            fail("the upgrade did not replace the entry in Apps & Features")
        if wine.value(SETTINGS_KEY, "Backup path") != r"C:\backups":
            fail("the upgrade lost the user's settings")
        if wine.value(RUN_KEY, "Nestorvault") is None:
            fail("the upgrade removed the \"Start with Windows\" entry")
        folder, start_menu = check_installed(wine, installed, wine.folder("ProgramData"))

        # The installed programs start: the command line answers, and the window program runs
        # (hidden in its tray, with Qt's offscreen windows: there is no display here) until it
        # is ended.
        cli = wine.run(installed + r"\bin\nestorvault-cli.exe", "--version").stdout
        if version not in cli:
            fail("the installed nestorvault-cli says: " + cli)
        program = subprocess.Popen(["wine", installed + r"\bin\Nestorvault.exe", "-platform",
                                    "offscreen", "/min"], env=wine.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(5)
        if program.poll() is not None:
            fail("the installed program ended at once (exit %d)" % program.returncode)
        wine.stop()
        program.wait(timeout=DEADLINE_S)

        uninstall(wine, installed, folder, start_menu, UNINSTALL_KEY)
        if wine.value(RUN_KEY, "Nestorvault") is not None:
            fail("the \"Start with Windows\" entry is left after uninstalling")
        if wine.value(SETTINGS_KEY, "Backup path") != r"C:\backups":
            fail("uninstalling removed the user's settings")

        # For the user alone: the user's own program folder, start menu and Apps & Features
        # entry, and nothing for all users.
        wine.run(newer, "/S", "/CurrentUser")
        wine.settle()
        if wine.value(USER_UNINSTALL_KEY, "DisplayVersion") != version:
            fail("the installation for the user alone is not in the user's Apps & Features")
        if wine.value(UNINSTALL_KEY, "DisplayName") is not None:
            fail("the installation for the user alone made an entry for all users")
        installed = wine.folder("LOCALAPPDATA") + r"\Programs\Nestorvault"
        folder, start_menu = check_installed(wine, installed, wine.folder("APPDATA"))
        cli = wine.run(installed + r"\bin\nestorvault-cli.exe", "--version").stdout
        if version not in cli:
            fail("the nestorvault-cli installed for the user alone says: " + cli)
        uninstall(wine, installed, folder, start_menu, USER_UNINSTALL_KEY)
        print("installed, upgraded, started and uninstalled, for all users and for the user "
              "alone; the settings stayed")
        return 0
    finally:
        wine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
