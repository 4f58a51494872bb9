// The steps of a logind session: the desktop step (the client connected
// now to a process's x2go session, or to a graphical session's desktop:
// x2go.h for x2go, desktops.h for xrdp and VNC, gnome.h for GNOME's remote desktop) and logind's own step (what logind
// was told when the session began).  A process of a user's service
// manager (user@UID.service, where a desktop's programs run) belongs to
// the user's display session, when that is the user's one graphical
// session.
#include <string.h>

#include "desktops.h"
#include "gnome.h"
#include "hostfield.h"
#include "steps.h"
#include "text.h"
#include "x2go.h"

// The session's terminal ("pts/5"), or else "session-" and its name.
static void SetLogindStation(struct Login *login, const struct LogindSession *session)
{
    if (session->tty[0] != 0) {
        CopyText(login->station, sizeof login->station, session->tty);
        return;
    }
    size_t n = CopyText(login->station, sizeof login->station, "session-");
    CopyText(login->station + n, sizeof login->station - n, session->id);
}

// A remote session's host is read by ReadRemoteHost; anything but a
// client it names leaves the client unknown.
static void SetLogindClient(struct LoginClient *client, int remote, const char *host)
{
    if (!remote)
        SetClientKind(client, CLIENT_CONSOLE);
    else
        ReadRemoteHost(host, client);
}

// A process's logind session (pid 0: the calling process's): its own, or
// else, for a process of a user's service manager (outside every
// session: a desktop's shell, its terminals and their shells run there),
// the user's display session when that is graphical and the user's only
// graphical session (of two, nothing says whose the process is).
int CallerSession(struct Logind *sd, pid_t pid, struct LogindSession *session)
{
    uid_t user;

    if (LogindSessionOf(sd, pid, session) == 0)
        return 0;
    if (LogindManagerUser(sd, pid, &user) != 0 || LogindDisplayOf(sd, user, session) != 0)
        return -1;
    if (!session->graphical || session->closing || session->uid != user)
        return -1;
    return LogindGraphicalCount(sd, user) == 1 ? 0 : -1;
}

// A remote desktop that GNOME's remote desktop serves for the session's
// user: its client is the peer of the RDP connection held now, and with
// none held (disconnected), or several peers, the client is unknown,
// whatever logind was told when the session began.  Returns 0, or -1
// where the user runs no such server.
static int FindGnomeClient(uid_t user, struct LoginClient *client)
{
    struct LoginClient peer;

    int status = GnomeRdpClient(user, &peer);
    if (status == GNOME_NONE)
        return -1;
    if (status == GNOME_CLIENT)
        *client = peer;
    else
        SetClientKind(client, CLIENT_UNKNOWN);
    return 0;
}

// The client connected now to the desktop of a process: its x2go
// session's, whatever logind's session of it (x2go's is the text one of
// the ssh login that started it, closing once that login has ended), or
// a graphical logind session's, where the session is a desktop
// desktops.cpp or gnome.cpp knows.  It answers before any display's
// record or logind's remote host, which a re-attached desktop never
// updates.
int DesktopStep(const struct LogindSession *session, pid_t pid, struct Candidate *found)
{
    memset(found, 0, sizeof *found);
    if (FindX2goClient(pid, session->uid, &found->login.client) == DESKTOP_FOUND) {
        SetLogindStation(&found->login, session);
        return STEP_LOGIN;
    }
    if (!session->graphical)
        return STEP_NONE;
    // GNOME's remote desktop serves remote desktops only: a shared local
    // desktop stays the console.
    int remote = session->remote > 0 || !session->seated;
    if (FindDesktopClient(session, &found->login.client) != DESKTOP_FOUND &&
        (!remote || FindGnomeClient(session->uid, &found->login.client) != 0))
        return STEP_NONE;
    SetLogindStation(&found->login, session);
    return STEP_LOGIN;
}

// The login a process's logind session stands for.  A graphical session
// without a seat is a desktop no one sees on this machine's screen
// (every local graphical login has a seat): a remote desktop's or a VNC
// server's, remote whatever logind calls it.  A text session without one
// is as logind says.  A session that has ended (closing: its leader has
// gone, processes such as a multiplexer's live on) keeps the host of a
// client that has left: remote, it is a client unknown; local, the
// console still.
int LogindStep(const struct LogindSession *session, struct Candidate *found)
{
    memset(found, 0, sizeof *found);
    int remote = session->remote > 0 || (session->graphical && !session->seated);
    SetLogindStation(&found->login, session);
    SetLogindClient(&found->login.client, remote, session->closing ? "" : session->host);
    return STEP_LOGIN;
}
