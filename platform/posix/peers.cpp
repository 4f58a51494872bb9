// Reads the sockets of this machine as the calling user may see them:
// /proc/PID/fd for the sockets a process holds (the user's own
// processes, and any the user may read), NETLINK_SOCK_DIAG for unix
// sockets' peers and owners and for TCP connections with their owners
// (open to every user; the TCP dump asks once for IPv4 and IPv6 alike,
// since each dump walks the kernel's whole table of connections, and
// hands the kernel the filter as inet_diag bytecode, so that only the
// sockets asked for are sent), and /proc/net/tcp and tcp6, filtered here,
// where the kernel has no such dump or no such filter.  Lists of
// inodes come back sorted, so that the steps match them with one search
// each.
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <linux/unix_diag.h>
#include <stddef.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client.h"
#include "growing.h"
#include "peers.h"
#include "process.h"
#include "text.h"

static int CompareInodes(const void *a, const void *b)
{
    unsigned long x = *(const unsigned long *)a, y = *(const unsigned long *)b;
    return (x > y) - (x < y);
}

void SortInodes(unsigned long *inodes, size_t count)
{
    if (count > 1)
        qsort(inodes, count, sizeof *inodes, CompareInodes);
}

int InodesHold(const unsigned long *inodes, size_t count, unsigned long inode)
{
    return count > 0 && bsearch(&inode, inodes, count, sizeof inode, CompareInodes) != NULL;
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

struct SocketWalk {
    SocketVisitor visit;
    void *context;
};

static int VisitSocket(const char *fd, const char *link, void *context)
{
    (void)fd;
    const struct SocketWalk *walk = (const struct SocketWalk *)context;
    unsigned long inode = SocketInode(link);
    return inode != 0 && walk->visit(inode, walk->context) != 0;
}

// Hands each socket the process holds to visit, until it returns
// non-zero.  Returns 0, or -1 when its descriptors cannot be listed.
static int EachSocket(pid_t pid, SocketVisitor visit, void *context)
{
    struct SocketWalk walk = {visit, context};
    return EachDescriptor(pid, VisitSocket, &walk);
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
    SortInodes(all, l.list.count);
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
    size_t left; // inodes without a holder yet
    pid_t pid;
    struct Growing holders;
    int failed;
};

struct SocketLook {
    const unsigned long *inodes;
    size_t count;
    int held;
};

static int LookForHeld(const char *fd, const char *link, void *context)
{
    (void)fd;
    struct SocketLook *look = (struct SocketLook *)context;
    unsigned long inode = SocketInode(link);
    look->held = inode != 0 && InodesHold(look->inodes, look->count, inode);
    return look->held;
}

int HoldsOneOf(pid_t pid, const unsigned long *inodes, size_t count)
{
    struct SocketLook look = {inodes, count, 0};
    if (count == 0)
        return 0;
    if (EachNewestDescriptor(pid, LookForHeld, &look) != 0)
        return -1;
    return look.held;
}

static int MarkHeld(unsigned long inode, void *context)
{
    struct HolderSearch *s = (struct HolderSearch *)context;
    const struct SocketHolder *held = (const struct SocketHolder *)s->holders.items;
    size_t i;

    if (!InodesHold(s->inodes, s->count, inode))
        return 0;
    for (i = 0; i < s->holders.count; i++)
        if (held[i].inode == inode)
            return 0;
    struct SocketHolder *h = (struct SocketHolder *)Grow(&s->holders);
    if (h == NULL) {
        s->failed = 1;
        return 1;
    }
    h->inode = inode;
    h->pid = s->pid;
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
    for (i = 0; i < firstCount && s.left > 0 && !s.failed; i++)
        LookInto(first[i], &s);
    if (s.left > 0 && !s.failed)
        status = EachProcess(LookIntoRest, &s);
    if (status != 0 || s.failed) {
        free(s.holders.items);
        return -1;
    }
    *holders = (struct SocketHolder *)s.holders.items;
    return (long)s.holders.count;
}

// One unix_diag answer into the list.
static int AddUnix(const struct nlmsghdr *h, void *context)
{
    struct Growing *list = (struct Growing *)context;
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

typedef int (*DumpVisitor)(const struct nlmsghdr *answer, void *context);

// Asks NETLINK_SOCK_DIAG for a dump, and hands each answer to add until
// the dump ends.  Returns 0, or -1 when the kernel cannot be asked, an
// answer is an error, add fails, or there is no memory for the answers.
enum { DUMP_BYTES = 16 * 1024 };
static int Dump(const void *request, size_t size, DumpVisitor add, void *context)
{
    // (The kernel sizes its answers to the reads it is given.  The buffer
    // is the heap's, aligned as malloc aligns, beyond what netlink asks.)
    char *buffer = (char *)malloc(DUMP_BYTES);
    if (buffer == NULL)
        return -1;
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        free(buffer);
        return -1;
    }
    int status = send(fd, request, size, 0) == (ssize_t)size ? 1 : -1;
    while (status == 1) {
        ssize_t length = read(fd, buffer, DUMP_BYTES);
        if (length <= 0) {
            status = -1;
            break;
        }
        size_t left = (size_t)length;
        const struct nlmsghdr *h;
        for (h = (const struct nlmsghdr *)buffer; status == 1 && NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE)
                status = 0;
            else if (h->nlmsg_type == NLMSG_ERROR || add(h, context) != 0)
                status = -1;
        }
    }
    close(fd);
    free(buffer);
    return status;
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

    memset(&ask, 0, sizeof ask);
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0U;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_UID;
    if (Dump(&ask, sizeof ask, AddUnix, &list) != 0) {
        free(list.items);
        return -1;
    }
    if (list.count > 0)
        qsort(list.items, list.count, list.size, CompareUnix);
    *sockets = (struct UnixSocket *)list.items;
    return (long)list.count;
}

