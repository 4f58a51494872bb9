// Reads the sockets of this machine as the calling user may see them:
// /proc/PID/fd for the sockets a process holds (the user's own
// processes, and any the user may read), NETLINK_SOCK_DIAG for unix
// sockets' peers and owners (open to every user), /proc/net/tcp and tcp6
// for TCP connections with their owners.  Lists come back sorted, so
// that the steps match them with one search each.
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "login.h"
#include "peers.h"
#include "process.h"

// A growing array of fixed-size items.
struct Growing {
    void *items;
    size_t count, capacity, size;
};

static void *Grow(struct Growing *g)
{
    if (g->count == g->capacity) {
        size_t capacity = g->capacity == 0 ? 16 : 2 * g->capacity;
        void *more = realloc(g->items, capacity * g->size);
        if (more == NULL)
            return NULL;
        g->items = more;
        g->capacity = capacity;
    }
    return (char *)g->items + g->count++ * g->size;
}

static int CompareInodes(const void *a, const void *b)
{
    unsigned long x = *(const unsigned long *)a, y = *(const unsigned long *)b;
    return (x > y) - (x < y);
}

// The inode of a descriptor's link "socket:[N]", or 0 for any other.
static unsigned long SocketInode(const char *link)
{
    static const char prefix[] = "socket:[";
    if (strncmp(link, prefix, sizeof prefix - 1) != 0)
        return 0;
    const char *p = link + sizeof prefix - 1;
    unsigned long inode = ReadNumber(&p);
    return *p == ']' && p[1] == 0 ? inode : 0;
}

typedef int (*SocketVisitor)(unsigned long inode, void *context);

// Hands each socket the process holds to visit, until it returns
// non-zero.  Returns 0, or -1 when its descriptors cannot be listed.
static int EachSocket(pid_t pid, SocketVisitor visit, void *context)
{
    char path[48], fd[80], link[64];
    struct dirent *entry;

    ProcPath(path, pid, "fd");
    DIR *dir = opendir(path);
    if (dir == NULL)
        return -1;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        size_t n = CopyText(fd, sizeof fd, path);
        n += CopyText(fd + n, sizeof fd - n, "/");
        CopyText(fd + n, sizeof fd - n, entry->d_name);
        ssize_t length = readlink(fd, link, sizeof link - 1);
        if (length <= 0)
            continue;
        link[length] = 0;
        unsigned long inode = SocketInode(link);
        if (inode != 0 && visit(inode, context) != 0)
            break;
    }
    closedir(dir);
    return 0;
}

struct InodeList {
    struct Growing list;
    int failed;
};

static int AddInode(unsigned long inode, void *context)
{
    struct InodeList *l = (struct InodeList *)context;
    unsigned long *slot = (unsigned long *)Grow(&l->list);
    if (slot == NULL) {
        l->failed = 1;
        return 1;
    }
    *slot = inode;
    return 0;
}

long ProcessSockets(pid_t pid, unsigned long **inodes)
{
    struct InodeList l = {{NULL, 0, 0, sizeof **inodes}, 0};

    if (EachSocket(pid, AddInode, &l) != 0 || l.failed) {
        free(l.list.items);
        return -1;
    }
    unsigned long *all = (unsigned long *)l.list.items;
    size_t kept = 0, i;
    if (l.list.count > 0)
        qsort(all, l.list.count, sizeof *all, CompareInodes);
    for (i = 0; i < l.list.count; i++)
        if (kept == 0 || all[kept - 1] != all[i])
            all[kept++] = all[i];
    *inodes = all;
    return (long)kept;
}

struct HolderSearch {
    const unsigned long *inodes;
    size_t count;
    uid_t owner;
    const pid_t *first;
    size_t firstCount;
    char *found; // one mark for each inode
    size_t left;
    pid_t pid;
    struct Growing holders;
    int failed;
};

static int MarkHeld(unsigned long inode, void *context)
{
    struct HolderSearch *s = (struct HolderSearch *)context;
    const unsigned long *at =
        (const unsigned long *)bsearch(&inode, s->inodes, s->count, sizeof inode, CompareInodes);
    if (at == NULL || s->found[at - s->inodes])
        return 0;
    struct SocketHolder *h = (struct SocketHolder *)Grow(&s->holders);
    if (h == NULL) {
        s->failed = 1;
        return 1;
    }
    h->inode = inode;
    h->pid = s->pid;
    s->found[at - s->inodes] = 1;
    return --s->left == 0;
}

static int LookInto(pid_t pid, void *context)
{
    struct HolderSearch *s = (struct HolderSearch *)context;
    uid_t owner;

    if (s->owner != ANY_OWNER && (ProcessOwner(pid, &owner) != 0 || owner != s->owner))
        return 0;
    s->pid = pid;
    EachSocket(pid, MarkHeld, s);
    return s->left == 0 || s->failed;
}

