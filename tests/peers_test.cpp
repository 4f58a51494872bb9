// The socket facts against sockets the test makes itself: unix sockets
// connected through a path, held by the test and by a child of its own,
// and TCP connections over loopback from addresses of the test's choice,
// IPv4 and IPv4-mapped IPv6, in several states on several ports, read
// through the kernel's filter and through /proc/net, with the cgroup of
// the process that made them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client.h"
#include "peers.h"

namespace {

unsigned long InodeOf(int fd)
{
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    return (unsigned long)st.st_ino;
}

// The id of this process's cgroup (the inode of its directory on the
// cgroup2 mount, as /proc/self/cgroup and mountinfo name it), or 0 where
// there is none.
unsigned long long OwnCgroupId()
{
    std::ifstream cgroup("/proc/self/cgroup"), mounts("/proc/self/mountinfo");
    std::string line, path, root, point;
    while (std::getline(cgroup, line))
        if (line.compare(0, 3, "0::") == 0)
            path = line.substr(3);
    while (point.empty() && std::getline(mounts, line)) {
        std::istringstream words(line);
        std::string id, parent, device, r, p, word;
        words >> id >> parent >> device >> r >> p;
        while (words >> word && word != "-")
            ;
        if (words >> word && word == "cgroup2") {
            root = r;
            point = p;
        }
    }
    if (path.empty() || point.empty() || path.compare(0, root.size(), root) != 0)
        return 0;
    struct stat st;
    std::string dir = point + "/" + path.substr(root == "/" ? 0 : root.size());
    return stat(dir.c_str(), &st) == 0 ? (unsigned long long)st.st_ino : 0;
}

// Whether the kernel's socket dump can be asked (an emulator may serve
// only /proc/net's listing, which names no cgroup).
bool KernelDumps()
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

bool Holds(pid_t pid, unsigned long inode)
{
    unsigned long *inodes = nullptr;
    long n = ProcessSockets(pid, &inodes);
    bool found = false;
    for (long i = 0; i < n; i++)
        found = found || inodes[i] == inode;
    for (long i = 1; i < n; i++)
        EXPECT_LT(inodes[i - 1], inodes[i]) << "ascending, without repeats";
    free(inodes);
    return found;
}

// A listener at a path of the test's own, a client connected to it and
// the accepted end; all closed, and the path removed, when it goes.
struct UnixPair {
    std::string path;
    int listener = -1, client = -1, server = -1;
    UnixPair() = default;
    UnixPair(const UnixPair &) = delete;
    UnixPair &operator=(const UnixPair &) = delete;
    ~UnixPair()
    {
        for (int fd : {client, server, listener})
            if (fd >= 0)
                close(fd);
        if (!path.empty()) {
            unlink(path.c_str());
            rmdir(path.substr(0, path.rfind('/')).c_str());
        }
    }
};

void ConnectUnix(UnixPair &p)
{
    char dir[] = "/tmp/rovandel-peers-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    p.path = std::string(dir) + "/sock";
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, p.path.c_str(), sizeof address.sun_path - 1);
    p.listener = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(p.listener, (struct sockaddr *)&address, sizeof address), 0);
    EXPECT_EQ(listen(p.listener, 1), 0);
    p.client = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(connect(p.client, (struct sockaddr *)&address, sizeof address), 0);
    p.server = accept(p.listener, nullptr, nullptr);
    EXPECT_GE(p.server, 0);
}

TEST(Peers, UnixSocketsWithTheirPeersOwnersAndNames)
{
    UnixPair p;
    ConnectUnix(p);
    struct UnixSocket *all = nullptr;
    long n = ListUnixSockets(&all);
    ASSERT_GT(n, 2);
    const struct UnixSocket *client = FindUnixSocket(all, (size_t)n, InodeOf(p.client));
    const struct UnixSocket *server = FindUnixSocket(all, (size_t)n, InodeOf(p.server));
    const struct UnixSocket *listener = FindUnixSocket(all, (size_t)n, InodeOf(p.listener));
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(client->peer, InodeOf(p.server));
    EXPECT_EQ(server->peer, InodeOf(p.client));
    EXPECT_EQ(server->owner, getuid());
    EXPECT_EQ(server->state, 1);
    EXPECT_EQ(listener->state, 10);
    EXPECT_EQ(std::string(listener->name), p.path);
    EXPECT_EQ(std::string(server->name), p.path) << "an accepted socket has the listener's name";
    EXPECT_EQ(std::string(client->name), "");
    EXPECT_EQ(FindUnixSocket(all, (size_t)n, 1), nullptr);
    free(all);
}

