// The host field of a login record, read directly (hostfield.h), as the
// records' steps read it: ReadHost, and where it holds a label, the client
// the label names by itself (ReadLabelClient).  Each case is the field's
// text, the address recorded beside it, and what is read: a client (its
// kind and address, or name), a display of this machine, or a label.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>
#include <utmpx.h>

#include <string>

#include "address.h"
#include "hostfield.h"

namespace {

std::string Client(const struct LoginClient &c)
{
    char text[INET6_ADDRSTRLEN];
    switch (c.kind) {
    case CLIENT_CONSOLE:
        return "console";
    case CLIENT_UNKNOWN:
        return "unknown";
    case CLIENT_NAME:
        return std::string("name ") + c.name;
    case CLIENT_IPV4:
        return std::string("ipv4 ") + inet_ntop(AF_INET, c.address, text, sizeof text);
    case CLIENT_IPV6:
        return std::string("ipv6 ") + inet_ntop(AF_INET6, c.address, text, sizeof text);
    }
    return "kind " + std::to_string(c.kind);
}

const size_t FIELD_SIZE = sizeof((struct utmpx *)0)->ut_host;

// A record's host field holding text: zero-ended only when shorter.
void SetField(char field[FIELD_SIZE], const char *text)
{
    size_t n = strlen(text);
    memset(field, 0, FIELD_SIZE);
    memcpy(field, text, n < FIELD_SIZE ? n : FIELD_SIZE);
}

// What the field says, as the record step reads it.
std::string Read(const char *host, const char *address)
{
    char field[FIELD_SIZE];
    int32_t recorded[4] = {0, 0, 0, 0};
    struct LoginClient client;
    unsigned long display = 0;

    SetField(field, host);
    if (address != nullptr && ParseAddress(address, recorded) != 0)
        return "bad address in the case";
    memset(&client, 0x5a, sizeof client);
    int kind = ReadHost(field, sizeof field, recorded, &client, &display);
    if (kind == HOST_DISPLAY)
        return "display " + std::to_string(display);
    if (kind == HOST_LABEL)
        return ReadLabelClient(field, sizeof field, &client) == 0 ? "label: " + Client(client)
                                                                  : "label";
    return kind == HOST_CLIENT ? Client(client) : "kind " + std::to_string(kind);
}

struct Case {
    const char *name;
    const char *host;
    const char *address; // recorded beside the field, or nullptr
    const char *read;
};

void ExpectAll(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Read(cases[i].host, cases[i].address), cases[i].read) << cases[i].host;
    }
}

