// The desktop rules over fixtures of the machine's sockets: xrdp.ini's
// ports, xrdp's user, an xrdp desktop connected or not and its client by
// the one-address rule (both backends), a display's X server sockets,
// a VNC desktop's viewers, those through a tunnel among them, and an
// x2go agent's client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tunnels.h"
#include "viewers.h"
#include "vnc.h"
#include "xrdp.h"
#include "xserver.h"

namespace {

const uid_t USER = 1000, XRDP = 110, OTHER_USER = 1001;

TcpEnd End(const char *address, unsigned int port)
{
    TcpEnd end;
    memset(&end, 0, sizeof end);
    end.port = port;
    if (inet_pton(AF_INET, address, end.address) == 1)
        end.kind = CLIENT_IPV4;
    else {
        EXPECT_EQ(inet_pton(AF_INET6, address, end.address), 1) << address;
        end.kind = CLIENT_IPV6;
    }
    return end;
}

// A connection whose socket's family is its local end's, unless given;
// bytesAcked, what its other end has acknowledged (a desktop's worth
// unless given); made in no cgroup known, unless set.
TcpConnection Tcp(const char *local, unsigned int localPort, const char *remote,
                  unsigned int remotePort, int state, uid_t owner, unsigned long inode,
                  unsigned long long bytesAcked = 250000, int family = 0)
{
    TcpConnection c;
    c.local = End(local, localPort);
    c.remote = End(remote, remotePort);
    c.family = family != 0 ? family : c.local.kind;
    c.state = state;
    c.owner = owner;
    c.inode = inode;
    c.bytesAcked = bytesAcked;
    c.cgroup = 0;
    return c;
}

const int LISTEN = TCP_STATE_LISTEN, ESTABLISHED = TCP_STATE_ESTABLISHED,
          TIME_WAIT = TCP_STATE_TIME_WAIT, FIN_WAIT1 = 4, FIN_WAIT2 = 5, CLOSE_WAIT = 8,
          LAST_ACK = 9;

UnixSocket Unix(unsigned long inode, unsigned long peer, uid_t owner, int state, const char *name)
{
    UnixSocket u;
    memset(&u, 0, sizeof u);
    u.inode = inode;
    u.peer = peer;
    u.owner = owner;
    u.state = state;
    strncpy(u.name, name, UNIX_NAME_SIZE);
    return u;
}

// What a client comes to: its address, "unknown", or "console".
std::string Said(const LoginClient &client)
{
    char text[INET6_ADDRSTRLEN];
    switch (client.kind) {
    case CLIENT_IPV4:
        return inet_ntop(AF_INET, client.address, text, sizeof text);
    case CLIENT_IPV6:
        return inet_ntop(AF_INET6, client.address, text, sizeof text);
    case CLIENT_UNKNOWN:
        return "unknown";
    case CLIENT_NAME:
        return std::string("name ") + client.name;
    default:
        return "kind " + std::to_string(client.kind);
    }
}

TEST(Desktops, XrdpPortsFromXrdpIni)
{
    struct Case {
        const char *name, *text;
        std::vector<unsigned int> ports;
    } cases[] = {
        {"a number", "[Globals]\nini_version=1\nport=3390\n", {3390}},
        {"tcp://", "[Globals]\nport=tcp://:3389\n", {3389}},
        {"absent: the default", "[Globals]\nfork=true\n", {3389}},
        {"no file", "", {3389}},
        {"another section's port is no listener", "[Globals]\nfork=true\n[Xorg]\nport=-1\n",
         {3389}},
        {"several words, any case, blanks", "[globals]\n; port=1\n  Port = tcp6://{::1}:3391 "
         "unix://./tmp/xrdp.socket tcp://.:3392\r\n", {3391, 3392}},
        {"vsock only: no TCP port", "[Globals]\nport=vsock://1:3389\n", {}},
        {"the first port= of Globals", "[Globals]\nport=3393\nport=3394\n", {3393}},
    };
    for (const Case &c : cases) {
        unsigned int ports[MAX_XRDP_PORTS];
        size_t n = ReadXrdpPorts(c.text, ports);
        EXPECT_EQ(std::vector<unsigned int>(ports, ports + n), c.ports) << c.name;
    }
}

// An xrdp desktop of display 10: xorgxrdp's and chansrv's listeners, and
// the connections xrdp's process makes into them while connected.
const char *const DISPLAY_SOCKET = "/run/xrdp/sockdir/xrdp_display_10";
const char *const CHANSRV_SOCKET = "/run/xrdp/sockdir/xrdp_chansrv_socket_10";

std::vector<UnixSocket> Listeners()
{
    return {Unix(100, 0, USER, LISTEN, DISPLAY_SOCKET), Unix(101, 0, USER, LISTEN, CHANSRV_SOCKET)};
}

// xrdp connected to both: the user's accepted ends (named as their
// listener), xrdp's connecting ends (unnamed).
void Connect(std::vector<UnixSocket> &s, unsigned long inode, uid_t xrdp = XRDP)
{
    s.push_back(Unix(inode, inode + 1, USER, 1, DISPLAY_SOCKET));
    s.push_back(Unix(inode + 1, inode, xrdp, 1, ""));
    s.push_back(Unix(inode + 2, inode + 3, USER, 1, CHANSRV_SOCKET));
    s.push_back(Unix(inode + 3, inode + 2, xrdp, 1, ""));
}

XrdpLook Look(std::vector<UnixSocket> s, const std::vector<TcpConnection> &tcp = {},
              unsigned long display = 10)
{
    std::sort(s.begin(), s.end(),
              [](const UnixSocket &a, const UnixSocket &b) { return a.inode < b.inode; });
    XrdpLook look;
    LookAtXrdp(USER, display, s.data(), s.size(), tcp.data(), tcp.size(), &look);
    return look;
}

TEST(Desktops, XrdpDesktopConnectedNowOrNot)
{
    std::vector<UnixSocket> s = Listeners();
    XrdpLook look = Look(s);
    EXPECT_TRUE(look.desktop);
    EXPECT_EQ(look.links, 0u) << "nobody connected";

    Connect(s, 200);
    look = Look(s);
    EXPECT_TRUE(look.desktop);
    ASSERT_EQ(look.links, 2u);
    EXPECT_EQ(look.link[0].inode, 200u);
    EXPECT_EQ(look.link[1].inode, 202u);
    EXPECT_EQ(look.link[0].owner, XRDP);
    EXPECT_EQ(look.link[1].owner, XRDP);

    EXPECT_FALSE(Look(s, {}, 11).desktop) << "another display's sockets";
    std::vector<UnixSocket> others = {Unix(100, 0, OTHER_USER, LISTEN, DISPLAY_SOCKET)};
    EXPECT_FALSE(Look(others).desktop) << "another user's sockets";
    EXPECT_FALSE(Look({Unix(100, 0, USER, LISTEN, "/tmp/.X11-unix/X10")}).desktop);

    // The user's own process connected to the user's X server is no link.
    std::vector<UnixSocket> own = Listeners();
    Connect(own, 300, USER);
    EXPECT_EQ(Look(own).links, 0u);
}

TEST(Desktops, XrdpXvncBackendConnectedOverTcp)
{
    std::vector<UnixSocket> s = {Unix(101, 0, USER, LISTEN, CHANSRV_SOCKET)};
    std::vector<TcpConnection> tcp = {
        Tcp("127.0.0.1", 5910, "0.0.0.0", 0, LISTEN, USER, 50),
    };
    XrdpLook look = Look(s, tcp);
    EXPECT_TRUE(look.desktop);
    EXPECT_EQ(look.links, 0u);

    tcp.push_back(Tcp("127.0.0.1", 5910, "127.0.0.1", 40000, ESTABLISHED, USER, 51));
    tcp.push_back(Tcp("127.0.0.1", 40000, "127.0.0.1", 5910, ESTABLISHED, XRDP, 52));
    look = Look(s, tcp);
    ASSERT_EQ(look.links, 1u);
    EXPECT_EQ(look.link[0].inode, 51u);
    EXPECT_EQ(look.link[0].owner, XRDP);

    // A viewer of the user's own on that port is no link; another user's
    // connection is a link of that user's, which XrdpClient weighs.
    tcp.push_back(Tcp("127.0.0.1", 5910, "127.0.0.1", 40001, ESTABLISHED, USER, 53));
    tcp.push_back(Tcp("127.0.0.1", 40001, "127.0.0.1", 5910, ESTABLISHED, USER, 54));
    tcp.push_back(Tcp("127.0.0.1", 5910, "127.0.0.1", 40002, ESTABLISHED, USER, 55));
    tcp.push_back(Tcp("127.0.0.1", 40002, "127.0.0.1", 5910, ESTABLISHED, OTHER_USER, 56));
    // xrdp's goodbye, not yet acknowledged: gone.
    tcp.push_back(Tcp("127.0.0.1", 5910, "127.0.0.1", 40003, CLOSE_WAIT, USER, 57));
    tcp.push_back(Tcp("127.0.0.1", 40003, "127.0.0.1", 5910, FIN_WAIT1, XRDP, 58));
    look = Look(s, tcp);
    ASSERT_EQ(look.links, 2u);
    EXPECT_EQ(look.link[1].inode, 55u);
    EXPECT_EQ(look.link[1].owner, OTHER_USER);
}

TEST(Desktops, XrdpUserOwnsTheListeners)
{
    const uid_t ROOT = 0, ACCOUNT = XRDP;
    const TcpConnection mine = Tcp("0.0.0.0", 3389, "0.0.0.0", 0, LISTEN, ACCOUNT, 1);
    const TcpConnection mine6 = Tcp("::", 3389, "::", 0, LISTEN, ACCOUNT, 2);
    const TcpConnection roots = Tcp("0.0.0.0", 3389, "0.0.0.0", 0, LISTEN, ROOT, 3);
    const TcpConnection others = Tcp("127.0.0.1", 3389, "0.0.0.0", 0, LISTEN, OTHER_USER, 4);
    const TcpConnection others6 = Tcp("::", 3389, "::", 0, LISTEN, OTHER_USER, 5);
    const TcpConnection elsewhere = Tcp("0.0.0.0", 22, "0.0.0.0", 0, LISTEN, ROOT, 6);
    const TcpConnection client = Tcp("10.0.0.1", 3389, "10.0.0.9", 50000, ESTABLISHED, ACCOUNT, 7);
    struct Case {
        const char *name;
        std::vector<TcpConnection> tcp;
        uid_t account, xrdp;
    } cases[] = {
        {"the account's listeners", {mine, mine6, client}, ACCOUNT, ACCOUNT},
        {"root's", {roots, elsewhere}, ACCOUNT, ROOT},
        {"root's, no account named xrdp", {roots}, ANY_OWNER, ROOT},
        {"another user's listener beside it is nobody's", {others, mine, others6}, ACCOUNT, ACCOUNT},
        {"another user's alone", {others, others6}, ACCOUNT, ANY_OWNER},
        {"the account's and root's: which is xrdp's is not known", {mine, roots}, ACCOUNT,
         ANY_OWNER},
        {"no listener on xrdp's port", {elsewhere, client}, ACCOUNT, ANY_OWNER},
        {"nothing", {}, ACCOUNT, ANY_OWNER},
    };
    const unsigned int ports[] = {3389};
    for (const Case &c : cases)
        EXPECT_EQ(XrdpUser(c.tcp.data(), c.tcp.size(), ports, 1, c.account), c.xrdp) << c.name;
}

TEST(Desktops, XrdpOneAddressRule)
{
    std::vector<UnixSocket> s = Listeners();
    Connect(s, 200);
    XrdpLook connected = Look(s);
    std::vector<UnixSocket> again = Listeners();
    Connect(again, 400);
    XrdpLook reconnected = Look(again), gone = Look(Listeners());

    const TcpConnection listener = Tcp("0.0.0.0", 3389, "0.0.0.0", 0, LISTEN, XRDP, 10);
    const TcpConnection from61 = Tcp("127.0.0.61", 3389, "127.0.0.61", 50061, ESTABLISHED, XRDP, 11);
    const TcpConnection from62 = Tcp("127.0.0.62", 3389, "127.0.0.62", 50062, ESTABLISHED, XRDP, 12);
    const TcpConnection also61 = Tcp("127.0.0.61", 3389, "127.0.0.61", 50161, ESTABLISHED, XRDP, 13);
    const TcpConnection closing = Tcp("127.0.0.61", 3389, "127.0.0.61", 50261, CLOSE_WAIT, XRDP, 14);
    const TcpConnection past63 = Tcp("127.0.0.63", 3389, "127.0.0.63", 50063, TIME_WAIT, XRDP, 0);
    const TcpConnection ssh64 = Tcp("127.0.0.64", 22, "127.0.0.64", 50064, ESTABLISHED, XRDP, 15);
    const TcpConnection root65 = Tcp("127.0.0.65", 3389, "127.0.0.65", 50065, ESTABLISHED, 0, 16);
    const TcpConnection on3390 = Tcp("127.0.0.66", 3390, "127.0.0.66", 50066, ESTABLISHED, XRDP, 17);
    const TcpConnection v6 = Tcp("fd00::61", 3389, "fd00::61", 50067, ESTABLISHED, XRDP, 18);
    const TcpConnection listener6 = Tcp("::", 3389, "::", 0, LISTEN, XRDP, 19);
    const TcpConnection on3390Listener = Tcp("0.0.0.0", 3390, "0.0.0.0", 0, LISTEN, XRDP, 28);
    // An IPv6 listener's IPv4 client: an IPv6 socket with a mapped end.
    const TcpConnection mapped61 =
        Tcp("127.0.0.61", 3389, "127.0.0.61", 50068, ESTABLISHED, XRDP, 20, 0, CLIENT_IPV6);
    // Leaving: xrdp's goodbye to a lost client, not acknowledged.
    const TcpConnection finWait = Tcp("127.0.0.61", 3389, "127.0.0.61", 50069, FIN_WAIT1, XRDP, 21);
    const TcpConnection finWait2 = Tcp("127.0.0.61", 3389, "127.0.0.61", 50070, FIN_WAIT2, 0, 0);
    const TcpConnection lastAck = Tcp("127.0.0.61", 3389, "127.0.0.61", 50071, LAST_ACK, XRDP, 22);
    // Another user's listener on xrdp's port number, and a connection it
    // accepted; xrdp's listener on one address only.
    const TcpConnection others6 = Tcp("::", 3389, "::", 0, LISTEN, OTHER_USER, 23);
    const TcpConnection intoOthers = Tcp("::1", 3389, "::1", 50072, ESTABLISHED, OTHER_USER, 24);
    const TcpConnection xrdpOn10 = Tcp("10.0.0.1", 3389, "0.0.0.0", 0, LISTEN, XRDP, 25);
    const TcpConnection to10 = Tcp("10.0.0.1", 3389, "10.0.0.9", 50073, ESTABLISHED, XRDP, 26);
    // xrdp's own connection out, from a port that is xrdp's elsewhere.
    const TcpConnection outFrom3389 =
        Tcp("10.0.0.2", 3389, "10.0.0.8", 5910, ESTABLISHED, XRDP, 27);

    // Another user connected into the desktop (Xvnc's port) alone, or
    // beside xrdp.
    XrdpLook intruded = connected, intrudedAlone = gone;
    intruded.link[intruded.links++] = {900, OTHER_USER};
    intrudedAlone.link[intrudedAlone.links++] = {900, OTHER_USER};

    struct Case {
        const char *name;
        const XrdpLook *before, *after;
        std::vector<TcpConnection> tcp;
        std::vector<unsigned int> ports;
        std::string client;
        uid_t xrdp = XRDP;
    } cases[] = {
        {"one connection", &connected, &connected, {listener, from61}, {3389}, "127.0.0.61"},
        {"two from one address", &connected, &connected, {listener, from61, also61, closing},
         {3389}, "127.0.0.61"},
        {"several addresses", &connected, &connected, {listener, from61, from62}, {3389},
         "unknown"},
        {"a past connection, another port, another uid", &connected, &connected,
         {listener, past63, from61, ssh64, root65}, {3389}, "127.0.0.61"},
        {"xrdp.ini's port", &connected, &connected, {listener, on3390Listener, from61, on3390},
         {3390}, "127.0.0.66"},
        {"both of xrdp.ini's ports", &connected, &connected,
         {listener, on3390Listener, from61, on3390}, {3389, 3390}, "unknown"},
        {"IPv6", &connected, &connected, {listener, listener6, v6}, {3389}, "fd00::61"},
        {"IPv6, where xrdp listens on IPv4 alone", &connected, &connected, {listener, v6},
         {3389}, "unknown"},
        {"no connection on xrdp's ports", &connected, &connected, {listener, ssh64}, {3389},
         "unknown"},
        {"reconnected between the looks", &connected, &reconnected, {listener, from62}, {3389},
         "unknown"},
        {"disconnected between the looks", &connected, &gone, {listener, from61}, {3389},
         "unknown"},
        {"nobody connected", &gone, &gone, {listener, from61}, {3389}, "unknown"},
        {"an IPv6 listener's IPv4 client", &connected, &connected, {listener6, mapped61}, {3389},
         "127.0.0.61"},
        {"a lost client's closing connections beside the new one", &connected, &connected,
         {listener, finWait, finWait2, lastAck, closing, from62}, {3389}, "127.0.0.62"},
        {"only closing connections", &connected, &connected, {listener, finWait, lastAck},
         {3389}, "unknown"},
        {"another user's listener on the port, and its connection", &connected, &connected,
         {listener, others6, intoOthers, from61}, {3389}, "127.0.0.61"},
        {"another user's listener only", &connected, &connected, {others6, intoOthers}, {3389},
         "unknown"},
        {"xrdp's listener on one address: another address's connection is not its", &connected,
         &connected, {xrdpOn10, to10, from61}, {3389}, "10.0.0.9"},
        {"xrdp's connection out is no client", &connected, &connected, {xrdpOn10, outFrom3389},
         {3389}, "unknown"},
        {"another user connected into the desktop alone", &intrudedAlone, &intrudedAlone,
         {listener, others6, intoOthers}, {3389}, "unknown"},
        {"another user connected beside xrdp", &intruded, &intruded, {listener, from61}, {3389},
         "127.0.0.61"},
        {"xrdp's user not known", &connected, &connected, {listener, from61}, {3389}, "unknown",
         ANY_OWNER},
    };
    for (const Case &c : cases) {
        LoginClient client;
        XrdpClient(c.before, c.after, c.xrdp, c.tcp.data(), c.tcp.size(), c.ports.data(),
                   c.ports.size(), &client);
        EXPECT_EQ(Said(client), c.client) << c.name;
    }
}

TEST(Desktops, VncViewersOfTheXServer)
{
    // Display 1: the X server holds its VNC listeners (IPv4 and IPv6) and
    // X's own TCP port, and the connections it accepted.
    const std::vector<unsigned long> held = {10, 11, 12, 20, 21, 22, 23, 24, 25, 26, 27};
    const TcpConnection v4 = Tcp("127.0.0.1", 5901, "0.0.0.0", 0, LISTEN, USER, 10);
    const TcpConnection v6 = Tcp("::1", 5901, "::", 0, LISTEN, USER, 11);
    const TcpConnection x11 = Tcp("0.0.0.0", 6001, "0.0.0.0", 0, LISTEN, USER, 12);
    auto viewer = [](const char *from, unsigned int port, unsigned long inode) {
        return Tcp("127.0.0.1", 5901, from, port, ESTABLISHED, USER, inode);
    };
    // The viewer's own end, where it is a socket of this machine.
    auto end = [](const char *from, unsigned int port, uid_t owner) {
        return Tcp(from, port, "127.0.0.1", 5901, ESTABLISHED, owner, 90 + port % 10);
    };
    const TcpConnection from61 = viewer("127.0.0.61", 40061, 20);
    const TcpConnection from62 = viewer("127.0.0.62", 40062, 21);
    const TcpConnection also61 = viewer("127.0.0.61", 40161, 22);
    const TcpConnection local = viewer("127.0.0.1", 40001, 23);
    const TcpConnection local6 = Tcp("::1", 5901, "::1", 40002, ESTABLISHED, USER, 24);
    const TcpConnection xrdp = viewer("127.0.0.63", 40063, 25);
    const TcpConnection remote = viewer("100.64.0.5", 40064, 26);
    const TcpConnection xclient = Tcp("127.0.0.1", 6001, "127.0.0.65", 40065, ESTABLISHED, USER, 27);
    const TcpConnection notHeld = viewer("127.0.0.66", 40066, 30);
    const TcpConnection gone = Tcp("127.0.0.1", 5901, "127.0.0.67", 40067, TIME_WAIT, 0, 0);
    // Sent the handshake alone: a bare connection (the server's version,
    // 12 bytes), one at its password prompt (and the VncAuth challenge).
    const TcpConnection bare = Tcp("127.0.0.1", 5901, "127.0.0.68", 40068, ESTABLISHED, USER, 20, 12);
    const TcpConnection prompt =
        Tcp("127.0.0.1", 5901, "127.0.0.69", 40069, ESTABLISHED, USER, 21, 12 + 3 + 16);
    const TcpConnection bareLocal = Tcp("127.0.0.1", 5901, "127.0.0.1", 40070, ESTABLISHED, USER, 23, 12);
    const TcpConnection justSeen = Tcp("127.0.0.1", 5901, "127.0.0.70", 40071, ESTABLISHED, USER,
                                       22, VNC_HANDSHAKE_BYTES);
    // Where the bytes cannot be read (/proc/net), every viewer counts.
    const TcpConnection unread =
        Tcp("127.0.0.1", 5901, "127.0.0.68", 40072, ESTABLISHED, USER, 20, BYTES_ACKED_UNKNOWN);
    const TcpConnection leaving = Tcp("127.0.0.1", 5901, "127.0.0.71", 40073, FIN_WAIT1, USER, 24);
    const TcpConnection leaving2 = Tcp("127.0.0.1", 5901, "127.0.0.71", 40074, LAST_ACK, USER, 25);

    struct Case {
        const char *name;
        std::vector<TcpConnection> tcp;
        int status;
        std::string client;
    } cases[] = {
        {"none connected", {v4, v6, x11, gone}, DESKTOP_FOUND, "unknown"},
        {"one viewer", {v4, v6, x11, from61, end("127.0.0.61", 40061, USER)}, DESKTOP_FOUND,
         "127.0.0.61"},
        {"a viewer from another computer", {v4, remote}, DESKTOP_FOUND, "100.64.0.5"},
        {"two viewers, one address", {v4, from61, also61}, DESKTOP_FOUND, "127.0.0.61"},
        {"two viewers, two addresses", {v4, from61, from62}, DESKTOP_FOUND, "unknown"},
        {"a viewer from 127.0.0.1 (a tunnel)", {v4, local}, DESKTOP_FOUND, "unknown"},
        {"a viewer from ::1", {v6, local6}, DESKTOP_FOUND, "unknown"},
        {"a tunnel beside a viewer", {v4, from61, local}, DESKTOP_FOUND, "unknown"},
        {"another user's connection is none", {v4, xrdp, end("127.0.0.63", 40063, XRDP)},
         DESKTOP_FOUND, "unknown"},
        {"another user's connection beside a viewer",
         {v4, xrdp, end("127.0.0.63", 40063, XRDP), from62}, DESKTOP_FOUND, "127.0.0.62"},
        {"an X client over TCP is no viewer", {v4, x11, xclient}, DESKTOP_FOUND, "unknown"},
        {"a connection the X server does not hold", {v4, notHeld}, DESKTOP_FOUND, "unknown"},
        {"a bare connection is no viewer", {v4, bare}, DESKTOP_FOUND, "unknown"},
        {"a bare connection beside a viewer", {v4, bare, from62}, DESKTOP_FOUND, "127.0.0.62"},
        {"a viewer at its password prompt", {v4, prompt}, DESKTOP_FOUND, "unknown"},
        {"a viewer at its password prompt beside one", {v4, prompt, from62}, DESKTOP_FOUND,
         "127.0.0.62"},
        {"a bare connection from 127.0.0.1 beside a viewer", {v4, bareLocal, from62},
         DESKTOP_FOUND, "127.0.0.62"},
        {"past the handshake", {v4, justSeen}, DESKTOP_FOUND, "127.0.0.70"},
        {"bytes not known", {v4, unread}, DESKTOP_FOUND, "127.0.0.68"},
        {"viewers leaving beside one", {v4, leaving, leaving2, from62}, DESKTOP_FOUND,
         "127.0.0.62"},
        {"no VNC listener", {x11, xclient}, DESKTOP_NOT_MINE, ""},
        {"nothing on TCP", {}, DESKTOP_NOT_MINE, ""},
    };
    // No tunnel's login can be read (no scopes): a loopback viewer's
    // client is unknown.
    const Tunnels none = {1, nullptr, 0};
    for (const Case &c : cases) {
        LoginClient client;
        memset(&client, 0, sizeof client);
        int status = VncClient(USER, 1, held.data(), held.size(), 1, c.tcp.data(), c.tcp.size(),
                               &none, &client);
        EXPECT_EQ(status, c.status) << c.name;
        if (status == DESKTOP_FOUND) {
            EXPECT_EQ(Said(client), c.client) << c.name;
        }
    }
}

TEST(Desktops, VncViewersPastATlsHandshake)
{
    // Measured with TigerVNC 1.12 (server's bytes acknowledged): TLSVnc
    // at the password prompt 368, authenticated 797; X509Vnc 1454 and
    // 1742; VncAuth 30 and 208, its desktop an empty screen.
    const std::vector<unsigned long> held = {10, 20, 21};
    const TcpConnection listener = Tcp("0.0.0.0", 5901, "0.0.0.0", 0, LISTEN, USER, 10);
    const TcpConnection prompt = Tcp("10.0.0.1", 5901, "10.0.0.9", 40000, ESTABLISHED, USER, 20, 368);
    const TcpConnection bare = Tcp("10.0.0.1", 5901, "10.0.0.8", 40001, ESTABLISHED, USER, 21, 12);
    struct Case {
        const char *name;
        std::vector<TcpConnection> tcp;
        int plain;
        std::string client;
    } cases[] = {
        {"a TLS handshake: at its prompt, or a viewer", {listener, prompt}, 0, "unknown"},
        {"a TLS server's bare connection is none", {listener, bare}, 0, "unknown"},
        {"the same bytes, a plain handshake: a viewer", {listener, prompt, bare}, 1, "10.0.0.9"},
    };
    const Tunnels none = {1, nullptr, 0};
    for (const Case &c : cases) {
        LoginClient client;
        EXPECT_EQ(VncClient(USER, 1, held.data(), held.size(), c.plain, c.tcp.data(), c.tcp.size(),
                            &none, &client),
                  DESKTOP_FOUND)
            << c.name;
        EXPECT_EQ(Said(client), c.client) << c.name;
    }
}

TEST(Desktops, PlainVncHandshakeByTheServersArguments)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int plain;
    } cases[] = {
        {"tigervncserver's VncAuth", {"/usr/bin/Xtigervnc", ":1", "-SecurityTypes", "VncAuth",
                                      "-rfbport", "5901"}, 1},
        {"none, any case, =", {"Xvnc", ":1", "-securitytypes=None"}, 1},
        {"two dashes, several plain types", {"Xvnc", "--SecurityTypes=None,vncauth,Plain"}, 1},
        {"Param=value", {"Xvnc", "SecurityTypes=VncAuth"}, 1},
        {"the last one given", {"Xvnc", "-SecurityTypes", "TLSVnc", "-SecurityTypes", "VncAuth"},
         1},
        {"Xvnc's default: TLSVnc,VncAuth", {"Xvnc", ":1", "-rfbport", "5901"}, 0},
        {"a TLS type among them", {"Xvnc", "-SecurityTypes", "VncAuth,TLSVnc"}, 0},
        {"X509", {"Xvnc", "-SecurityTypes=X509Vnc"}, 0},
        {"RSA-AES", {"Xvnc", "-SecurityTypes=RA2"}, 0},
        {"no value", {"Xvnc", "-SecurityTypes"}, 0},
        {"an empty value", {"Xvnc", "-SecurityTypes="}, 0},
        {"a name that only begins alike", {"Xvnc", "-SecurityTypesX=None"}, 0},
        {"a bare word is no parameter", {"Xvnc", "SecurityTypes", "None"}, 0},
    };
    for (const Case &c : cases) {
        std::string args;
        for (const std::string &a : c.args)
            args += a + '\0';
        EXPECT_EQ(PlainVncHandshake(args.c_str(), args.size()), c.plain) << c.name;
    }
}

