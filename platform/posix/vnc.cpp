// Reads an X server's viewers (vnc.h): the sockets it holds, then of TCP
// only what its rule reads (for VNC the listeners, then the listeners
// and connections on the ports the server listens on; for x2go the
// connections established), and the tunnels only once a loopback viewer
// is met.  Only established connections count: a closing one is a
// client that has left.
#include <stdlib.h>
#include <string.h>

#include "process.h"
#include "tunnels.h"
#include "viewers.h"
#include "vnc.h"
#include "xserver.h"

enum { MAX_VNC_PORTS = 8, ARGUMENTS_SIZE = 16 * 1024 };
static_assert((int)MAX_VNC_PORTS <= (int)MAX_TCP_FILTER_PORTS, "a look's ports fit in one filter");

static int Holds(const unsigned long *held, size_t count, unsigned long inode)
{
    return inode != 0 && InodesHold(held, count, inode);
}

// Whether a word is the name given, in any case of letters.
static int SameWord(const char *word, size_t length, const char *name)
{
    size_t i;
    if (strlen(name) != length)
        return 0;
    for (i = 0; i < length; i++) {
        char c = word[i] >= 'A' && word[i] <= 'Z' ? (char)(word[i] - 'A' + 'a') : word[i];
        if (c != name[i])
            return 0;
    }
    return 1;
}

// Whether each of a comma-separated list's types is a plain one.
static int PlainTypes(const char *list)
{
    static const char *const PLAIN[] = {"none", "vncauth", "plain"};
    const char *p = list;

    for (;;) {
        const char *end = strchr(p, ',');
        size_t length = end != NULL ? (size_t)(end - p) : strlen(p);
        size_t i;
        int plain = 0;
        for (i = 0; i < sizeof PLAIN / sizeof PLAIN[0]; i++)
            plain = plain || SameWord(p, length, PLAIN[i]);
        if (!plain)
            return 0;
        if (end == NULL)
            return 1;
        p = end + 1;
    }
}

int PlainVncHandshake(const char *args, size_t length)
{
    static const char NAME[] = "securitytypes";
    const char *types = NULL, *end = args + length, *p = args;

    while (p < end) {
        const char *next = p + strnlen(p, (size_t)(end - p)) + 1;
        const char *word = p;
        while (*word == '-')
            word++;
        const char *equals = strchr(word, '=');
        size_t nameLength = equals != NULL ? (size_t)(equals - word) : strlen(word);
        if (SameWord(word, nameLength, NAME) && (word > p || equals != NULL)) {
            if (equals != NULL)
                types = equals + 1;
            else if (next < end)
                types = next;
            else
                types = NULL;
        }
        p = next;
    }
    return types != NULL && PlainTypes(types);
}

// The TCP ports the X server of display N listens on (held, the sockets
// it holds), X's own port 6000+N aside.
static size_t VncPorts(unsigned long display, const unsigned long *held, size_t heldCount,
                       const struct TcpConnection *tcp, size_t tcpCount,
                       unsigned int ports[MAX_VNC_PORTS])
{
    size_t portCount = 0, i;

    for (i = 0; i < tcpCount; i++)
        if (tcp[i].state == TCP_STATE_LISTEN && Holds(held, heldCount, tcp[i].inode) &&
            tcp[i].local.port != X11_BASE + display && portCount < MAX_VNC_PORTS &&
            !HasPort(ports, portCount, tcp[i].local.port))
            ports[portCount++] = tcp[i].local.port;
    return portCount;
}

// The client of the connections an X server holds, established, on
// ports[0..portCount) (any port, with none), X's own port 6000+N aside,
// that have been sent the desktop (VNC_HANDSHAKE_BYTES or more
// acknowledged, or not known), except those from another uid's socket
// on this machine; a viewer from 127.0.0.1 or ::1 is the client its
// tunnel's login names, once the tunnels have been read.
static int ViewersClient(uid_t user, unsigned long display, const unsigned long *held,
                         size_t heldCount, const unsigned int *ports, size_t portCount,
                         int plainHandshake, const struct TcpConnection *tcp, size_t tcpCount,
                         const struct Tunnels *tunnels, struct LoginClient *client)
{
    struct OneAddress one;
    struct LoginClient carried;
    size_t i;

    memset(&one, 0, sizeof one);
    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->state != TCP_STATE_ESTABLISHED || !Holds(held, heldCount, c->inode) ||
            c->local.port == X11_BASE + display ||
            (portCount > 0 && !HasPort(ports, portCount, c->local.port)) ||
            c->bytesAcked < VNC_HANDSHAKE_BYTES)
            continue; // (BYTES_ACKED_UNKNOWN is above every count)
        // Past a handshake the bytes do not measure: a viewer, or one at
        // its password prompt.
        if (c->bytesAcked != BYTES_ACKED_UNKNOWN && !plainHandshake) {
            one.count = 2;
            continue;
        }
        const struct TcpConnection *other = OtherEnd(tcp, tcpCount, c);
        if (other != NULL && other->owner != user)
            continue;
        if (!IsLoopbackOne(&c->remote)) {
            CountAddress(&one, &c->remote);
            continue;
        }
        if (!tunnels->read)
            return DESKTOP_TUNNELLED;
        // A viewer whose client is not known leaves the desktop's unknown.
        if (TunnelClient(user, c, tcp, tcpCount, tunnels->scope, tunnels->count, &carried) == 0)
            CountClient(&one, &carried);
        else
            one.count = 2;
    }
    OneAddressClient(&one, client);
    return DESKTOP_FOUND;
}

int VncClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
              int plainHandshake, const struct TcpConnection *tcp, size_t tcpCount,
              const struct Tunnels *tunnels, struct LoginClient *client)
{
    unsigned int ports[MAX_VNC_PORTS] = {0};

    size_t portCount = VncPorts(display, held, heldCount, tcp, tcpCount, ports);
    if (portCount == 0)
        return DESKTOP_NOT_MINE;
    return ViewersClient(user, display, held, heldCount, ports, portCount, plainHandshake, tcp,
                         tcpCount, tunnels, client);
}

int X2goClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
               const struct TcpConnection *tcp, size_t tcpCount, const struct Tunnels *tunnels,
               struct LoginClient *client)
{
    return ViewersClient(user, display, held, heldCount, NULL, 0, 1, tcp, tcpCount, tunnels,
                         client);
}

// Whether the X server's handshake is plain, by its arguments; not
// where they cannot be read whole.
static int PlainServer(pid_t server)
{
    char *args = (char *)malloc(ARGUMENTS_SIZE);
    int plain = 0;

    if (args != NULL) {
        ssize_t length = ProcessArguments(server, args, ARGUMENTS_SIZE);
        plain = length > 0 && (size_t)length < ARGUMENTS_SIZE - 1 &&
                PlainVncHandshake(args, (size_t)length);
    }
    free(args);
    return plain;
}

// What the VNC rule reads of TCP: the listeners (the kernel's table of
// them alone is walked), and then the listeners and connections
// established on the ports the X server listens on, in *tcp (to be
// freed).  Returns their number, or -1 when they cannot be read.
static long VncConnections(unsigned long display, const unsigned long *held, size_t heldCount,
                           struct TcpConnection **tcp)
{
    struct TcpFilter filter;
    unsigned int ports[MAX_VNC_PORTS] = {0};

    memset(&filter, 0, sizeof filter);
    filter.states = TcpStateBit(TCP_STATE_LISTEN);
    long listeners = ListTcpConnections(&filter, tcp);
    if (listeners < 0)
        return -1;
    size_t portCount = VncPorts(display, held, heldCount, *tcp, (size_t)listeners, ports);
    if (portCount == 0)
        return listeners;
    free(*tcp);
    *tcp = NULL;
    filter.states = TcpStateBit(TCP_STATE_LISTEN) | TcpStateBit(TCP_STATE_ESTABLISHED);
    // (The whole array at once: its size known, no library call.)
    memcpy(filter.ports, ports, sizeof ports);
    filter.portCount = portCount;
    return ListTcpConnections(&filter, tcp);
}

// What x2go's rule reads of TCP: the connections established (the agent
// holds no listener once connected, and its port is not known before).
static long X2goConnections(struct TcpConnection **tcp)
{
    struct TcpFilter filter;

    memset(&filter, 0, sizeof filter);
    filter.states = TcpStateBit(TCP_STATE_ESTABLISHED);
    return ListTcpConnections(&filter, tcp);
}

static int Viewers(int rule, uid_t user, unsigned long display, pid_t server,
                   const unsigned long *held, size_t heldCount, const struct TcpConnection *tcp,
                   size_t tcpCount, const struct Tunnels *tunnels, struct LoginClient *client)
{
    if (rule == X2GO_VIEWERS)
        return X2goClient(user, display, held, heldCount, tcp, tcpCount, tunnels, client);
    return VncClient(user, display, held, heldCount, PlainServer(server), tcp, tcpCount, tunnels,
                     client);
}

int ServerClient(uid_t user, unsigned long display, pid_t server, int rule,
                 struct LoginClient *client)
{
    unsigned long *held = NULL;
    struct TcpConnection *tcp = NULL;
    struct TunnelScope *scopes = NULL;
    struct Tunnels tunnels = {0, NULL, 0};

    long heldCount = ProcessSockets(server, &held);
    if (heldCount <= 0) {
        free(held);
        return DESKTOP_NOT_MINE;
    }
    long tcpCount = rule == X2GO_VIEWERS ? X2goConnections(&tcp)
                                         : VncConnections(display, held, (size_t)heldCount, &tcp);
    int status = DESKTOP_NOT_MINE;
    if (tcpCount >= 0)
        status = Viewers(rule, user, display, server, held, (size_t)heldCount, tcp,
                         (size_t)tcpCount, &tunnels, client);
    if (status == DESKTOP_TUNNELLED) {
        tunnels.count = ReadTunnels(user, &scopes);
        tunnels.scope = scopes;
        tunnels.read = 1;
        status = Viewers(rule, user, display, server, held, (size_t)heldCount, tcp,
                         (size_t)tcpCount, &tunnels, client);
    }
    free(scopes);
    free(held);
    free(tcp);
    return status;
}
