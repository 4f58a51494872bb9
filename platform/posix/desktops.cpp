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
//   - x2go: the session's X server, x2goagent (the holder of the socket
//     of the display its programs are given), listens on 127.0.0.1 and
//     holds the connection its client's SSH login forwards into it.
// A viewer from 127.0.0.1 or ::1 comes through a tunnel or from this
// machine: the dump names the cgroup whose process made its other end,
// and where that is a session scope of the user's remote SSH login (its
// sshd process makes a forwarded connection), that login's host is the
// viewer's client.  The session scopes and logind are asked only then.
// Nothing else is asked: not logind's remote host of the desktop's own
// session, which a re-attached or VNC session never updates, nor any
// login record.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "cgroups.h"
#include "desktops.h"
#include "process.h"

enum { UNIX_CONNECTED = 1, XRDP_PORT = 3389, VNC_BASE = 5900, X11_BASE = 6000 };
enum { MAX_VNC_PORTS = 8, XRDP_INI_SIZE = 64 * 1024, ENVIRON_SIZE = 64 * 1024 };
enum { UNIX_LISTENING = 10 };

// A desktop begun this many seconds ago or less may not be connected
// yet: xrdp connects into it once its window manager has been started,
// so a logon script of the desktop may look first.  It is looked at again
// every WAIT_NS, for BEGIN_TRIES looks at most (two seconds).
enum { BEGUN_SECONDS = 10, BEGIN_TRIES = 20, WAIT_NS = 100 * 1000 * 1000 };

static const char XRDP_INI[] = "/etc/xrdp/xrdp.ini";

// x2go's X server, by its process's name.
static const char AGENT[] = "x2goagent";

// ":N" or ":N.S": N.  Returns 0, or -1 for anything else.
static int DisplayNumber(const char *display, unsigned long *number)
{
    const char *p = display + 1;
    if (display[0] != ':' || *p < '0' || *p > '9')
        return -1;
    *number = ReadNumber(&p);
    if (*p == '.') {
        p++;
        if (*p < '0' || *p > '9')
            return -1;
        ReadNumber(&p);
    }
    return *p == 0 ? 0 : -1;
}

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
        if (s->state != UNIX_CONNECTED || s->peer == 0)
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

static int StartsWith(const char *text, const char *start)
{
    return strncmp(text, start, strlen(start)) == 0;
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

static void SetUnknown(struct LoginClient *client)
{
    memset(client, 0, sizeof *client);
    client->kind = CLIENT_UNKNOWN;
}

static void SetClient(struct LoginClient *client, const struct TcpEnd *end)
{
    memset(client, 0, sizeof *client);
    client->kind = end->kind;
    memcpy(client->address, end->address, sizeof client->address);
}

static int SameClient(const struct LoginClient *a, const struct LoginClient *b)
{
    if (a->kind != b->kind)
        return 0;
    if (a->kind == CLIENT_NAME)
        return SameText(a->name, b->name);
    return memcmp(a->address, b->address, sizeof a->address) == 0;
}

// The one client the connections name; else unknown.
struct OneClient {
    int count; // 0, 1, or 2 for several (or one not known)
    struct LoginClient first;
};

static void Count(struct OneClient *one, const struct LoginClient *client)
{
    if (one->count == 0)
        one->first = *client;
    else if (!SameClient(&one->first, client))
        one->count = 2;
    if (one->count == 0)
        one->count = 1;
}

static void CountEnd(struct OneClient *one, const struct TcpEnd *end)
{
    struct LoginClient client;
    SetClient(&client, end);
    Count(one, &client);
}

static void SetOneClient(const struct OneClient *one, struct LoginClient *client)
{
    SetUnknown(client);
    if (one->count == 1)
        *client = one->first;
}

void XrdpClient(const struct XrdpLook *before, const struct TcpConnection *tcp, size_t tcpCount,
                const unsigned int *ports, size_t portCount, const struct XrdpLook *after,
                struct LoginClient *client)
{
    struct OneClient one;
    size_t i;

    memset(&one, 0, sizeof one);
    SetUnknown(client);
    if (before->overflow || after->overflow || before->links == 0 ||
        before->links != after->links ||
        memcmp(before->link, after->link, before->links * sizeof before->link[0]) != 0)
        return;
    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->state != TCP_STATE_LISTEN && c->state != TCP_STATE_TIME_WAIT &&
            OwnedByXrdp(before, c->owner) && HasPort(ports, portCount, c->local.port))
            CountEnd(&one, &c->remote);
    }
    SetOneClient(&one, client);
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

    SetUnknown(client);
    if (other == NULL || other->cgroup == 0)
        return -1;
    for (i = 0; i < scopeCount; i++) {
        const struct TunnelScope *s = &scopes[i];
        if (s->id != other->cgroup)
            continue;
        if (s->uid == user && s->remote > 0 && !s->closing && NamesClient(s->host, client))
            return 0;
        SetUnknown(client);
        return -1;
    }
    return -1;
}

