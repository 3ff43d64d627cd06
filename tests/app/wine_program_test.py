#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real Nestorvault.exe as a Windows user meets it, under Wine on a virtual X display (Xvfb)
with a window manager, in a Wine prefix of its own: the window's title and its four pages (a picture of each), a backup
to disk by the button, and a restore from disk of that archive by the button, the questions
answered by keys as a user would; a second start hands over to the running program.

    wine_program_test.py NESTORVAULT_EXE NESTORVAULT_CLI_EXE [PICTURE_FOLDER]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DEADLINE_S = 90  # for anything to appear; passing runs take seconds once Wine has started
ANSWER_S = 10  # for a window to take a key or a click; it is tried again after that
TRIES = 3
SKIPPED = 77
ACCOUNT = "echo123"
PAGES = ["Disk", "FTP server", "Options", "About"]
# Where the window draws the pages' tabs and the first page's two buttons, with Wine's fonts at
# 96 dpi, and the first row of the pages below the tabs.
TABS = [(25, 66), (86, 66), (160, 66), (220, 66)]
DISK_TAB = TABS[0]
PAGE_TOP = 84
BACKUP_BUTTON = (122, 130)
RESTORE_BUTTON = (352, 130)
SETTINGS_KEY = r"HKCU\SOFTWARE\Nestorvault\Settings"
BACKUP_FOLDER = r"C:\nvbackups"


SCREEN_ON_FAILURE = []  # [session, file]: the whole screen is saved there when the test fails


def fail(message):
    print("FAIL: " + message)
    if SCREEN_ON_FAILURE:
        session, png_file = SCREEN_ON_FAILURE
        SCREEN_ON_FAILURE.clear()
        session.picture("root", png_file)
        print("the screen at that moment: " + png_file)
    sys.exit(1)


def step(text):
    print("%7.1f s  %s" % (time.monotonic() - START, text), flush=True)


START = time.monotonic()


def wait_for(what, probe, deadline_s=DEADLINE_S, required=True):
    end = time.monotonic() + deadline_s
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            if required:
                fail("timed out waiting for " + what)
            return None
        time.sleep(0.2)


def tried(what, act, probe):
    """Does `act` until `probe` sees its effect: a key or click that arrives while Wine is still
    activating a window can be lost, as it can for a user, who would press it again."""
    for _ in range(TRIES):
        act()
        value = wait_for(what, probe, ANSWER_S, required=False)
        if value:
            return value
    fail("no %s after %d tries" % (what, TRIES))


