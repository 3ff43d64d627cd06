#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The passphrase typed at a real terminal (a pseudo-terminal): asked, never shown, and a key made
with it opens the archives sealed for it.

usage: passphrase_prompt_test.py NESTORVAULT-CLI
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

CLI = sys.argv[1]
SECRET = "tiger lily 42"


class Terminal:
    """One run of the program with a pseudo-terminal as its standard input, output and error."""

    def __init__(self, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(CLI, [CLI, *args])
        self.seen = b""

    def read_until(self, text, seconds=60):
        deadline = time.monotonic() + seconds
        while text.encode() not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                os.kill(self.pid, 9)
                raise AssertionError(f"no {text!r} within {seconds} s; the terminal showed {self.seen!r}")
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the program ended and the terminal closed
                chunk = b""
            if not chunk:
                raise AssertionError(f"the program ended before {text!r}; it showed {self.seen!r}")
            self.seen += chunk

    def type(self, line):
        os.write(self.fd, (line + "\n").encode())

    def finish(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), self.seen.decode(errors="replace")


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    with tempfile.TemporaryDirectory() as folder:
        key = os.path.join(folder, "me.key")
        made = Terminal("key", "create", key)
        made.read_until("Passphrase for the new private key: ")
        made.type(SECRET)
        made.read_until("The same passphrase again: ")
        made.type(SECRET)
        status, shown = made.finish()
        check(status == 0, f"key create ended with {status}: {shown}")
        check(SECRET not in shown, f"the passphrase was shown: {shown}")
        line = next(word for word in shown.split() if word.startswith("nvseal1:"))

        mistyped = Terminal("key", "create", os.path.join(folder, "other.key"))
        mistyped.read_until("Passphrase for the new private key: ")
        mistyped.type(SECRET)
        mistyped.read_until("The same passphrase again: ")
        mistyped.type(SECRET + "!")
        status, shown = mistyped.finish()
        check(status == 1 and "differ" in shown, f"two passphrases that differ: {status} {shown}")
        check(not os.path.exists(os.path.join(folder, "other.key")), "a key was made anyway")

        notes = os.path.join(folder, "notes.txt")
        with open(notes, "w") as out:
            out.write("hello\n")
        archive = os.path.join(folder, "a.bck")
        subprocess.run([CLI, "archive", "create", "-q", "--seal-for", line, archive, notes],
                       check=True, stdin=subprocess.DEVNULL)

        listed = Terminal("archive", "list", "--key", key, archive)
        listed.read_until("Passphrase of ")
        listed.type(SECRET)
        status, shown = listed.finish()
        check(status == 0 and "notes.txt" in shown, f"archive list ended with {status}: {shown}")
        check(SECRET not in shown, f"the passphrase was shown: {shown}")
    print("passphrase_prompt_test: passed")


if __name__ == "__main__":
    main()
