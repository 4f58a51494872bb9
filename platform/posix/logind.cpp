// The calling process's login as systemd-logind knows it, for logins that
// leave no login record: commands run over SSH without a terminal, remote
// desktop servers that register with PAM only, hosts without utmp.  A
// remote session whose client logind does not know is a remote session
// all the same, with no address to give.
// logind's library is opened only on this path, since loading it costs
// many times what the rest of a run does; where it is missing, there is
// simply no answer.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "login.h"

struct SdLogin {
    int (*pidGetSession)(int pid, char **session);
    int (*sessionIsRemote)(const char *session);
    int (*sessionGetRemoteHost)(const char *session, char **host);
    int (*sessionGetTty)(const char *session, char **tty);
    int (*sessionGetType)(const char *session, char **type);
    int (*sessionGetSeat)(const char *session, char **seat);
};

static int LookUp(void *library, struct SdLogin *sd)
{
    static const char *const names[6] = {
        "sd_pid_get_session", "sd_session_is_remote", "sd_session_get_remote_host",
        "sd_session_get_tty", "sd_session_get_type", "sd_session_get_seat",
    };
    void *f[6];
    int i;

    for (i = 0; i < 6; i++)
        if ((f[i] = dlsym(library, names[i])) == NULL)
            return -1;
    memcpy(&sd->pidGetSession, &f[0], sizeof f[0]);
    memcpy(&sd->sessionIsRemote, &f[1], sizeof f[1]);
    memcpy(&sd->sessionGetRemoteHost, &f[2], sizeof f[2]);
    memcpy(&sd->sessionGetTty, &f[3], sizeof f[3]);
    memcpy(&sd->sessionGetType, &f[4], sizeof f[4]);
    memcpy(&sd->sessionGetSeat, &f[5], sizeof f[5]);
    return 0;
}

// Whether a session logind calls local is a desktop that no one sees on
// this machine's screen: a graphical one without a seat, as remote
// desktop and VNC servers start them.  Every local graphical login has a
// seat; a text session without one is as logind says.
static int SeatlessDesktop(const struct SdLogin *sd, const char *session)
{
    char *type = NULL, *seat = NULL;

    if (sd->sessionGetType(session, &type) < 0)
        type = NULL;
    int graphical = type != NULL && (strcmp(type, "x11") == 0 || strcmp(type, "wayland") == 0 ||
                                     strcmp(type, "mir") == 0);
    int seated = 1;
    if (graphical) {
        if (sd->sessionGetSeat(session, &seat) < 0)
            seat = NULL;
        seated = seat != NULL && seat[0] != 0;
    }
    free(seat);
    free(type);
    return graphical && !seated;
}

// The session's terminal ("pts/5"), or else "session-" and its name.
static void SetStation(struct Login *login, const char *tty, const char *session)
{
    if (tty != NULL && tty[0] != 0) {
        CopyText(login->station, sizeof login->station, tty);
        return;
    }
    size_t n = CopyText(login->station, sizeof login->station, "session-");
    CopyText(login->station + n, sizeof login->station - n, session);
}

// A remote session's host is read as a record's host field is; anything
// but an address or a name leaves the client unknown.
static void SetClient(struct Login *login, int remote, const char *host)
{
    static const int32_t none[4] = {0, 0, 0, 0};
    unsigned long display;

    memset(&login->client, 0, sizeof login->client);
    if (!remote) {
        login->client.kind = CLIENT_CONSOLE;
        return;
    }
    // An empty host would read as the console; it is a client unknown.
    if (host == NULL || host[0] == 0 ||
        ReadHost(host, strlen(host), none, &login->client, &display) != HOST_CLIENT) {
        memset(&login->client, 0, sizeof login->client);
        login->client.kind = CLIENT_UNKNOWN;
    }
}

static int Ask(const struct SdLogin *sd, struct Login *login)
{
    char *session = NULL, *host = NULL, *tty = NULL;

    if (sd->pidGetSession(0, &session) < 0 || session == NULL)
        return LOGIN_NOT_FOUND;
    int remote = sd->sessionIsRemote(session);
    int status = LOGIN_NOT_FOUND;
    if (remote == 0 && SeatlessDesktop(sd, session))
        remote = 1;
    if (remote >= 0) {
        if (remote > 0 && sd->sessionGetRemoteHost(session, &host) < 0)
            host = NULL;
        if (sd->sessionGetTty(session, &tty) < 0)
            tty = NULL;
        SetStation(login, tty, session);
        SetClient(login, remote > 0, host);
        status = LOGIN_FOUND;
    }
    free(tty);
    free(host);
    free(session);
    return status;
}

int FindLogindSession(struct Login *login)
{
    void *library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    struct SdLogin sd;

    if (library == NULL)
        return LOGIN_NOT_FOUND;
    int status = LookUp(library, &sd) == 0 ? Ask(&sd, login) : LOGIN_NOT_FOUND;
    dlclose(library);
    return status;
}
