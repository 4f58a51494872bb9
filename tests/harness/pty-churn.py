#!/usr/bin/env python3
# Opens and closes pseudo-terminals in a loop, as a busy machine's other
# programs do, until it is ended: a run of the suite beside it shows that
# no case waits for a line another program can take.
#   pty-churn.py [HOLD_SECONDS]   each terminal held that long (0.01)
import os
import sys
import time

hold = float(sys.argv[1]) if len(sys.argv) > 1 else 0.01
while True:
    held = []
    for _ in range(4):
        try:
            held.append(os.openpty())
        except OSError:
            break
    time.sleep(hold)
    for master, slave in held:
        os.close(slave)
        os.close(master)
