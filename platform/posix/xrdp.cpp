// Finds xrdp's desktop and its client (xrdp.h):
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
// Only established connections count: a closing one is a client that
// has left.  Of TCP each look asks the kernel only for what its rules
// read: the connections established and the listeners, on xrdp's ports
// and Xvnc's.  Nothing else is asked: not logind's remote host of the
// desktop's own session, which a re-attached session never updates, nor
// any login record.
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "hostfield.h"
#include "process.h"
#include "text.h"
#include "viewers.h"
#include "xrdp.h"
#include "xserver.h"

enum { XRDP_PORT = 3389, VNC_BASE = 5900 };
enum { XRDP_INI_SIZE = 64 * 1024 };
static_assert((int)MAX_XRDP_PORTS + 1 <= (int)MAX_TCP_FILTER_PORTS, "a look's ports fit in one filter");

// A desktop begun this many seconds ago or less may not be connected
// yet: xrdp connects into it once its window manager has been started,
// so a logon script of the desktop may look first.  It is looked at again
// every WAIT_NS, for BEGIN_TRIES looks at most (five seconds: on a busy
// machine xrdp may take more than two).
enum { BEGUN_SECONDS = 10, BEGIN_TRIES = 50, WAIT_NS = 100 * 1000 * 1000 };

static const char XRDP_INI[] = "/etc/xrdp/xrdp.ini";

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

int XrdpDesktop(const struct LogindSession *session, struct LoginClient *client)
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
