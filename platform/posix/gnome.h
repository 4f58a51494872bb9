// What GNOME's remote desktop (gnome-remote-desktop) holds for a user: its
// RDP connections.  The system daemon accepts a client's connection and
// hands it over to the user's own daemon (gnome-remote-desktop-daemon
// --handover), which holds it for as long as the client stays connected;
// a desktop the user shares, or serves headless, is served by such a
// daemon of the user's too.  Host-facing; the login search decides what
// the answer means.
#ifndef ROVANDEL_GNOME_H
#define ROVANDEL_GNOME_H

#include <sys/types.h>

#include "client.h"

enum {
    GNOME_NONE,    // the user runs no gnome-remote-desktop daemon (or /proc
                   // cannot be listed)
    GNOME_CLIENT,  // its connections have one peer: *client
    GNOME_NOBODY,  // it holds no connection, several from different peers,
                   // or its connections cannot be read
};

// The peer of the established TCP connections that the user's
// gnome-remote-desktop daemons hold (found among the user's processes by
// their executable).  The connection is known by the process that holds
// it: the socket's owner is whoever accepted it, the system daemon.
int GnomeRdpClient(uid_t user, struct LoginClient *client);

#endif
