// Finds who is connected now to a graphical logind session's desktop,
// from what the session's own user may read of the machine's sockets:
//   - xrdp: the user's X server (xorgxrdp) listens on xrdp_display_N and
//     chansrv on xrdp_chansrv_socket_N; while a client is connected,
//     xrdp's connection process is connected to them (or, with the Xvnc
//     backend, to port 5900+N), from a socket of xrdp's uid.  The
//     kernel names an accepted socket's owner after the process that
//     accepted it, so the user's accepted sockets are the user's
//     processes' own.  Which of xrdp's RDP connections is this session's
//     only root may read; when all of them come from one address, that
//     is the client.
//   - VNC: the X server of the display (its lock file names it) listens
//     on TCP itself and holds the viewers' connections.
// Nothing else is asked: not logind's remote host, which a re-attached
// or VNC session never updates, nor any login record.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "desktops.h"
#include "hostfield.h"
#include "process.h"
#include "text.h"

enum { XRDP_PORT = 3389, VNC_BASE = 5900, X11_BASE = 6000 };
enum { MAX_VNC_PORTS = 8, XRDP_INI_SIZE = 64 * 1024 };

// A desktop begun this many seconds ago or less may not be connected
// yet: xrdp connects into it once its window manager has been started,
// so a logon script of the desktop may look first.  It is looked at again
// every WAIT_NS, for BEGIN_TRIES looks at most (two seconds).
enum { BEGUN_SECONDS = 10, BEGIN_TRIES = 20, WAIT_NS = 100 * 1000 * 1000 };

static const char XRDP_INI[] = "/etc/xrdp/xrdp.ini";

// Whether a socket's path ends in the file name given.
static int EndsInName(const char *path, const char *name)
{
    const char *slash = strrchr(path, '/');
    return strcmp(slash != NULL ? slash + 1 : path, name) == 0;
}

static void AddLink(struct XrdpLook *look, unsigned long inode, uid_t owner)
{
    size_t i;

    if (look->links == MAX_XRDP_LINKS) {
        look->overflow = 1;
        return;
    }
    look->link[look->links++] = inode;
    for (i = 0; i < look->owners; i++)
        if (look->owner[i] == owner)
            return;
    if (look->owners == MAX_XRDP_OWNERS)
        look->overflow = 1;
    else
        look->owner[look->owners++] = owner;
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
    SortInodes(look->link, look->links);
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

static int OwnedByXrdp(const struct XrdpLook *look, uid_t owner)
{
    size_t i;
    for (i = 0; i < look->owners; i++)
        if (look->owner[i] == owner)
            return 1;
    return 0;
}

void CountAddress(struct OneAddress *one, const struct TcpEnd *end)
{
    if (one->count == 0)
        one->first = *end;
    else if (!SameAddress(&one->first, end))
        one->count = 2;
    if (one->count == 0)
        one->count = 1;
}

int OneAddressClient(const struct OneAddress *one, struct LoginClient *client)
{
    SetClientKind(client, CLIENT_UNKNOWN);
    if (one->count != 1)
        return -1;
    client->kind = one->first.kind;
    memcpy(client->address, one->first.address, sizeof client->address);
    return 0;
}

void XrdpClient(const struct XrdpLook *before, const struct TcpConnection *tcp, size_t tcpCount,
                const unsigned int *ports, size_t portCount, const struct XrdpLook *after,
                struct LoginClient *client)
{
    struct OneAddress one = {0, {0, {0}, 0}};
    size_t i;

    SetClientKind(client, CLIENT_UNKNOWN);
    if (before->overflow || after->overflow || before->links == 0 ||
        before->links != after->links ||
        memcmp(before->link, after->link, before->links * sizeof before->link[0]) != 0)
        return;
    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->state != TCP_STATE_LISTEN && c->state != TCP_STATE_TIME_WAIT &&
            OwnedByXrdp(before, c->owner) && HasPort(ports, portCount, c->local.port))
            CountAddress(&one, &c->remote);
    }
    OneAddressClient(&one, client);
}

static int Holds(const unsigned long *held, size_t count, unsigned long inode)
{
    return inode != 0 && InodesHold(held, count, inode);
}

// 127.0.0.1 or ::1: a viewer on this machine, or a tunnel's end.
static int IsLoopbackOne(const struct TcpEnd *end)
{
    static const unsigned char v4[4] = {127, 0, 0, 1};
    static const unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return end->kind == CLIENT_IPV4 ? memcmp(end->address, v4, sizeof v4) == 0
                                    : memcmp(end->address, v6, sizeof v6) == 0;
}

int VncClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
              const struct TcpConnection *tcp, size_t tcpCount, struct LoginClient *client)
{
    unsigned int ports[MAX_VNC_PORTS] = {0};
    size_t portCount = 0, i;
    struct OneAddress one = {0, {0, {0}, 0}};

    for (i = 0; i < tcpCount; i++)
        if (tcp[i].state == TCP_STATE_LISTEN && Holds(held, heldCount, tcp[i].inode) &&
            tcp[i].local.port != X11_BASE + display && portCount < MAX_VNC_PORTS &&
            !HasPort(ports, portCount, tcp[i].local.port))
            ports[portCount++] = tcp[i].local.port;
    if (portCount == 0)
        return DESKTOP_NOT_MINE;
    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->state != TCP_STATE_ESTABLISHED || !Holds(held, heldCount, c->inode) ||
            !HasPort(ports, portCount, c->local.port))
            continue;
        const struct TcpConnection *other = OtherEnd(tcp, tcpCount, c);
        if (other != NULL && other->owner != user)
            continue;
        if (IsLoopbackOne(&c->remote))
            one.count = 2;
        else
            CountAddress(&one, &c->remote);
    }
    OneAddressClient(&one, client);
    return DESKTOP_FOUND;
}

// One look: the machine's unix sockets and (unless the unix sockets
// alone will do) its TCP connections, read in that order; the
// connections are kept for the caller when asked for.
static int Look(uid_t user, unsigned long display, int unixOnly, struct XrdpLook *look,
                struct TcpConnection **keep, size_t *keptCount)
{
    struct UnixSocket *sockets = NULL;
    struct TcpConnection *tcp = NULL;

    long socketCount = ListUnixSockets(&sockets);
    if (socketCount < 0)
        return -1;
    long tcpCount = unixOnly ? 0 : ListTcpConnections(&tcp);
    if (tcpCount < 0) {
        free(sockets);
        return -1;
    }
    LookAtXrdp(user, display, sockets, (size_t)socketCount, tcp, (size_t)tcpCount, look);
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
            if (tcp[j].inode == look->link[i])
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
    struct TcpConnection *tcp = NULL;
    size_t tcpCount = 0;
    unsigned long display;

    if (ReadDisplayNumber(session->display, &display) != 0 ||
        Look(session->uid, display, 0, &before, &tcp, &tcpCount) != 0)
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
        if (Look(session->uid, display, 0, &before, &tcp, &tcpCount) != 0)
            return DESKTOP_NOT_MINE;
    }
    SetClientKind(client, CLIENT_UNKNOWN);
    if (before.links > 0) {
        unsigned int ports[MAX_XRDP_PORTS];
        size_t portCount = XrdpPorts(ports);
        // Looking again, TCP is read only where xrdp's link is over TCP.
        if (Look(session->uid, display, !OverTcp(&before, tcp, tcpCount), &after, NULL, NULL) ==
            0)
            XrdpClient(&before, tcp, tcpCount, ports, portCount, &after, client);
    }
    free(tcp);
    return DESKTOP_FOUND;
}

// The X server of a display, from its lock file ("/tmp/.X1-lock", the
// pid in decimal), when it is the user's.
static pid_t XServer(unsigned long display, uid_t user)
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

// A VNC desktop of the session's display: its viewers now.
static int VncDesktop(const struct LogindSession *session, struct LoginClient *client)
{
    unsigned long display, *held = NULL;
    struct TcpConnection *tcp = NULL;

    if (ReadDisplayNumber(session->display, &display) != 0)
        return DESKTOP_NOT_MINE;
    pid_t server = XServer(display, session->uid);
    if (server == 0)
        return DESKTOP_NOT_MINE;
    long heldCount = ProcessSockets(server, &held);
    if (heldCount <= 0) {
        free(held);
        return DESKTOP_NOT_MINE;
    }
    long tcpCount = ListTcpConnections(&tcp);
    int status = DESKTOP_NOT_MINE;
    if (tcpCount >= 0)
        status = VncClient(session->uid, display, held, (size_t)heldCount, tcp, (size_t)tcpCount,
                           client);
    free(held);
    free(tcp);
    return status;
}

typedef int (*DesktopStep)(const struct LogindSession *session, struct LoginClient *client);

// In this order: an xrdp desktop's X server takes xrdp's own connection
// too, which is no viewer.
static const DesktopStep STEPS[] = {XrdpDesktop, VncDesktop};

int FindDesktopClient(const struct LogindSession *session, struct LoginClient *client)
{
    struct LoginClient found;
    size_t i;

    if (!session->graphical)
        return DESKTOP_NOT_MINE;
    for (i = 0; i < sizeof STEPS / sizeof STEPS[0]; i++)
        if (STEPS[i](session, &found) == DESKTOP_FOUND) {
            *client = found;
            return DESKTOP_FOUND;
        }
    return DESKTOP_NOT_MINE;
}
