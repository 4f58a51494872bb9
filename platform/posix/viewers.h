// What every desktop's rule shares: the statuses of a desktop's rule,
// the one-address rule that names a desktop's client from the far ends
// of its connections, and two readings of the TCP lists: a connection's
// other end on this machine, and whether a list of ports holds a port.
// Pure functions over the facts of peers.h; they read nothing of the
// machine, and know no desktop server.
#ifndef ROVANDEL_VIEWERS_H
#define ROVANDEL_VIEWERS_H

#include <stddef.h>

#include "client.h"
#include "peers.h"

enum { DESKTOP_FOUND, DESKTOP_NOT_MINE, DESKTOP_TUNNELLED };

// The one-address rule, for every desktop: of the far ends of a
// desktop's connections (or the clients of the logins whose tunnels
// carry them), one client (ports aside) is the client; none, or several,
// leave it unknown.  The ends are counted one by one (count: 0, 1, or 2
// for several), and the rule then sets the client: the one client,
// returning 0, or else CLIENT_UNKNOWN and -1.
struct OneAddress {
    int count;
    struct LoginClient first;
};
void CountAddress(struct OneAddress *one, const struct TcpEnd *end);
void CountClient(struct OneAddress *one, const struct LoginClient *client);
int OneAddressClient(const struct OneAddress *one, struct LoginClient *client);

// The other end of a connection, where it is a socket of this machine;
// else NULL.
const struct TcpConnection *OtherEnd(const struct TcpConnection *tcp, size_t count,
                                     const struct TcpConnection *c);

// Whether ports[0..count) holds port.
int HasPort(const unsigned int *ports, size_t count, unsigned int port);

#endif
