// The session API over the host's logins.  The calling process's session
// is the login it belongs to (login.cpp finds it).  A login from another
// computer is a remote session with the login's line as its window
// station; any other is the console, whose station has no name.
#include <stdlib.h>
#include <string.h>

#include "login.h"
#include "platform.h"
#include "session.h"

static BOOL Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

static int IsRemote(const struct Login *login)
{
    return login->client.kind != CLIENT_CONSOLE;
}

static BOOL StationName(const struct Login *login, WCHAR **buffer, DWORD *bytes)
{
    size_t n = 0;
    if (IsRemote(login))
        while (login->station[n] != 0)
            n++;
    WCHAR *name = (WCHAR *)malloc((n + 1) * sizeof *name);
    if (name == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    for (size_t i = 0; i < n; i++)
        name[i] = (unsigned char)login->station[i];
    name[n] = 0;
    *buffer = name;
    if (bytes != NULL)
        *bytes = (DWORD)((n + 1) * sizeof *name);
    return 1;
}

static void FillAddress(const struct LoginClient *from, WTS_CLIENT_ADDRESS *client)
{
    size_t i;

    switch (from->kind) {
    case CLIENT_IPV4:
        client->AddressFamily = AF_INET;
        memcpy(client->Address + 2, from->address, 4);
        break;
    case CLIENT_IPV6:
        client->AddressFamily = AF_INET6;
        memcpy(client->Address + 2, from->address, 16);
        break;
    case CLIENT_NAME:
        // As much of the name as the field's ten units hold.
        client->AddressFamily = AF_UNSPEC;
        for (i = 0; i < sizeof client->Address / 2 && from->name[i]; i++)
            client->Address[2 * i] = (BYTE)from->name[i];
        break;
    default:
        client->AddressFamily = AF_UNSPEC;
        break;
    }
}

static BOOL ClientAddress(const struct Login *login, WCHAR **buffer, DWORD *bytes)
{
    // A remote session whose client is not known has no address to give.
    if (login->client.kind == CLIENT_UNKNOWN)
        return Fail(ERROR_NOT_FOUND);
    WTS_CLIENT_ADDRESS *client = (WTS_CLIENT_ADDRESS *)malloc(sizeof *client);
    if (client == NULL)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *client = WTS_CLIENT_ADDRESS();
    FillAddress(&login->client, client);
    *buffer = (WCHAR *)client;
    if (bytes != NULL)
        *bytes = sizeof *client;
    return 1;
}

static DWORD LoginError(int status)
{
    switch (status) {
    case LOGIN_UNREADABLE:
        return ERROR_ACCESS_DENIED;
    case LOGIN_NO_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case LOGIN_NO_DESCRIPTORS:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_CTX_WINSTATION_NOT_FOUND;
    }
}

// cppcheck-suppress constParameter ; as the platform's own signature
BOOL QuerySessionIn(const char *records, HANDLE server, DWORD sessionId,
                    WTS_INFO_CLASS infoClass, WCHAR **buffer, DWORD *bytesReturned)
{
    struct Login login;

    if (server != WTS_CURRENT_SERVER_HANDLE)
        return Fail(ERROR_NOT_SUPPORTED);
    if (sessionId != WTS_CURRENT_SESSION || buffer == NULL ||
        (infoClass != WTSWinStationName && infoClass != WTSClientAddress))
        return Fail(ERROR_INVALID_PARAMETER);

    int status = FindLogin(records, &login);
    if (status != LOGIN_FOUND)
        return Fail(LoginError(status));
    if (infoClass == WTSWinStationName)
        return StationName(&login, buffer, bytesReturned);
    return ClientAddress(&login, buffer, bytesReturned);
}

// cppcheck-suppress constParameter ; the platform's own signature
BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                        WTS_INFO_CLASS infoClass, WCHAR **buffer,
                                        DWORD *bytesReturned)
{
    return QuerySessionIn(NULL, server, sessionId, infoClass, buffer, bytesReturned);
}

void WINAPI WTSFreeMemory(void *memory)
{
    free(memory);
}
