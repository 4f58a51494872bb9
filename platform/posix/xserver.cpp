// Finds a display's X server by the sockets it holds (xserver.h): the
// machine's unix listeners of the display, owned by the user, and the
// user's process holding them, the lock file's pid tried first.
#include <stdlib.h>
#include <string.h>

#include "process.h"
#include "text.h"
#include "xserver.h"

size_t DisplaySockets(uid_t user, unsigned long display, const struct UnixSocket *sockets,
                      size_t socketCount, unsigned long inodes[MAX_DISPLAY_SOCKETS])
{
    char path[48], abstract[48];
    size_t count = 0, i;

    size_t n = CopyText(path, sizeof path, "/tmp/.X11-unix/X");
    CopyNumber(path + n, sizeof path - n, display);
    n = CopyText(abstract, sizeof abstract, "@");
    CopyText(abstract + n, sizeof abstract - n, path);
    for (i = 0; i < socketCount && count < MAX_DISPLAY_SOCKETS; i++) {
        const struct UnixSocket *s = &sockets[i];
        if (s->owner == user && s->state == SOCKET_LISTENING &&
            (strcmp(s->name, path) == 0 || strcmp(s->name, abstract) == 0))
            inodes[count++] = s->inode;
    }
    SortInodes(inodes, count);
    return count;
}

void LockPath(char path[48], unsigned long display)
{
    size_t n = CopyText(path, 48, "/tmp/.X");
    n += CopyNumber(path + n, 48 - n, display);
    CopyText(path + n, 48 - n, "-lock");
}

pid_t LockedBy(unsigned long display, uid_t user)
{
    char path[48], text[24];
    uid_t owner;

    LockPath(path, display);
    if (ReadSmallFile(path, text, sizeof text) <= 0)
        return 0;
    const char *p = text;
    while (*p == ' ')
        p++;
    pid_t pid = (pid_t)ReadNumber(&p);
    if (pid <= 0 || ProcessOwner(pid, &owner) != 0 || owner != user)
        return 0;
    return pid;
}

int XServer(unsigned long display, uid_t user, pid_t *server)
{
    struct UnixSocket *sockets = NULL;
    struct SocketHolder *holders = NULL;
    unsigned long inodes[MAX_DISPLAY_SOCKETS];
    size_t count = 0;

    pid_t locked = LockedBy(display, user);
    long socketCount = ListUnixSockets(&sockets);
    if (socketCount > 0)
        count = DisplaySockets(user, display, sockets, (size_t)socketCount, inodes);
    free(sockets);
    if (count == 0)
        return locked != 0 && SameNetwork(locked) != 1 ? SERVER_ELSEWHERE : SERVER_NONE;
    long found = FindHolders(inodes, count, user, &locked, locked != 0 ? 1 : 0, &holders);
    *server = found > 0 ? holders[0].pid : 0;
    free(holders);
    if (*server == 0)
        return SERVER_NONE;
    return SameNetwork(*server) == 1 ? SERVER_FOUND : SERVER_ELSEWHERE;
}
