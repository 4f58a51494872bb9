// Finds who is connected now to a graphical logind session's desktop,
// from what the session's own user may read of the machine's sockets:
//   - xrdp: the user's X server (xorgxrdp) listens on xrdp_display_N and
//     chansrv on xrdp_chansrv_socket_N; while a client is connected,
//     xrdp's connection process is connected to them (or, with the Xvnc
//     backend, to port 5900+N), from a socket of xrdp's uid.  The
//     kernel names an accepted socket's owner after the process that
//     accepted it, so the user's accepted sockets are the user's
//     processes' own.  xrdp's uid is the owner of the listeners on
//     xrdp's ports (root's, or the account xrdp's); a connection into
//     the desktop from any other uid is not xrdp's.  Which of xrdp's RDP
//     connections is this session's only root may read; when all of the
//     ones its listeners accepted come from one address, that is the
//     client.
//   - VNC: the X server of the display (the user's process holding the
//     display's listening socket; its lock file only says where to look
//     first) listens on TCP itself and holds the viewers' connections; a
//     viewer is one the server has sent the desktop.
//   - x2go: the session's X server, x2goagent (the holder of the socket
//     of the display its programs are given), listens on 127.0.0.1 and
//     holds the connection its client's SSH login forwards into it.
// A viewer from 127.0.0.1 or ::1 comes through a tunnel or from this
// machine: the dump names the cgroup whose process made its other end,
// and where that is a session scope of the user's remote SSH login (its
// sshd process makes a forwarded connection), that login's host is the
// viewer's client.  The session scopes and logind are asked only then.
// Only established connections count: a closing one is a client that
// has left.  Where the display's X server is in another network
// namespace than the caller, its sockets cannot be seen: the client is
// unknown.  Of TCP each look asks the kernel only for what its rules
// read: the connections established and the listeners, on the ports of
// that desktop.  Nothing else is asked: not logind's remote host of the
// desktop's own session, which a re-attached or VNC session never
// updates, nor any login record.
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "cgroups.h"
#include "desktops.h"
#include "hostfield.h"
#include "process.h"
#include "text.h"

enum { XRDP_PORT = 3389, VNC_BASE = 5900, X11_BASE = 6000 };
enum { MAX_VNC_PORTS = 8, XRDP_INI_SIZE = 64 * 1024, ARGUMENTS_SIZE = 16 * 1024,
       ENVIRON_SIZE = 64 * 1024 };
static_assert((int)MAX_XRDP_PORTS + 1 <= (int)MAX_TCP_FILTER_PORTS &&
                  (int)MAX_VNC_PORTS <= (int)MAX_TCP_FILTER_PORTS,
              "a look's ports fit in one filter");

// A desktop begun this many seconds ago or less may not be connected
// yet: xrdp connects into it once its window manager has been started,
// so a logon script of the desktop may look first.  It is looked at again
// every WAIT_NS, for BEGIN_TRIES looks at most (two seconds).
enum { BEGUN_SECONDS = 10, BEGIN_TRIES = 20, WAIT_NS = 100 * 1000 * 1000 };

static const char XRDP_INI[] = "/etc/xrdp/xrdp.ini";

// x2go's X server, by its process's name.
static const char AGENT[] = "x2goagent";

// Whether a socket's path ends in the file name given.
static int EndsInName(const char *path, const char *name)
{
    const char *slash = strrchr(path, '/');
    return strcmp(slash != NULL ? slash + 1 : path, name) == 0;
}

static void AddLink(struct XrdpLook *look, unsigned long inode, uid_t owner)
{
    if (look->links == MAX_XRDP_LINKS) {
        look->overflow = 1;
        return;
    }
    look->link[look->links].inode = inode;
    look->link[look->links++].owner = owner;
}

static int CompareLinks(const void *a, const void *b)
{
    unsigned long x = ((const struct XrdpLink *)a)->inode, y = ((const struct XrdpLink *)b)->inode;
    return (x > y) - (x < y);
}

static int SameEnd(const struct TcpEnd *a, const struct TcpEnd *b)
{
    return SameAddress(a, b) && a->port == b->port;
}

// The other end of a connection, where it is a socket of this machine.
static const struct TcpConnection *OtherEnd(const struct TcpConnection *tcp, size_t count,
                                            const struct TcpConnection *c)
{
    size_t i;
    for (i = 0; i < count; i++)
        if (SameEnd(&tcp[i].local, &c->remote) && SameEnd(&tcp[i].remote, &c->local))
            return &tcp[i];
    return NULL;
}

