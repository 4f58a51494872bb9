#!/usr/bin/env python3
"""A VNC viewer that only connects: the RFB handshake (protocol 3.8,
security type None, a shared ClientInit), then "connected" on standard
output, and it stays until the server closes or it is killed.  STAGE
stops it short: bare (connected, nothing said), prompt (VncAuth chosen,
the challenge read: at its password prompt).
   rfb-viewer.py FROM_ADDRESS SERVER_ADDRESS PORT [STAGE]"""
import socket
import sys


def receive(s, n):
    data = b""
    while len(data) < n:
        more = s.recv(n - len(data))
        if not more:
            sys.exit("the server closed the connection")
        data += more
    return data


def main():
    source, server, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    stage = sys.argv[4] if len(sys.argv) > 4 else "viewer"
    s = socket.create_connection((server, port), timeout=30, source_address=(source, 0))
    if stage == "bare":
        stay(s)
    if not receive(s, 12).startswith(b"RFB 003."):
        sys.exit("not an RFB server")
    s.sendall(b"RFB 003.008\n")
    types = receive(s, receive(s, 1)[0])
    if stage == "prompt":
        if 2 not in types:
            sys.exit("the server offers no security type VncAuth: %r" % types)
        s.sendall(b"\x02")
        receive(s, 16)
        stay(s)
    if 1 not in types:
        sys.exit("the server offers no security type None: %r" % types)
    s.sendall(b"\x01")
    if receive(s, 4) != b"\0\0\0\0":
        sys.exit("the server refused the viewer")
    s.sendall(b"\x01")  # shared: other viewers stay connected
    header = receive(s, 24)
    receive(s, int.from_bytes(header[20:24], "big"))  # the desktop's name
    stay(s)


def stay(s):
    print("connected", flush=True)
    s.settimeout(None)
    while s.recv(4096):
        pass
    sys.exit(0)


main()
