// Finds the client of GNOME's remote desktop from /proc: the user's
// processes whose executable is gnome-remote-desktop-daemon, the sockets
// they hold, and the established TCP connections among those
// (/proc/net/tcp and tcp6, through peers.cpp).  Only the user's own
// processes are looked into, which the user may read; a daemon that is
// gone or hidden between the steps simply holds nothing.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "gnome.h"
#include "peers.h"
#include "process.h"
#include "viewers.h"

static const char DAEMON[] = "gnome-remote-desktop-daemon";

// More daemons than this for one user are not looked for: the system's
// handover daemon and a sharing or headless one make two.
enum { MAX_DAEMONS = 8 };

struct DaemonSearch {
    uid_t user;
    pid_t pids[MAX_DAEMONS];
    size_t count;
    int overflow;
};

// Whether the process's executable is the daemon's, in any folder.
static int IsDaemon(pid_t pid)
{
    char link[256];

    if (ProcessProgram(pid, link, sizeof link) != 0)
        return 0;
    const char *name = strrchr(link, '/');
    return strcmp(name != NULL ? name + 1 : link, DAEMON) == 0;
}

static int AddDaemon(pid_t pid, void *context)
{
    struct DaemonSearch *s = (struct DaemonSearch *)context;
    uid_t owner;

    if (ProcessOwner(pid, &owner) != 0 || owner != s->user || !IsDaemon(pid))
        return 0;
    if (s->count == MAX_DAEMONS) {
        s->overflow = 1;
        return 1;
    }
    s->pids[s->count++] = pid;
    return 0;
}

struct Held {
    unsigned long *inodes[MAX_DAEMONS];
    size_t counts[MAX_DAEMONS];
    size_t lists;
};

static int IsHeld(const struct Held *held, unsigned long inode)
{
    size_t i;
    for (i = 0; i < held->lists; i++)
        if (InodesHold(held->inodes[i], held->counts[i], inode))
            return 1;
    return 0;
}

// The one peer of the established connections held; GNOME_CLIENT or
// GNOME_NOBODY.
static int OnePeer(const struct Held *held, struct LoginClient *client)
{
    struct TcpConnection *all = NULL;
    struct OneAddress one;
    memset(&one, 0, sizeof one);
    long i;

    struct TcpFilter established;
    memset(&established, 0, sizeof established);
    established.states = TcpStateBit(TCP_STATE_ESTABLISHED);
    long count = ListTcpConnections(&established, &all);
    for (i = 0; i < count; i++) {
        const struct TcpConnection *c = &all[i];
        if (c->state == TCP_STATE_ESTABLISHED && c->inode != 0 && IsHeld(held, c->inode))
            CountAddress(&one, &c->remote);
    }
    free(all);
    return OneAddressClient(&one, client) == 0 ? GNOME_CLIENT : GNOME_NOBODY;
}

int GnomeRdpClient(uid_t user, struct LoginClient *client)
{
    struct DaemonSearch s;
    struct Held held;
    size_t i;

    memset(&s, 0, sizeof s);
    s.user = user;
    // Where /proc cannot be listed, nothing says GNOME serves the user.
    if (EachProcess(AddDaemon, &s) != 0 || s.count == 0)
        return GNOME_NONE;
    if (s.overflow)
        return GNOME_NOBODY;
    memset(&held, 0, sizeof held);
    for (i = 0; i < s.count; i++) {
        long n = ProcessSockets(s.pids[i], &held.inodes[held.lists]);
        if (n >= 0)
            held.counts[held.lists++] = (size_t)n;
    }
    int status = OnePeer(&held, client);
    for (i = 0; i < held.lists; i++)
        free(held.inodes[i]);
    return status;
}
