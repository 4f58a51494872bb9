// x2go sessions: the session's X server, x2goagent (the holder of the
// socket of the display its programs are given), listens on 127.0.0.1
// and holds the connection its client's SSH login forwards into it.
// Decides whether a process belongs to an x2go session and the session's
// client; whatever logind's session of the process, which is the text
// session of the ssh login that started it.
#ifndef ROVANDEL_X2GO_H
#define ROVANDEL_X2GO_H

#include <sys/types.h>

#include "client.h"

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

#endif
