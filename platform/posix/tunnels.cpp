// Finds the login carrying a loopback viewer (tunnels.h): the cgroup of
// the viewer's other end, matched to the user's session scopes, and the
// remote host logind has of that session.
#include <stdlib.h>
#include <string.h>

#include "cgroups.h"
#include "hostfield.h"
#include "text.h"
#include "tunnels.h"
#include "viewers.h"

// 127.0.0.1 or ::1: a viewer on this machine, or a tunnel's end.
static int IsLoopbackAddress(int kind, const unsigned char *address)
{
    static const unsigned char v4[4] = {127, 0, 0, 1};
    static const unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return kind == CLIENT_IPV4 ? memcmp(address, v4, sizeof v4) == 0
                               : kind == CLIENT_IPV6 && memcmp(address, v6, sizeof v6) == 0;
}

int IsLoopbackOne(const struct TcpEnd *end)
{
    return IsLoopbackAddress(end->kind, end->address);
}

// Whether a remote session's host names a client other than this
// machine: an address but 127.0.0.1 and ::1, or a name but this
// machine's own and localhost.
static int NamesClient(const char *host, struct LoginClient *client)
{
    if (ReadRemoteHost(host, client) != 0)
        return 0;
    if (client->kind == CLIENT_NAME)
        return !IsThisMachine(host);
    return !IsLoopbackAddress(client->kind, client->address);
}

int TunnelClient(uid_t user, const struct TcpConnection *viewer, const struct TcpConnection *tcp,
                 size_t tcpCount, const struct TunnelScope *scopes, size_t scopeCount,
                 struct LoginClient *client)
{
    const struct TcpConnection *other = OtherEnd(tcp, tcpCount, viewer);
    size_t i;

    SetClientKind(client, CLIENT_UNKNOWN);
    if (other == NULL || other->cgroup == 0)
        return -1;
    for (i = 0; i < scopeCount; i++) {
        const struct TunnelScope *s = &scopes[i];
        if (s->id != other->cgroup)
            continue;
        if (s->uid == user && s->remote > 0 && !s->closing && NamesClient(s->host, client))
            return 0;
        SetClientKind(client, CLIENT_UNKNOWN);
        return -1;
    }
    return -1;
}

size_t ReadTunnels(uid_t user, struct TunnelScope **scopes)
{
    struct SessionScope *found = NULL;
    struct LogindSession session;
    struct Logind sd;
    size_t count = 0, i;

    *scopes = NULL;
    long n = UserSessionScopes(user, &found);
    struct TunnelScope *list =
        n > 0 ? (struct TunnelScope *)malloc((size_t)n * sizeof *list) : NULL;
    memset(&sd, 0, sizeof sd);
    for (i = 0; list != NULL && i < (size_t)n; i++) {
        if (LogindSessionNamed(&sd, found[i].session, &session) != 0)
            continue;
        struct TunnelScope *t = &list[count++];
        t->id = found[i].id;
        t->uid = session.uid;
        t->remote = session.remote;
        t->closing = session.closing;
        CopyText(t->host, sizeof t->host, session.host);
    }
    CloseLogind(&sd);
    free(found);
    *scopes = list;
    return count;
}
