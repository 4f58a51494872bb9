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
// descendants run in.
struct Multiplexer {
    int kind;
    pid_t server;
    uid_t owner;
    const char *name; // "tmux", "screen"
};

// The nearest multiplexer server among a process's ancestors (the
// process itself aside), told by the names in the lineage: tmux's server
// "tmux: server", screen's "screen" whose program was started as SCREEN.
// Returns 0, or -1 when there is none.
int NearestMultiplexer(const struct Lineage *lineage, struct Multiplexer *mux);

// A client attached now: its process (0 where only its terminal is
// known), its terminal, and when that terminal last had input (-1 when
// it cannot be read).
struct AttachedClient {
    pid_t pid;
    dev_t terminal;
    long long input;
};

// The terminals the server holds open that are none of its windows:
// tmux keeps each client's terminal open, screen each display's.  In
// *terminals (to be freed); returns their number, or -1 when the
// server's descriptors cannot be read.
long HeldTerminals(const struct Multiplexer *mux, dev_t **terminals);

// The clients attached to the server now, in *clients (to be freed).
// tmux: the processes at the far end of the connections its server
// accepted (sock_diag); screen: its displays' terminals (HeldTerminals),
// each with the screen process on it.  The processes likely[0..count)
// are looked at first (else, for tmux, those running tmux's program),
// then every process of the server's owner.  Returns their number, or
// -1 when they cannot be read (the server's descriptors hidden, no
// memory).
long AttachedClients(const struct Multiplexer *mux, const pid_t *likely, size_t count,
                     struct AttachedClient **clients);

#endif
