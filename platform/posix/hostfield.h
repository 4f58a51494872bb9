// What a login record's host field says: a client (an address or a
// host name), a display of this machine, or a label of a terminal
// program's, which never names a client by itself.  Pure functions over
// the field's bytes; host-facing.
#ifndef ROVANDEL_HOSTFIELD_H
#define ROVANDEL_HOSTFIELD_H

#include <stddef.h>
#include <stdint.h>

#include "client.h"

// What a record's host field holds.
enum HostKind {
    HOST_CLIENT,  // a login: *client says whose
    HOST_DISPLAY, // a display of this machine: *display is its number
    HOST_LABEL,   // a terminal program's label, never a client
};

// Reads a login record's host field (size bytes, zero-ended only when
// shorter) and its address (four words, all zero when none was recorded).
int ReadHost(const char *field, size_t size, const int32_t address[4],
             struct LoginClient *client, unsigned long *display);

// Reads a remote session's host as logind keeps it (what PAM was handed):
// an address or a name, read as a record's host field is.  Returns 0 and
// the client where it names one; -1, and a client unknown, for an empty
// host, anything else, or an address kept for documentation (a
// placeholder that session helpers hand PAM: TigerVNC's 203.0.113.20).
int ReadRemoteHost(const char *host, struct LoginClient *client);

// Whether a host is this machine: its loopback (by name or address) or
// its own name, in full or its first label.
int IsThisMachine(const char *host);

// Reads the client a label names by itself: an address literal as its
// first word ("127.0.0.1 via mosh [2314]"), or screen's copy of the host
// of the terminal it is attached to, with its window ("192.0.2.7:S.0").
// Returns 0 when it names one.
int ReadLabelClient(const char *field, size_t size, struct LoginClient *client);

// Whether a host is screen's for one of its windows: a label or a copy
// of a terminal's host, with the window (":S.N") after it.  Such a host
// was that of the terminal attached when screen wrote the window's
// record, which another terminal may show now.
int IsScreenWindowHost(const char *field, size_t size);

// The terminal screen names in its label ":pts/1:S.0" (that of the
// screen client attached to the session), zero-ended in line, at most
// lineSize - 1 bytes.  Returns 0, or -1 for any other field.
int ScreenTerminal(const char *field, size_t size, char *line, size_t lineSize);

// An X display's number, from ":N" or ":N.S".  Returns 0, or -1 for
// anything else.
int ReadDisplayNumber(const char *text, unsigned long *number);

#endif
