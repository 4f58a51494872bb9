#!/usr/bin/python3
"""Takes pseudo-terminal NUMBER of the devpts /dev/ptmx serves as its
controlling terminal (opening those below it too), writes READY, and
lives on until it is ended.  Run in a devpts instance of a user's own
(unshare -Urm), its terminal has the number of one of the host's.
    numbered-terminal.py NUMBER READY"""
import os
import signal
import sys


def main():
    number, ready = int(sys.argv[1]), sys.argv[2]
    held = []
    while True:
        master, slave = os.openpty()
        held.append((master, slave))
        name = os.ttyname(slave)
        if name == "/dev/pts/%d" % number:
            break
        if len(held) > number:
            sys.exit("no pseudo-terminal %d here: %s" % (number, name))
    os.setsid()
    os.close(os.open(name, os.O_RDWR))  # a session leader's first terminal is its own
    with open(ready + ".new", "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(ready + ".new", ready)
    signal.pause()


main()
