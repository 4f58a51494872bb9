// A tmux server's own word on its clients: which are attached now, to
// which session, whether read-only, and when each last had input as tmux
// counts it; and which sessions show a pane.  Facts only, asked of the
// server with its own program; whether to believe them the caller checks
// against the kernel.  Host-facing.
#ifndef ROVANDEL_TMUX_H
#define ROVANDEL_TMUX_H

#include <stddef.h>
#include <sys/types.h>

// A client as its server tells of it: its process, whether it is
// read-only, when it last had input or attached (seconds since the
// epoch), and whether the session it is attached to shows the pane asked
// about.
struct TmuxClient {
    pid_t pid;
    int readonly;
    long long activity;
    int shown;
};

// Asks the tmux server (its process server, its listening socket at the
// path socket) for its clients, and the sessions that show the pane whose
// process is pane: the server's own program (/proc/SERVER/exe) is run
// with the socket, no shell, an empty environment, its standard input
// and error on /dev/null, for at most a second, and waited for alone.
// The socket must be a socket owned by the caller, and the server's
// program named tmux.  In *clients (to be
// freed); returns their number, or -1 when the server cannot be asked,
// does not answer in time, or answers what cannot be read (another
// version, or no session shows the pane).
long AskTmuxServer(pid_t server, const char *socket, pid_t pane, struct TmuxClient **clients);

// Reads such an answer: lines "c PID READONLY ACTIVITY $SESSION" for
// the clients, "p PID $SESSION" for the panes of every session.  Returns
// as above.
long ReadTmuxAnswer(const char *answer, size_t size, pid_t pane, struct TmuxClient **clients);

#endif
