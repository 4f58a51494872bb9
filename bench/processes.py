#!/usr/bin/python3
"""Starts COUNT processes that wait, as the processes of a busy server,
then touches READY; on SIGTERM ends and reaps them, then itself.
    processes.py COUNT READY"""
import os
import signal
import sys


def main():
    count, ready = int(sys.argv[1]), sys.argv[2]
    children = []
    for _ in range(count):
        pid = os.fork()
        if pid == 0:
            signal.pause()
            os._exit(0)
        children.append(pid)

    def stop(*_):
        for pid in children:
            os.kill(pid, signal.SIGKILL)
        for pid in children:
            os.waitpid(pid, 0)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    open(ready, "w").close()
    while True:
        signal.pause()


main()
