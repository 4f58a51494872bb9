// The one-address rule and the readings of TCP lists every desktop's
// rule shares (viewers.h): the far ends are counted one by one, and one
// client among them is the client.  Ports aside: a client's connections
// from several ports are one client.  Nothing here reads the machine.
#include <string.h>

#include "viewers.h"

static int SameEnd(const struct TcpEnd *a, const struct TcpEnd *b)
{
    return SameAddress(a, b) && a->port == b->port;
}

const struct TcpConnection *OtherEnd(const struct TcpConnection *tcp, size_t count,
                                     const struct TcpConnection *c)
{
    size_t i;
    for (i = 0; i < count; i++)
        if (SameEnd(&tcp[i].local, &c->remote) && SameEnd(&tcp[i].remote, &c->local))
            return &tcp[i];
    return NULL;
}

int HasPort(const unsigned int *ports, size_t count, unsigned int port)
{
    size_t i;
    for (i = 0; i < count; i++)
        if (ports[i] == port)
            return 1;
    return 0;
}

void CountClient(struct OneAddress *one, const struct LoginClient *client)
{
    if (one->count == 0)
        one->first = *client;
    else if (!SameClient(&one->first, client))
        one->count = 2;
    if (one->count == 0)
        one->count = 1;
}

void CountAddress(struct OneAddress *one, const struct TcpEnd *end)
{
    struct LoginClient client;

    SetClientKind(&client, end->kind);
    memcpy(client.address, end->address, sizeof client.address);
    CountClient(one, &client);
}

int OneAddressClient(const struct OneAddress *one, struct LoginClient *client)
{
    SetClientKind(client, CLIENT_UNKNOWN);
    if (one->count != 1)
        return -1;
    *client = one->first;
    return 0;
}
