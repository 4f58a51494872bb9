// Fuzzes the reader of a login record's host field, which holds text any
// user's terminal program can have written.  An input's first 16 bytes
// are the record's address, the next 256 its host field (zero-filled when
// shorter), placed at the very end of a readable page, so that reading
// past the field faults.  What the reader reports is checked: a label
// (text with a blank, a parenthesis, a bracket or a slash) is never a
// client, nor is a display of this machine's loopback; a name is letters, digits, hyphens and dots; an address read
// from the text is what inet_pton gives for it, and an
// unspecified one (0.0.0.0, ::) is a client unknown, never an address.
#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "hostfield.h"

enum { FIELD = 256 };

static char *field;

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static void Fail(const char *what, const std::string &text)
{
    fprintf(stderr, "host field: %s: [%s]\n", what, text.c_str());
    abort();
}

// The address inet_pton reads in text (IPv6 with a zone cut off), as the
// reader reports one: IPv4, IPv4-mapped as IPv4, or IPv6.
static bool Literal(const std::string &text, int *kind, unsigned char bytes[16])
{
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    memset(bytes, 0, 16);
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        *kind = CLIENT_IPV4;
        return true;
    }
    if (inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), bytes) != 1)
        return false;
    *kind = CLIENT_IPV6;
    if (memcmp(bytes, mapped, 12) == 0) {
        memmove(bytes, bytes + 12, 4);
        memset(bytes + 4, 0, 12);
        *kind = CLIENT_IPV4;
    }
    return true;
}

static bool SameAddress(const LoginClient &c, int kind, const unsigned char *bytes)
{
    return c.kind == kind && memcmp(c.address, bytes, kind == CLIENT_IPV4 ? 4 : 16) == 0;
}

// The texts a client may have been read from: the whole, or the part
// before a display (":N" or ":N.S") or a screen window (":S.N").
static bool ReadFromPart(const std::string &text, bool (*matches)(const std::string &, const LoginClient &),
                         const LoginClient &c)
{
    if (matches(text, c))
        return true;
    size_t colon = text.rfind(':');
    return colon != std::string::npos && colon > 0 && matches(text.substr(0, colon), c);
}

static bool IsAddressOf(const std::string &part, const LoginClient &c)
{
    int kind;
    unsigned char bytes[16];
    return Literal(part, &kind, bytes) && SameAddress(c, kind, bytes);
}

static bool IsNameOf(const std::string &part, const LoginClient &c)
{
    return part == c.name;
}

static bool IsZero(const unsigned char *bytes, size_t size)
{
    static const unsigned char zero[16] = {0};
    return memcmp(bytes, zero, size) == 0;
}

// An unspecified address (0.0.0.0, ::, ::ffff:0.0.0.0), which is no client.
static bool IsUnspecified(const std::string &part, const LoginClient &)
{
    int kind;
    unsigned char bytes[16];
    return Literal(part, &kind, bytes) && IsZero(bytes, kind == CLIENT_IPV4 ? 4 : 16);
}

static void CheckClient(const std::string &text, const LoginClient &c)
{
    if (c.kind == CLIENT_CONSOLE && !text.empty())
        Fail("console from a text", text);
    if ((c.kind == CLIENT_IPV4 || c.kind == CLIENT_IPV6) && !ReadFromPart(text, IsAddressOf, c))
        Fail("an address inet_pton does not read there", text);
    if ((c.kind == CLIENT_IPV4 || c.kind == CLIENT_IPV6) &&
        IsZero(c.address, c.kind == CLIENT_IPV4 ? 4 : 16))
        Fail("an unspecified address read as a client", text);
    if (c.kind == CLIENT_UNKNOWN && !ReadFromPart(text, IsUnspecified, c))
        Fail("a client unknown read from no unspecified address", text);
    if (c.kind == CLIENT_NAME) {
        if (c.name[0] == 0 || strspn(c.name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789-.") != strlen(c.name))
            Fail("a name of other characters", text);
        if (!ReadFromPart(text, IsNameOf, c))
            Fail("a name that is not the text's", text);
    }
    if (text.find_first_of(" ()[]/") != std::string::npos)
        Fail("a label read as a client", text);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    long page = sysconf(_SC_PAGESIZE);
    char *region = (char *)mmap(NULL, 2 * page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED || mprotect(region + page, page, PROT_NONE) != 0)
        abort();
    field = region + page - FIELD;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int32_t address[4] = {0, 0, 0, 0};
    memcpy(address, data, size < 16 ? size : 16);
    size_t n = size > 16 ? size - 16 : 0;
    memset(field, 0, FIELD);
    memcpy(field, data + 16 * (size >= 16), n < FIELD ? n : FIELD);
    std::string text(field, strnlen(field, FIELD));

    LoginClient client;
    unsigned long display = 0;
    int kind = ReadHost(field, FIELD, address, &client, &display);
    bool recorded = address[0] || address[1] || address[2] || address[3];
    if (recorded) {
        // (An IPv4-mapped 0.0.0.0 is the one recorded address that is unspecified.)
        static const int32_t unspecified[4] = {0, 0, (int32_t)htonl(0xFFFF), 0};
        int none = memcmp(address, unspecified, sizeof address) == 0;
        if (kind != HOST_CLIENT ||
            (none ? client.kind != CLIENT_UNKNOWN
                  : client.kind != CLIENT_IPV4 && client.kind != CLIENT_IPV6))
            Fail("a recorded address not reported", text);
    } else if (kind == HOST_CLIENT) {
        CheckClient(text, client);
    } else if (kind == HOST_DISPLAY) {
        size_t number = text.compare(0, 5, "unix:") == 0 ? 5 : 1;
        if (text.size() <= number || text[number - 1] != ':' ||
            text.find_first_not_of("0123456789.", number) != std::string::npos)
            Fail("a display that is none", text);
    }
    // A display this machine serves names no client.
    size_t colon = text.rfind(':');
    std::string before = colon == std::string::npos ? "" : text.substr(0, colon);
    int literal;
    unsigned char bytes[16];
    static const unsigned char v6loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bool loopback = Literal(before, &literal, bytes) &&
                    ((literal == CLIENT_IPV4 && bytes[0] == 127) ||
                     (literal == CLIENT_IPV6 && memcmp(bytes, v6loopback, 16) == 0));
    // (An IPv6 literal is read whole first: "::1:0" is one.)
    if (!recorded && kind == HOST_CLIENT && !Literal(text, &literal, bytes) &&
        colon != std::string::npos && colon + 1 < text.size() &&
        IsDigit(text[colon + 1]) && (before == "localhost" || before == "unix" || loopback))
        Fail("this machine's display read as a client", text);

    if (ReadLabelClient(field, FIELD, &client) == 0) {
        std::string word = text.substr(0, text.find(' '));
        if (client.kind == CLIENT_NAME)
            CheckClient(text.substr(0, text.rfind(':')), client);
        else if (client.kind == CLIENT_UNKNOWN) {
            if (!ReadFromPart(word, IsUnspecified, client))
                Fail("a label's client unknown read from no unspecified address", text);
        } else if (!ReadFromPart(word, IsAddressOf, client))
            Fail("a label's address that inet_pton does not read there", text);
    }
    return 0;
}
