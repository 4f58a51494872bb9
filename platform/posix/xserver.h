// The X server of a display: the user's process holding one of the
// display's listening sockets (/tmp/.X11-unix/XN or its abstract twin).
// Its lock file (/tmp/.XN-lock) only says where to look first, since
// anyone may write it once the display has ended.  Where the server is
// in another network namespace than the caller, its sockets cannot be
// seen: that is said, not guessed past.  Which program the server is,
// and what its connections say, is for the desktops' rooms above.
#ifndef ROVANDEL_XSERVER_H
#define ROVANDEL_XSERVER_H

#include <stddef.h>
#include <sys/types.h>

#include "peers.h"

// X's own TCP port of display N is X11_BASE + N.
enum { X11_BASE = 6000, MAX_DISPLAY_SOCKETS = 4 };

// The listening sockets of display N's X server: the user's unix
// listeners named /tmp/.X11-unix/XN or its abstract twin, at most
// MAX_DISPLAY_SOCKETS, their inodes ascending.  Another user's socket of
// that name names nothing.  Returns their number.
size_t DisplaySockets(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                      size_t socketCount, unsigned long inodes[MAX_DISPLAY_SOCKETS]);

// "/tmp/.XN-lock", the lock file of display N's X server.
void LockPath(char path[48], unsigned long display);

// The pid a display's lock file ("/tmp/.X1-lock", the pid in decimal)
// names, where it is a process of the user's; else 0.  It says where to
// look for the X server first, and no more: anyone may write it once
// the display has ended.
pid_t LockedBy(unsigned long display, uid_t user);

enum { SERVER_FOUND, SERVER_NONE, SERVER_ELSEWHERE };

// The X server of a display: the user's process holding one of the
// display's listening sockets, in *server.  SERVER_ELSEWHERE where it is
// in another network namespace than the caller's (or, its sockets out of
// sight, the process the lock file names is); SERVER_NONE where there is
// none.
int XServer(unsigned long display, uid_t user, pid_t *server);

#endif
