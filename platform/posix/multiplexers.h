// Terminal multiplexers, tmux and screen: which one a process runs under,
// and the clients attached to it now.  Facts only; which client is the
// login's the search decides.  Host-facing.
#ifndef ROVANDEL_MULTIPLEXERS_H
#define ROVANDEL_MULTIPLEXERS_H

#include <stddef.h>
#include <sys/types.h>

#include "process.h"

enum { MULTIPLEXER_TMUX = 1, MULTIPLEXER_SCREEN };

// A multiplexer's server: the process whose windows (panes) its
// descendants run in, and the process of the window the one asked about
// runs in (the server's child among its ancestors, or itself).
struct Multiplexer {
    int kind;
    pid_t server;
    uid_t owner;
    pid_t window;
    const char *name; // "tmux", "screen"
};

// The nearest multiplexer server among a process's ancestors (the
// process itself aside), told by the names in the lineage: tmux's server
// "tmux: server", screen's "screen" whose program was started as SCREEN.
// A server past a login made inside one of its windows (a login server
// started there by hand: an ancestor named as OpenSSH's, Dropbear's,
// telnetd's or login's processes are, or another audit login session
// than the server's) is no multiplexer of the process's.  Returns 0, or
// -1 when there is none.
int NearestMultiplexer(struct Lineage *lineage, struct Multiplexer *mux);

// A client attached now: its process (0 where only its terminal is
// known), its terminal, and when that terminal last had input (-1 when
// it cannot be read); whether it is read-only (-1 where not known), when
// its multiplexer last saw input through it or it attached (seconds
// since the epoch, -1 where not known), and whether it runs inside a
// window of the same server (a client from no login of its own).
struct AttachedClient {
    pid_t pid;
    dev_t terminal;
    long long input;
    int readonly;
    long long activity;
    int inside;
};

// The terminals the server holds open that are none of its windows:
// tmux keeps each client's terminal open, screen each display's.  In
// *terminals (to be freed); returns their number, or -1 when the
// server's descriptors cannot be read.
long HeldTerminals(const struct Multiplexer *mux, dev_t **terminals);

// The clients attached now to the session(s) showing the window, in
// *clients (to be freed).  tmux: where the server is the caller's own,
// the clients its server names (tmux.h), each checked to hold the far
// end of one of the server's connections, with their sessions and
// modes; else, or where the server cannot be asked or a client it names
// holds none, the processes at the far end of the connections it
// accepted on its listening socket, and of its unnamed connections held
// by a process of tmux's program (the first client's, made as the
// server started), every client of the server whatever its session.
// screen: its displays' terminals (HeldTerminals), each with the screen
// process on it.  Where clients are searched for among the processes,
// the ones likely(context) names are looked at first (else, for tmux,
// those running tmux's program), then every process of the server's
// owner.  Returns their number, or -1 when they cannot be read (the
// server's descriptors hidden, its sockets in a network namespace other
// than the caller's, no memory).
typedef long (*LikelyFinder)(void *context, pid_t **likely);
long AttachedClients(const struct Multiplexer *mux, LikelyFinder likely, void *context,
                     struct AttachedClient **clients);

enum { CHOICE_NOBODY = -1, CHOICE_TIED = -2 };

// Of the clients attached, the one a window belongs to, given login[i]:
// the index of the first client whose login names the same client as
// client i's.  Clients inside the server are passed over; read-write
// clients come before read-only ones; of those left, the only login they
// name, else the one whose terminal had the newest input, and of
// terminals that read the same, the newest input as the multiplexer saw
// it.  Returns the client's index; CHOICE_NOBODY where none is left,
// CHOICE_TIED where that cannot tell them apart.
long ChooseAttached(const struct AttachedClient *clients, const long *login, long count);

#endif
