// Graphical logind sessions whose client is known by who is connected to
// them now, not by what logind or a login record was told when they
// began: an xrdp desktop (connected now or not, and its client by the
// one-address rule) and a VNC desktop (the viewers connected to the X
// server of the session's display).  A remote desktop server that
// re-attaches a session tells neither logind nor the records, so these
// come before both.  Host-facing; asked by login.cpp, and built on the
// socket facts of peers.h.
#ifndef ROVANDEL_DESKTOPS_H
#define ROVANDEL_DESKTOPS_H

#include <stddef.h>
#include <sys/types.h>

#include "client.h"
#include "logind.h"
#include "peers.h"

enum { DESKTOP_FOUND, DESKTOP_NOT_MINE };

// The client connected now to a graphical logind session's desktop, in
// *client: an address, or CLIENT_UNKNOWN where the desktop is known but
// its client is not (nobody connected, several clients, a viewer on this
// machine).  DESKTOP_NOT_MINE, and *client untouched, for a session that
// is no desktop these steps know.
int FindDesktopClient(const struct LogindSession *session, struct LoginClient *client);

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

// The one-address rule, for every desktop: of the far ends of a
// desktop's connections, one address (ports aside) is the client; none,
// or several, leave it unknown.  The ends are counted one by one
// (count: 0, 1, or 2 for several), and the rule then sets the client:
// the one address, returning 0, or else CLIENT_UNKNOWN and -1.
struct OneAddress {
    int count;
    struct TcpEnd first;
};
void CountAddress(struct OneAddress *one, const struct TcpEnd *end);
int OneAddressClient(const struct OneAddress *one, struct LoginClient *client);

// The one-address rule for a connected xrdp desktop: the addresses of
// every TCP connection of the owners on xrdp's ports (LISTEN and
// TIME-WAIT aside), read between two looks.  One address among them is
// the client; none, several, or a second look that differs from the
// first leave it unknown.
void XrdpClient(const struct XrdpLook *before, const struct TcpConnection *tcp, size_t tcpCount,
                const unsigned int *ports, size_t portCount, const struct XrdpLook *after,
                struct LoginClient *client);

// The viewers of a VNC desktop: the established connections accepted on
// the TCP ports the X server of display N listens on (held, the sockets
// the X server holds; X's own port 6000+N aside), except those from
// another uid's socket on this machine.  One viewer's address is the
// client; none, several addresses, or a viewer from 127.0.0.1 or ::1 (a
// tunnel's end or a viewer on this machine) leave it unknown.  Returns
// DESKTOP_NOT_MINE when the X server listens on no such port.
int VncClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
              const struct TcpConnection *tcp, size_t tcpCount, struct LoginClient *client);

#endif
