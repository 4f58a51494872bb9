// Reads the host field of a login record.  Login programs write the
// client there, as an address or a name; terminal programs (tmux, screen,
// mosh, xterm, through libutempter) write labels of their own, which are
// text any user can word, and never name a client on their own.
#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

#include "hostfield.h"
#include "text.h"

static int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int IsLetterOrDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies the field, which is zero-ended only when shorter than its size.
static void FieldText(const char *field, size_t size, char text[CLIENT_NAME_SIZE + 1])
{
    size_t n = 0;
    while (n < size && n < CLIENT_NAME_SIZE && field[n] != 0) {
        text[n] = field[n];
        n++;
    }
    text[n] = 0;
}

// An unspecified address (0.0.0.0 or ::) is a remote client not known:
// remote desktop servers hand it on where they know no client (GDM for
// every remote session), and no client connects from it.
static void SetAddress(struct LoginClient *client, int kind, const unsigned char *bytes)
{
    static const unsigned char zero[16] = {0};

    SetClientKind(client, kind);
    size_t size = kind == CLIENT_IPV4 ? 4 : 16;
    if (memcmp(bytes, zero, size) == 0)
        client->kind = CLIENT_UNKNOWN;
    else
        memcpy(client->address, bytes, size);
}

// An IPv6 address that holds an IPv4 one is that IPv4 address.
static void SetIPv6(struct LoginClient *client, const unsigned char bytes[16])
{
    if (IsIPv4Mapped(bytes))
        SetAddress(client, CLIENT_IPV4, bytes + 12);
    else
        SetAddress(client, CLIENT_IPV6, bytes);
}

// The record's own address: IPv4 in the first word alone, or IPv6.
static int RecordedAddress(const int32_t address[4], struct LoginClient *client)
{
    unsigned char bytes[16];
    memcpy(bytes, address, sizeof bytes);
    if (address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0)
        return -1;
    if (address[1] == 0 && address[2] == 0 && address[3] == 0)
        SetAddress(client, CLIENT_IPV4, bytes);
    else
        SetIPv6(client, bytes);
    return 0;
}

// A network interface's name, as an IPv6 zone ("%eth0").
static int IsZone(const char *zone)
{
    if (*zone == 0)
        return 0;
    for (; *zone != 0; zone++)
        if (!IsLetterOrDigit(*zone) && *zone != '-' && *zone != '_' && *zone != '.')
            return 0;
    return 1;
}

// An IPv4 or IPv6 literal, the latter possibly with a zone.
static int ReadLiteral(const char *text, struct LoginClient *client)
{
    unsigned char bytes[16];
    char v6[CLIENT_NAME_SIZE + 1];

    if (inet_pton(AF_INET, text, bytes) == 1) {
        SetAddress(client, CLIENT_IPV4, bytes);
        return 0;
    }
    CopyText(v6, sizeof v6, text);
    char *zone = strchr(v6, '%');
    if (zone != NULL && !IsZone(zone + 1))
        return -1;
    if (zone != NULL)
        *zone = 0;
    if (inet_pton(AF_INET6, v6, bytes) != 1)
        return -1;
    SetIPv6(client, bytes);
    return 0;
}

// A host name as RFC 1123 has them: dot-separated labels of letters,
// digits and inner hyphens.  Digits and dots alone are no name (a host
// name never has the dotted-decimal form), and more likely a cut address.
static int IsHostName(const char *text)
{
    size_t label = 0;
    int letters = 0;
    const char *p;

    for (p = text; *p != 0; p++) {
        if (*p == '.') {
            if (label == 0 || p[-1] == '-')
                return 0;
            label = 0;
        } else if (IsLetterOrDigit(*p) || (*p == '-' && label > 0)) {
            letters |= !IsDigit(*p);
            if (++label > 63)
                return 0;
        } else {
            return 0;
        }
    }
    return label > 0 && p[-1] != '-' && letters;
}

static int ReadName(const char *text, struct LoginClient *client)
{
    if (!IsHostName(text))
        return -1;
    SetClientKind(client, CLIENT_NAME);
    CopyText(client->name, sizeof client->name, text);
    return 0;
}

// A remote host as it stands before a display or a screen window: an
// address literal or a name.
static int ReadRemote(const char *text, struct LoginClient *client)
{
    return ReadLiteral(text, client) == 0 || ReadName(text, client) == 0 ? 0 : -1;
}

int ReadDisplayNumber(const char *text, unsigned long *number)
{
    unsigned long n = 0;
    int digits = 0;

    if (*text++ != ':')
        return -1;
    for (; IsDigit(*text) && digits < 9; text++, digits++)
        n = n * 10 + (unsigned long)(*text - '0');
    if (digits == 0)
        return -1;
    if (*text == '.') {
        text++;
        if (!IsDigit(*text))
            return -1;
        for (digits = 0; IsDigit(*text) && digits < 9; text++, digits++)
            ;
    }
    if (*text != 0)
        return -1;
    *number = n;
    return 0;
}

// Whether two names are the same, ignoring the case of ASCII letters; the
// second ends at its first dot when `label` is set.
static int SameName(const char *a, const char *b, int label)
{
    for (; *a != 0; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
        if (x != y)
            return 0;
    }
    return *b == 0 || (label && *b == '.');
}