void LookAtXrdp(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                size_t socketCount, const struct TcpConnection *tcp, size_t tcpCount,
                struct XrdpLook *look)
{
    char server[48], chansrv[48];
    size_t i;

    memset(look, 0, sizeof *look);
    size_t n = CopyText(server, sizeof server, "xrdp_display_");
    CopyNumber(server + n, sizeof server - n, display);
    n = CopyText(chansrv, sizeof chansrv, "xrdp_chansrv_socket_");
    CopyNumber(chansrv + n, sizeof chansrv - n, display);

    for (i = 0; i < socketCount; i++) {
        const struct UnixSocket *s = &sockets[i];
        if (s->owner != user || (!EndsInName(s->name, server) && !EndsInName(s->name, chansrv)))
            continue;
        look->desktop = 1;
        if (s->state != SOCKET_CONNECTED || s->peer == 0)
            continue;
        const struct UnixSocket *peer = FindUnixSocket(sockets, socketCount, s->peer);
        if (peer != NULL && peer->owner != user && peer->owner != ANY_OWNER)
            AddLink(look, s->inode, peer->owner);
    }
    // Xvnc takes xrdp's connection on its VNC port.
    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->owner != user || c->state != TCP_STATE_ESTABLISHED || c->inode == 0 ||
            c->local.port != VNC_BASE + display)
            continue;
        const struct TcpConnection *other = OtherEnd(tcp, tcpCount, c);
        if (other != NULL && other->owner != user)
            AddLink(look, c->inode, other->owner);
    }
    if (look->links > 1)
        qsort(look->link, look->links, sizeof look->link[0], CompareLinks);
}

static int IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A word of port=: its TCP port, or 0 for none (unix://, vsock://).
static unsigned int WordPort(const char *word, size_t length)
{
    char text[128];
    const char *p;

    if (length >= sizeof text)
        return 0;
    memcpy(text, word, length);
    text[length] = 0;
    if (StartsWith(text, "tcp://") || StartsWith(text, "tcp6://"))
        p = strrchr(text, ':') + 1;
    else
        p = text;
    if (*p < '0' || *p > '9')
        return 0;
    unsigned long port = ReadNumber(&p);
    return *p == 0 && port > 0 && port <= 65535 ? (unsigned int)port : 0;
}

// The words of a port= value, up to its line's end.
static size_t ValuePorts(const char *p, unsigned int ports[MAX_XRDP_PORTS])
{
    size_t count = 0;

    for (;;) {
        while (IsBlank(*p) || *p == ',')
            p++;
        if (*p == 0 || *p == '\n' || *p == ';' || *p == '#')
            return count;
        const char *word = p;
        while (*p != 0 && *p != '\n' && *p != ',' && !IsBlank(*p))
            p++;
        unsigned int port = WordPort(word, (size_t)(p - word));
        if (port != 0 && count < MAX_XRDP_PORTS)
            ports[count++] = port;
    }
}

// Whether a line, blanks aside, is "NAME" followed by the text after it
// ("[", "=") in any case of letters; *rest is past it.
static int LineIs(const char *line, const char *name, char after, const char **rest)
{
    const char *p = line;
    size_t i;

    while (IsBlank(*p))
        p++;
    for (i = 0; name[i] != 0; i++, p++) {
        char c = *p >= 'A' && *p <= 'Z' ? (char)(*p - 'A' + 'a') : *p;
        if (c != name[i])
            return 0;
    }
    while (IsBlank(*p))
        p++;
    if (*p != after)
        return 0;
    *rest = p + 1;
    return 1;
}

size_t ReadXrdpPorts(const char *text, unsigned int ports[MAX_XRDP_PORTS])
{
    const char *line = text, *rest;
    int globals = 0;

    while (line != NULL && *line != 0) {
        const char *p = line;
        while (IsBlank(*p))
            p++;
        if (*p == '[')
            globals = LineIs(p + 1, "globals", ']', &rest);
        else if (globals && LineIs(p, "port", '=', &rest))
            return ValuePorts(rest, ports);
        line = strchr(line, '\n');
        if (line != NULL)
            line++;
    }
    ports[0] = XRDP_PORT;
    return 1;
}

static int HasPort(const unsigned int *ports, size_t count, unsigned int port)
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

uid_t XrdpUser(const struct TcpConnection *tcp, size_t tcpCount, const unsigned int *ports,
               size_t portCount, uid_t account)
{
    uid_t xrdp = ANY_OWNER;
    size_t i;

    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->state != TCP_STATE_LISTEN || !HasPort(ports, portCount, c->local.port) ||
            (c->owner != 0 && c->owner != account) || c->owner == ANY_OWNER)
            continue;
        if (xrdp != ANY_OWNER && xrdp != c->owner)
            return ANY_OWNER;
        xrdp = c->owner;
    }
    return xrdp;
}