// The client of the connections an X server holds, established, on
// ports[0..portCount) (any port, with none), X's own port 6000+N aside,
// except those from another uid's socket on this machine; a viewer from
// 127.0.0.1 or ::1 is the client its tunnel's login names, once the
// tunnels have been read.
static int ViewersClient(uid_t user, unsigned long display, const unsigned long *held,
                         size_t heldCount, const unsigned int *ports, size_t portCount,
                         const struct TcpConnection *tcp, size_t tcpCount,
                         const struct Tunnels *tunnels, struct LoginClient *client)
{
    struct OneClient one;
    struct LoginClient carried;
    size_t i;

    memset(&one, 0, sizeof one);
    SetUnknown(client);
    for (i = 0; i < tcpCount; i++) {
        const struct TcpConnection *c = &tcp[i];
        if (c->state != TCP_STATE_ESTABLISHED || !Holds(held, heldCount, c->inode) ||
            c->local.port == X11_BASE + display ||
            (portCount > 0 && !HasPort(ports, portCount, c->local.port)))
            continue;
        const struct TcpConnection *other = OtherEnd(tcp, tcpCount, c);
        if (other != NULL && other->owner != user)
            continue;
        if (!IsLoopbackOne(&c->remote)) {
            CountEnd(&one, &c->remote);
            continue;
        }
        if (!tunnels->read)
            return DESKTOP_TUNNELLED;
        // A viewer whose client is not known leaves the desktop's unknown.
        if (TunnelClient(user, c, tcp, tcpCount, tunnels->scope, tunnels->count, &carried) == 0)
            Count(&one, &carried);
        else
            one.count = 2;
    }
    SetOneClient(&one, client);
    return DESKTOP_FOUND;
}

int VncClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
              const struct TcpConnection *tcp, size_t tcpCount, const struct Tunnels *tunnels,
              struct LoginClient *client)
{
    unsigned int ports[MAX_VNC_PORTS] = {0};
    size_t portCount = 0, i;

    for (i = 0; i < tcpCount; i++)
        if (tcp[i].state == TCP_STATE_LISTEN && Holds(held, heldCount, tcp[i].inode) &&
            tcp[i].local.port != X11_BASE + display && portCount < MAX_VNC_PORTS &&
            !HasPort(ports, portCount, tcp[i].local.port))
            ports[portCount++] = tcp[i].local.port;
    if (portCount == 0)
        return DESKTOP_NOT_MINE;
    return ViewersClient(user, display, held, heldCount, ports, portCount, tcp, tcpCount, tunnels,
                         client);
}

int X2goClient(uid_t user, unsigned long display, const unsigned long *held, size_t heldCount,
               const struct TcpConnection *tcp, size_t tcpCount, const struct Tunnels *tunnels,
               struct LoginClient *client)
{
    return ViewersClient(user, display, held, heldCount, NULL, 0, tcp, tcpCount, tunnels, client);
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

