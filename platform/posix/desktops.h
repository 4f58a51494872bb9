// Graphical logind sessions whose client is known by who is connected to
// them now, not by what logind or a login record was told when they
// began: an xrdp desktop (xrdp.h) and a VNC desktop (the viewers
// connected to the X server of the session's display, vnc.h).  A remote
// desktop server that re-attaches a session tells neither logind nor the
// records, so these come before both.  Host-facing; asked by the desktop
// step.  This room only orders the desktops' rules: each decides in its
// own room.
#ifndef ROVANDEL_DESKTOPS_H
#define ROVANDEL_DESKTOPS_H

#include "client.h"
#include "logind.h"
#include "viewers.h"

// The client connected now to a graphical logind session's desktop, in
// *client: an address, or CLIENT_UNKNOWN where the desktop is known but
// its client is not (nobody connected, several clients, a viewer on this
// machine that no remote login's tunnel carries, a desktop in another
// network namespace than the caller's, whose sockets the caller cannot
// see).  DESKTOP_NOT_MINE, and *client untouched, for a session that is
// no desktop these steps know.
int FindDesktopClient(const struct LogindSession *session, struct LoginClient *client);

#endif
