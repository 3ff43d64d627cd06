# SPDX-License-Identifier: GPL-3.0-or-later
"""An FTP server for the tests on 127.0.0.1: one throwaway user with its own home, and a log of
every command received, one a line, the password masked. Runs in the foreground until killed.

  ftp_test_server.py pyftpdlib --port P --home DIR --user U --log FILE
                     [--no-size] [--no-rename] [--throttle BYTES_PER_SECOND]
                     [--listing FILE] [--size-reply NUMBER] [--tls PEM] [--echo-password]
  ftp_test_server.py proftpd --port P --home DIR --user U --log FILE --work DIR [--tls PEM]
                     [--sftp] [--throttle BYTES_PER_SECOND]
The user's password comes in the environment variable FTP_TEST_PASSWORD. With --tls the server
speaks explicit TLS with the certificate and key in PEM and refuses commands in clear text. With
--echo-password it refuses every login, quoting the password it was given. With --sftp proftpd
speaks SFTP (password logins only) with a new Ed25519 host key; the work folder then holds
"host_key.pub" (the public key as known_hosts writes it) and "host_key.sha256" (its fingerprint
as ssh-keygen -l shows it).
"""
import argparse
import base64
import hashlib
import logging
import os
import sys
import warnings


def run_pyftpdlib(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.WARNING)
    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        # pyftpdlib drops a data connection that wants reading before its transfer command, as a
        # TLS handshake does when the client secures the connection at once.
        class SecureData(TLS_DTPHandler):
            def readable(self):
                return self._ssl_accepting or super().readable()

        base = TLS_FTPHandler
        base.dtp_handler = SecureData
        base.certfile = args.tls
        base.tls_control_required = True
        base.tls_data_required = True

    class Handler(base):
        banner = "ready"
        auth_failed_timeout = 0.1

        def pre_process_command(self, line, cmd, arg):
            if cmd == "PASS":
                record = "PASS ***" if arg else "PASS"
            else:
                record = (cmd + " " + arg) if arg else cmd
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(record + "\n")
            return super().pre_process_command(line, cmd, arg)

        # A hostile server: these names, whatever was asked. Otherwise pyftpdlib lists as it
        # ships, a pattern only as a literal name.
        if args.listing:
            def ftp_NLST(self, path):
                with open(args.listing, encoding="utf-8") as f:
                    names = f.read().splitlines()
                self.push_dtp_data("".join(n + "\r\n" for n in names).encode("utf-8"), cmd="NLST")
                return path

    if args.echo_password:
        def ftp_PASS(self, line):
            self.respond("530 Login incorrect with password " + line)
        Handler.ftp_PASS = ftp_PASS

    if args.size_reply:
        def ftp_SIZE(self, path):
            self.respond("213 " + args.size_reply)
        Handler.ftp_SIZE = ftp_SIZE

    authorizer = DummyAuthorizer()
    # Without "f" the user may not rename: RNFR is refused.
    perm = "elradmwMT" if args.no_rename else "elradfmwMT"
    authorizer.add_user(args.user, args.password, args.home, perm=perm)
    Handler.authorizer = authorizer
    if args.no_size:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k != "SIZE"}
    if args.throttle:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle
        Handler.dtp_handler = Throttled
    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.serve_forever()


def run_proftpd(args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import crypt  # deprecated, but what the system's passwords use

    work = args.work
    uid, gid = os.getuid(), os.getgid()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        hashed = crypt.crypt(args.password, crypt.mksalt(crypt.METHOD_SHA512))
    # proftpd refuses user files that others may read.
    with open(os.open(os.path.join(work, "passwd"), os.O_WRONLY | os.O_CREAT, 0o600), "w",
              encoding="utf-8") as f:
        f.write("%s:%s:%d:%d::%s:/bin/false\n" % (args.user, hashed, uid, gid, args.home))
    with open(os.open(os.path.join(work, "group"), os.O_WRONLY | os.O_CREAT, 0o600), "w",
              encoding="utf-8") as f:
        f.write("%s:x:%d:\n" % (args.user, gid))
    root_only = "DefaultRoot ~\nRootLogin on\n" if uid == 0 else ""
    tls = ""
    if args.tls:
        # The key and the certificate are both in the PEM file; data connections must be
        # protected too.
        tls = f"""LoadModule mod_tls.c
TLSEngine on
TLSRequired on
TLSProtocol TLSv1.2 TLSv1.3
TLSRSACertificateFile {args.tls}
TLSRSACertificateKeyFile {args.tls}
TLSVerifyClient off
TLSOptions NoSessionReuseRequired
TLSLog {work}/tls.log
"""
    sftp = ""
    if args.sftp:
        from cryptography.hazmat.primitives import serialization
        from cryptography.hazmat.primitives.asymmetric import ed25519

        key = ed25519.Ed25519PrivateKey.generate()
        key_file = os.path.join(work, "host_key")
        with open(os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.OpenSSH,
                                      serialization.NoEncryption()))
        public = key.public_key().public_bytes(serialization.Encoding.OpenSSH,
                                               serialization.PublicFormat.OpenSSH).decode()
        blob = base64.b64decode(public.split()[1])
        with open(os.path.join(work, "host_key.pub"), "w", encoding="utf-8") as f:
            f.write(public + "\n")
        with open(os.path.join(work, "host_key.sha256"), "w", encoding="utf-8") as f:
            f.write("SHA256:" + base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("="))
        sftp = f"""LoadModule mod_sftp.c
SFTPEngine on
SFTPHostKey {key_file}
SFTPAuthMethods password
SFTPLog {work}/sftp.log
"""
    if args.throttle:
        # In KiB a second; it holds for FTP and SFTP transfers alike.
        sftp += "TransferRate RETR,STOR %d\n" % max(1, args.throttle // 1024)
    config = f"""ServerType standalone
ServerName "test"
ServerIdent on "ready"
DefaultServer on
Port {args.port}
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
PidFile {work}/proftpd.pid
ScoreboardFile {work}/proftpd.scoreboard
DelayEngine off
WtmpLog off
TransferLog none
SystemLog {work}/system.log
AuthOrder mod_auth_file.c
AuthUserFile {work}/passwd
AuthGroupFile {work}/group
RequireValidShell off
UseReverseDNS off
{root_only}AllowOverwrite on
Umask 022
LogFormat commands "%r"
ExtendedLog {args.log} ALL commands
{tls}{sftp}"""
    path = os.path.join(work, "proftpd.conf")
    with open(path, "w", encoding="utf-8") as f:
        f.write(config)
    os.execvp("proftpd", ["proftpd", "-n", "-c", path])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["pyftpdlib", "proftpd"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--work")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--no-rename", action="store_true")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--listing")
    parser.add_argument("--size-reply")
    parser.add_argument("--tls")
    parser.add_argument("--echo-password", action="store_true")
    parser.add_argument("--sftp", action="store_true")
    args = parser.parse_args()
    args.password = os.environ.get("FTP_TEST_PASSWORD", "")
    if args.kind == "pyftpdlib":
        run_pyftpdlib(args)
    else:
        run_proftpd(args)


if __name__ == "__main__":
    sys.exit(main())
