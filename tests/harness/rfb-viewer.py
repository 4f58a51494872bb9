#!/usr/bin/env python3
"""A VNC viewer that only connects: the RFB handshake (protocol 3.8,
security type None, a shared ClientInit), then "connected" on standard
output, and it stays until the server closes or it is killed.
   rfb-viewer.py FROM_ADDRESS SERVER_ADDRESS PORT"""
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
    s = socket.create_connection((server, port), timeout=30, source_address=(source, 0))
    if not receive(s, 12).startswith(b"RFB 003."):
        sys.exit("not an RFB server")
    s.sendall(b"RFB 003.008\n")
    types = receive(s, receive(s, 1)[0])
    if 1 not in types:
        sys.exit("the server offers no security type None: %r" % types)
    s.sendall(b"\x01")
    if receive(s, 4) != b"\0\0\0\0":
        sys.exit("the server refused the viewer")
    s.sendall(b"\x01")  # shared: other viewers stay connected
    header = receive(s, 24)
    receive(s, int.from_bytes(header[20:24], "big"))  # the desktop's name
    print("connected", flush=True)
    s.settimeout(None)
    while s.recv(4096):
        pass


main()
