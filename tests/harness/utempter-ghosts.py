#!/usr/bin/python3
"""A terminal program that leaves its records behind: it opens COUNT
pseudo-terminals, records each through libutempter's helper with HOST
(the helper records its caller, this process), closes them without
removing the records, writes their lines to LINES, and lives on until it
is ended.
    utempter-ghosts.py COUNT HOST LINES"""
import os
import signal
import subprocess
import sys

HELPER = "/usr/lib/x86_64-linux-gnu/utempter/utempter"


def main():
    count, host, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    lines = []
    for _ in range(count):
        master, slave = os.openpty()
        lines.append(os.ttyname(slave)[len("/dev/"):])
        # The helper takes the master as its standard input.
        subprocess.run([HELPER, "add", host], stdin=master, check=True)
        os.close(slave)
        os.close(master)
    with open(out + ".new", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.rename(out + ".new", out)
    signal.pause()


main()
