#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program as a screen reader meets it: the real nestorvault on a virtual X display (Xvfb)
with a session bus of its own, read through the accessibility bus (AT-SPI). Checks that the main
window is a frame, every control has its role and name, Tab follows the layout, the progress
window announces its caption, and the archives of the restore from FTP (from an FTP server on
127.0.0.1) can be checked by an entry's Toggle action and by Space, each change being announced.

    accessibility_test.py NESTORVAULT NESTORVAULT_CLI
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE_S = 60  # for anything to appear; passing runs take a few seconds
SKIPPED = 77  # the exit status CTest counts as a skip

# Tab's way round each page, as the eye reads it. Controls that are disabled or hidden when Tab
# comes (the proxy fields, the automatic backup's group, the account controls that only an
# administrator uses) are passed over.
TAB_ORDER = {
    "Disk": ["Close", "Disk", "Backup to disk", "Restore from disk", "Backup folder:", "Change"],
    "FTP server": ["Close", "FTP server", "Backup to FTP", "Restore from FTP", "Host:", "Port:",
                   "User:", "Password:", "Backup folder:", "Passive mode", "Use Proxy",
                   "Proxy host:", "Proxy port:", "Proxy user:", "Proxy password:"],
    "Options": ["Close", "Options", "Run Skype after backup",
                "Confirm Skype shut down before backup", "Start Nestorvault with Windows",
                "Run a missed backup at start", "Day of the week:", "Backup time:", "Backup to:", "Date and time format:",
                "Keep the newest N backups of each account", "Check each archive after backup",
                "Skype accounts for backup:", "Skype accounts:", "Seal archives for:",
                "New key pair..."],
}

