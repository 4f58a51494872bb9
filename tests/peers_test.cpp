// The socket facts against sockets the test makes itself: unix sockets
// connected through a path, held by the test and by a child of its own,
// and TCP connections over loopback from addresses of the test's choice,
// IPv4 and IPv4-mapped IPv6.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "client.h"
#include "peers.h"

namespace {

unsigned long InodeOf(int fd)
{
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    return (unsigned long)st.st_ino;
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
        int listener = socket(t.family, SOCK_STREAM, 0);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_storage any;
        socklen_t size;
        memset(&any, 0, sizeof any);
        if (t.family == AF_INET) {
            struct sockaddr_in *a = (struct sockaddr_in *)&any;
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *a;
        } else {
            // A dual-stack listener: IPv4 clients come as mapped addresses.
            struct sockaddr_in6 *a = (struct sockaddr_in6 *)&any;
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            int no = 0;
            setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            size = sizeof *a;
        }
        ASSERT_EQ(bind(listener, (struct sockaddr *)&any, size), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, (struct sockaddr *)&any, &size), 0);
        unsigned short port = ntohs(t.family == AF_INET ? ((struct sockaddr_in *)&any)->sin_port
                                                        : ((struct sockaddr_in6 *)&any)->sin6_port);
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
        long n = ListTcpConnections(&all);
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
        EXPECT_EQ(accepted->local.port, port);
        EXPECT_EQ(accepted->remote.kind, CLIENT_IPV4) << "a mapped address is IPv4";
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

} // namespace
