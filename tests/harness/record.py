#!/usr/bin/python3
"""Adds a login record to a records file, or ends it, as login programs
do, under the write lock their writers take:
    record.py add FILE ID LINE PID HOST SECONDS [MICROSECONDS]
                                                  a USER_PROCESS record
                                                  written at SECONDS
    record.py end FILE ID                         its records DEAD_PROCESS
A host that is an IPv4 address is also recorded as the address.  The
records have the layout of the machine's own C library (struct utmpx):
x86-64 keeps the session and the time in 32-bit fields, 384 bytes a
record; aarch64 in 64-bit ones, 400 bytes."""
import fcntl
import platform
import socket
import struct
import sys

LAYOUTS = {
    "x86_64": ("<hxxi32s4s32s256shhiii4i20x", 384),
    "aarch64": ("<hxxi32s4s32s256shhqqq4i20x4x", 400),
}
USER_PROCESS, DEAD_PROCESS = 7, 8
RECORD = None


def address(host):
    try:
        return struct.unpack("<i", socket.inet_aton(host))[0]
    except OSError:
        return 0


def add(f, ident, line, pid, host, seconds, microseconds=0):
    f.seek(0, 2)
    f.write(RECORD.pack(USER_PROCESS, int(pid), line.encode(), ident.encode(), b"ghost",
                        host.encode(), 0, 0, 0, int(seconds), int(microseconds), address(host),
                        0, 0, 0))


def end(f, ident):
    data = f.read()
    for at in range(0, len(data) - RECORD.size + 1, RECORD.size):
        fields = list(RECORD.unpack_from(data, at))
        if fields[3].rstrip(b"\0") == ident.encode():
            fields[0] = DEAD_PROCESS
            f.seek(at)
            f.write(RECORD.pack(*fields))


def main():
    global RECORD
    machine = platform.machine()
    if machine not in LAYOUTS:
        sys.exit("record.py: no login record layout is known for " + machine)
    layout, size = LAYOUTS[machine]
    RECORD = struct.Struct(layout)
    assert RECORD.size == size
    what, path = sys.argv[1], sys.argv[2]
    with open(path, "r+b") as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        if what == "add":
            add(f, *sys.argv[3:9])
        else:
            end(f, sys.argv[3])


main()