// The links of a look from xrdp's user, in *count; -1 when there are
// more than a look holds.
static int XrdpLinks(const struct XrdpLook *look, uid_t xrdp, unsigned long inodes[MAX_XRDP_LINKS],
                     size_t *count)
{
    size_t i;

    *count = 0;
    if (look->overflow)
        return -1;
    for (i = 0; i < look->links; i++)
        if (look->link[i].owner == xrdp)
            inodes[(*count)++] = look->link[i].inode;
    return 0;
}

// Whether an address is the any-address of its kind (0.0.0.0, ::).
static int IsAnyAddress(const struct TcpEnd *end)
{
    static const unsigned char zero[16] = {0};
    return memcmp(end->address, zero, end->kind == CLIENT_IPV4 ? 4 : 16) == 0;
}

// Whether a listener accepted a connection: the same owner, family and
// port, and its address or any.
static int Accepted(const struct TcpConnection *listener, const struct TcpConnection *c)
{
    return c->owner == listener->owner && c->family == listener->family &&
           c->local.port == listener->local.port &&
           (IsAnyAddress(&listener->local) || SameAddress(&listener->local, &c->local));
}

// Whether an established connection was accepted by one of xrdp's
// listeners on its ports.
static int XrdpAccepted(const struct TcpConnection *tcp, size_t tcpCount, const unsigned int *ports,
                        size_t portCount, uid_t xrdp, const struct TcpConnection *c)
{
    size_t i;

    if (c->state != TCP_STATE_ESTABLISHED || c->owner != xrdp)
        return 0;
    for (i = 0; i < tcpCount; i++)
        if (tcp[i].state == TCP_STATE_LISTEN && tcp[i].owner == xrdp &&
            HasPort(ports, portCount, tcp[i].local.port) && Accepted(&tcp[i], c))
            return 1;
    return 0;
}

void XrdpClient(const struct XrdpLook *before, const struct XrdpLook *after, uid_t xrdp,
                const struct TcpConnection *tcp, size_t tcpCount, const unsigned int *ports,
                size_t portCount, struct LoginClient *client)
{
    unsigned long first[MAX_XRDP_LINKS], second[MAX_XRDP_LINKS];
    size_t firstCount, secondCount, i;
    struct OneAddress one;

    memset(&one, 0, sizeof one);
    SetClientKind(client, CLIENT_UNKNOWN);
    if (xrdp == ANY_OWNER || XrdpLinks(before, xrdp, first, &firstCount) != 0 ||
        XrdpLinks(after, xrdp, second, &secondCount) != 0 || firstCount == 0 ||
        firstCount != secondCount || memcmp(first, second, firstCount * sizeof first[0]) != 0)
        return;
    for (i = 0; i < tcpCount; i++)
        if (XrdpAccepted(tcp, tcpCount, ports, portCount, xrdp, &tcp[i]))
            CountAddress(&one, &tcp[i].remote);
    OneAddressClient(&one, client);
}

size_t DisplaySockets(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                      size_t socketCount, unsigned long inodes[MAX_DISPLAY_SOCKETS])
{
    char path[48], abstract[48];
    size_t count = 0, i;

    size_t n = CopyText(path, sizeof path, "/tmp/.X11-unix/X");
    CopyNumber(path + n, sizeof path - n, display);
    n = CopyText(abstract, sizeof abstract, "@");
    CopyText(abstract + n, sizeof abstract - n, path);
    for (i = 0; i < socketCount && count < MAX_DISPLAY_SOCKETS; i++) {
        const struct UnixSocket *s = &sockets[i];
        if (s->owner == user && s->state == SOCKET_LISTENING &&
            (strcmp(s->name, path) == 0 || strcmp(s->name, abstract) == 0))
            inodes[count++] = s->inode;
    }
    SortInodes(inodes, count);
    return count;
}

static int Holds(const unsigned long *held, size_t count, unsigned long inode)
{
    return inode != 0 && InodesHold(held, count, inode);
}

