#!/usr/bin/python3
"""Writes COUNT login records into FILE, as stale logins pile up on a busy
server: USER_PROCESS records of processes long gone, each on a line of its
own, from clients of the documentation ranges.
    records.py FILE COUNT"""
import struct
import sys

RECORD = struct.Struct("<hxxi32s4s32s256shhiii4i20x")


def record(n):
    line = ("bench/%d" % n).encode()
    host = ("198.51.%d.%d" % (n // 250 % 250, n % 250 + 1)).encode()
    return RECORD.pack(7, 4000000 + n, line, struct.pack("<I", n), b"stale", host,
                       0, 0, 0, 1700000000 + n, 0, 0, 0, 0, 0)


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    assert RECORD.size == 384
    with open(path, "wb") as f:
        f.write(b"".join(record(n) for n in range(count)))


main()