// A process of the first ones, met again in /proc, is not looked into
// twice.
static int LookIntoRest(pid_t pid, void *context)
{
    struct HolderSearch *s = (struct HolderSearch *)context;
    size_t i;
    for (i = 0; i < s->firstCount; i++)
        if (s->first[i] == pid)
            return 0;
    return LookInto(pid, context);
}

long FindHolders(const unsigned long *inodes, size_t count, uid_t owner, const pid_t *first,
                 size_t firstCount, struct SocketHolder **holders)
{
    struct HolderSearch s;
    size_t i;
    int status = 0;

    memset(&s, 0, sizeof s);
    s.inodes = inodes;
    s.count = count;
    s.owner = owner;
    s.first = first;
    s.firstCount = firstCount;
    s.left = count;
    s.holders.size = sizeof **holders;
    s.found = (char *)calloc(count + 1, 1);
    if (s.found == NULL)
        return -1;
    for (i = 0; i < firstCount && s.left > 0 && !s.failed; i++)
        LookInto(first[i], &s);
    if (s.left > 0 && !s.failed)
        status = EachProcess(LookIntoRest, &s);
    free(s.found);
    if (status != 0 || s.failed) {
        free(s.holders.items);
        return -1;
    }
    *holders = (struct SocketHolder *)s.holders.items;
    return (long)s.holders.count;
}

// One unix_diag answer into the list.
static int AddUnix(const struct nlmsghdr *h, struct Growing *list)
{
    const struct unix_diag_msg *msg = (const struct unix_diag_msg *)NLMSG_DATA(h);
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof *msg))
        return -1;
    struct UnixSocket *u = (struct UnixSocket *)Grow(list);
    if (u == NULL)
        return -1;
    memset(u, 0, sizeof *u);
    u->inode = msg->udiag_ino;
    u->state = msg->udiag_state;
    u->owner = ANY_OWNER;
    size_t left = h->nlmsg_len - NLMSG_LENGTH(sizeof *msg);
    const struct nlattr *a = (const struct nlattr *)(msg + 1);
    while (left >= sizeof *a && a->nla_len >= sizeof *a && a->nla_len <= left) {
        const char *data = (const char *)a + NLA_HDRLEN;
        size_t size = a->nla_len - NLA_HDRLEN;
        uint32_t word;
        if ((a->nla_type == UNIX_DIAG_PEER || a->nla_type == UNIX_DIAG_UID) &&
            size >= sizeof word) {
            memcpy(&word, data, sizeof word);
            if (a->nla_type == UNIX_DIAG_PEER)
                u->peer = word;
            else
                u->owner = (uid_t)word;
        } else if (a->nla_type == UNIX_DIAG_NAME && size > 0) {
            size_t n = size < (size_t)UNIX_NAME_SIZE ? size : (size_t)UNIX_NAME_SIZE;
            memcpy(u->name, data, n);
            if (u->name[0] == 0)
                u->name[0] = '@';
            u->name[n] = 0;
        }
        size_t step = NLA_ALIGN(a->nla_len);
        if (step >= left)
            break;
        left -= step;
        a = (const struct nlattr *)((const char *)a + step);
    }
    return 0;
}

// Reads the dump's answers into the list.  Returns 0 at its end, or -1.
static int ReadUnixDump(int fd, struct Growing *list)
{
    static char buffer[32 * 1024] __attribute__((aligned(NLMSG_ALIGNTO)));

    for (;;) {
        ssize_t length = recv(fd, buffer, sizeof buffer, 0);
        if (length <= 0)
            return -1;
        size_t left = (size_t)length;
        const struct nlmsghdr *h;
        for (h = (const struct nlmsghdr *)buffer; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return 0;
            if (h->nlmsg_type == NLMSG_ERROR || AddUnix(h, list) != 0)
                return -1;
        }
    }
}

static int CompareUnix(const void *a, const void *b)
{
    return CompareInodes(&((const struct UnixSocket *)a)->inode,
                         &((const struct UnixSocket *)b)->inode);
}

long ListUnixSockets(struct UnixSocket **sockets)
{
    struct {
        struct nlmsghdr header;
        struct unix_diag_req request;
    } ask;
    struct Growing list = {NULL, 0, 0, sizeof **sockets};

    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    memset(&ask, 0, sizeof ask);
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0U;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_UID;
    int status = send(fd, &ask, sizeof ask, 0) == (ssize_t)sizeof ask ? ReadUnixDump(fd, &list) : -1;
    close(fd);
    if (status != 0) {
        free(list.items);
        return -1;
    }
    if (list.count > 0)
        qsort(list.items, list.count, list.size, CompareUnix);
    *sockets = (struct UnixSocket *)list.items;
    return (long)list.count;
}