// 127.0.0.1 or ::1: a viewer on this machine, or a tunnel's end.
static int IsLoopbackAddress(int kind, const unsigned char *address)
{
    static const unsigned char v4[4] = {127, 0, 0, 1};
    static const unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return kind == CLIENT_IPV4 ? memcmp(address, v4, sizeof v4) == 0
                               : kind == CLIENT_IPV6 && memcmp(address, v6, sizeof v6) == 0;
}

static int IsLoopbackOne(const struct TcpEnd *end)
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

// xrdp's ports, read from xrdp.ini once a look finds the desktop.
struct XrdpPortList {
    int read;
    size_t count;
    unsigned int port[MAX_XRDP_PORTS];
};

static size_t XrdpPorts(unsigned int ports[MAX_XRDP_PORTS]);

// What the xrdp rules read of TCP: the connections established, and the
// listeners, on xrdp's ports and on Xvnc's port 5900+N.
static void XrdpFilter(unsigned long display, const struct XrdpPortList *ports,
                       struct TcpFilter *filter)
{
    memset(filter, 0, sizeof *filter);
    filter->states = TcpStateBit(TCP_STATE_ESTABLISHED) | TcpStateBit(TCP_STATE_LISTEN);
    // (The whole array at once: its size known, no library call.)
    memcpy(filter->ports, ports->port, sizeof ports->port);
    filter->portCount = ports->count;
    if (display <= 65535 - VNC_BASE)
        filter->ports[filter->portCount++] = (unsigned int)(VNC_BASE + display);
}

// One look: the machine's unix sockets, and, where they show the user's
// desktop and xrdp's ports are given (NULL: the unix sockets alone will
// do), the TCP connections the xrdp rules read, in that order; the
// connections are kept for the caller when asked for.
static int Look(uid_t user, unsigned long display, struct XrdpPortList *ports,
                struct XrdpLook *look, struct TcpConnection **keep, size_t *keptCount)
{
    struct UnixSocket *sockets = NULL;
    struct TcpConnection *tcp = NULL;
    struct TcpFilter filter;
    long tcpCount = 0;

    long socketCount = ListUnixSockets(&sockets);
    if (socketCount < 0)
        return -1;
    LookAtXrdp(user, display, sockets, (size_t)socketCount, NULL, 0, look);
    if (look->desktop && ports != NULL) {
        if (!ports->read) {
            ports->count = XrdpPorts(ports->port);
            ports->read = 1;
        }
        XrdpFilter(display, ports, &filter);
        tcpCount = ListTcpConnections(&filter, &tcp);
        if (tcpCount < 0) {
            free(sockets);
            return -1;
        }
        LookAtXrdp(user, display, sockets, (size_t)socketCount, tcp, (size_t)tcpCount, look);
    }
    free(sockets);
    if (keep != NULL) {
        *keep = tcp;
        *keptCount = (size_t)tcpCount;
    } else {
        free(tcp);
    }
    return 0;
}

// Whether any of a look's links is a TCP connection (Xvnc's).
static int OverTcp(const struct XrdpLook *look, const struct TcpConnection *tcp, size_t count)
{
    size_t i, j;
    for (i = 0; i < look->links; i++)
        for (j = 0; j < count; j++)
            if (tcp[j].inode == look->link[i].inode)
                return 1;
    return 0;
}

static size_t XrdpPorts(unsigned int ports[MAX_XRDP_PORTS])
{
    char *text = (char *)malloc(XRDP_INI_SIZE);
    size_t count;

    if (text == NULL || ReadSmallFile(XRDP_INI, text, XRDP_INI_SIZE) < 0)
        count = ReadXrdpPorts("", ports);
    else
        count = ReadXrdpPorts(text, ports);
    free(text);
    return count;
}

// The uid of the account named xrdp, or ANY_OWNER where there is none.
static uid_t XrdpAccount(void)
{
    const struct passwd *account = getpwnam("xrdp");
    return account != NULL ? account->pw_uid : ANY_OWNER;
}

// "/tmp/.XN-lock", the lock file of display N's X server.
static void LockPath(char path[48], unsigned long display)
{
    size_t n = CopyText(path, 48, "/tmp/.X");
    n += CopyNumber(path + n, 48 - n, display);
    CopyText(path + n, 48 - n, "-lock");
}

