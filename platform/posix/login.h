// Between the host-facing login finder (login records, /proc, logind) and
// the session API, which speaks the platform's names.  Only plain C types
// cross here: the host's socket headers and the platform's header both
// name address families, and no file includes both.
#ifndef ROVANDEL_LOGIN_H
#define ROVANDEL_LOGIN_H

#include <stddef.h>
#include <stdint.h>

// What a login says of its client.
enum ClientKind {
    CLIENT_CONSOLE, // a login at the machine itself
    CLIENT_IPV4,    // address[0..3]
    CLIENT_IPV6,    // address[0..15]
    CLIENT_NAME,    // a remote host known only by name, in name
    CLIENT_UNKNOWN, // a remote login whose client is not known
};

enum { CLIENT_NAME_SIZE = 256, STATION_SIZE = 40 };

struct LoginClient {
    int kind;
    unsigned char address[16];
    char name[CLIENT_NAME_SIZE + 1];
};

struct Login {
    char station[STATION_SIZE]; // the login's line or session, zero-ended
    struct LoginClient client;
};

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

// Copies text into a buffer of size bytes, cut to fit, zero-ended; and
// writes a number in decimal the same way.  Both return the length.
size_t CopyText(char *to, size_t size, const char *text);
size_t CopyNumber(char *to, size_t size, unsigned long number);

// Whether two zero-ended texts are the same.
int SameText(const char *a, const char *b);

enum { LOGIN_FOUND, LOGIN_NOT_FOUND, LOGIN_UNREADABLE, LOGIN_NO_MEMORY };

// Finds the login the calling process belongs to, from the login records
// in the file named (NULL: the host's own).
int FindLogin(const char *records, struct Login *login);

#endif