TEST(Peers, WhoHoldsASocket)
{
    UnixPair p;
    ConnectUnix(p);
    unsigned long mine = InodeOf(p.client), theirs = InodeOf(p.server);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child keeps only the server end, and ends with the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(p.client);
        close(ready[0]);
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(p.server);
    p.server = -1;
    EXPECT_TRUE(Holds(getpid(), mine));
    EXPECT_FALSE(Holds(getpid(), theirs));
    EXPECT_TRUE(Holds(child, theirs));

    unsigned long wanted[2] = {mine < theirs ? mine : theirs, mine < theirs ? theirs : mine};
    for (pid_t first : {getpid(), child, (pid_t)0}) {
        struct SocketHolder *holders = nullptr;
        long n = FindHolders(wanted, 2, getuid(), &first, first == 0 ? 0 : 1, &holders);
        ASSERT_EQ(n, 2);
        for (long i = 0; i < n; i++)
            EXPECT_EQ(holders[i].pid, holders[i].inode == mine ? getpid() : child);
        free(holders);
    }
    // Another owner's processes are not looked into.
    struct SocketHolder *none = nullptr;
    EXPECT_EQ(FindHolders(wanted, 2, getuid() + 1, nullptr, 0, &none), 0);
    free(none);
    EXPECT_EQ(ProcessSockets(2147480000, nullptr), -1);

    // One of a list held, newest descriptor first or not: the child holds
    // the server end alone, the test the client end, among its others.
    unsigned long justMine[1] = {mine}, justTheirs[1] = {theirs};
    EXPECT_EQ(HoldsOneOf(getpid(), wanted, 2), 1);
    EXPECT_EQ(HoldsOneOf(getpid(), justMine, 1), 1);
    EXPECT_EQ(HoldsOneOf(getpid(), justTheirs, 1), 0);
    EXPECT_EQ(HoldsOneOf(child, justTheirs, 1), 1);
    EXPECT_EQ(HoldsOneOf(child, justMine, 1), 0);
    EXPECT_EQ(HoldsOneOf(child, wanted, 0), 0);
    EXPECT_EQ(HoldsOneOf(2147480000, wanted, 2), -1);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

// A listener on loopback (IPv4, or IPv6 taking IPv4 clients as mapped
// addresses) at a port the kernel picks.
static int ListenOnLoopback(int family, unsigned int *port)
{
    int fd = socket(family, SOCK_STREAM, 0);
    struct sockaddr_storage any;
    socklen_t size;
    memset(&any, 0, sizeof any);
    if (family == AF_INET) {
        struct sockaddr_in *a = (struct sockaddr_in *)&any;
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *a;
    } else {
        struct sockaddr_in6 *a = (struct sockaddr_in6 *)&any;
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        int no = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        size = sizeof *a;
    }
    EXPECT_EQ(bind(fd, (struct sockaddr *)&any, size), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    EXPECT_EQ(getsockname(fd, (struct sockaddr *)&any, &size), 0);
    *port = ntohs(family == AF_INET ? ((struct sockaddr_in *)&any)->sin_port
                                    : ((struct sockaddr_in6 *)&any)->sin6_port);
    return fd;
}

// A listener on the loopback address, a client bound to from first; the
// accepted connection as /proc/net lists it.
struct TcpCase {
    int family;       // of the listener and the client
    const char *from; // the client's address, IPv4 text
};

TEST(Peers, TcpConnectionsWithTheirRemoteEndsOwnersAndInodes)
{
    for (TcpCase t : {TcpCase{AF_INET, "127.0.0.33"}, TcpCase{AF_INET6, "127.0.0.34"}}) {
        SCOPED_TRACE(t.from);
        unsigned int port = 0;
        int listener = ListenOnLoopback(t.family, &port);
        ASSERT_GE(listener, 0);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in from, to;
        memset(&from, 0, sizeof from);
        from.sin_family = AF_INET;
        inet_pton(AF_INET, t.from, &from.sin_addr);
        ASSERT_EQ(bind(client, (struct sockaddr *)&from, sizeof from), 0);
        to = from;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ASSERT_EQ(connect(client, (struct sockaddr *)&to, sizeof to), 0);
        int server = accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0);

        struct TcpConnection *all = nullptr;
        struct TcpFilter every = {~0U, 0, {0}};
        long n = ListTcpConnections(&every, &all);
        ASSERT_GT(n, 0);
        const struct TcpConnection *accepted = nullptr, *listening = nullptr;
        for (long i = 0; i < n; i++) {
            if (all[i].inode == InodeOf(server))
                accepted = &all[i];
            if (all[i].inode == InodeOf(listener))
                listening = &all[i];
        }
        ASSERT_NE(accepted, nullptr);
        ASSERT_NE(listening, nullptr);
        EXPECT_EQ(accepted->state, TCP_STATE_ESTABLISHED);
        EXPECT_EQ(listening->state, TCP_STATE_LISTEN);
        EXPECT_EQ(accepted->owner, getuid());
        unsigned long long own = OwnCgroupId();
        if (own != 0 && KernelDumps()) {
            EXPECT_EQ(accepted->cgroup, own) << "the cgroup of the process that made it";
        }
        EXPECT_EQ(listening->cgroup, accepted->cgroup);
        EXPECT_EQ(accepted->local.port, port);
        EXPECT_EQ(accepted->remote.kind, CLIENT_IPV4) << "a mapped address is IPv4";
        EXPECT_EQ(accepted->family, t.family == AF_INET ? CLIENT_IPV4 : CLIENT_IPV6)
            << "the socket's own family";
        EXPECT_EQ(listening->family, accepted->family);
        unsigned char expected[16] = {0};
        inet_pton(AF_INET, t.from, expected);
        EXPECT_EQ(memcmp(accepted->remote.address, expected, 16), 0);
        struct TcpEnd same = accepted->remote;
        EXPECT_TRUE(SameAddress(&same, &accepted->remote));
        same.address[3] ^= 1;
        EXPECT_FALSE(SameAddress(&same, &accepted->remote));
        free(all);
        close(server);
        close(client);
        close(listener);
    }
}

// The TCP sockets of a filter's fixture: on each of three ports a
// listener, a connection established and one whose client has shut its
// end (FIN-WAIT-2 at the client, CLOSE-WAIT at the server); the second
// port's listener IPv6.  Each established client has sent five bytes
// and read three back.  All closed when it goes.
struct TcpScene {
    unsigned int port[3];
    int listener[3], client[3], server[3], closingClient[3], closingServer[3];
    TcpScene()
    {
        for (int i = 0; i < 3; i++) {
            listener[i] = ListenOnLoopback(i == 1 ? AF_INET6 : AF_INET, &port[i]);
            client[i] = Connect(port[i]);
            server[i] = accept(listener[i], nullptr, nullptr);
            closingClient[i] = Connect(port[i]);
            closingServer[i] = accept(listener[i], nullptr, nullptr);
            shutdown(closingClient[i], SHUT_WR);
            char bytes[5] = {0};
            EXPECT_EQ(write(client[i], bytes, 5), 5);
            EXPECT_EQ(read(server[i], bytes, 5), 5);
            EXPECT_EQ(write(server[i], bytes, 3), 3);
            EXPECT_EQ(read(client[i], bytes, 3), 3);
            EXPECT_EQ(read(closingServer[i], bytes, 1), 0) << "the client's end is shut";
        }
    }
    TcpScene(const TcpScene &) = delete;
    TcpScene &operator=(const TcpScene &) = delete;
    ~TcpScene()
    {
        for (int i = 0; i < 3; i++)
            for (int fd : {listener[i], client[i], server[i], closingClient[i], closingServer[i]})
                if (fd >= 0)
                    close(fd);
    }
    static int Connect(unsigned int port)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((unsigned short)port);
        EXPECT_EQ(connect(fd, (struct sockaddr *)&to, sizeof to), 0);
        return fd;
    }
};

