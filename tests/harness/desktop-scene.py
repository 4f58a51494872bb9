#!/usr/bin/env python3
"""The parts of a desktop scene, each a process that stays until killed;
"ready" on standard output once it is in place.
   desktop-scene.py xserver N PORT [ARGS...]   an X server of display N
       (ARGS, Xvnc's own, in its command line and no more): its
       listening socket /tmp/.X11-unix/XN held, its lock file written, and
       an RFB server on PORT (VncAuth, any response taken), which sends a
       viewer the desktop (its description and a picture) once it has
       authenticated
   desktop-scene.py viewer FROM ADDRESS PORT STAGE   a viewer of that
       server that goes as far as STAGE: bare (connected, nothing said),
       prompt (at its password prompt: the challenge read), seen (the
       desktop received)
   desktop-scene.py listen ADDRESS PORT [v6only]   a TCP listener that
       keeps what it accepts, and closes it on SIGUSR1
   desktop-scene.py connect FROM ADDRESS PORT      a connection that stays
   desktop-scene.py unix PATH...         unix listeners that stay
   desktop-scene.py abstract NAME        a listener on the abstract NAME"""
import os
import signal
import socket
import sys
import threading


def receive(s, n):
    data = b""
    while len(data) < n:
        more = s.recv(n - len(data))
        if not more:
            raise EOFError
        data += more
    return data


def ready():
    print("ready", flush=True)


def stay():
    threading.Event().wait()


def tcp_listener(address, port, v6only=False):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1 if v6only else 0)
    s.bind((address, port))
    s.listen(8)
    return s


def unix_listener(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(8)
    return s


def rfb_session(c):
    try:
        c.sendall(b"RFB 003.008\n")
        receive(c, 12)
        c.sendall(b"\x01\x02")  # VncAuth
        if receive(c, 1) != b"\x02":
            return
        c.sendall(os.urandom(16))
        receive(c, 16)
        c.sendall(b"\0\0\0\0")
        receive(c, 1)  # ClientInit
        name = b"scene"
        c.sendall(b"\x04\x00\x03\x00" + bytes(16) + len(name).to_bytes(4, "big") + name)
        c.sendall(bytes(4096))  # a picture
        while c.recv(4096):
            pass
    except (EOFError, OSError):
        pass


def xserver(display, port):
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    held = unix_listener("/tmp/.X11-unix/X%d" % display)
    with open("/tmp/.X%d-lock" % display, "w") as lock:
        lock.write("%10d\n" % os.getpid())
    server = tcp_listener("0.0.0.0", port)
    ready()
    while True:
        c, _ = server.accept()
        threading.Thread(target=rfb_session, args=(c,), daemon=True).start()
    del held


def viewer(source, address, port, stage):
    s = socket.create_connection((address, port), source_address=(source, 0))
    if stage != "bare":
        receive(s, 12)
        s.sendall(b"RFB 003.008\n")
        receive(s, receive(s, 1)[0])
        s.sendall(b"\x02")
        receive(s, 16)
        if stage == "seen":
            s.sendall(bytes(16))
            receive(s, 4)
            s.sendall(b"\x01")
            receive(s, 24 + 5 + 4096)
    ready()
    stay()


def main():
    what, args = sys.argv[1], sys.argv[2:]
    keep = []
    if what == "xserver":
        xserver(int(args[0]), int(args[1]))
    elif what == "viewer":
        viewer(args[0], args[1], int(args[2]), args[3])
    elif what == "listen":
        s = tcp_listener(args[0], int(args[1]), len(args) > 2)

        def close_all(*_):
            for c in keep:
                c.close()
            keep.clear()
        signal.signal(signal.SIGUSR1, close_all)
        ready()
        while True:
            keep.append(s.accept()[0])
    elif what == "connect":
        keep.append(socket.create_connection((args[1], int(args[2])), source_address=(args[0], 0)))
        ready()
        stay()
    elif what == "unix":
        keep = [unix_listener(path) for path in args]
        ready()
        stay()
    elif what == "abstract":
        keep.append(unix_listener("\0" + args[0]))
        ready()
        stay()
    else:
        sys.exit("no such part: " + what)


main()
