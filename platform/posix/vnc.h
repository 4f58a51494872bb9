// The viewers of an X server: VNC's, and x2go's agent's, read alike.
// The X server of a VNC desktop listens on TCP itself and holds the
// viewers' connections; a viewer is one the server has sent the desktop
// (past its handshake, whose size the server's security types decide).
// x2goagent holds the connection its client's proxy makes.  Decides who
// an X server's viewers are and their one client, reading the tunnels
// (tunnels.h) only where a viewer comes through one; not which X server
// a display has (xserver.h), nor whether the session is one of xrdp's
// (xrdp.h comes first).
#ifndef ROVANDEL_VNC_H
#define ROVANDEL_VNC_H

#include <stddef.h>
#include <sys/types.h>

#include "client.h"
#include "peers.h"
#include "tunnels.h"

// Which rule reads an X server's viewers.
enum { VNC_VIEWERS, X2GO_VIEWERS };

// The client of the viewers of an X server (server, of display N), by
// the rule given, the tunnels read only where a viewer comes through
// one: DESKTOP_FOUND and *client (possibly CLIENT_UNKNOWN), or
// DESKTOP_NOT_MINE where its sockets cannot be read or, by VNC's rule,
// it listens on no viewer's port.
int ServerClient(uid_t user, unsigned long display, pid_t server, int rule,
                 struct LoginClient *client);

// The parts of the rules, over facts the caller has read; the tests give
// them fixtures.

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
