// Sockets, as an unprivileged process can see them: the sockets a process
// holds, which processes hold given sockets, every unix socket with its
// peer and owner (sock_diag), and the TCP connections asked for with
// their owners, their sockets' families, what their other ends have
// acknowledged and their cgroups (sock_diag, filtered in the kernel; else
// /proc/net, without the last two).  Host-facing; asked by the steps that
// find the client connected now (multiplexers, desktops).  Nothing here
// decides whose a
// connection is: the steps do.
#ifndef ROVANDEL_PEERS_H
#define ROVANDEL_PEERS_H

#include <stddef.h>
#include <sys/types.h>

// Every owner, where an owner is asked for.
static const uid_t ANY_OWNER = (uid_t)-1;

// Sorts a list of socket inodes, ascending; and whether such a sorted
// list (of any length, none included) holds an inode.
void SortInodes(unsigned long *inodes, size_t count);
int InodesHold(const unsigned long *inodes, size_t count, unsigned long inode);

// The inodes of the sockets a process holds, ascending and without
// repeats, in *inodes (to be freed).  Returns their number, or -1 when
// its descriptors cannot be read (gone, another user's, no memory).
long ProcessSockets(pid_t pid, unsigned long **inodes);

// Whether a process holds one of the sockets inodes[0..count)
// (ascending): its descriptors are read newest first, until one is.
// Returns 1, 0, or -1 when they cannot be read.
int HoldsOneOf(pid_t pid, const unsigned long *inodes, size_t count);

struct SocketHolder {
    unsigned long inode;
    pid_t pid;
};

// The processes of owner (or of every owner) holding any of the sockets
// inodes[0..count) (ascending): for each inode found, one holder, in
// *holders (to be freed).  The processes in first[0..firstCount) are
// looked at before the rest, and the search ends once every inode has a
// holder.  Returns the number of holders found, or -1 when /proc cannot
// be listed or there is no memory.
long FindHolders(const unsigned long *inodes, size_t count, uid_t owner, const pid_t *first,
                 size_t firstCount, struct SocketHolder **holders);

enum { UNIX_NAME_SIZE = 108 };

// A unix socket of this machine.
// A unix socket's state, as the kernel numbers it (after its TCP states).
enum { SOCKET_CONNECTED = 1, SOCKET_LISTENING = 10 };

struct UnixSocket {
    unsigned long inode;
    unsigned long peer;         // the socket at its other end, 0 for none
    uid_t owner;                // who made it
    int state;                  // SOCKET_CONNECTED, SOCKET_LISTENING, ...
    char name[UNIX_NAME_SIZE + 1]; // its address, zero-ended; abstract ones begin with '@'
};

// Every unix socket of the caller's network namespace, ascending by
// inode, in *sockets (to be freed).  Returns their number, or -1 when
// the kernel cannot be asked.
long ListUnixSockets(struct UnixSocket **sockets);

// The socket of that inode in a list from ListUnixSockets, or NULL.
const struct UnixSocket *FindUnixSocket(const struct UnixSocket *sockets, size_t count,
                                        unsigned long inode);

// An end of a TCP connection: kind is CLIENT_IPV4 (address[0..3]) or
// CLIENT_IPV6 (address[0..15]); an IPv4-mapped IPv6 address is IPv4.
struct TcpEnd {
    int kind;
    unsigned char address[16];
    unsigned int port;
};

// TCP states as the kernel numbers them.
enum { TCP_STATE_ESTABLISHED = 1, TCP_STATE_TIME_WAIT = 6, TCP_STATE_LISTEN = 10 };

// A state's bit in a filter's states.
static inline unsigned int TcpStateBit(int state)
{
    return 1U << state;
}

enum { MAX_TCP_FILTER_PORTS = 16 };

// Which TCP sockets a listing asks for: those in one of the states, and,
// where ports are given, with either end on one of them (a listener's
// own port, or either end of a connection).  The kernel filters them
// where it can; the /proc/net reading keeps the same ones.
struct TcpFilter {
    unsigned int states;                       // TcpStateBit of each
    size_t portCount;                          // 0: every port; at most the maximum
    unsigned int ports[MAX_TCP_FILTER_PORTS];
};

// Bytes acknowledged, where they cannot be read.
static const unsigned long long BYTES_ACKED_UNKNOWN = ~0ULL;

struct TcpConnection {
    struct TcpEnd local, remote;
    int family;          // the socket's own, CLIENT_IPV4 or CLIENT_IPV6 (whose ends may be IPv4)
    int state;
    uid_t owner;
    unsigned long inode;                // 0 for a connection no socket holds (TIME-WAIT)
    unsigned long long bytesAcked;      // tcp_info's bytes_acked, or BYTES_ACKED_UNKNOWN
    unsigned long long cgroup;          // the socket's cgroup id; 0 where not known
};

// The TCP sockets of the caller's network namespace, IPv4 and IPv6, that
// the filter asks for, in *connections (to be freed): one dump of the
// kernel's table, filtered there; where the kernel has no such dump,
// /proc/net/tcp and tcp6, where bytesAcked is BYTES_ACKED_UNKNOWN and
// cgroup 0.  Returns
// their number, or -1 when neither can be read.
long ListTcpConnections(const struct TcpFilter *filter, struct TcpConnection **connections);

// The same from /proc/net/tcp and tcp6 alone: the reading where the
// kernel has no such dump.
long ReadProcNetTcp(const struct TcpFilter *filter, struct TcpConnection **connections);

// Whether two ends have the same address (ports aside).
int SameAddress(const struct TcpEnd *a, const struct TcpEnd *b);

#endif
