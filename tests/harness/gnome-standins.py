# Stand-ins for GNOME Remote Login's parts, making the shape they leave in
# logind and /proc, each run as one ROLE:
#   session UID TYPE SEAT HOST FIFO PROGRAM   a logind session of UID,
#       made as pam_systemd makes one (CreateSession over D-Bus, holding
#       the session's fifo): of TYPE (wayland, tty), on SEAT ("" for
#       none), remote from HOST ("" for a local one), as GDM's would be
#       (service gdm-password); this process is its leader, in its scope.
#       For each NAME written to
#       FIFO, runs PROGRAM as UID in the scope, its output into
#       DIR/NAME.out and its status into DIR/NAME.status (DIR: FIFO's
#       folder).  Writes the session's name to FIFO.id once made.
#   acceptor PORT SOCKET            the system daemon: accepts TCP
#       connections on [::]:PORT and hands each over to the unix socket
#       SOCKET (SCM_RIGHTS), keeping no copy.
#   daemon SOCKET STATE             the user's handover daemon (run under
#       the daemon's executable name): takes the connections handed over
#       on SOCKET and holds each until its client closes it; writes the
#       number it holds to STATE after each change.
#   client ADDRESS HOST PORT        an RDP client: connects from ADDRESS
#       and stays connected until killed.
import os
import pwd
import select
import socket
import sys
import time


def session(uid, kind, seat, host, fifo, program):
    import dbus

    bus = dbus.SystemBus()
    manager = dbus.Interface(bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1"),
                             "org.freedesktop.login1.Manager")
    reply = manager.CreateSession(dbus.UInt32(uid), dbus.UInt32(0), "gdm-password", kind,
                                  "user", "gnome", seat, dbus.UInt32(0), "", "", host != "", "",
                                  host, dbus.Array([], signature="(sv)"))
    reply[3].take()  # the session lasts while its fifo stays open: for good
    with open(fifo + ".id", "w") as f:
        f.write("%s\n" % reply[0])
    user = pwd.getpwuid(uid)
    folder = os.path.dirname(fifo)
    while True:
        with open(fifo) as requests:
            for name in requests.read().split():
                run(user, program, os.path.join(folder, name))


def run(user, program, base):
    pid = os.fork()
    if pid == 0:
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
        fd = os.open(base + ".out", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(fd, 1)
        os.execv(program, [program])
    _, status = os.waitpid(pid, 0)
    with open(base + ".status.new", "w") as f:
        f.write("%d\n" % os.waitstatus_to_exitcode(status))
    os.rename(base + ".status.new", base + ".status")


def acceptor(port, path):
    server = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    server.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("::", port))
    server.listen(4)
    while True:
        connection, _ = server.accept()
        handover = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        handover.connect(path)
        socket.send_fds(handover, [b"x"], [connection.fileno()])
        handover.close()
        connection.close()


def daemon(path, state):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    os.chmod(path, 0o666)
    listener.listen(4)
    held = []

    def say():
        with open(state + ".new", "w") as f:
            f.write("%d\n" % len(held))
        os.rename(state + ".new", state)

    say()
    while True:
        ready, _, _ = select.select([listener] + held, [], [])
        for s in ready:
            if s is listener:
                handover, _ = listener.accept()
                _, fds, _, _ = socket.recv_fds(handover, 1, 1)
                handover.close()
                held += [socket.socket(fileno=fd) for fd in fds]
            elif not s.recv(4096):
                held.remove(s)
                s.close()
        say()


def client(address, host, port):
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    connection.bind((address, 0))
    connection.connect((host, port))
    while True:
        time.sleep(60)


role, args = sys.argv[1], sys.argv[2:]
if role == "session":
    session(int(args[0]), args[1], args[2], args[3], args[4], args[5])
elif role == "acceptor":
    acceptor(int(args[0]), args[1])
elif role == "daemon":
    daemon(args[0], args[1])
elif role == "client":
    client(args[0], args[1], int(args[2]))
else:
    sys.exit("unknown role " + role)