# (role, name) of every control, on every page; the name may also be that of its label.
CONTROLS = [
    ("push button", "Close"),
    ("page tab", "Disk"),
    ("page tab", "FTP server"),
    ("page tab", "Options"),
    ("page tab", "About"),
    ("push button", "Backup to disk"),
    ("push button", "Restore from disk"),
    ("text", "Backup folder:"),
    ("push button", "Change"),
    ("push button", "Backup to FTP"),
    ("push button", "Restore from FTP"),
    ("text", "Host:"),
    ("text", "Port:"),
    ("text", "User:"),
    ("password text", "Password:"),
    ("check box", "Passive mode"),
    ("check box", "Use Proxy"),
    ("text", "Proxy host:"),
    ("text", "Proxy port:"),
    ("text", "Proxy user:"),
    ("password text", "Proxy password:"),
    ("check box", "Run Skype after backup"),
    ("check box", "Confirm Skype shut down before backup"),
    ("check box", "Start Nestorvault with Windows"),
    ("check box", "Run a missed backup at start"),
    ("combo box", "Day of the week:"),
    ("text", "Backup time:"),
    ("combo box", "Backup to:"),
    ("combo box", "Date and time format:"),
    ("text", "Keep the newest N backups of each account"),
    ("check box", "Check each archive after backup"),
    ("combo box", "Skype accounts for backup:"),
    ("list", "Skype accounts:"),
    ("text", "Seal archives for:"),
    ("push button", "New key pair..."),
]
# Roles a user works with; each of them needs a name.
CONTROL_ROLES = {"push button", "check box", "combo box", "text", "password text", "list",
                 "page tab", "radio button", "spin button"}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def pump_events():
    """Hands the accessibility events that arrived to their listeners."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe):
    """Polls `probe` until it gives a value; fails after the deadline."""
    end = time.monotonic() + DEADLINE_S
    while True:
        pump_events()
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            fail("no " + what + " within %d s" % DEADLINE_S)
        time.sleep(0.05)


def private_processes_command():
    """The command that runs a program with a process list of its own (a PID namespace), or None
    with the reason. The backup ends every process named like Skype that it sees: here it sees
    only its own, never a Skype of the machine's users or the stand-ins of other tests."""
    command = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
    if os.geteuid() != 0:
        command[1:1] = ["--map-current-user"]
    if shutil.which("unshare") is None:
        return None, "unshare is missing"
    probe = subprocess.run(command + ["true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        return None, probe.stderr.strip() or "unshare failed"
    return command, None


def in_private_session(argv):
    """Runs this script again on an X display (Xvfb) and a session bus of its own; the
    accessibility bus is started by the session bus when the first program asks for it."""
    for tool in ("Xvfb", "dbus-run-session", "xdotool"):
        if shutil.which(tool) is None:
            fail(tool + " is missing (scripts/install-deps.sh installs it)")
    # Xvfb picks a free display and writes its number, so parallel runs never meet.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    try:
        if not display:
            fail("Xvfb did not start")
        env = dict(os.environ, NV_ACCESSIBILITY_SESSION="1", DISPLAY=":" + display)
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.call(["dbus-run-session", "--", "/usr/bin/python3",
                                os.path.abspath(__file__)] + argv[1:], env=env)
    finally:
        server.terminate()
        server.wait()


# An account name that no user of the machine has, so an administrator's backup packs this one.
ACCOUNT = "nv-accessibility-demo"

# The FTP server's archives, its one user, and the caption of the chooser that lists them.
FTP_ARCHIVES = ["Skype_bob.bck", "Skype_anna.bck"]
FTP_USER, FTP_PASSWORD = "nv", "nv-accessibility"
CHOOSER = "Skype backup files on FTP server"

# pyftpdlib, as the FTP tests use it, serving one folder to one user on a free port of
# 127.0.0.1; it prints the port once it listens.
FTP_SERVER = """
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
folder, user, password = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elr")
FTPHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
"""


def start_ftp_server(folder):
    """The FTP server with the archives in `folder`, and its port. The archives are never
    downloaded: the chooser is cancelled."""
    if subprocess.run(["/usr/bin/python3", "-c", "import pyftpdlib"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        fail("pyftpdlib is missing (scripts/install-deps.sh installs it)")
    os.makedirs(folder)
    for name in FTP_ARCHIVES:
        with open(os.path.join(folder, name), "w") as f:
            f.write("an archive the chooser lists")
    server = subprocess.Popen(["/usr/bin/python3", "-c", FTP_SERVER, folder, FTP_USER,
                               FTP_PASSWORD], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    port = server.stdout.readline().strip()
    if not port.isdigit():
        server.kill()
        fail("the FTP server did not start")
    return server, int(port)


def make_profile(cli, home, ftp_port):
    """A user set up by nestorvault-cli, with one Skype account, that account backed up in either
    mode of the account list (all of a user's own accounts, or the administrator's saved choice
    among every user's accounts), neither a question before the backup nor a Skype started
    after it, and the FTP server on `ftp_port` of 127.0.0.1 filled in."""
    env = program_env(home)
    os.makedirs(os.path.join(home, ".Skype", ACCOUNT))
    for name, content in (("config.xml", "<config/>"), ("main.db", "chat " * 2000)):
        with open(os.path.join(home, ".Skype", ACCOUNT, name), "w") as f:
            f.write(content)
    subprocess.run([cli, "setup"], env=env, check=True, stdout=subprocess.DEVNULL)

    def encipher(text):
        return subprocess.run([cli, "cipher", "encipher", text], env=env, check=True,
                              stdout=subprocess.PIPE, text=True).stdout.strip()

    selection = encipher(ACCOUNT + ";")
    registry = os.path.join(home, ".config", "Nestorvault", "user.reg")
    with open(registry, encoding="utf-8") as f:
        text = f.read()
    for value, number in (("Confirm Skype shut down", 0), ("Automatic", 0), ("Accounts", 1)):
        text, count = re.subn(r'"%s"=dword:[0-9a-f]{8}' % value,
                              '"%s"=dword:%08x' % (value, number), text)
        if count != 1:
            fail("the set-up wrote no %s" % value)
    text, count = re.subn(r'(\[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\Settings\]\n)',
                          lambda m: m.group(1) + '"Selected accounts"="%s"\n' % selection, text,
                          flags=re.IGNORECASE)
    if count != 1:
        fail("the set-up wrote no settings key")
    ftp = [("Host", '"127.0.0.1"'), ("Port", '"%d"' % ftp_port), ("User", '"%s"' % FTP_USER),
           ("Password", '"%s"' % encipher(FTP_PASSWORD)), ("Passive mode", "dword:00000001"),
           ("Folder", '""'), ("ProxyHost", '""'), ("ProxyPort", '""'), ("ProxyUser", '""'),
           ("ProxyPassword", '"%s"' % encipher("")), ("Proxy", "dword:00000000")]
    text += "\n[HKEY_CURRENT_USER\\SOFTWARE\\Nestorvault\\FTPSettings]\n" + "".join(
        '"%s"=%s\n' % value for value in ftp)
    with open(registry, "w", encoding="utf-8") as f:
        f.write(text)


def program_env(home):
    env = dict(os.environ)
    env.pop("NESTORVAULT_REGISTRY", None)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_STATE_HOME=os.path.join(home, ".local", "state"), XDG_RUNTIME_DIR=runtime,
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    return env


class Tree:
    def __init__(self, Atspi, pid):
        self.Atspi = Atspi
        self.pid = pid

    def application(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        return None

    def frame(self, name):
        app = self.application()
        if app is None:
            return None
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            if child is not None and child.get_name() == name and self.showing(child):
                return child
        return None

    def showing(self, node):
        return node.get_state_set().contains(self.Atspi.StateType.SHOWING)

    def walk(self, node):
        yield node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from self.walk(child)

    def controls(self, frame):
        """(role, name) of every control of the window, shown or not; a combo box's items are
        its own."""
        found = []

        def visit(node):
            role = node.get_role_name()
            if role in CONTROL_ROLES:
                names = [node.get_name()] + self.labels(node)
                found.extend([(role, name.strip()) for name in names if name.strip()]
                             or [(role, "")])
            if role == "combo box":
                return
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    visit(child)

        visit(frame)
        return found

    def labels(self, node):
        """The names of what labels `node`: Qt names a combo box by its current item and
        points to its label instead, as screen readers expect on Linux."""
        names = []
        for relation in node.get_relation_set() or []:
            if relation.get_relation_type() == self.Atspi.RelationType.LABELLED_BY:
                names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
        return names

    def usable_names(self, frame):
        """The names of the controls that are shown and enabled now."""
        wanted = (self.Atspi.StateType.SHOWING, self.Atspi.StateType.SENSITIVE)
        return {self.name_of(n) for n in self.walk(frame)
                if n.get_role_name() in CONTROL_ROLES
                and all(n.get_state_set().contains(state) for state in wanted)}

    def name_of(self, node):
        """What a screen reader calls `node`: its name, or for a combo box its label's."""
        if node is None:
            return None
        if node.get_role_name() == "combo box":
            labels = [name.strip() for name in self.labels(node) if name.strip()]
            if labels:
                return labels[0]
        return node.get_name() or node.get_role_name()

    def find(self, frame, role, name):
        return next((n for n in self.walk(frame)
                     if n.get_role_name() == role and n.get_name() == name), None)

    def focused(self, frame):
        """The focused control. Qt also calls the tab widget focused while its tab bar has the
        focus, and the current page tab always; both are passed over unless nothing else is
        focused."""
        focused = [n for n in self.walk(frame)
                   if n.get_state_set().contains(self.Atspi.StateType.FOCUSED)]
        real = [n for n in focused if n.get_role_name() not in ("filler", "page tab")]
        return (real or focused or [None])[0]


def check(pid, Atspi, events, checks):
    tree = Tree(Atspi, pid)
    frame = wait_for("main window on the accessibility bus", lambda: tree.frame("Nestorvault"))
    if frame.get_role_name() != "frame":
        fail("the main window is a %s, not a frame" % frame.get_role_name())

    # Roles and names: the pages that are not shown are in the tree too.
    controls = tree.controls(frame)
    nameless = [role for role, name in controls if not name]
    if nameless:
        fail("controls without a name: %s" % nameless)
    missing = [c for c in CONTROLS if c not in controls]
    if missing:
        fail("controls not found as (role, name): %s" % missing)

    # Tab, as a keyboard user presses it, once round each page.
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid),
                             "--name", "^Nestorvault$"], capture_output=True, text=True,
                            check=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    tab_list = next(n for n in tree.walk(frame) if n.get_role_name() == "page tab list")
    for page, layout in TAB_ORDER.items():
        tree.find(frame, "page tab", page).do_action(0)
        # Qt names the tab bar after its current page.
        wait_for("page " + page, lambda: tab_list.get_name() == page)
        usable = tree.usable_names(frame)
        expected = [name for name in layout if name in usable]
        order = [tree.name_of(wait_for("focus in the main window", lambda: tree.focused(frame)))]
        for _ in expected:
            before = order[-1]
            subprocess.run(["xdotool", "key", "--window", window, "Tab"], check=True)
            order.append(wait_for("focus to move on from " + before,
                                  lambda: (lambda name: name if name != before else None)(
                                      tree.name_of(tree.focused(frame)))))
        # Round once from wherever the focus was: the cycle begins at the top panel.
        start = order.index(expected[0]) if expected[0] in order else 0
        cycle = order[start:-1] + order[:start]
        if cycle != expected or order[0] != order[-1]:
            fail("Tab goes %s on page %s instead of round %s" % (order, page, expected))

    # The progress window of a backup says what it does, and says it again when that changes.
    tree.find(frame, "push button", "Backup to disk").do_action(0)
    caption = "Please wait... saving data."
    wait_for("announcement of the caption " + caption,
             lambda: any(role == "frame" and name == caption for role, name in events))
    box = wait_for("box that ends the backup", lambda: find_ok_button(tree))
    box.do_action(0)

    check_chooser(tree, frame, checks)


def check_chooser(tree, frame, checks):
    """The restore from FTP's chooser: every archive is a check box in the list, its Toggle
    action checks and unchecks it, Space checks the current one, and each change is
    announced (`checks` holds the (name, checked) of every announcement)."""
    Atspi = tree.Atspi
    tree.find(frame, "page tab", "FTP server").do_action(0)
    restore = tree.find(frame, "push button", "Restore from FTP")
    # The window stays disabled until the backup has ended; a disabled button ignores a press.
    wait_for("Restore from FTP to be enabled",
             lambda: restore.get_state_set().contains(Atspi.StateType.SENSITIVE))
    restore.do_action(0)
    chooser = wait_for("archive chooser", lambda: tree.frame(CHOOSER))
    archives = wait_for("list named Select backup:",
                        lambda: tree.find(chooser, "list", "Select backup:"))
    entries = [archives.get_child_at_index(i) for i in range(archives.get_child_count())]
    names = [entry.get_name() for entry in entries]
    if names != sorted(FTP_ARCHIVES):
        fail("the chooser lists %s instead of %s" % (names, sorted(FTP_ARCHIVES)))

    def checked(entry):
        return entry.get_state_set().contains(Atspi.StateType.CHECKED)

    # Qt 6.4 never reports the state CHECKABLE: a screen reader knows an entry can be checked by
    # its role.
    for entry in entries:
        if entry.get_role_name() != "check box" or checked(entry):
            fail("%s is a %s with the states %s, not an unchecked check box"
                 % (entry.get_name(), entry.get_role_name(),
                    [s.value_nick for s in entry.get_state_set().get_states()]))

    def toggle(entry):
        actions = [entry.get_action_name(i) for i in range(entry.get_n_actions())]
        if "Toggle" not in actions:
            fail("%s offers the actions %s, not Toggle" % (entry.get_name(), actions))
        entry.do_action(actions.index("Toggle"))

    toggle(entries[1])
    wait_for("%s checked and announced after its Toggle action" % names[1],
             lambda: checked(entries[1]) and (names[1], 1) in checks)
    toggle(entries[1])
    wait_for("%s unchecked and announced after its Toggle action again" % names[1],
             lambda: not checked(entries[1]) and (names[1], 0) in checks)

    # X titles end with " — Nestorvault"; without --all, xdotool takes any window of the pid.
    window = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                             str(tree.pid), "--name", "^" + CHOOSER], capture_output=True,
                            text=True, check=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--window", window, "Home", "space"], check=True)
    wait_for("%s checked and announced after Space" % names[0],
             lambda: checked(entries[0]) and (names[0], 1) in checks)
    heard = [change for change in checks if change[0] in names]
    if heard != [(names[1], 1), (names[1], 0), (names[0], 1)]:
        fail("the changes of check announced were %s" % heard)

    tree.find(chooser, "push button", "Cancel").do_action(0)
    wait_for("chooser to close", lambda: tree.frame(CHOOSER) is None)


def find_ok_button(tree):
    app = tree.application()
    if app is None:
        return None
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is None or not tree.showing(window):
            continue
        texts = [n.get_name() for n in tree.walk(window)]
        if "Backup sucessful." in texts or any("Backup sucessful." in (t or "") for t in texts):
            for node in tree.walk(window):
                if node.get_role_name() == "push button" and node.get_name() == "OK":
                    return node
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if os.environ.get("NV_PRIVATE_PROCESSES") != "1":
        command, why = private_processes_command()
        if command is None:
            print("skipped: no process list of its own (%s), and the backup would end this "
                  "machine's Skype" % why)
            return SKIPPED
        return subprocess.call(command + ["/usr/bin/python3", os.path.abspath(__file__)] +
                               argv[1:], env=dict(os.environ, NV_PRIVATE_PROCESSES="1"))
    if os.environ.get("NV_ACCESSIBILITY_SESSION") != "1":
        return in_private_session(argv)
    program, cli = argv[1], argv[2]

    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    # The listener is there before the program, which asks at its start who listens for what.
    events = []

    def on_name(event):
        try:
            events.append((event.source.get_role_name(), event.source.get_name()))
        except Exception:  # the window went away before it could be asked
            pass

    listener = Atspi.EventListener.new(on_name)
    listener.register("object:property-change:accessible-name")
    checks = []

    def on_checked(event):
        try:
            checks.append((event.source.get_name(), event.detail1))
        except Exception:  # the entry went away before it could be asked
            pass

    checked_listener = Atspi.EventListener.new(on_checked)
    checked_listener.register("object:state-changed:checked")

    home = tempfile.mkdtemp(prefix="nv-a11y-")
    process = None
    ftp_server = None
    try:
        ftp_server, ftp_port = start_ftp_server(os.path.join(home, "ftp"))
        make_profile(cli, home, ftp_port)
        process = subprocess.Popen([program], env=program_env(home))
        check(process.pid, Atspi, events, checks)
    finally:
        if process is not None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=DEADLINE_S)
            except subprocess.TimeoutExpired:
                process.kill()
        if ftp_server is not None:
            ftp_server.terminate()
            ftp_server.wait()
        shutil.rmtree(home, ignore_errors=True)
    print("accessibility: frame, %d controls named, Tab round %d pages, progress caption, "
          "archives checked by Toggle and Space" % (len(CONTROLS), len(TAB_ORDER)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