enum { CLOSE_WAIT = 8, FIN_WAIT2 = 5 };

// Which of the scene's sockets a filter asks for: its states, its ports
// (by the scene's index), and the sockets that come back (L listener,
// C client, S server, c closing client, s closing server, each with its
// port's index).
struct FilterCase {
    const char *what;
    unsigned int states;
    std::vector<int> ports;
    std::set<std::string> expected;
};

std::set<std::string> SceneSockets(const TcpScene &scene, const struct TcpConnection *all, long n,
                                   std::map<std::string, const TcpConnection *> *found)
{
    std::set<std::string> names;
    for (long i = 0; i < n; i++)
        for (int p = 0; p < 3; p++) {
            const char *kinds = "LCScs";
            int fds[5] = {scene.listener[p], scene.client[p], scene.server[p],
                          scene.closingClient[p], scene.closingServer[p]};
            for (int k = 0; k < 5; k++)
                if (all[i].inode != 0 && all[i].inode == InodeOf(fds[k])) {
                    std::string name = std::string(1, kinds[k]) + std::to_string(p);
                    names.insert(name);
                    (*found)[name] = &all[i];
                }
        }
    return names;
}

TEST(Peers, TcpFilterKeepsOnlyTheStatesAndPortsAskedFor)
{
    TcpScene scene;
    const unsigned int established = TcpStateBit(TCP_STATE_ESTABLISHED),
                       listen = TcpStateBit(TCP_STATE_LISTEN);
    const FilterCase cases[] = {
        {"established on one port", established, {0}, {"C0", "S0"}},
        {"established and listening on two ports, one IPv6",
         established | listen,
         {0, 1},
         {"L0", "C0", "S0", "L1", "C1", "S1"}},
        {"listening on every port", listen, {}, {"L0", "L1", "L2"}},
        {"closing on two ports",
         TcpStateBit(CLOSE_WAIT) | TcpStateBit(FIN_WAIT2),
         {1, 2},
         {"c1", "s1", "c2", "s2"}},
        {"every state on one port", ~0U, {2}, {"L2", "C2", "S2", "c2", "s2"}},
    };
    for (const FilterCase &t : cases) {
        SCOPED_TRACE(t.what);
        struct TcpFilter filter;
        memset(&filter, 0, sizeof filter);
        filter.states = t.states;
        for (int p : t.ports)
            filter.ports[filter.portCount++] = scene.port[p];
        struct TcpConnection *kernel = nullptr, *proc = nullptr;
        long kernelCount = ListTcpConnections(&filter, &kernel);
        long procCount = ReadProcNetTcp(&filter, &proc);
        ASSERT_GE(kernelCount, 0);
        ASSERT_GE(procCount, 0);
        std::map<std::string, const TcpConnection *> fromKernel, fromProc;
        EXPECT_EQ(SceneSockets(scene, kernel, kernelCount, &fromKernel), t.expected);
        EXPECT_EQ(SceneSockets(scene, proc, procCount, &fromProc), t.expected) << "the fallback";
        // Nothing else of the machine's that the filter does not ask for.
        for (const auto &[list, count] : {std::make_pair(kernel, kernelCount),
                                          std::make_pair(proc, procCount)})
            for (long i = 0; i < count; i++) {
                const struct TcpConnection &c = list[i];
                EXPECT_NE(filter.states & TcpStateBit(c.state), 0U) << c.state;
                bool onPort = filter.portCount == 0;
                for (size_t p = 0; p < filter.portCount; p++)
                    onPort = onPort || c.local.port == filter.ports[p] ||
                             c.remote.port == filter.ports[p];
                EXPECT_TRUE(onPort) << c.local.port << " " << c.remote.port;
            }
        // Both readings say the same of each socket.
        for (const auto &[name, k] : fromKernel) {
            SCOPED_TRACE(name);
            ASSERT_EQ(fromProc.count(name), 1U);
            const TcpConnection *p = fromProc[name];
            EXPECT_EQ(k->state, p->state);
            EXPECT_EQ(k->owner, p->owner);
            EXPECT_EQ(k->local.port, p->local.port);
            EXPECT_EQ(k->remote.port, p->remote.port);
            EXPECT_TRUE(SameAddress(&k->local, &p->local));
            EXPECT_TRUE(SameAddress(&k->remote, &p->remote));
            if (name[0] != 'L') {
                EXPECT_EQ(k->local.kind, CLIENT_IPV4) << "a mapped address is IPv4";
            }
            EXPECT_EQ(p->bytesAcked, BYTES_ACKED_UNKNOWN) << "/proc/net has no tcp_info";
            EXPECT_EQ(p->cgroup, 0U);
        }
        free(kernel);
        free(proc);
    }
}