// An inode against a socket of the list.
static int CompareToUnix(const void *inode, const void *socket)
{
    return CompareInodes(inode, &((const struct UnixSocket *)socket)->inode);
}

const struct UnixSocket *FindUnixSocket(const struct UnixSocket *sockets, size_t count,
                                        unsigned long inode)
{
    if (count == 0)
        return NULL;
    return (const struct UnixSocket *)bsearch(&inode, sockets, count, sizeof *sockets,
                                              CompareToUnix);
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

// An end's address, from one word (IPv4) or four (IPv6) in network
// order; an IPv4-mapped address is IPv4.
static void SetEndAddress(struct TcpEnd *end, const unsigned char *bytes, size_t words)
{
    if (words == 4 && IsIPv4Mapped(bytes)) {
        bytes += 12;
        words = 1;
    }
    end->kind = words == 1 ? CLIENT_IPV4 : CLIENT_IPV6;
    memcpy(end->address, bytes, 4 * words);
}

// "0100007F:0CEA": the address as the kernel's words in memory order,
// then the port.  words is 1 (tcp) or 4 (tcp6).
static int ReadEnd(const char **p, int words, struct TcpEnd *end)
{
    unsigned char bytes[16];
    unsigned long value;
    size_t i;

    memset(end, 0, sizeof *end);
    for (i = 0; i < (size_t)words; i++) {
        if (ReadHex(p, 8, &value) != 0)
            return -1;
        uint32_t word = (uint32_t)value;
        memcpy(bytes + (size_t)4 * i, &word, 4);
    }
    if (**p != ':')
        return -1;
    ++*p;
    if (ReadHex(p, 4, &value) != 0)
        return -1;
    end->port = (unsigned int)value;
    SetEndAddress(end, bytes, (size_t)words);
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
    c->family = words == 1 ? CLIENT_IPV4 : CLIENT_IPV6;
    c->bytesAcked = BYTES_ACKED_UNKNOWN;
    SkipBlanks(&p);
    SkipField(&p); // timeout
    if (*p < '0' || *p > '9')
        return -1;
    c->inode = ReadNumber(&p);
    return 0;
}

// The filter's ports that are read: MAX_TCP_FILTER_PORTS at most.
static size_t PortCount(const struct TcpFilter *filter)
{
    return filter->portCount < (size_t)MAX_TCP_FILTER_PORTS ? filter->portCount
                                                           : (size_t)MAX_TCP_FILTER_PORTS;
}

// Whether a socket is one the filter asks for.
static int Wanted(const struct TcpFilter *filter, const struct TcpConnection *c)
{
    size_t count = PortCount(filter), i;

    if (c->state < 0 || c->state > 31 || (filter->states & TcpStateBit(c->state)) == 0)
        return 0;
    if (count == 0)
        return 1;
    for (i = 0; i < count; i++)
        if (c->local.port == filter->ports[i] || c->remote.port == filter->ports[i])
            return 1;
    return 0;
}

struct TcpReading {
    const struct TcpFilter *filter;
    struct Growing list;
};

// Adds one line's connection, where the filter asks for it.  Returns 0,
// or -1 when there is no memory.
static int AddTcpLine(const char *line, int words, struct TcpReading *reading)
{
    struct TcpConnection c;

    memset(&c, 0, sizeof c);
    if (ReadTcpLine(line, words, &c) != 0 || !Wanted(reading->filter, &c))
        return 0; // the heading, a line of another shape, or one not asked for
    struct TcpConnection *slot = (struct TcpConnection *)Grow(&reading->list);
    if (slot == NULL)
        return -1;
    *slot = c;
    return 0;
}

// Adds the connections of one /proc/net file, read in chunks of whole
// lines.  Returns 0, -1 when it cannot be read, or -2 when there is no
// memory for them.
enum { TCP_CHUNK_BYTES = 8192 };
static int ReadTcpFile(const char *path, int words, struct TcpReading *reading)
{
    size_t kept = 0;
    ssize_t length = 0;

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // On the heap: the stack may be small.
    char *chunk = (char *)malloc(TCP_CHUNK_BYTES);
    if (chunk == NULL) {
        close(fd);
        return -2;
    }
    int status = 0;
    while (status == 0 && (length = read(fd, chunk + kept, TCP_CHUNK_BYTES - 1 - kept)) > 0) {
        size_t end = kept + (size_t)length, start = 0, i;
        for (i = 0; i < end && status == 0; i++) {
            if (chunk[i] != '\n')
                continue;
            chunk[i] = 0;
            if (AddTcpLine(chunk + start, words, reading) != 0)
                status = -2;
            start = i + 1;
        }
        // A line longer than the chunk is of no shape read here.
        kept = start == 0 && end == TCP_CHUNK_BYTES - 1 ? 0 : end - start;
        memmove(chunk, chunk + end - kept, kept);
    }
    if (status == 0 && length < 0)
        status = -1;
    free(chunk);
    close(fd);
    return status;
}

// An address of a diag answer (in network order, four words of it for
// IPv6) as an end.
static void DiagEnd(int family, const __be32 address[4], __be16 port, struct TcpEnd *end)
{
    memset(end, 0, sizeof *end);
    end->port = ntohs(port);
    SetEndAddress(end, (const unsigned char *)address, family == AF_INET ? 1 : 4);
}

// The socket's cgroup id, as the kernel numbers the attribute.
enum { DIAG_CGROUP_ID = 21 };

// An attribute of an inet_diag answer: tcp_info's bytes_acked (where the
// kernel's tcp_info is long enough to hold it: kernels before 4.1 have
// none), the cgroup id.
static void ReadTcpAttribute(const struct nlattr *a, struct TcpConnection *c)
{
    const char *data = (const char *)a + NLA_HDRLEN;
    size_t size = a->nla_len - NLA_HDRLEN;
    static const size_t acked = offsetof(struct tcp_info, tcpi_bytes_acked);
    uint64_t value;

    if (a->nla_type == INET_DIAG_INFO && size >= acked + sizeof value) {
        memcpy(&value, data + acked, sizeof value);
        c->bytesAcked = value;
    } else if (a->nla_type == DIAG_CGROUP_ID && size >= sizeof value) {
        memcpy(&value, data, sizeof value);
        c->cgroup = value;
    }
}

// One inet_diag answer into the list.
static int AddTcp(const struct nlmsghdr *h, void *context)
{
    struct Growing *list = (struct Growing *)context;
    const struct inet_diag_msg *msg = (const struct inet_diag_msg *)NLMSG_DATA(h);
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof *msg))
        return -1;
    if (msg->idiag_family != AF_INET && msg->idiag_family != AF_INET6)
        return 0;
    struct TcpConnection *c = (struct TcpConnection *)Grow(list);
    if (c == NULL)
        return -1;
    memset(c, 0, sizeof *c);
    DiagEnd(msg->idiag_family, msg->id.idiag_src, msg->id.idiag_sport, &c->local);
    DiagEnd(msg->idiag_family, msg->id.idiag_dst, msg->id.idiag_dport, &c->remote);
    c->family = msg->idiag_family == AF_INET ? CLIENT_IPV4 : CLIENT_IPV6;
    c->state = msg->idiag_state;
    c->owner = (uid_t)msg->idiag_uid;
    c->inode = msg->idiag_inode;
    c->bytesAcked = BYTES_ACKED_UNKNOWN;
    size_t left = h->nlmsg_len - NLMSG_LENGTH(sizeof *msg);
    const struct nlattr *a = (const struct nlattr *)(msg + 1);
    while (left >= sizeof *a && a->nla_len >= sizeof *a && a->nla_len <= left) {
        ReadTcpAttribute(a, c);
        size_t step = NLA_ALIGN(a->nla_len);
        if (step >= left)
            break;
        left -= step;
        a = (const struct nlattr *)((const char *)a + step);
    }
    return 0;
}