const struct UnixSocket *FindUnixSocket(const struct UnixSocket *sockets, size_t count,
                                        unsigned long inode)
{
    struct UnixSocket key;
    memset(&key, 0, sizeof key);
    key.inode = inode;
    return (const struct UnixSocket *)bsearch(&key, sockets, count, sizeof key, CompareUnix);
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at *p into *value.
static int ReadHex(const char **p, int digits, unsigned long *value)
{
    *value = 0;
    for (; digits > 0; digits--, ++*p) {
        int d = HexDigit(**p);
        if (d < 0)
            return -1;
        *value = *value * 16 + (unsigned long)d;
    }
    return 0;
}

// "0100007F:0CEA": the address as the kernel's words in memory order,
// then the port.  words is 1 (tcp) or 4 (tcp6).
static int ReadEnd(const char **p, int words, struct TcpEnd *end)
{
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    unsigned long value;
    int i;

    memset(end, 0, sizeof *end);
    for (i = 0; i < words; i++) {
        if (ReadHex(p, 8, &value) != 0)
            return -1;
        uint32_t word = (uint32_t)value;
        memcpy(end->address + 4 * (size_t)i, &word, 4);
    }
    if (**p != ':')
        return -1;
    ++*p;
    if (ReadHex(p, 4, &value) != 0)
        return -1;
    end->port = (unsigned int)value;
    end->kind = words == 1 ? CLIENT_IPV4 : CLIENT_IPV6;
    if (words == 4 && memcmp(end->address, mapped, sizeof mapped) == 0) {
        memmove(end->address, end->address + 12, 4);
        memset(end->address + 4, 0, 12);
        end->kind = CLIENT_IPV4;
    }
    return 0;
}

static void SkipBlanks(const char **p)
{
    while (**p == ' ')
        ++*p;
}

// Skips one field and the blanks after it.
static void SkipField(const char **p)
{
    while (**p != ' ' && **p != 0)
        ++*p;
    SkipBlanks(p);
}

// "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
static int ReadTcpLine(const char *line, int words, struct TcpConnection *c)
{
    const char *p = line;
    unsigned long state;

    SkipBlanks(&p);
    SkipField(&p);
    if (ReadEnd(&p, words, &c->local) != 0 || *p++ != ' ' ||
        ReadEnd(&p, words, &c->remote) != 0 || *p++ != ' ' || ReadHex(&p, 2, &state) != 0)
        return -1;
    c->state = (int)state;
    SkipBlanks(&p);
    SkipField(&p); // tx_queue:rx_queue
    SkipField(&p); // tr:tm->when
    SkipField(&p); // retrnsmt
    if (*p < '0' || *p > '9')
        return -1;
    c->owner = (uid_t)ReadNumber(&p);
    SkipBlanks(&p);
    SkipField(&p); // timeout
    if (*p < '0' || *p > '9')
        return -1;
    c->inode = ReadNumber(&p);
    return 0;
}

// Adds the connections of one /proc/net file.  Returns 0, -1 when it
// cannot be read, or -2 when there is no memory for them.
static int ReadTcpFile(const char *path, int words, struct Growing *list)
{
    char line[512];

    FILE *file = fopen(path, "re");
    if (file == NULL)
        return -1;
    int status = 0;
    if (fgets(line, sizeof line, file) == NULL) // the heading
        status = -1;
    while (status == 0 && fgets(line, sizeof line, file) != NULL) {
        struct TcpConnection c;
        if (ReadTcpLine(line, words, &c) != 0)
            continue;
        struct TcpConnection *slot = (struct TcpConnection *)Grow(list);
        if (slot == NULL)
            status = -2;
        else
            *slot = c;
    }
    (void)fclose(file);
    return status;
}

long ListTcpConnections(struct TcpConnection **connections)
{
    struct Growing list = {NULL, 0, 0, sizeof **connections};

    int v4 = ReadTcpFile("/proc/net/tcp", 1, &list);
    int v6 = ReadTcpFile("/proc/net/tcp6", 4, &list);
    if ((v4 != 0 && v6 != 0) || v4 == -2 || v6 == -2) {
        free(list.items);
        return -1;
    }
    *connections = (struct TcpConnection *)list.items;
    return (long)list.count;
}

int SameAddress(const struct TcpEnd *a, const struct TcpEnd *b)
{
    return a->kind == b->kind && memcmp(a->address, b->address, sizeof a->address) == 0;
}