// The kernel's dump carries each socket's tcp_info and cgroup: the bytes
// the other end acknowledged (what it has taken in), the cgroup of the
// process that made it.
TEST(Peers, TcpDumpCarriesBytesAckedAndCgroup)
{
    TcpScene scene;
    struct TcpFilter filter;
    memset(&filter, 0, sizeof filter);
    filter.states = TcpStateBit(TCP_STATE_ESTABLISHED) | TcpStateBit(CLOSE_WAIT);
    filter.ports[filter.portCount++] = scene.port[0];
    struct TcpConnection *all = nullptr;
    std::map<std::string, const TcpConnection *> found;
    long n = ListTcpConnections(&filter, &all);
    ASSERT_EQ(SceneSockets(scene, all, n, &found), (std::set<std::string>{"C0", "S0", "s0"}));
    // (The kernel acknowledges what it has received at once on loopback;
    // a delayed acknowledgement is given time.)
    for (int tries = 0; (found["C0"]->bytesAcked < 5 || found["S0"]->bytesAcked != 3) && tries < 50;
         tries++) {
        free(all);
        usleep(10000);
        n = ListTcpConnections(&filter, &all);
        ASSERT_EQ(SceneSockets(scene, all, n, &found), (std::set<std::string>{"C0", "S0", "s0"}));
    }
    EXPECT_GE(found["C0"]->bytesAcked, 5U) << "the five bytes the server read";
    EXPECT_EQ(found["S0"]->bytesAcked, 3U) << "an accepted socket's: the three bytes the client read";
    EXPECT_LT(found["s0"]->bytesAcked, 2U) << "nothing sent, the handshake aside";
    EXPECT_NE(found["C0"]->cgroup, 0U);
    for (const auto &[name, c] : found)
        EXPECT_EQ(c->cgroup, found["C0"]->cgroup) << name << ": one process's sockets";
    free(all);
}

} // namespace