// Two comparisons for each port, its local end's and its remote end's:
// each an operation and the port (in the next operation's `no`), and a
// jump between one comparison and the next.
enum { BYTECODE_OPS = MAX_TCP_FILTER_PORTS * 2 * 3 };

// The filter's ports as inet_diag bytecode, as ss builds "sport = :P or
// dport = :P or ...": where a comparison holds, the program goes on to
// the jump after it, to its end (the socket is sent); where it fails, to
// the next comparison, and from the last one past the end (the socket is
// not).  Returns its size in bytes, 0 for no ports.
static size_t PortBytecode(const struct TcpFilter *filter, struct inet_diag_bc_op *ops)
{
    static const unsigned char codes[2] = {INET_DIAG_BC_S_EQ, INET_DIAG_BC_D_EQ};
    size_t comparisons = 2 * PortCount(filter), n = 0, i;

    if (comparisons == 0)
        return 0;
    size_t size = (3 * comparisons - 1) * sizeof *ops;
    for (i = 0; i < comparisons; i++) {
        ops[n].code = codes[i % 2];
        ops[n].yes = 2 * sizeof *ops;
        ops[n++].no = 3 * sizeof *ops;
        ops[n].code = INET_DIAG_BC_NOP;
        ops[n].yes = 0;
        ops[n++].no = (unsigned short)filter->ports[i / 2];
        if (i + 1 == comparisons)
            break;
        ops[n].code = INET_DIAG_BC_JMP;
        ops[n].yes = sizeof *ops;
        ops[n].no = (unsigned short)(size - n * sizeof *ops);
        n++;
    }
    return size;
}