TEST(HostField, EveryKindOfHostField)
{
    static const Case cases[] = {
        // Login programs that record the address (OpenSSH, login).
        {"IPv4", "192.0.2.7", "192.0.2.7", "ipv4 192.0.2.7"},
        {"IPv4-mapped", "h", "::ffff:198.51.100.9", "ipv4 198.51.100.9"},
        {"IPv6", "2001:db8::1", "2001:db8::1", "ipv6 2001:db8::1"},
        {"IPv6 loopback", "::1", "::1", "ipv6 ::1"},
        {"address wins over a label", "tmux(1).%0", "192.0.2.8", "ipv4 192.0.2.8"},
        {"host name", "gateway", nullptr, "name gateway"},
        {"long host name", "very-long-host.example", nullptr, "name very-long-host.example"},
        {"local login", "", nullptr, "console"},
        // Login programs that record text only (Dropbear).
        {"IPv4 text", "127.100.100.100", nullptr, "ipv4 127.100.100.100"},
        {"IPv4 text of 15 characters", "192.168.100.200", nullptr, "ipv4 192.168.100.200"},
        {"IPv6 text", "2001:db8::1", nullptr, "ipv6 2001:db8::1"},
        {"IPv6 loopback text", "::1", nullptr, "ipv6 ::1"},
        {"IPv6 text with a zone", "fe80::1%eth0", nullptr, "ipv6 fe80::1"},
        // xrdp 0.10: the display's own record, an IPv4-mapped text.
        {"xrdp", "::ffff:192.0.2.7", nullptr, "ipv4 192.0.2.7"},
        // X displays: of another computer (an X terminal), or this one's.
        {"X terminal by address", "192.0.2.7:0", nullptr, "ipv4 192.0.2.7"},
        {"X terminal by name", "thin42:0.0", nullptr, "name thin42"},
        {"local display", ":0", nullptr, "display 0"},
        {"local display and screen", ":10.0", nullptr, "display 10"},
        {"local display by unix:", "unix:11.0", nullptr, "display 11"},
        // Terminal programs' labels that name a login.
        {"mosh with an address", "127.0.0.1 via mosh [23143]", nullptr, "label: ipv4 127.0.0.1"},
        {"screen, copying an address", "127.0.0.1:S.0", nullptr, "label: ipv4 127.0.0.1"},
        {"screen, copying an IPv6 address", "::1:S.12", nullptr, "label: ipv6 ::1"},
        {"screen, copying a name", "gateway:S.3", nullptr, "label: name gateway"},
    };
    ExpectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(HostField, UnspecifiedAddressesNameNoClient)
{
    // 0.0.0.0 and :: (GDM's placeholder for a remote session) are a remote
    // login whose client is not known, wherever a field holds them; an
    // address beside them is still a client.
    static const Case cases[] = {
        {"IPv4 text", "0.0.0.0", nullptr, "unknown"},
        {"IPv6 text", "::", nullptr, "unknown"},
        {"IPv4-mapped text", "::ffff:0.0.0.0", nullptr, "unknown"},
        {"recorded IPv4-mapped", "gdm", "::ffff:0.0.0.0", "unknown"},
        {"an X terminal's display", "0.0.0.0:0", nullptr, "unknown"},
        {"mosh's label", "0.0.0.0 via mosh [7]", nullptr, "label: unknown"},
        {"screen's copy", ":::S.0", nullptr, "label: unknown"},
        {"the next address", "0.0.0.1", nullptr, "ipv4 0.0.0.1"},
        {"the next IPv6 address", "::1", nullptr, "ipv6 ::1"},
    };
    ExpectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(HostField, LabelsAreNeverClients)
{
    // Labels that name no client by themselves.  (":pts/1:S.0" names a
    // terminal, and ":10.0" a display: the steps follow them to another
    // record, through the whole search.)
    const char *labels[] = {
        "tmux(19450).%0", ":pts/1:S.0", "mosh [23143]", "127.0.0.1via mosh",
        "127.100.10",     "1.2.3.4.5",  "host name",    "a_b",
        "-host",          "host-",      "a..b",         ":",
        ":x",             "host:0.",    "(x):0",        "::ffff:1.2.3.4%",
        "fe80::1%eth/0",  " 192.0.2.7", "[::1]",        "x/y",
        "60%",            "host name:S.0",              ":S.0",
        "gateway:S.",     "gateway:S.0x",
    };
    for (const char *label : labels) {
        SCOPED_TRACE(label);
        EXPECT_EQ(Read(label, nullptr), "label");
    }
}

TEST(HostField, DisplaysOfThisMachineAreLabels)
{
    // A display this machine serves over TCP (SSH's X forwarding) names
    // no client, by loopback or by this machine's own name.
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string own = std::string(host) + ":10.0";
    std::string label = std::string(host).substr(0, std::string(host).find('.')) + ":10";
    for (const char *display : {"localhost:10.0", "LocalHost:10", "127.0.0.1:10.0",
                                "127.8.9.10:11", "::1:10.0", own.c_str(), label.c_str()}) {
        SCOPED_TRACE(display);
        EXPECT_EQ(Read(display, nullptr), "label");
    }
}

TEST(HostField, ScreenTerminalsWindowsAndDisplayNumbers)
{
    static const struct {
        const char *field;
        const char *line; // nullptr: names no terminal
    } screens[] = {
        {":pts/1:S.0", "pts/1"}, {":pts/12:S.3", "pts/12"}, {":tty2:S.0", "tty2"},
        {"pts/1:S.0", nullptr},  {":pts/1:S", nullptr},     {":pts/1 :S.0", nullptr},
        {"::S.0", nullptr},      {":pts/1", nullptr},       {"", nullptr},
    };
    for (const auto &c : screens) {
        SCOPED_TRACE(c.field);
        char field[FIELD_SIZE], line[33] = "unset";
        SetField(field, c.field);
        int status = ScreenTerminal(field, sizeof field, line, sizeof line);
        EXPECT_EQ(status, c.line != nullptr ? 0 : -1);
        if (c.line != nullptr) {
            EXPECT_STREQ(line, c.line);
        }
    }
    // Screen's hosts for its windows: a label, or a copy of a terminal's
    // host (cut at its first dot unless an address), the window after it.
    static const struct {
        const char *field;
        int window;
    } windows[] = {
        {":pts/1:S.0", 1},   {"192.0.2.7:S.12", 1}, {"faui45:S.3", 1}, {"local:S.0", 1},
        {"::1:S.0", 1},      {"192.0.2.7", 0},      {"host:0.0", 0},   {"192.0.2.7:S.", 0},
        {"192.0.2.7:S.1a", 0}, {"192.0.2.7:S.1 ", 0}, {"S.0", 0},      {"", 0},
    };
    for (const auto &c : windows) {
        SCOPED_TRACE(c.field);
        char field[FIELD_SIZE];
        SetField(field, c.field);
        EXPECT_EQ(IsScreenWindowHost(field, sizeof field), c.window);
    }
    // A field that fills its whole size, with no zero after it.
    char full[FIELD_SIZE];
    memset(full, 'a', sizeof full);
    memcpy(full + sizeof full - 4, ":S.7", 4);
    EXPECT_EQ(IsScreenWindowHost(full, sizeof full), 1);
    memcpy(full + sizeof full - 4, ":S.x", 4);
    EXPECT_EQ(IsScreenWindowHost(full, sizeof full), 0);
    static const struct {
        const char *text;
        long number; // -1: none
    } displays[] = {
        {":0", 0},    {":10", 10},       {":10.0", 10},      {":999999999", 999999999},
        {":", -1},    {":x", -1},        {":10.", -1},       {":10.x", -1},
        {"10", -1},   {":10 ", -1},      {":1234567890", -1}, {"", -1},
    };
    for (const auto &c : displays) {
        SCOPED_TRACE(c.text);
        unsigned long number = 12345;
        int status = ReadDisplayNumber(c.text, &number);
        EXPECT_EQ(status, c.number >= 0 ? 0 : -1);
        if (c.number >= 0) {
            EXPECT_EQ(number, (unsigned long)c.number);
        }
    }
}

} // namespace