def xwd_to_png(xwd, png_file):
    """Writes the X window dump `xwd` (a 24- or 32-bit TrueColor ZPixmap, as xwd makes of an
    Xvfb screen and its windows) as a PNG picture, and returns its pixels below PAGE_TOP."""
    header = struct.unpack(">25I", xwd[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, line_bytes, ncolors = header[7], header[11], header[12], header[19]
    if bits_per_pixel not in (24, 32):
        fail("unexpected picture depth %d" % bits_per_pixel)
    size = bits_per_pixel // 8
    data = xwd[header_size + 12 * ncolors:]
    rows = bytearray()
    for y in range(height):
        line = data[y * line_bytes:y * line_bytes + size * width]
        rows.append(0)
        for x in range(width):
            pixel = line[size * x:size * x + size]
            b, g, r = (pixel[0], pixel[1], pixel[2]) if byte_order == 0 else (
                pixel[-1], pixel[-2], pixel[-3])
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(png_file, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                  0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    # What the rows below the tabs hold: a page of its own, whatever has the keyboard.
    return bytes(rows[(1 + 3 * width) * PAGE_TOP:])


class Session:
    """A virtual display, a Wine prefix and the programs started in them."""

    def __init__(self, work):
        self.work = work
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=":" + number)
        # A window manager, as a user has: it gives a new window (a message box) the keyboard
        # and activates a window on request. Its settings are its defaults, not the machine's.
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable"], env=dict(self.env, HOME=work, XDG_CONFIG_HOME=work),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: subprocess.run(
            ["xdotool", "get_desktop"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0)

    def wine(self, *argv, check=True):
        done = subprocess.run(["wine", *argv], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace", timeout=DEADLINE_S)
        if check and done.returncode != 0:
            fail("wine %s: exit %d\n%s" % (" ".join(argv), done.returncode, done.stdout))
        return done.stdout

    def unix_path(self, windows_path):
        return subprocess.run(["winepath", "-u", windows_path], env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.strip()

    def folder(self, variable):
        lines = self.wine("cmd", "/c", "echo %" + variable + "%").strip().splitlines()
        return lines[-1].strip() if lines else ""

    def xdotool(self, *argv):
        return subprocess.run(["xdotool", *argv], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.split()

    def windows(self):
        return self.xdotool("search", "--onlyvisible", "--name", ".")

    def name(self, window):
        return " ".join(self.xdotool("getwindowname", window))

    def activate(self, window):
        """Makes `window` the active one, with the keyboard."""
        subprocess.run(["xdotool", "windowactivate", window], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("window %s to be active" % window,
                 lambda: self.xdotool("getactivewindow") == [window], ANSWER_S, required=False)
        time.sleep(0.3)

    def click(self, window, x, y):
        """A click at (x, y) of `window`, after activating it."""
        self.activate(window)
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
        time.sleep(0.5)

    def keys(self, window, *keys):
        self.activate(window)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.3)

    def picture(self, window, png_file):
        which = ["-root"] if window == "root" else ["-id", window]
        xwd = subprocess.run(["xwd", "-silent", *which], env=self.env, check=True,
                             stdout=subprocess.PIPE).stdout
        return xwd_to_png(xwd, png_file)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
        self.window_manager.terminate()
        self.window_manager.wait()
        self.xvfb.terminate()
        self.xvfb.wait()


def appeared(session, known, title=None):
    """A window that appeared since `known` was listed (Wine's own tray window aside), with the
    title `title` if one is given, or None."""
    for window in session.windows():
        if window in known:
            continue
        name = session.name(window)
        if name != "Wine System Tray" and (title is None or name == title):
            return window
    return None


def new_window(session, known, title=None):
    return wait_for("a new window" + (" " + repr(title) if title else ""),
                    lambda: appeared(session, known, title))


def answer(session, known, keys, what):
    """Answers the message box that appears by `keys`; returns its window's title."""
    box = new_window(session, known)
    title = session.name(box)
    tried(what + " to close", lambda: session.keys(box, *keys),
          lambda: box not in session.windows())
    return title


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    program, cli = argv[1], argv[2]
    pictures = argv[3] if len(argv) == 4 else None
    for tool in ("wine", "wineserver", "Xvfb", "openbox", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            print("skipped: no " + tool)
            return SKIPPED
    work = tempfile.mkdtemp(prefix="nvtest-wine-program-")
    session = Session(work)
    SCREEN_ON_FAILURE[:] = [session, os.path.join(pictures or work, "windows-failure.png")]
    try:
        step("making the Wine prefix")
        session.wine("wineboot", "-i")
        # One Skype account of this user, a user set up by the command line, the backup folder
        # on drive C:, no question before the backup and no Skype started after it.
        skype = os.path.join(session.unix_path(session.folder("APPDATA")), "Skype")
        database = ("chat line %d\n" * 4000) % tuple(range(4000))
        files = {os.path.join(ACCOUNT, "config.xml"): "<config/>",
                 os.path.join(ACCOUNT, "main.db"): database, "shared.xml": "<shared/>"}
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(skype, name)), exist_ok=True)
            with open(os.path.join(skype, name), "w") as f:
                f.write(content)
        session.wine(cli, "setup")
        backups = session.unix_path(BACKUP_FOLDER)
        os.makedirs(backups, exist_ok=True)
        selection = session.wine(cli, "cipher", "encipher", ACCOUNT + ";").strip().splitlines()[-1]
        for name, kind, value in (("Backup path", "REG_SZ", BACKUP_FOLDER),
                                  ("Confirm Skype shut down", "REG_DWORD", "0"),
                                  ("Automatic", "REG_DWORD", "0"),
                                  ("Accounts", "REG_DWORD", "1"),
                                  ("Selected accounts", "REG_SZ", selection)):
            session.wine("reg", "add", SETTINGS_KEY, "/v", name, "/t", kind, "/d", value, "/f")

        step("starting the program")
        known = session.windows()
        subprocess.Popen(["wine", program], env=session.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main_window = new_window(session, known, "Nestorvault")
        time.sleep(2)  # until the window has drawn itself and takes clicks

        step("starting it again")
        # A second start hands over to the running program and ends, without a window.
        known = session.windows()
        second = subprocess.run(["wine", program], env=session.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=DEADLINE_S)
        if second.returncode != 0 or [w for w in session.windows()
                                      if w not in known and session.name(w) != "Wine System Tray"]:
            fail("a second start did not hand over (exit %d)" % second.returncode)

        # The four pages, one after the other by their tabs, each drawing a page of its own:
        # compared below the tabs, where a focus frame moving cannot tell one page from another.
        step("the pages")
        seen = []
        for index, (page, tab) in enumerate(zip(PAGES, TABS)):
            png = os.path.join(pictures or work, "windows-%d-%s.png" % (
                index + 1, page.lower().replace(" ", "-")))
            tried("the page " + repr(page), lambda: session.click(main_window, *tab),
                  lambda: session.picture(main_window, png) not in seen)
            time.sleep(1)  # until it has drawn all of it
            seen.append(session.picture(main_window, png))
        if len(set(seen)) != len(PAGES):
            fail("the pages did not change with their tabs")

        step("backup to disk")
        # Backup to disk by its button, on the first page.
        known = session.windows()
        session.click(main_window, *DISK_TAB)
        tried("box at the end of the backup", lambda: session.click(main_window, *BACKUP_BUTTON),
              lambda: appeared(session, known))
        title = answer(session, known, ["Return"], "the end of the backup")
        archives = [n for n in os.listdir(backups) if n.endswith(".bck")]
        if len(archives) != 1 or not archives[0].startswith("Skype_" + ACCOUNT + "_"):
            fail("the backup wrote %s (the box said %r)" % (archives, title))
        verify = subprocess.run(["wine", cli, "archive", "verify", "-q",
                                 BACKUP_FOLDER + "\\" + archives[0]], env=session.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if verify.returncode != 0:
            fail("the archive does not verify: " + verify.stdout)

        step("restore from disk")
        # Restore from disk: the account's folder is gone; the archive is chosen by its name in
        # the file dialog and restored for the current user.
        shutil.rmtree(os.path.join(skype, ACCOUNT))
        known = session.windows()
        dialog = tried("file dialog", lambda: session.click(main_window, *RESTORE_BUTTON),
                       lambda: appeared(session, known))

        def choose():
            # The name field has the keyboard; what an earlier try typed is replaced.
            session.keys(dialog, "ctrl+a")
            session.xdotool("type", "--delay", "20", BACKUP_FOLDER + "\\" + archives[0])
            session.keys(dialog, "Return")
        tried("close of the file dialog", choose, lambda: dialog not in session.windows())
        # The question may be there already: the windows known are those from before the dialog.
        answer(session, known, ["Return"], "the question for the current user")
        answer(session, known, ["Return"], "the end of the restore")
        for name, content in files.items():
            if not name.startswith(ACCOUNT):
                continue
            with open(os.path.join(skype, name)) as f:
                if f.read() != content:
                    fail("restored differently: " + name)
        print("title, four pages, backup and restore as a user does them under Wine")
        return 0
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