TEST(Desktops, DisplaySocketsOfTheUsersXServer)
{
    struct Case {
        const char *name;
        std::vector<UnixSocket> sockets;
        std::vector<unsigned long> inodes;
    } cases[] = {
        {"the path and its abstract twin",
         {Unix(10, 0, USER, LISTEN, "/tmp/.X11-unix/X6"), Unix(11, 0, USER, LISTEN,
                                                               "@/tmp/.X11-unix/X6")},
         {10, 11}},
        {"another display, a client's connected end",
         {Unix(10, 0, USER, LISTEN, "/tmp/.X11-unix/X60"), Unix(11, 12, USER, ESTABLISHED,
                                                                "/tmp/.X11-unix/X6")},
         {}},
        {"another user's twin names nothing",
         {Unix(10, 0, OTHER_USER, LISTEN, "@/tmp/.X11-unix/X6"), Unix(11, 0, USER, LISTEN,
                                                                      "/tmp/.X11-unix/X6")},
         {11}},
        {"an owner not known", {Unix(10, 0, ANY_OWNER, LISTEN, "/tmp/.X11-unix/X6")}, {}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        unsigned long inodes[MAX_DISPLAY_SOCKETS];
        size_t n = DisplaySockets(USER, 6, c.sockets.data(), c.sockets.size(), inodes);
        EXPECT_EQ(std::vector<unsigned long>(inodes, inodes + n), c.inodes) << c.name;
    }
}

TEST(Desktops, ATunnelledViewerIsTheClientOfTheLoginCarryingIt)
{
    // Display 1's X server listens on 5901 and holds the viewers'
    // connections; a viewer from 127.0.0.1 or ::1 has its other end in
    // the dump, made in the cgroup named.
    const std::vector<unsigned long> held = {10, 11, 20, 21, 22, 23, 24};
    const TcpConnection v4 = Tcp("127.0.0.1", 5901, "0.0.0.0", 0, LISTEN, USER, 10);
    const TcpConnection v6 = Tcp("::1", 5901, "::", 0, LISTEN, USER, 11);
    auto tunnel = [](unsigned int port, unsigned long inode, unsigned long long cgroup,
                     uid_t owner) {
        TcpConnection end = Tcp("127.0.0.1", port, "127.0.0.1", 5901, ESTABLISHED, owner, 0);
        end.cgroup = cgroup;
        return std::vector<TcpConnection>{
            Tcp("127.0.0.1", 5901, "127.0.0.1", port, ESTABLISHED, USER, inode), end};
    };
    auto join = [](std::initializer_list<std::vector<TcpConnection>> parts) {
        std::vector<TcpConnection> all;
        for (const auto &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<TcpConnection> listeners = {v4, v6};
    const TcpConnection viewer62 = Tcp("127.0.0.1", 5901, "127.0.0.62", 40062, ESTABLISHED, USER, 22);
    TcpConnection end6 = Tcp("::1", 40002, "::1", 5901, ESTABLISHED, USER, 0);
    end6.cgroup = 101;
    const std::vector<TcpConnection> over6 = {
        Tcp("::1", 5901, "::1", 40002, ESTABLISHED, USER, 21), end6};

    // The user's session scopes: remote logins from .22 and .24 (the
    // latter ended, closing), a local one, and remote ones whose host
    // names no other computer.
    const TunnelScope scopes[] = {
        {101, USER, 1, 0, "127.0.0.22"},      {102, USER, 1, 1, "127.0.0.24"},
        {103, USER, 0, 0, ""},                {104, OTHER_USER, 1, 0, "127.0.0.25"},
        {105, USER, 1, 0, "::1"},             {106, USER, 1, 0, "localhost"},
        {107, USER, 1, 0, "203.0.113.20"},    {108, USER, 1, 0, "0.0.0.0"},
        {109, USER, 1, 0, "client.example"},  {110, USER, 1, 0, "127.0.0.62"},
    };
    const Tunnels read = {1, scopes, sizeof scopes / sizeof scopes[0]};

    // The same tunnel, its viewer sent the handshake alone (a bare
    // connection, a viewer at its password prompt), and closing.
    std::vector<TcpConnection> atPrompt = tunnel(40005, 23, 101, USER);
    atPrompt[0].bytesAcked = 12;
    std::vector<TcpConnection> leaving = tunnel(40007, 24, 101, USER);
    leaving[0].state = CLOSE_WAIT;

    struct Case {
        const char *name;
        std::vector<TcpConnection> tcp;
        std::string client;
        int plain = 1;
    } cases[] = {
        {"a remote login's tunnel", join({listeners, tunnel(40001, 20, 101, USER)}),
         "127.0.0.22"},
        {"over ::1", join({listeners, over6}), "127.0.0.22"},
        {"a closing login's", join({listeners, tunnel(40001, 20, 102, USER)}), "unknown"},
        {"a local login's", join({listeners, tunnel(40001, 20, 103, USER)}), "unknown"},
        {"a scope of another user's session", join({listeners, tunnel(40001, 20, 104, USER)}),
         "unknown"},
        {"another user's connection is no viewer",
         join({listeners, tunnel(40001, 20, 101, OTHER_USER)}), "unknown"},
        {"no id (the /proc/net listing)", join({listeners, tunnel(40001, 20, 0, USER)}),
         "unknown"},
        {"an id of no session scope", join({listeners, tunnel(40001, 20, 999, USER)}),
         "unknown"},
        {"its other end not in the dump",
         {v4, Tcp("127.0.0.1", 5901, "127.0.0.1", 40001, ESTABLISHED, USER, 20)}, "unknown"},
        {"a login from ::1 (the tunnel made on this machine)",
         join({listeners, tunnel(40001, 20, 105, USER)}), "unknown"},
        {"a login from localhost", join({listeners, tunnel(40001, 20, 106, USER)}), "unknown"},
        {"a placeholder host", join({listeners, tunnel(40001, 20, 107, USER)}), "unknown"},
        {"an unspecified host", join({listeners, tunnel(40001, 20, 108, USER)}), "unknown"},
        {"a host by name", join({listeners, tunnel(40001, 20, 109, USER)}),
         "name client.example"},
        {"two tunnels of one login",
         join({listeners, tunnel(40001, 20, 101, USER), tunnel(40003, 21, 101, USER)}),
         "127.0.0.22"},
        {"tunnels of two logins",
         join({listeners, tunnel(40001, 20, 101, USER), tunnel(40003, 21, 109, USER)}),
         "unknown"},
        {"a tunnel beside a viewer of another address",
         join({listeners, tunnel(40001, 20, 101, USER), {viewer62}}), "unknown"},
        {"a tunnel and a viewer, one address",
         join({listeners, tunnel(40001, 20, 110, USER), {viewer62}}), "127.0.0.62"},
        {"a known tunnel beside an unknown one",
         join({listeners, tunnel(40001, 20, 101, USER), tunnel(40003, 21, 102, USER)}),
         "unknown"},
        {"a tunnelled viewer at its password prompt is none",
         join({listeners, atPrompt, {viewer62}}), "127.0.0.62"},
        {"a tunnelled viewer leaving is none", join({listeners, leaving, {viewer62}}),
         "127.0.0.62"},
        {"a tunnelled viewer past a TLS handshake", join({listeners, tunnel(40001, 20, 101, USER)}),
         "unknown", 0},
    };
    for (const Case &c : cases) {
        LoginClient client;
        memset(&client, 0, sizeof client);
        EXPECT_EQ(VncClient(USER, 1, held.data(), held.size(), c.plain, c.tcp.data(),
                            c.tcp.size(), &read, &client),
                  DESKTOP_FOUND)
            << c.name;
        EXPECT_EQ(Said(client), c.client) << c.name;
    }

    // The scopes are read only once a loopback viewer is met.
    const Tunnels unread = {0, nullptr, 0};
    LoginClient client;
    const std::vector<TcpConnection> tunnelled = join({listeners, tunnel(40001, 20, 101, USER)});
    EXPECT_EQ(VncClient(USER, 1, held.data(), held.size(), 1, tunnelled.data(), tunnelled.size(),
                        &unread, &client),
              DESKTOP_TUNNELLED);
    const std::vector<TcpConnection> direct = {v4, viewer62};
    EXPECT_EQ(VncClient(USER, 1, held.data(), held.size(), 1, direct.data(), direct.size(),
                        &unread, &client),
              DESKTOP_FOUND);
    EXPECT_EQ(Said(client), "127.0.0.62");
}

TEST(Desktops, AnX2goAgentsClientIsTheLoginCarryingItsConnection)
{
    // x2goagent of display 50 holds the connection its client's proxy
    // made through the SSH login's forwarding (from 127.0.0.1, sshd's
    // end in that login's scope), and no listener once connected.
    const std::vector<unsigned long> held = {30, 31, 32};
    TcpConnection sshd = Tcp("127.0.0.1", 40444, "127.0.0.1", 52842, ESTABLISHED, USER, 0);
    sshd.cgroup = 201;
    const TcpConnection agent = Tcp("127.0.0.1", 52842, "127.0.0.1", 40444, ESTABLISHED, USER, 30);
    TcpConnection ended = sshd;
    ended.cgroup = 202;
    const TcpConnection direct = Tcp("127.0.0.1", 52843, "127.0.0.75", 40075, ESTABLISHED, USER, 31);
    const TcpConnection xclient = Tcp("127.0.0.1", 6050, "127.0.0.76", 40076, ESTABLISHED, USER, 32);
    const TcpConnection notHeld = Tcp("127.0.0.1", 52844, "127.0.0.77", 40077, ESTABLISHED, USER, 40);
    const TcpConnection leaving = Tcp("127.0.0.1", 52845, "127.0.0.78", 40078, CLOSE_WAIT, USER, 31);
    const TcpConnection bare = Tcp("127.0.0.1", 52846, "127.0.0.79", 40079, ESTABLISHED, USER, 31, 0);
    const TunnelScope scopes[] = {
        {201, USER, 1, 0, "127.0.0.74"},
        {202, USER, 1, 1, "127.0.0.73"},
    };
    const Tunnels read = {1, scopes, sizeof scopes / sizeof scopes[0]};

    struct Case {
        const char *name;
        std::vector<TcpConnection> tcp;
        std::string client;
    } cases[] = {
        {"resumed: the resuming login's client", {agent, sshd}, "127.0.0.74"},
        {"carried by a login that has ended", {agent, ended}, "unknown"},
        {"suspended: nobody connected", {}, "unknown"},
        {"a connection from elsewhere", {direct}, "127.0.0.75"},
        {"two clients", {agent, sshd, direct}, "unknown"},
        {"X's own port, a connection not held, a closing one are none",
         {agent, sshd, xclient, notHeld, leaving}, "127.0.0.74"},
        {"a connection never sent the session is none", {agent, sshd, bare}, "127.0.0.74"},
    };
    for (const Case &c : cases) {
        LoginClient client;
        memset(&client, 0, sizeof client);
        EXPECT_EQ(X2goClient(USER, 50, held.data(), held.size(), c.tcp.data(), c.tcp.size(), &read,
                             &client),
                  DESKTOP_FOUND)
            << c.name;
        EXPECT_EQ(Said(client), c.client) << c.name;
    }
}

} // namespace
