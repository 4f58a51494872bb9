// Finds who is connected now to a graphical logind session's desktop
// (desktops.h): xrdp's rule first, then the viewers of the display's X
// server.  Where the display's X server is in another network namespace
// than the caller, its sockets cannot be seen: the client is unknown.
#include <sys/types.h>

#include "desktops.h"
#include "hostfield.h"
#include "vnc.h"
#include "xrdp.h"
#include "xserver.h"

// An xrdp desktop's X server takes xrdp's own connection too, which is
// no viewer: xrdp's step comes first.  A display whose X server is in
// another network namespace is a desktop whose client is unknown.
int FindDesktopClient(const struct LogindSession *session, struct LoginClient *client)
{
    struct LoginClient found;
    unsigned long display;
    pid_t server = 0;

    if (!session->graphical || ReadDisplayNumber(session->display, &display) != 0)
        return DESKTOP_NOT_MINE;
    int status = XrdpDesktop(session, &found);
    if (status != DESKTOP_FOUND) {
        int where = XServer(display, session->uid, &server);
        if (where == SERVER_ELSEWHERE) {
            SetClientKind(&found, CLIENT_UNKNOWN);
            status = DESKTOP_FOUND;
        } else if (where == SERVER_FOUND) {
            status = ServerClient(session->uid, display, server, VNC_VIEWERS, &found);
        }
    }
    if (status == DESKTOP_FOUND)
        *client = found;
    return status;
}