// Whether the host before an X display's number is this machine: its
// loopback (by name or address) or its own name, in full or its first
// label.  Such a display is one that this machine serves over TCP, as
// SSH's X forwarding does, whoever is at the far end.
int IsThisMachine(const char *host)
{
    struct LoginClient loopback;
    static const unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    char name[256];

    if (SameName(host, "localhost", 0))
        return 1;
    if (ReadLiteral(host, &loopback) == 0)
        return (loopback.kind == CLIENT_IPV4 && loopback.address[0] == 127) ||
               (loopback.kind == CLIENT_IPV6 && memcmp(loopback.address, v6, 16) == 0);
    if (gethostname(name, sizeof name) != 0)
        return 0;
    name[sizeof name - 1] = 0;
    return name[0] != 0 && (SameName(host, name, 0) || SameName(host, name, 1));
}

int ReadHost(const char *field, size_t size, const int32_t address[4],
             struct LoginClient *client, unsigned long *display)
{
    char text[CLIENT_NAME_SIZE + 1];

    if (RecordedAddress(address, client) == 0)
        return HOST_CLIENT;
    FieldText(field, size, text);
    if (text[0] == 0) {
        SetClientKind(client, CLIENT_CONSOLE);
        return HOST_CLIENT;
    }
    if (ReadLiteral(text, client) == 0)
        return HOST_CLIENT;

    // "HOST:N.S" is display N of the computer HOST, an X terminal whose
    // client HOST is; ":N.S" and "unix:N.S" are this machine's own.  A
    // display this machine serves over TCP ("localhost:10.0") names no
    // login by its number: SSH numbers its forwarded displays from 10, as
    // remote desktop servers number theirs.
    char *colon = strrchr(text, ':');
    unsigned long number;
    if (colon != NULL && ReadDisplayNumber(colon, &number) == 0) {
        *colon = 0;
        if (colon == text || strcmp(text, "unix") == 0) {
            *display = number;
            return HOST_DISPLAY;
        }
        if (IsThisMachine(text))
            return HOST_LABEL;
        return ReadRemote(text, client) == 0 ? HOST_CLIENT : HOST_LABEL;
    }
    return ReadName(text, client) == 0 ? HOST_CLIENT : HOST_LABEL;
}

// Whether an address is of the ranges kept for documentation
// (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24, 2001:db8::/32): a
// placeholder that a session helper hands PAM as its remote host (as
// TigerVNC's does, 203.0.113.20), never a client.
static int IsPlaceholder(const struct LoginClient *client)
{
    static const unsigned char v4[3][3] = {{192, 0, 2}, {198, 51, 100}, {203, 0, 113}};
    static const unsigned char v6[4] = {0x20, 0x01, 0x0d, 0xb8};
    int i;

    if (client->kind == CLIENT_IPV6)
        return memcmp(client->address, v6, sizeof v6) == 0;
    for (i = 0; i < 3 && client->kind == CLIENT_IPV4; i++)
        if (memcmp(client->address, v4[i], sizeof v4[i]) == 0)
            return 1;
    return 0;
}

int ReadRemoteHost(const char *host, struct LoginClient *client)
{
    static const int32_t none[4] = {0, 0, 0, 0};
    unsigned long display;

    // (An empty host would read as the console.)
    if (host[0] != 0 && ReadHost(host, strlen(host), none, client, &display) == HOST_CLIENT &&
        client->kind != CLIENT_CONSOLE && client->kind != CLIENT_UNKNOWN &&
        !IsPlaceholder(client))
        return 0;
    SetClientKind(client, CLIENT_UNKNOWN);
    return -1;
}

// Whether text[0..length) is the window number screen puts after the
// host it copies: ":S.N".
static int IsScreenWindow(const char *text, size_t length)
{
    size_t i;

    if (length < 4 || text[0] != ':' || text[1] != 'S' || text[2] != '.')
        return 0;
    for (i = 3; i < length && IsDigit(text[i]); i++)
        ;
    return i == length;
}

int ReadLabelClient(const char *field, size_t size, struct LoginClient *client)
{
    char text[CLIENT_NAME_SIZE + 1];

    FieldText(field, size, text);
    char *blank = strchr(text, ' ');
    if (blank != NULL && blank != text) {
        *blank = 0;
        return ReadLiteral(text, client);
    }
    char *colon = strrchr(text, ':');
    if (colon == NULL || colon == text || !IsScreenWindow(colon, strlen(colon)))
        return -1;
    *colon = 0;
    return ReadRemote(text, client);
}

// (By hand, for the reason text.h gives: step 1 asks it of every
// terminal's record.)
int IsScreenWindowHost(const char *field, size_t size)
{
    size_t n, colon = size;

    for (n = 0; n < size && field[n] != 0; n++)
        if (field[n] == ':')
            colon = n;
    return colon < n && IsScreenWindow(field + colon, n - colon);
}

int ScreenTerminal(const char *field, size_t size, char *line, size_t lineSize)
{
    size_t n = 0;

    if (size == 0 || lineSize == 0 || field[0] != ':')
        return -1;
    while (n + 1 < size && field[n + 1] != 0 && field[n + 1] != ':' && field[n + 1] != ' ' &&
           n + 1 < lineSize)
        n++;
    if (n == 0 || n + 3 >= size || field[n + 1] != ':' || field[n + 2] != 'S' ||
        field[n + 3] != '.')
        return -1;
    line[n] = 0;
    while (n-- > 0)
        line[n] = field[n + 1];
    return 0;
}
