# SPDX-License-Identifier: GPL-3.0-or-later
"""pyftpdlib as it ships, on 127.0.0.1: its own FTPHandler (or TLS_FTPHandler) and
DummyAuthorizer with one user, nothing changed but a log of every command received, one a line,
the password masked. Runs in the foreground until killed.

  pyftpdlib_server.py --port P --home DIR --user U --log FILE [--tls PEM]

The password comes in the environment variable FTP_TEST_PASSWORD. With --tls the server speaks
explicit TLS with the certificate and key in PEM and requires it on control and data connections.
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls")
    args = parser.parse_args()

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler

        base = TLS_FTPHandler
        base.certfile = args.tls
        base.tls_control_required = True
        base.tls_data_required = True

    class LoggedHandler(base):
        def pre_process_command(self, line, cmd, arg):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write((cmd + (" ***" if cmd == "PASS" else " " + arg if arg else "")) + "\n")
            return super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ.get("FTP_TEST_PASSWORD", ""), args.home,
                        perm="elradfmwMT")
    LoggedHandler.authorizer = authorizer
    FTPServer(("127.0.0.1", args.port), LoggedHandler).serve_forever()


if __name__ == "__main__":
    sys.exit(main())