// Whether the display's X server began moments ago (its lock file's time).
static int JustBegun(unsigned long display)
{
    char path[48];
    struct stat st;
    struct timespec now;

    LockPath(path, display);
    if (fstatat(AT_FDCWD, path, &st, 0) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    return now.tv_sec >= st.st_mtim.tv_sec && now.tv_sec - st.st_mtim.tv_sec <= BEGUN_SECONDS;
}

// An xrdp desktop of the session's display: the client connected now.
static int XrdpDesktop(const struct LogindSession *session, struct LoginClient *client)
{
    struct XrdpLook before, after;
    struct XrdpPortList ports = {0, 0, {0}};
    struct TcpConnection *tcp = NULL;
    size_t tcpCount = 0;
    unsigned long display;

    if (ReadDisplayNumber(session->display, &display) != 0 ||
        Look(session->uid, display, &ports, &before, &tcp, &tcpCount) != 0)
        return DESKTOP_NOT_MINE;
    if (!before.desktop) {
        free(tcp);
        return DESKTOP_NOT_MINE;
    }
    // A desktop just begun is given a moment for xrdp to connect.
    struct timespec pause = {0, WAIT_NS};
    int tries;
    for (tries = 1; before.links == 0 && tries < BEGIN_TRIES && JustBegun(display); tries++) {
        nanosleep(&pause, NULL);
        free(tcp);
        tcp = NULL;
        tcpCount = 0;
        if (Look(session->uid, display, &ports, &before, &tcp, &tcpCount) != 0)
            return DESKTOP_NOT_MINE;
    }
    SetClientKind(client, CLIENT_UNKNOWN);
    if (before.links > 0) {
        uid_t xrdp = XrdpUser(tcp, tcpCount, ports.port, ports.count, XrdpAccount());
        // Looking again, TCP is read only where xrdp's link is over TCP.
        if (Look(session->uid, display, OverTcp(&before, tcp, tcpCount) ? &ports : NULL, &after,
                 NULL, NULL) == 0)
            XrdpClient(&before, &after, xrdp, tcp, tcpCount, ports.port, ports.count, client);
    }
    free(tcp);
    return DESKTOP_FOUND;
}

// The pid a display's lock file ("/tmp/.X1-lock", the pid in decimal)
// names, where it is a process of the user's; else 0.  It says where to
// look for the X server first, and no more: anyone may write it once
// the display has ended.
static pid_t LockedBy(unsigned long display, uid_t user)
{
    char path[48], text[24];
    uid_t owner;

    LockPath(path, display);
    if (ReadSmallFile(path, text, sizeof text) <= 0)
        return 0;
    const char *p = text;
    while (*p == ' ')
        p++;
    pid_t pid = (pid_t)ReadNumber(&p);
    if (pid <= 0 || ProcessOwner(pid, &owner) != 0 || owner != user)
        return 0;
    return pid;
}

// Whether a process is in the caller's network namespace, whose sockets
// the caller's lists hold.
static int InMyNetwork(pid_t pid)
{
    struct Namespace mine, its;
    return NetworkNamespace(0, &mine) == 0 && NetworkNamespace(pid, &its) == 0 &&
           SameNamespace(&mine, &its);
}

enum { SERVER_FOUND, SERVER_NONE, SERVER_ELSEWHERE };

// The X server of a display: the user's process holding one of the
// display's listening sockets.  SERVER_ELSEWHERE where it is in another
// network namespace than the caller's (or, its sockets out of sight,
// the process the lock file names is).
static int XServer(unsigned long display, uid_t user, pid_t *server)
{
    struct UnixSocket *sockets = NULL;
    struct SocketHolder *holders = NULL;
    unsigned long inodes[MAX_DISPLAY_SOCKETS];
    size_t count = 0;

    pid_t locked = LockedBy(display, user);
    long socketCount = ListUnixSockets(&sockets);
    if (socketCount > 0)
        count = DisplaySockets(user, display, sockets, (size_t)socketCount, inodes);
    free(sockets);
    if (count == 0)
        return locked != 0 && !InMyNetwork(locked) ? SERVER_ELSEWHERE : SERVER_NONE;
    long found = FindHolders(inodes, count, user, &locked, locked != 0 ? 1 : 0, &holders);
    *server = found > 0 ? holders[0].pid : 0;
    free(holders);
    if (*server == 0)
        return SERVER_NONE;
    return InMyNetwork(*server) ? SERVER_FOUND : SERVER_ELSEWHERE;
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

// The user's session scopes, with what logind says of each session, in
// *scopes (to be freed); none where they cannot be read.
static size_t ReadTunnels(uid_t user, struct TunnelScope **scopes)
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

// What x2go's rule reads of TCP: the connections established (the agent
// holds no listener once connected, and its port is not known before).
static long X2goConnections(struct TcpConnection **tcp)
{
    struct TcpFilter filter;

    memset(&filter, 0, sizeof filter);
    filter.states = TcpStateBit(TCP_STATE_ESTABLISHED);
    return ListTcpConnections(&filter, tcp);
}

// Which rule reads an X server's viewers.
enum { VNC_VIEWERS, X2GO_VIEWERS };

static int Viewers(int rule, uid_t user, unsigned long display, pid_t server,
                   const unsigned long *held, size_t heldCount, const struct TcpConnection *tcp,
                   size_t tcpCount, const struct Tunnels *tunnels, struct LoginClient *client)
{
    if (rule == X2GO_VIEWERS)
        return X2goClient(user, display, held, heldCount, tcp, tcpCount, tunnels, client);
    return VncClient(user, display, held, heldCount, PlainServer(server), tcp, tcpCount, tunnels,
                     client);
}

// The client of the viewers of an X server of display N, by the rule
// given, the tunnels read only where a viewer comes through one.
static int ServerClient(uid_t user, unsigned long display, pid_t server, int rule,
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

// The display of a process's DISPLAY (":N" or ":N.S").  Returns 0, or -1.
static int ProcessDisplay(pid_t pid, unsigned long *display)
{
    static const char name[] = "DISPLAY=";
    char path[48];
    int status = -1;

    if (pid == 0)
        CopyText(path, sizeof path, "/proc/self/environ");
    else
        ProcPath(path, pid, "environ");
    char *text = (char *)malloc(ENVIRON_SIZE);
    ssize_t length = text == NULL ? -1 : ReadSmallFile(path, text, ENVIRON_SIZE);
    const char *p = text, *end = text + (length > 0 ? length : 0);
    for (; status != 0 && p < end; p += strlen(p) + 1)
        if (strncmp(p, name, sizeof name - 1) == 0)
            status = ReadDisplayNumber(p + sizeof name - 1, display);
    free(text);
    return status;
}

static int IsNamed(pid_t pid, const char *name)
{
    struct ProcessStat stat;
    return ReadProcessStat(pid, STAT_NAME, &stat) == 0 && SameText(stat.name, name);
}

int FindX2goClient(pid_t pid, uid_t user, struct LoginClient *client)
{
    unsigned long display = 0;
    pid_t server = 0;

    if (ProcessDisplay(pid, &display) != 0)
        return DESKTOP_NOT_MINE;
    // A display whose lock file names another program of the user's is
    // left to the other steps at once (an xrdp or VNC desktop's): they
    // read its X server as their own rules say.
    pid_t locked = LockedBy(display, user);
    if (locked != 0 && !IsNamed(locked, AGENT))
        return DESKTOP_NOT_MINE;
    int where = XServer(display, user, &server);
    // (Out of sight in another network namespace, the server is the one
    // the lock file names.)
    pid_t agent = server != 0 ? server : locked;
    if (where == SERVER_NONE || agent == 0 || !IsNamed(agent, AGENT))
        return DESKTOP_NOT_MINE;
    // An agent in another network namespace, or whose sockets cannot be
    // read, names no client.
    if (where == SERVER_ELSEWHERE ||
        ServerClient(user, display, server, X2GO_VIEWERS, client) != DESKTOP_FOUND)
        SetClientKind(client, CLIENT_UNKNOWN);
    return DESKTOP_FOUND;
}

// An xrdp desktop's X server takes xrdp's own connection too, which is
// no viewer: xrdp's step comes first.  A display whose X server is in
// another network namespace is a desktop whose client is unknown.
int FindDesktopClient(const struct LogindSession *session, struct LoginClient *client)
{
    struct LoginClient found;
    unsigned long display;
    pid_t server = 0;

    if (!session->graphical || ReadDisplayNumber(session->display, &display) != 0)
        return DESKTOP_NOT_MINE;
    int status = XrdpDesktop(session, &found);
    if (status != DESKTOP_FOUND) {
        int where = XServer(display, session->uid, &server);
        if (where == SERVER_ELSEWHERE) {
            SetClientKind(&found, CLIENT_UNKNOWN);
            status = DESKTOP_FOUND;
        } else if (where == SERVER_FOUND) {
            status = ServerClient(session->uid, display, server, VNC_VIEWERS, &found);
        }
    }
    if (status == DESKTOP_FOUND)
        *client = found;
    return status;
}
