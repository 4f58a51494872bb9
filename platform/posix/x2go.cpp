// Finds an x2go session's client (x2go.h): the process's DISPLAY, the
// display's X server by xserver.h (x2goagent by its process's name), and
// the agent's connection read by x2go's rule of vnc.h.
#include <stdlib.h>
#include <string.h>

#include "hostfield.h"
#include "process.h"
#include "text.h"
#include "viewers.h"
#include "vnc.h"
#include "x2go.h"
#include "xserver.h"

enum { ENVIRON_SIZE = 64 * 1024 };

// x2go's X server, by its process's name.
static const char AGENT[] = "x2goagent";

// The display of a process's DISPLAY (":N" or ":N.S").  Returns 0, or -1.
static int ProcessDisplay(pid_t pid, unsigned long *display)
{
    static const char name[] = "DISPLAY=";
    char path[48];
    int status = -1;

    if (pid == 0)
        CopyText(path, sizeof path, "/proc/self/environ");
    else
        ProcPath(path, pid, "environ");
    char *text = (char *)malloc(ENVIRON_SIZE);
    ssize_t length = text == NULL ? -1 : ReadSmallFile(path, text, ENVIRON_SIZE);
    const char *p = text, *end = text + (length > 0 ? length : 0);
    for (; status != 0 && p < end; p += strlen(p) + 1)
        if (strncmp(p, name, sizeof name - 1) == 0)
            status = ReadDisplayNumber(p + sizeof name - 1, display);
    free(text);
    return status;
}

static int IsNamed(pid_t pid, const char *name)
{
    struct ProcessStat stat;
    return ReadProcessStat(pid, STAT_NAME, &stat) == 0 && SameText(stat.name, name);
}

int FindX2goClient(pid_t pid, uid_t user, struct LoginClient *client)
{
    unsigned long display = 0;
    pid_t server = 0;

    if (ProcessDisplay(pid, &display) != 0)
        return DESKTOP_NOT_MINE;
    // A display whose lock file names another program of the user's is
    // left to the other steps at once (an xrdp or VNC desktop's): they
    // read its X server as their own rules say.
    pid_t locked = LockedBy(display, user);
    if (locked != 0 && !IsNamed(locked, AGENT))
        return DESKTOP_NOT_MINE;
    int where = XServer(display, user, &server);
    // (Out of sight in another network namespace, the server is the one
    // the lock file names.)
    pid_t agent = server != 0 ? server : locked;
    if (where == SERVER_NONE || agent == 0 || !IsNamed(agent, AGENT))
        return DESKTOP_NOT_MINE;
    // An agent in another network namespace, or whose sockets cannot be
    // read, names no client.
    if (where == SERVER_ELSEWHERE ||
        ServerClient(user, display, server, X2GO_VIEWERS, client) != DESKTOP_FOUND)
        SetClientKind(client, CLIENT_UNKNOWN);
    return DESKTOP_FOUND;
}
