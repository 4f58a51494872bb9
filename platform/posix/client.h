// The client of a login, as every room of the login finder speaks of it:
// the kinds of client, the one way to set a client that is only a kind
// (the console, a client unknown), how two clients compare, and how an
// IPv6 address that holds an IPv4 one is told.  Host-facing; plain C
// types only, so that the session API may read it too.
#ifndef ROVANDEL_CLIENT_H
#define ROVANDEL_CLIENT_H

#include <string.h>

// What a login says of its client.
enum ClientKind {
    CLIENT_CONSOLE, // a login at the machine itself
    CLIENT_IPV4,    // address[0..3]
    CLIENT_IPV6,    // address[0..15]
    CLIENT_NAME,    // a remote host known only by name, in name
    CLIENT_UNKNOWN, // a remote login whose client is not known
};

enum { CLIENT_NAME_SIZE = 256 };

struct LoginClient {
    int kind;
    unsigned char address[16];
    char name[CLIENT_NAME_SIZE + 1];
};

// A client that is a kind and nothing else: CLIENT_CONSOLE or
// CLIENT_UNKNOWN, every other field zero.
static inline void SetClientKind(struct LoginClient *client, int kind)
{
    memset(client, 0, sizeof *client);
    client->kind = kind;
}

static inline int SameClient(const struct LoginClient *a, const struct LoginClient *b)
{
    return a->kind == b->kind && memcmp(a->address, b->address, sizeof a->address) == 0 &&
           strcmp(a->name, b->name) == 0;
}

// Whether an IPv6 address holds an IPv4 one (::ffff:a.b.c.d), which is
// then that IPv4 address, in its last four bytes.
static inline int IsIPv4Mapped(const unsigned char bytes[16])
{
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return memcmp(bytes, mapped, sizeof mapped) == 0;
}

#endif
