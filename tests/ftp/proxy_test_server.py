# SPDX-License-Identifier: GPL-3.0-or-later
"""A proxy for the tests on 127.0.0.1 that asks for a user and password and logs every tunnel it
opens ("CONNECT host:port") or refuses ("REFUSED host:port"), one a line. Runs in the foreground
until killed.

  proxy_test_server.py http   --port P --user U --log FILE   (CONNECT, Basic authentication)
  proxy_test_server.py socks5 --port P --user U --log FILE   (user and password, RFC 1929)
                       [--drop-after BYTES]
The password comes in the environment variable PROXY_TEST_PASSWORD. With --drop-after a tunnel
is closed, both ways, once it has carried that many bytes ("DROPPED host:port").
"""
import argparse
import base64
import os
import select
import socket
import socketserver
import struct
import sys


def log(args, line):
    with open(args.log, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def relay(a, b, limit):
    """Returns True when the tunnel was dropped at the limit."""
    sockets = [a, b]
    carried = 0
    while True:
        readable, _, _ = select.select(sockets, [], [])
        for s in readable:
            data = s.recv(65536)
            if not data:
                return False
            (b if s is a else a).sendall(data)
            carried += len(data)
            if limit and carried >= limit:
                return True


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        part = sock.recv(count - len(data))
        if not part:
            raise ConnectionError("closed")
        data += part
    return data


def make_handler(args):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                target = self.http() if args.kind == "http" else self.socks5()
                if target:
                    with target:
                        if relay(self.request, target, args.drop_after):
                            log(args, "DROPPED " + self.where)
            except (ConnectionError, OSError):
                pass

        def http(self):
            head = b""
            while b"\r\n\r\n" not in head:
                part = self.request.recv(4096)
                if not part:
                    return None
                head += part
            lines = head.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
            method, where, _ = lines[0].split(" ", 2)
            expected = "Basic " + base64.b64encode(
                (args.user + ":" + args.password).encode()).decode()
            given = [l.split(":", 1)[1].strip() for l in lines[1:]
                     if l.lower().startswith("proxy-authorization:")]
            if method != "CONNECT" or given != [expected]:
                log(args, "REFUSED " + where)
                self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                                     b"Content-Length: 0\r\n\r\n")
                return None
            host, port = where.rsplit(":", 1)
            target = socket.create_connection((host, int(port)))
            self.where = where
            log(args, "CONNECT " + where)
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            return target

        def socks5(self):
            version, count = read_exact(self.request, 2)
            methods = read_exact(self.request, count)
            if version != 5 or 2 not in methods:
                self.request.sendall(b"\x05\xff")
                log(args, "REFUSED without password")
                return None
            self.request.sendall(b"\x05\x02")
            _, length = read_exact(self.request, 2)
            user = read_exact(self.request, length).decode()
            length = read_exact(self.request, 1)[0]
            password = read_exact(self.request, length).decode()
            if user != args.user or password != args.password:
                log(args, "REFUSED login")
                self.request.sendall(b"\x01\x01")
                return None
            self.request.sendall(b"\x01\x00")
            _, command, _, kind = read_exact(self.request, 4)
            if command != 1:  # only CONNECT
                self.request.sendall(b"\x05\x07\x00\x01" + bytes(6))
                return None
            if kind == 1:
                host = socket.inet_ntoa(read_exact(self.request, 4))
            elif kind == 3:
                host = read_exact(self.request, read_exact(self.request, 1)[0]).decode()
            else:
                self.request.sendall(b"\x05\x08\x00\x01" + bytes(6))
                return None
            port = struct.unpack(">H", read_exact(self.request, 2))[0]
            where = "%s:%d" % (host, port)
            target = socket.create_connection((host, port))
            self.where = where
            log(args, "CONNECT " + where)
            address, bound = target.getsockname()
            self.request.sendall(b"\x05\x00\x00\x01" + socket.inet_aton(address) +
                                 struct.pack(">H", bound))
            return target

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["http", "socks5"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--drop-after", type=int, default=0)
    args = parser.parse_args()
    args.password = os.environ.get("PROXY_TEST_PASSWORD", "")
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    socketserver.ThreadingTCPServer.daemon_threads = True
    with socketserver.ThreadingTCPServer(("127.0.0.1", args.port), make_handler(args)) as server:
        server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
