#include "rovandel.h"

enum { ADDRESS_BYTES = 20, TEXT_UNITS = ADDRESS_BYTES / 2 };

// AF_UNSPEC: the field holds up to ten little-endian UTF-16 units, ended by
// a zero unit.  Without one, all ten are written and nothing beyond them.
static void ShowText(const BYTE *address)
{
    WCHAR text[TEXT_UNITS + 1];
    size_t i;

    for (i = 0; i < TEXT_UNITS; i++)
        text[i] = (WCHAR)(address[2 * i] | address[2 * i + 1] << 8);
    text[TEXT_UNITS] = 0;
    WidePrint(WIDE("%s"), text);
}

// AF_IPX: network number (bytes 0-3), a colon, node number (bytes 4-9).
static void ShowIpx(const BYTE *address)
{
    int i;

    for (i = 0; i < 4; i++)
        WidePrint(WIDE("%02x"), (unsigned)address[i]);
    WidePrint(WIDE(":"));
    for (i = 4; i < 10; i++)
        WidePrint(WIDE("%02x"), (unsigned)address[i]);
}

static void ShowAddress(const WTS_CLIENT_ADDRESS *client)
{
    const BYTE *a = client->Address;

    switch (client->AddressFamily) {
    case AF_UNSPEC:
        ShowText(a);
        break;
    case AF_INET:
        WidePrint(WIDE("%u.%u.%u.%u"), (unsigned)a[2], (unsigned)a[3],
                  (unsigned)a[4], (unsigned)a[5]);
        break;
    case AF_IPX:
        ShowIpx(a);
        break;
    default:
        // Other families (IPv6 among them) have no written form here.
        break;
    }
}

int ShowClientAddress(HANDLE server, DWORD sessionId)
{
    WCHAR *buffer = NULL;
    DWORD bytes = 0;

    if (!WTSQuerySessionInformationW(server, sessionId, WTSClientAddress,
                                     &buffer, &bytes)) {
        ShowQueryFailure(GetLastError());
        return 0;
    }

    WidePrint(WIDE("WTSClientAddress: "));
    ShowAddress((const WTS_CLIENT_ADDRESS *)buffer);
    WTSFreeMemory(buffer);
    WidePrint(WIDE("\n"));
    return 0;
}
