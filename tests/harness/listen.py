# A listener in the manner of inetd: accepts TCP connections on ADDRESS
# and PORT and runs PROGRAM ARGS... for each, with the connection as its
# standard input, output and error.  Writes its own process number to
# PIDFILE once it listens.
#   python3 listen.py ADDRESS PORT PIDFILE PROGRAM ARGS...
import os
import signal
import socket
import sys

address, port, pidfile, argv = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
family = socket.AF_INET6 if ":" in address else socket.AF_INET
server = socket.socket(family, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((address, port))
server.listen(4)
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
with open(pidfile, "w") as f:
    f.write("%d\n" % os.getpid())
while True:
    connection, _ = server.accept()
    if os.fork() == 0:
        server.close()
        for fd in (0, 1, 2):
            os.dup2(connection.fileno(), fd)
        connection.close()
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        os.execv(argv[0], argv)
    connection.close()
