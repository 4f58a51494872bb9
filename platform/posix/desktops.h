// Graphical logind sessions whose client is known by who is connected to
// them now, not by what logind or a login record was told when they
// began: an xrdp desktop (connected now or not, and its client by the
// one-address rule) and a VNC desktop (the viewers connected to the X
// server of the session's display).  A remote desktop server that
// re-attaches a session tells neither logind nor the records, so these
// come before both.  So does an x2go session, whatever logind's session
// of its processes.  A viewer through a tunnel is the client of the
// remote login carrying it (the session scopes of cgroups.h, logind's
// remote host).  Host-facing; asked by the desktop step, and built on
// the socket facts of peers.h.
#ifndef ROVANDEL_DESKTOPS_H
#define ROVANDEL_DESKTOPS_H

#include <stddef.h>
#include <sys/types.h>

#include "client.h"
#include "logind.h"
#include "peers.h"

enum { DESKTOP_FOUND, DESKTOP_NOT_MINE, DESKTOP_TUNNELLED };

// The client connected now to a graphical logind session's desktop, in
// *client: an address, or CLIENT_UNKNOWN where the desktop is known but
// its client is not (nobody connected, several clients, a viewer on this
// machine that no remote login's tunnel carries, a desktop in another
// network namespace than the caller's, whose sockets the caller cannot
// see).  DESKTOP_NOT_MINE, and *client untouched, for a session that is
// no desktop these steps know.
int FindDesktopClient(const struct LogindSession *session, struct LoginClient *client);

// The client connected now to the x2go session a process (0: the calling
// one) belongs to: where its DISPLAY is one whose X server (the holder
// of the display's socket, a process of the user) is x2goagent, the
// login carrying the connection into the agent (X2goClient);
// CLIENT_UNKNOWN where the session is suspended (no such connection),
// that login cannot be known, or the agent is in another network
// namespace.  DESKTOP_NOT_MINE, and client untouched, for any other
// process.  Whatever logind's session of the process (x2go runs it in the
// text session of the ssh login that started it, closing once that login
// has ended).
int FindX2goClient(pid_t pid, uid_t user, struct LoginClient *client);

// The parts of the rules, over facts the caller has read; the tests give
// them fixtures.

enum { MAX_XRDP_PORTS = 8, MAX_XRDP_LINKS = 16, MAX_DISPLAY_SOCKETS = 4 };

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

// The one-address rule, for every desktop: of the far ends of a
// desktop's connections (or the clients of the logins whose tunnels
// carry them), one client (ports aside) is the client; none, or several,
// leave it unknown.  The ends are counted one by one (count: 0, 1, or 2
// for several), and the rule then sets the client: the one client,
// returning 0, or else CLIENT_UNKNOWN and -1.
struct OneAddress {
    int count;
    struct LoginClient first;
};
void CountAddress(struct OneAddress *one, const struct TcpEnd *end);
void CountClient(struct OneAddress *one, const struct LoginClient *client);
int OneAddressClient(const struct OneAddress *one, struct LoginClient *client);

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

// The listening sockets of display N's X server: the user's unix
// listeners named /tmp/.X11-unix/XN or its abstract twin, at most
// MAX_DISPLAY_SOCKETS, their inodes ascending.  Another user's socket of
// that name names nothing.  Returns their number.
size_t DisplaySockets(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                      size_t socketCount, unsigned long inodes[MAX_DISPLAY_SOCKETS]);

// What a VNC server sends before a viewer has authenticated (its
// version, security types, a VncAuth challenge and the result) is less
// than this; the desktop's description and pictures follow.
enum { VNC_HANDSHAKE_BYTES = 40 };

// Whether a VNC server's handshake before authentication is the plain
// one VNC_HANDSHAKE_BYTES measures: its arguments (args[0..length), each
// zero-ended, as /proc/PID/cmdline has them) limit its SecurityTypes
// (-SecurityTypes X, -SecurityTypes=X or SecurityTypes=X, in any case;
// the last one given) to None, VncAuth and Plain.  TigerVNC's default
// and its other types (TLS*, X509*, RA2*) exchange keys before the
// password is asked for: hundreds of bytes or more, as much as a small
// desktop's first picture.
int PlainVncHandshake(const char *args, size_t length);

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
// the X server holds; X's own port 6000+N aside) that have been sent
// the desktop (VNC_HANDSHAKE_BYTES or more acknowledged, or not known),
// except those from another uid's socket on this machine.  A viewer from
// 127.0.0.1 or ::1 (a tunnel's end or a viewer on this machine) is the
// client TunnelClient names, or a client unknown; while the tunnels have
// not been read, such a viewer returns DESKTOP_TUNNELLED for the caller
// to read them and ask again.  One client among the viewers is the
// client; none or several leave it unknown.  Where the handshake is not
// plain, a connection sent more than VNC_HANDSHAKE_BYTES may still be at
// its password prompt: the client is unknown.  Returns DESKTOP_NOT_MINE
// when the X server listens on no such port.
int VncClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
              int plainHandshake, const struct TcpConnection *tcp, size_t tcpCount,
              const struct Tunnels *tunnels, struct LoginClient *client);

// The client of an x2go session: the established connections its agent
// (x2goagent, the X server of display N) holds, X's own port aside, read
// as VncClient reads viewers of a plain handshake (sent the session's
// first bytes, or not known; a loopback one by its tunnel's login): the
// agent takes the connection of its client's proxy on 127.0.0.1,
// forwarded by the client's SSH login, and holds no listener once
// connected.  None (suspended): a client unknown.
int X2goClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
               const struct TcpConnection *tcp, size_t tcpCount, const struct Tunnels *tunnels,
               struct LoginClient *client);

#endif
