#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Packs PNG pictures into one Windows icon file (each picture stored as PNG, as Windows reads
since Vista): make-ico.py OUTPUT PNG..."""
import struct
import sys


def size_of(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        raise SystemExit("not a PNG picture")
    return struct.unpack(">II", png[16:24])


def main():
    output, inputs = sys.argv[1], sys.argv[2:]
    pictures = []
    for name in inputs:
        with open(name, "rb") as f:
            pictures.append(f.read())
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, data = b"", b""
    for png in pictures:
        width, height = size_of(png)
        # 256 is written as 0; 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png),
                               offset + len(data))
        data += png
    with open(output, "wb") as f:
        f.write(header + entries + data)


if __name__ == "__main__":
    main()
