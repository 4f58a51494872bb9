// Graphical logind sessions whose client is known by who is connected to
// them now, not by what logind or a login record was told when they
// began: an xrdp desktop (connected now or not, and its client by the
// one-address rule) and a VNC desktop (the viewers connected to the X
// server of the session's display).  A remote desktop server that
// re-attaches a session tells neither logind nor the records, so these
// come before both.  So does an x2go session, whatever logind's session
// of its processes.  Host-facing; asked by login.cpp, and built on the
// socket facts of peers.h.
#ifndef ROVANDEL_DESKTOPS_H
#define ROVANDEL_DESKTOPS_H

#include <stddef.h>
#include <sys/types.h>

#include "login.h"
#include "logind.h"
#include "peers.h"

enum { DESKTOP_FOUND, DESKTOP_NOT_MINE, DESKTOP_TUNNELLED };

// The client connected now to a graphical logind session's desktop, in
// login->client: an address, or CLIENT_UNKNOWN where the desktop is known
// but its client is not (nobody connected, several clients, a viewer on
// this machine that no remote login's tunnel carries).  DESKTOP_NOT_MINE, and login untouched, for a session
// that is no desktop these steps know.
int FindDesktopClient(const struct LogindSession *session, struct Login *login);

// The client connected now to the x2go session a process (0: the calling
// one) belongs to: where its DISPLAY is one whose X server (the holder
// of the display's socket, a process of the user) is x2goagent, the
// login carrying the connection into the agent (X2goClient);
// CLIENT_UNKNOWN where the session is suspended (no such connection) or
// that login cannot be known.  DESKTOP_NOT_MINE, and client untouched,
// for any other process.  Whatever logind's session of the process (x2go
// runs it in the text session of the ssh login that started it, closing
// once that login has ended).
int FindX2goClient(pid_t pid, uid_t user, struct LoginClient *client);

// The parts of the rules, over facts the caller has read; the tests give
// them fixtures.

enum { MAX_XRDP_PORTS = 8, MAX_XRDP_LINKS = 16, MAX_XRDP_OWNERS = 4 };

// The TCP ports xrdp listens on, from the text of its xrdp.ini
// ([Globals] port=, each of its words a number, tcp://HOST:N or
// tcp6://HOST:N; 3389 where it says none).  Returns their number.
size_t ReadXrdpPorts(const char *text, unsigned int ports[MAX_XRDP_PORTS]);

// One look at an xrdp desktop of display N of a user.
struct XrdpLook {
    int desktop;                          // the user's own xrdp sockets of the display are there
    size_t links;                         // connections into it from another uid's socket
    unsigned long link[MAX_XRDP_LINKS];   // their inodes, ascending
    size_t owners;
    uid_t owner[MAX_XRDP_OWNERS];         // the uids at their other ends (xrdp's)
    int overflow;                         // more than the arrays hold
};

// Looks at the unix sockets and TCP connections of the machine for the
// user's xrdp sockets of the display (xrdp_display_N of xorgxrdp,
// xrdp_chansrv_socket_N of chansrv) and the accepted connections into
// them, or into Xvnc's port 5900+N, whose other end is another uid's.
void LookAtXrdp(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                size_t socketCount, const struct TcpConnection *tcp, size_t tcpCount,
                struct XrdpLook *look);

// The one-address rule for a connected xrdp desktop: the addresses of
// every TCP connection of the owners on xrdp's ports (LISTEN and
// TIME-WAIT aside), read between two looks.  One address among them is
// the client; none, several, or a second look that differs from the
// first leave it unknown.
void XrdpClient(const struct XrdpLook *before, const struct TcpConnection *tcp, size_t tcpCount,
                const unsigned int *ports, size_t portCount, const struct XrdpLook *after,
                struct LoginClient *client);

// A session scope of a user, as a loopback viewer's other end may name
// it: its cgroup's id, and what logind says of its session.
struct TunnelScope {
    unsigned long long id;
    uid_t uid;
    int remote;
    int closing;
    char host[LOGIND_TEXT_SIZE];
};

// The user's session scopes, read only once a loopback viewer is met.
struct Tunnels {
    int read;                        // whether they have been read
    const struct TunnelScope *scope; // none where they cannot be read
    size_t count;
};

// The client a loopback viewer's connection is carried for: its other
// end in the dump was made in a session scope of the user (by its cgroup
// id) that logind calls remote and not closing, whose remote host names
// a client (not this machine, not a placeholder, not unspecified), as an
// SSH login's forwarding makes it.  Returns 0 and the client, or -1.
int TunnelClient(uid_t user, const struct TcpConnection *viewer, const struct TcpConnection *tcp,
                 size_t tcpCount, const struct TunnelScope *scopes, size_t scopeCount,
                 struct LoginClient *client);

// The viewers of a VNC desktop: the established connections accepted on
// the TCP ports the X server of display N listens on (held, the sockets
// the X server holds; X's own port 6000+N aside), except those from
// another uid's socket on this machine.  A viewer from 127.0.0.1 or ::1
// (a tunnel's end or a viewer on this machine) is the client
// TunnelClient names, or a client unknown; while the tunnels have not
// been read, such a viewer returns DESKTOP_TUNNELLED for the caller to
// read them and ask again.  One client among the viewers is the client;
// none or several leave it unknown.  Returns DESKTOP_NOT_MINE when the X
// server listens on no such port.
int VncClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
              const struct TcpConnection *tcp, size_t tcpCount, const struct Tunnels *tunnels,
              struct LoginClient *client);

// The client of an x2go session: the established connections its agent
// (x2goagent, the X server of display N) holds, X's own port aside, read
// as VncClient reads viewers: the agent takes the connection of its
// client's proxy on 127.0.0.1, forwarded by the client's SSH login, and
// holds no listener once connected.  None (suspended): a client unknown.
int X2goClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
               const struct TcpConnection *tcp, size_t tcpCount, const struct Tunnels *tunnels,
               struct LoginClient *client);

#endif
