// Reads systemd-logind's state through its own library, looked up by
// name at run time so that a host without it still runs the tool.  Each
// answer is copied into plain fields and the library's strings freed at
// once.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "text.h"
#include "logind.h"

static const char *const NAMES[] = {
    "sd_pid_get_session",     "sd_pid_get_unit",        "sd_uid_get_display",
    "sd_session_is_remote",   "sd_session_get_remote_host", "sd_session_get_tty",
    "sd_session_get_type",    "sd_session_get_seat",    "sd_session_get_state",
    "sd_session_get_display", "sd_session_get_class",   "sd_session_get_service",
    "sd_session_get_uid",     "sd_uid_get_sessions",
};
enum { FUNCTIONS = sizeof NAMES / sizeof NAMES[0] };

static int LookUp(void *library, struct Logind *sd)
{
    void *f[FUNCTIONS];
    size_t i;

    for (i = 0; i < FUNCTIONS; i++)
        if ((f[i] = dlsym(library, NAMES[i])) == NULL)
            return -1;
    memcpy(&sd->pidGetSession, &f[0], sizeof f[0]);
    memcpy(&sd->pidGetUnit, &f[1], sizeof f[1]);
    memcpy(&sd->uidGetDisplay, &f[2], sizeof f[2]);
    memcpy(&sd->sessionIsRemote, &f[3], sizeof f[3]);
    memcpy(&sd->sessionGetRemoteHost, &f[4], sizeof f[4]);
    memcpy(&sd->sessionGetTty, &f[5], sizeof f[5]);
    memcpy(&sd->sessionGetType, &f[6], sizeof f[6]);
    memcpy(&sd->sessionGetSeat, &f[7], sizeof f[7]);
    memcpy(&sd->sessionGetState, &f[8], sizeof f[8]);
    memcpy(&sd->sessionGetDisplay, &f[9], sizeof f[9]);
    memcpy(&sd->sessionGetClass, &f[10], sizeof f[10]);
    memcpy(&sd->sessionGetService, &f[11], sizeof f[11]);
    memcpy(&sd->sessionGetUid, &f[12], sizeof f[12]);
    memcpy(&sd->uidGetSessions, &f[13], sizeof f[13]);
    return 0;
}

// Whether logind keeps sessions here: it writes their state under
// /run/systemd/sessions, without which no session can be described, so
// that a host without logind does not load its library for nothing.
static int KeepsSessions(void)
{
    struct stat st;
    return fstatat(AT_FDCWD, "/run/systemd/sessions", &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int OpenLogind(struct Logind *sd)
{
    if (sd->tried)
        return sd->library != NULL ? 0 : -1;
    sd->tried = 1;
    if (!KeepsSessions())
        return -1;
    sd->library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (sd->library != NULL && LookUp(sd->library, sd) != 0) {
        dlclose(sd->library);
        sd->library = NULL;
    }
    return sd->library != NULL ? 0 : -1;
}

void CloseLogind(struct Logind *sd)
{
    if (sd->library != NULL)
        dlclose(sd->library);
    sd->library = NULL;
}

typedef int (*SessionText)(const char *session, char **text);

// Asks for one of a session's texts, copies it and frees the library's;
// an error leaves the field empty.
static void AskText(SessionText get, const char *id, char *to, size_t size)
{
    char *text = NULL;
    int result = get(id, &text);
    to[0] = 0;
    if (result >= 0 && text != NULL)
        CopyText(to, size, text);
    free(text);
}

static int IsGraphical(const char *type)
{
    return strcmp(type, "x11") == 0 || strcmp(type, "wayland") == 0 || strcmp(type, "mir") == 0;
}

static int Describe(struct Logind *sd, const char *id, struct LogindSession *s)
{
    char state[16], seat[64];

    memset(s, 0, sizeof *s);
    CopyText(s->id, sizeof s->id, id);
    s->remote = sd->sessionIsRemote(id);
    if (s->remote < 0)
        return -1;
    if (sd->sessionGetUid(id, &s->uid) < 0)
        s->uid = (uid_t)-1;
    AskText(sd->sessionGetType, id, s->type, sizeof s->type);
    AskText(sd->sessionGetSeat, id, seat, sizeof seat);
    AskText(sd->sessionGetState, id, state, sizeof state);
    AskText(sd->sessionGetRemoteHost, id, s->host, sizeof s->host);
    AskText(sd->sessionGetTty, id, s->tty, sizeof s->tty);
    AskText(sd->sessionGetDisplay, id, s->display, sizeof s->display);
    AskText(sd->sessionGetClass, id, s->klass, sizeof s->klass);
    AskText(sd->sessionGetService, id, s->service, sizeof s->service);
    s->graphical = IsGraphical(s->type);
    s->seated = seat[0] != 0;
    s->closing = strcmp(state, "closing") == 0;
    return 0;
}

// Describes the session a lookup named, and frees its name.
static int DescribeFound(struct Logind *sd, int result, char *id, struct LogindSession *session)
{
    int status = result >= 0 && id != NULL ? Describe(sd, id, session) : -1;
    free(id);
    return status;
}


int LogindSessionOf(struct Logind *sd, pid_t pid, struct LogindSession *session)
{
    char *id = NULL;

    if (OpenLogind(sd) != 0)
        return -1;
    int result = sd->pidGetSession(pid, &id);
    return DescribeFound(sd, result, id, session);
}

int LogindDisplayOf(struct Logind *sd, uid_t uid, struct LogindSession *session)
{
    char *id = NULL;

    if (OpenLogind(sd) != 0)
        return -1;
    int result = sd->uidGetDisplay(uid, &id);
    return DescribeFound(sd, result, id, session);
}

int LogindSessionNamed(struct Logind *sd, const char *id, struct LogindSession *session)
{
    if (OpenLogind(sd) != 0)
        return -1;
    return Describe(sd, id, session);
}

int LogindGraphicalCount(struct Logind *sd, uid_t uid)
{
    char **ids = NULL;
    char type[16], state[16];
    int count = 0, i;

    if (OpenLogind(sd) != 0)
        return -1;
    int n = sd->uidGetSessions(uid, -1, &ids); // every session, in any state
    for (i = 0; i < n && ids != NULL; i++) {
        AskText(sd->sessionGetType, ids[i], type, sizeof type);
        AskText(sd->sessionGetState, ids[i], state, sizeof state);
        count += IsGraphical(type) && strcmp(state, "closing") != 0;
        free(ids[i]);
    }
    free(ids);
    return n < 0 ? -1 : count;
}

int LogindUnitOf(struct Logind *sd, pid_t pid, char *unit, size_t size)
{
    char *text = NULL;

    if (OpenLogind(sd) != 0)
        return -1;
    int result = sd->pidGetUnit(pid, &text);
    unit[0] = 0;
    if (result >= 0 && text != NULL)
        CopyText(unit, size, text);
    free(text);
    return unit[0] != 0 ? 0 : -1;
}

int LogindManagerUser(struct Logind *sd, pid_t pid, uid_t *user)
{
    static const char prefix[] = "user@";
    char unit[64];

    if (LogindUnitOf(sd, pid, unit, sizeof unit) != 0 ||
        strncmp(unit, prefix, sizeof prefix - 1) != 0)
        return -1;
    const char *p = unit + sizeof prefix - 1;
    if (*p < '0' || *p > '9')
        return -1;
    unsigned long uid = ReadNumber(&p);
    if (!SameText(p, ".service") || uid >= (uid_t)-1)
        return -1;
    *user = (uid_t)uid;
    return 0;
}