    if (DisplayNumber(session->display, &display) != 0 ||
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
    SetUnknown(client);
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

typedef int (*ViewersRule)(uid_t user, unsigned long display, const unsigned long *held,
                           size_t heldCount, const struct TcpConnection *tcp, size_t tcpCount,
                           const struct Tunnels *tunnels, struct LoginClient *client);

// The client of the viewers of an X server of display N, by the rule
// given (VncClient, X2goClient), the tunnels read only where a viewer
// comes through one.
static int ServerClient(uid_t user, unsigned long display, pid_t server, ViewersRule rule,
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
    long tcpCount = ListTcpConnections(&tcp);
    int status = DESKTOP_NOT_MINE;
    if (tcpCount >= 0)
        status = rule(user, display, held, (size_t)heldCount, tcp, (size_t)tcpCount, &tunnels,
                      client);
    if (status == DESKTOP_TUNNELLED) {
        tunnels.count = ReadTunnels(user, &scopes);
        tunnels.scope = scopes;
        tunnels.read = 1;
        status = rule(user, display, held, (size_t)heldCount, tcp, (size_t)tcpCount, &tunnels,
                      client);
    }
    free(scopes);
    free(held);
    free(tcp);
    return status;
}

// A VNC desktop of the session's display: its viewers now.
static int VncDesktop(const struct LogindSession *session, struct LoginClient *client)
{
    unsigned long display;

    if (DisplayNumber(session->display, &display) != 0)
        return DESKTOP_NOT_MINE;
    pid_t server = XServer(display, session->uid);
    if (server == 0)
        return DESKTOP_NOT_MINE;
    return ServerClient(session->uid, display, server, VncClient, client);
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
            status = DisplayNumber(p + sizeof name - 1, display);
    free(text);
    return status;
}

// Whether a unix socket is display N's listening one, the user's:
// "/tmp/.X11-unix/XN" or its abstract twin.
static int IsDisplaySocket(const struct UnixSocket *s, uid_t user, const char *path)
{
    return s->state == UNIX_LISTENING && s->owner == user &&
           SameText(s->name[0] == '@' ? s->name + 1 : s->name, path);
}

// The X server of display N: the one process of the user holding the
// display's listening sockets (locked, the one its lock file names,
// looked into first), or 0.
static pid_t DisplayServer(unsigned long display, uid_t user, pid_t locked)
{
    char path[48];
    struct UnixSocket *sockets = NULL;
    struct SocketHolder *holders = NULL;
    unsigned long inodes[4];
    size_t count = 0, i;
    pid_t server = 0;

    size_t n = CopyText(path, sizeof path, "/tmp/.X11-unix/X");
    CopyNumber(path + n, sizeof path - n, display);
    long socketCount = ListUnixSockets(&sockets);
    for (i = 0; i < (size_t)(socketCount > 0 ? socketCount : 0); i++)
        if (IsDisplaySocket(&sockets[i], user, path) && count < sizeof inodes / sizeof inodes[0])
            inodes[count++] = sockets[i].inode;
    free(sockets);
    if (count == 0)
        return 0;
    SortInodes(inodes, count);
    long found = FindHolders(inodes, count, user, &locked, locked != 0 ? 1 : 0, &holders);
    for (i = 0; i < (size_t)(found > 0 ? found : 0); i++)
        server = i == 0 || holders[i].pid == server ? holders[i].pid : -1;
    free(holders);
    return server > 0 ? server : 0;
}

static int IsNamed(pid_t pid, const char *name)
{
    char path[48], own[PROCESS_NAME_SIZE];
    pid_t parent;
    dev_t terminal;

    ProcPath(path, pid, "stat");
    return ReadNamedStat(path, &parent, &terminal, own) == 0 && SameText(own, name);
}

int FindX2goClient(pid_t pid, uid_t user, struct LoginClient *client)
{
    unsigned long display = 0;

    if (ProcessDisplay(pid, &display) != 0)
        return DESKTOP_NOT_MINE;
    // A display whose lock file names another program of the user's is
    // left to the other steps at once (an xrdp or VNC desktop's): they
    // read its X server as their own rules say.
    pid_t locked = XServer(display, user);
    if (locked != 0 && !IsNamed(locked, AGENT))
        return DESKTOP_NOT_MINE;
    pid_t server = DisplayServer(display, user, locked);
    if (server == 0 || !IsNamed(server, AGENT))
        return DESKTOP_NOT_MINE;
    // An agent whose sockets cannot be read names no client.
    if (ServerClient(user, display, server, X2goClient, client) != DESKTOP_FOUND)
        SetUnknown(client);
    return DESKTOP_FOUND;
}

typedef int (*DesktopStep)(const struct LogindSession *session, struct LoginClient *client);

// In this order: an xrdp desktop's X server takes xrdp's own connection
// too, which is no viewer.
static const DesktopStep STEPS[] = {XrdpDesktop, VncDesktop};

int FindDesktopClient(const struct LogindSession *session, struct Login *login)
{
    struct LoginClient client;
    size_t i;

    if (!session->graphical)
        return DESKTOP_NOT_MINE;
    for (i = 0; i < sizeof STEPS / sizeof STEPS[0]; i++)
        if (STEPS[i](session, &client) == DESKTOP_FOUND) {
            login->client = client;
            return DESKTOP_FOUND;
        }
    return DESKTOP_NOT_MINE;
}
