#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The servers of the Windows tests. Wine's programs share the host's loopback, so the servers
run on the host, on 127.0.0.1, each as it ships: pyftpdlib for FTP, and OpenSSH's sshd for SFTP
(with a throwaway system user, so only as root).

  servers_for_wine.py start FILE    starts them in the background, then writes FILE
  servers_for_wine.py stop FILE     stops them and removes all they made, FILE too

A keeper process owns the servers: stopping it (stop, or a signal) ends them, removes the user
and the temporary folder. FILE holds "name=value" lines: per server (prefix "ftp." or "sftp.")
its port, user, password, folder (the login's home on the host; its "backups" folder is made for
the tests) and log, or "unavailable" with the reason; for SFTP the known_hosts line of each host
key type ("sftp.known_hosts.rsa", ...) and its SHA-256 fingerprint in Base64
("sftp.sha256.rsa", ...). A start finds what an earlier run that was killed left behind (its
keeper gone) and removes it first.
"""
import os
import pwd
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

USER_PREFIX = "nvwine"
FOLDER_PREFIX = "nvwine-"
SYSTEM_PYTHON = "/usr/bin/python3"
SSHD = "/usr/sbin/sshd"
# Ends the keeper of a run whose stop never came (its CTest killed), long after any test run.
KEEPER_LIFE_SECONDS = 3 * 3600
HERE = os.path.dirname(os.path.abspath(__file__))


def alive(pid):
    """Whether `pid` runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def processes():
    """(pid, parent pid, real uid, command line) of every process."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{name}/status", encoding="utf-8", errors="replace") as status:
                uid = next(int(line.split()[1]) for line in status if line.startswith("Uid:"))
            with open(f"/proc/{name}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
        except (OSError, IndexError, StopIteration, ValueError):
            continue
        found.append((int(name), parent, uid, command))
    return found


def kill_servers(folder, uid):
    """Kills the servers started for `folder` (their command lines name it; none when it is
    None), every process below them (sshd's sessions leave its process group), and every process
    of the throwaway `uid`."""
    for _ in range(50):
        table = processes()
        children = {}
        for pid, parent, _, _ in table:
            children.setdefault(parent, []).append(pid)
        doomed = set()
        queue = [pid for pid, _, _, command in table
                 if folder and folder in command and pid != os.getpid()]
        while queue:
            pid = queue.pop()
            if pid not in doomed:
                doomed.add(pid)
                queue.extend(children.get(pid, []))
        if uid is not None and uid > 0:
            doomed.update(pid for pid, _, owner, _ in table if owner == uid)
        doomed.discard(os.getpid())
        if not doomed:
            return
        for pid in doomed:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.1)


def remove_user(name):
    """Removes a throwaway user with his processes; never a user without the prefix."""
    if not name.startswith(USER_PREFIX):
        return
    try:
        uid = pwd.getpwnam(name).pw_uid
    except KeyError:
        return
    for _ in range(50):
        kill_servers(None, uid)
        done = subprocess.run(["userdel", name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=False).returncode == 0
        try:
            pwd.getpwnam(name)
        except KeyError:
            return
        if not done:
            time.sleep(0.1)


def clean(folder, user):
    """Stops what a run started and removes what it made; each part may be gone already."""
    uid = None
    if user:
        try:
            uid = pwd.getpwnam(user).pw_uid
        except KeyError:
            pass
    if folder:
        kill_servers(folder, uid)
    if user:
        remove_user(user)
    if folder and os.path.basename(folder).startswith(FOLDER_PREFIX):
        shutil.rmtree(folder, ignore_errors=True)


def keeper_of(name):
    """The keeper's pid in a user's or folder's name ("nvwine<pid>x...", "nvwine-<pid>-...")."""
    match = re.match(re.escape(USER_PREFIX) + r"-?(\d+)[x-]", name)
    return int(match.group(1)) if match else None


def remove_abandoned():
    """Users and folders whose keeper is gone: its run was killed before it could stop."""
    folders = {}
    temp = tempfile.gettempdir()
    for name in os.listdir(temp):
        keeper = keeper_of(name) if name.startswith(FOLDER_PREFIX) else None
        if keeper is not None and not alive(keeper):
            folders[keeper] = os.path.join(temp, name)
    users = {}
    for entry in pwd.getpwall():
        keeper = keeper_of(entry.pw_name)
        if keeper is not None and entry.pw_uid != 0 and not alive(keeper):
            users[keeper] = entry.pw_name
    for keeper in set(folders) | set(users):
        clean(folders.get(keeper), users.get(keeper) if os.geteuid() == 0 else None)


def read_values(path):
    values = {}
    try:
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                name, _, value = line.rstrip("\n").partition("=")
                values[name] = value
    except OSError:
        pass
    return values


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_listening(port, process, log):
    """Waits until `process` accepts connections on `port`; an empty text, else why not."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if process.poll() is not None:
            with open(log, encoding="utf-8", errors="replace") as text:
                return f"it ended at once: {text.read().strip()[-400:]}"
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return ""
        except OSError:
            time.sleep(0.1)
    return "it did not listen within 30 s"


def random_digits(count):
    return "".join(random.choice("0123456789") for _ in range(count))


def pyftpdlib_python():
    """An interpreter that has pyftpdlib (the distribution's, when this one lacks it)."""
    for python in (sys.executable, SYSTEM_PYTHON):
        if python and os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", "import pyftpdlib"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, check=False).returncode == 0:
            return python
    return ""


def start_ftp(folder, values):
    python = pyftpdlib_python()
    if not python:
        return "pyftpdlib is not installed (python3-pyftpdlib)"
    home = os.path.join(folder, "ftp")
    os.makedirs(os.path.join(home, "backups"))
    log = os.path.join(folder, "ftp.log")
    out = os.path.join(folder, "ftp.out")
    password = "Secret " + random_digits(6)
    why = ""
    for _ in range(3):
        port = free_port()
        with open(out, "w", encoding="utf-8") as output:
            process = subprocess.Popen(
                [python, os.path.join(HERE, "pyftpdlib_server.py"), "--port", str(port),
                 "--home", home, "--user", "backup", "--log", log],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                env=dict(os.environ, FTP_TEST_PASSWORD=password), start_new_session=True)
        why = wait_listening(port, process, out)
        if not why:
            values.update({"ftp.port": port, "ftp.user": "backup", "ftp.password": password,
                           "ftp.folder": home, "ftp.log": log})
            return ""
        process.kill()
        process.wait()
    return "pyftpdlib did not start: " + why


def run(command, text_in=""):
    return subprocess.run(command, input=text_in, capture_output=True, text=True, check=False)


def make_user(name, home):
    """The system user `name` with a random password, which it returns."""
    # Tests beside these add and remove users too: the user files may be locked for a moment.
    for attempt in range(5):
        if attempt:
            time.sleep(1)
        if run(["useradd", "--no-create-home", "--home-dir", home, "--shell", "/bin/sh",
                "--user-group", name]).returncode == 0:
            break
    else:
        raise RuntimeError("useradd failed")
    password = "Pass " + random_digits(8)
    if run(["chpasswd"], f"{name}:{password}\n").returncode != 0:
        raise RuntimeError("chpasswd failed")
    entry = pwd.getpwnam(name)
    for root, folders, files in os.walk(home):
        for path in [root] + [os.path.join(root, item) for item in folders + files]:
            os.lchown(path, entry.pw_uid, entry.pw_gid)
    return password


def sftp_unavailable():
    if os.geteuid() != 0:
        return "sshd logs in system users: only root can make one"
    if not os.access(SSHD, os.X_OK) or not shutil.which("ssh-keygen"):
        return "OpenSSH's server is not installed (openssh-server)"
    if not shutil.which("useradd") or not shutil.which("chpasswd"):
        return "useradd and chpasswd are missing"
    return ""


def start_sftp(folder, values):
    """sshd with host keys of its own of the three types OpenSSH makes, password logins of the
    throwaway user alone, and its own SFTP server; nothing else changed."""
    home = os.path.join(folder, "sftp")
    os.makedirs(os.path.join(home, "backups"))
    host_keys = ""
    for kind in ("rsa", "ecdsa", "ed25519"):
        key = os.path.join(folder, f"ssh_host_{kind}_key")
        if run(["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", "", "-f", key]).returncode:
            return f"ssh-keygen could not make the {kind} host key"
        listed = run(["ssh-keygen", "-l", "-E", "sha256", "-f", key + ".pub"]).stdout
        fingerprint = re.search(r"SHA256:(\S+)", listed)
        if not fingerprint:
            return f"ssh-keygen could not show the {kind} key"
        with open(key + ".pub", encoding="utf-8") as public:
            values[f"sftp.known_hosts.{kind}"] = " ".join(public.read().split()[:2])
        values[f"sftp.sha256.{kind}"] = fingerprint.group(1)
        host_keys += f"HostKey {key}\n"
    # The folder of privilege separation that the service's start would make.
    if not os.path.isdir("/run/sshd"):
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    os.chmod(folder, 0o711)
    # The name first, so that a failure halfway removes the user too; the keeper's pid in it
    # tells a later run whether he was abandoned.
    user = f"{USER_PREFIX}{os.getpid()}x{random_digits(6)}"
    with open(os.path.join(folder, "user"), "w", encoding="utf-8") as named:
        named.write(user)
    password = make_user(user, home)
    log = os.path.join(folder, "sshd.log")
    config = os.path.join(folder, "sshd_config")
    why = ""
    for _ in range(3):
        port = free_port()
        with open(config, "w", encoding="utf-8") as text:
            text.write(f"Port {port}\nListenAddress 127.0.0.1\n{host_keys}"
                       f"PidFile {os.path.join(folder, 'sshd.pid')}\n"
                       "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                       "PubkeyAuthentication no\nStrictModes no\n"
                       f"AllowUsers {user}\nLogLevel VERBOSE\n"
                       "Subsystem sftp internal-sftp -l VERBOSE\n")
        out = os.path.join(folder, "sshd.out")
        with open(out, "w", encoding="utf-8") as output:
            process = subprocess.Popen([SSHD, "-D", "-E", log, "-f", config],
                                       stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        why = wait_listening(port, process, out)
        if not why:
            for kind in ("rsa", "ecdsa", "ed25519"):
                values[f"sftp.known_hosts.{kind}"] = (
                    f"[127.0.0.1]:{port} " + values[f"sftp.known_hosts.{kind}"])
            values.update({"sftp.port": port, "sftp.user": user, "sftp.password": password,
                           "sftp.folder": home, "sftp.log": log})
            return ""
        process.kill()
        process.wait()
    return "sshd did not start: " + why


def write_values(path, values):
    """Writes the file for the test runner alone: it holds the throwaway user's password."""
    partial = path + ".partial"
    with open(os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
              encoding="utf-8") as text:
        for name, value in values.items():
            text.write(f"{name}={value}\n")
    os.replace(partial, path)


def keep(path, ready):
    """The keeper: starts the servers, writes the file, and waits to be stopped."""
    folder = tempfile.mkdtemp(prefix=f"{FOLDER_PREFIX}{os.getpid()}-")
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    signal.signal(signal.SIGHUP, lambda *_: stopping.append(True))
    values = {"keeper": os.getpid(), "state": folder}
    try:
        why = start_ftp(folder, values)
        if why:
            values["ftp.unavailable"] = why
        why = sftp_unavailable() or start_sftp(folder, values)
        if why:
            values["sftp.unavailable"] = why
        write_values(path, values)
    except Exception as error:  # pylint: disable=broad-except
        os.write(ready, f"failed: {error}\n".encode())
        clean(folder, read_user(folder))
        return 1
    os.write(ready, b"ok\n")
    os.close(ready)
    deadline = time.monotonic() + KEEPER_LIFE_SECONDS
    while not stopping and time.monotonic() < deadline:
        time.sleep(0.2)
    clean(folder, read_user(folder))
    if read_values(path).get("keeper") == str(os.getpid()):
        try:
            os.remove(path)
        except OSError:
            pass
    return 0


def read_user(folder):
    try:
        with open(os.path.join(folder, "user"), encoding="utf-8") as named:
            return named.read().strip()
    except OSError:
        return ""


def stop(path):
    values = read_values(path)
    keeper = int(values.get("keeper") or 0)
    if keeper > 0 and alive(keeper):
        try:
            os.kill(keeper, signal.SIGTERM)
        except OSError:
            pass
        deadline = time.monotonic() + 30
        while alive(keeper) and time.monotonic() < deadline:
            time.sleep(0.1)
    # Whatever the keeper could not do.
    clean(values.get("state"), values.get("sftp.user"))
    for leftover in (path, path + ".partial"):
        try:
            os.remove(leftover)
        except OSError:
            pass
    if keeper > 0:
        print("servers stopped")
    return 0


def start(path):
    stop(path)
    remove_abandoned()
    reading, ready = os.pipe()
    keeper = os.fork()
    if keeper == 0:
        # Nothing of CTest's may stay open in the background: it waits for its pipes to close.
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        for descriptor in (0, 1, 2):
            os.dup2(null, descriptor)
        os.closerange(3, ready)
        os.closerange(ready + 1, 1 << 16)
        os._exit(keep(path, ready))  # pylint: disable=protected-access
    os.close(ready)
    answer = b""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        readable, _, _ = select.select([reading], [], [], 1)
        if readable:
            chunk = os.read(reading, 256)
            if not chunk:
                break
            answer += chunk
    os.close(reading)
    if answer.strip() != b"ok":
        stop(path)
        print(answer.decode(errors="replace").strip() or "the servers did not start",
              file=sys.stderr)
        return 1
    values = read_values(path)
    failed = False
    for server in ("ftp", "sftp"):
        why = values.get(f"{server}.unavailable")
        if why:
            print(f"{server}: not started: {why}")
            # As root the machine is ours to set up: a server that is missing is a failure.
            failed = failed or os.geteuid() == 0
        else:
            print(f"{server}: 127.0.0.1:{values[server + '.port']}, "
                  f"user {values[server + '.user']}, folder {values[server + '.folder']}")
    if failed:
        stop(path)
        return 1
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    path = os.path.abspath(sys.argv[2])
    return start(path) if sys.argv[1] == "start" else stop(path)


if __name__ == "__main__":
    sys.exit(main())
