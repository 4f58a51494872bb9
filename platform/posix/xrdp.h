// An xrdp desktop and the client connected to it now, from what the
// session's own user may read of the machine's sockets: the user's X
// server (xorgxrdp) listens on xrdp_display_N and chansrv on
// xrdp_chansrv_socket_N; while a client is connected, xrdp's connection
// process is connected to them (or, with the Xvnc backend, to port
// 5900+N) from a socket of xrdp's uid, and the client is the one address
// among the connections xrdp's listeners accepted.  Decides whether a
// session is an xrdp desktop, connected now or not, and its client; not
// VNC viewers of other X servers, nor tunnels: an xrdp client is the
// RDP connection's own address.
#ifndef ROVANDEL_XRDP_H
#define ROVANDEL_XRDP_H

#include <stddef.h>
#include <sys/types.h>

#include "client.h"
#include "logind.h"
#include "peers.h"

// The client connected now to the xrdp desktop of a graphical logind
// session's display, in *client (CLIENT_UNKNOWN where nobody is
// connected, the connection's address is not one, or the looks differ);
// DESKTOP_NOT_MINE, and *client untouched, where the display is no xrdp
// desktop of the user's.  A desktop begun moments ago is given a moment
// for xrdp to connect.
int XrdpDesktop(const struct LogindSession *session, struct LoginClient *client);

// The parts of the rules, over facts the caller has read; the tests give
// them fixtures.

enum { MAX_XRDP_PORTS = 8, MAX_XRDP_LINKS = 16 };

// The TCP ports xrdp listens on, from the text of its xrdp.ini
// ([Globals] port=, each of its words a number, tcp://HOST:N or
// tcp6://HOST:N; 3389 where it says none).  Returns their number.
size_t ReadXrdpPorts(const char *text, unsigned int ports[MAX_XRDP_PORTS]);

// The user xrdp runs as: the one owner of the TCP listeners on xrdp's
// ports, counted over the listeners of the account named xrdp (account;
// ANY_OWNER where there is none) and of root.  Another user's listener
// on those ports is nobody's.  ANY_OWNER where there is no such
// listener, or both own one.
uid_t XrdpUser(const struct TcpConnection *tcp, size_t tcpCount, const unsigned int *ports,
               size_t portCount, uid_t account);

// A connection into an xrdp desktop: the user's socket, and the uid at
// its other end.
struct XrdpLink {
    unsigned long inode;
    uid_t owner;
};

// One look at an xrdp desktop of display N of a user.
struct XrdpLook {
    int desktop;                          // the user's own xrdp sockets of the display are there
    size_t links;                         // connections into it from another uid's socket
    struct XrdpLink link[MAX_XRDP_LINKS]; // ascending by inode
    int overflow;                         // more than the array holds
};

// Looks at the unix sockets and TCP connections of the machine for the
// user's xrdp sockets of the display (xrdp_display_N of xorgxrdp,
// xrdp_chansrv_socket_N of chansrv) and the established connections
// into them, or into Xvnc's port 5900+N, whose other end is another
// uid's.
void LookAtXrdp(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                size_t socketCount, const struct TcpConnection *tcp, size_t tcpCount,
                struct XrdpLook *look);

// The one-address rule for a connected xrdp desktop.  It is connected
// while links from xrdp's user (xrdp, of XrdpUser) are there, the same
// in two looks; another user's connection into the desktop is none.
// Its client is then the one address among the established connections
// accepted by xrdp's listeners on xrdp's ports (a listener's own
// address and family: never another listener on the same port).  None,
// several addresses, or looks that differ leave it unknown.
void XrdpClient(const struct XrdpLook *before, const struct XrdpLook *after, uid_t xrdp,
                const struct TcpConnection *tcp, size_t tcpCount, const unsigned int *ports,
                size_t portCount, struct LoginClient *client);

#endif
