// The calling process's login as systemd-logind knows it, for logins that
// leave no login record: commands run over SSH without a terminal, remote
// desktop servers that register with PAM only, hosts without utmp.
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
};

static int LookUp(void *library, struct SdLogin *sd)
{
    void *f[4] = {
        dlsym(library, "sd_pid_get_session"),
        dlsym(library, "sd_session_is_remote"),
        dlsym(library, "sd_session_get_remote_host"),
        dlsym(library, "sd_session_get_tty"),
    };
    if (f[0] == NULL || f[1] == NULL || f[2] == NULL || f[3] == NULL)
        return -1;
    memcpy(&sd->pidGetSession, &f[0], sizeof f[0]);
    memcpy(&sd->sessionIsRemote, &f[1], sizeof f[1]);
    memcpy(&sd->sessionGetRemoteHost, &f[2], sizeof f[2]);
    memcpy(&sd->sessionGetTty, &f[3], sizeof f[3]);
    return 0;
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
