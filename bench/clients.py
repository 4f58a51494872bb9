#!/usr/bin/python3
"""Attaches COUNT tmux clients to the session SESSION of the server at
SOCKET, each on a pseudo-terminal of its own whose login record (appended
to RECORDS) names a client address of its own; the first client's terminal
had the newest input, the others' an hour ago.  Touches READY once every
client's record is written, then holds the terminals until killed.
    clients.py SOCKET SESSION COUNT RECORDS READY"""
import fcntl
import os
import pty
import resource
import signal
import struct
import sys
import termios
import time

RECORD = struct.Struct("<hxxi32s4s32s256shhiii4i20x")


def attach(socket, session):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.closerange(3, 65536)
        os.execve("/usr/bin/tmux", ["tmux", "-S", socket, "attach", "-t", session],
                  {"TERM": "xterm", "PATH": "/usr/bin:/bin"})
    line = os.ttyname(slave)
    os.close(slave)
    return master, pid, line


def record(n, pid, line, now):
    host = ("10.%d.%d.%d" % (n // 62500 % 250, n // 250 % 250, n % 250 + 1)).encode()
    return RECORD.pack(7, pid, line[len("/dev/"):].encode(), struct.pack("<I", n),
                       b"bench", host, 0, 0, 0, int(now), 0, 0, 0, 0, 0)


def main():
    socket, session, count, records, ready = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
        sys.argv[4], sys.argv[5]
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    clients = [attach(socket, session) for _ in range(count)]
    time.sleep(1)
    now = time.time()
    with open(records, "ab") as f:
        f.write(b"".join(record(n, pid, line, now) for n, (_, pid, line) in enumerate(clients)))
    for n, (_, _, line) in enumerate(clients):
        old = now if n == 0 else now - 3600
        os.utime(line, (old, os.stat(line).st_mtime))
    open(ready, "w").close()
    while True:
        signal.pause()


main()