struct TcpAsk {
    struct nlmsghdr header;
    struct inet_diag_req request;
    struct nlattr attribute;
    struct inet_diag_bc_op bytecode[BYTECODE_OPS];
};

static int DumpTcp(const struct TcpFilter *filter, struct Growing *list)
{
    struct TcpAsk ask;

    memset(&ask, 0, sizeof ask);
    size_t bytecode = PortBytecode(filter, ask.bytecode);
    ask.header.nlmsg_len = (unsigned int)offsetof(struct TcpAsk, attribute);
    if (bytecode > 0) {
        ask.attribute.nla_type = INET_DIAG_REQ_BYTECODE;
        ask.attribute.nla_len = (unsigned short)(NLA_HDRLEN + bytecode);
        ask.header.nlmsg_len += NLA_HDRLEN + (unsigned int)bytecode;
    }
    ask.header.nlmsg_type = TCPDIAG_GETSOCK;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.idiag_family = AF_INET;
    ask.request.idiag_states = filter->states;
    ask.request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    return Dump(&ask, ask.header.nlmsg_len, AddTcp, list);
}

long ListTcpConnections(const struct TcpFilter *filter, struct TcpConnection **connections)
{
    struct TcpReading reading = {filter, {NULL, 0, 0, sizeof **connections}};

    if (DumpTcp(filter, &reading.list) == 0) {
        *connections = (struct TcpConnection *)reading.list.items;
        return (long)reading.list.count;
    }
    free(reading.list.items);
    return ReadProcNetTcp(filter, connections);
}

long ReadProcNetTcp(const struct TcpFilter *filter, struct TcpConnection **connections)
{
    struct TcpReading reading = {filter, {NULL, 0, 0, sizeof **connections}};

    int v4 = ReadTcpFile("/proc/net/tcp", 1, &reading);
    int v6 = ReadTcpFile("/proc/net/tcp6", 4, &reading);
    if ((v4 != 0 && v6 != 0) || v4 == -2 || v6 == -2) {
        free(reading.list.items);
        return -1;
    }
    *connections = (struct TcpConnection *)reading.list.items;
    return (long)reading.list.count;
}

int SameAddress(const struct TcpEnd *a, const struct TcpEnd *b)
{
    return a->kind == b->kind && memcmp(a->address, b->address, sizeof a->address) == 0;
}
