// Reads the user's session scopes from the cgroup2 mount that
// /proc/self/mountinfo names (/sys/fs/cgroup, or /sys/fs/cgroup/unified
// on a hybrid host): this system's tree, where its systemd keeps the
// users' slices, whichever cgroup of the whole hierarchy it shows (a
// container's is a subtree of its host's).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cgroups.h"
#include "text.h"

enum { MOUNTINFO_SIZE = 64 * 1024, PATH_SIZE = 256 };
// A scope's path: the mount point, the user's slice and the scope's name.
enum { SCOPE_PATH_SIZE = PATH_SIZE + 64 + 256 };

// The word at p, up to a blank, into word; *p past it and its blank.
// Returns 0, or -1 when it does not fit.
static int ReadWord(const char **p, char *word, size_t size)
{
    size_t n = 0;
    while (**p != ' ' && **p != '\n' && **p != 0) {
        if (n + 1 == size)
            return -1;
        word[n++] = *(*p)++;
    }
    word[n] = 0;
    if (**p == ' ')
        ++*p;
    return 0;
}

// One mountinfo line, "ID PARENT MAJ:MIN ROOT POINT OPTIONS... - TYPE
// SOURCE ...": its mount point, where it is a cgroup2 mount.
static int Cgroup2Point(const char *line, char point[PATH_SIZE])
{
    char word[PATH_SIZE];
    const char *p = line;
    int i;

    for (i = 0; i < 3; i++)
        if (ReadWord(&p, word, sizeof word) != 0)
            return -1;
    if (ReadWord(&p, word, sizeof word) != 0 || ReadWord(&p, point, PATH_SIZE) != 0)
        return -1;
    const char *dash = strstr(p, " - ");
    if (dash == NULL)
        return -1;
    p = dash + 3;
    if (ReadWord(&p, word, sizeof word) != 0 || !SameText(word, "cgroup2"))
        return -1;
    // (A mount point with blanks in it is written escaped: not read here.)
    return strchr(point, '\\') == NULL ? 0 : -1;
}

// The first cgroup2 mount.  Returns 0, or -1.
static int Cgroup2Mount(char point[PATH_SIZE])
{
    char *text = (char *)malloc(MOUNTINFO_SIZE);
    int status = -1;

    int fd = text == NULL ? -1 : open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        size_t length = 0;
        ssize_t n;
        while (length + 1 < MOUNTINFO_SIZE &&
               (n = read(fd, text + length, MOUNTINFO_SIZE - 1 - length)) > 0)
            length += (size_t)n;
        close(fd);
        text[length] = 0;
        const char *line = text;
        while (status != 0 && line != NULL && *line != 0) {
            status = Cgroup2Point(line, point);
            line = strchr(line, '\n');
            if (line != NULL)
                line++;
        }
    }
    free(text);
    return status;
}

// "session-N.scope": N into session.  Returns 0, or -1 for another name.
static int ScopeSession(const char *name, char session[SCOPE_SESSION_SIZE])
{
    static const char prefix[] = "session-", suffix[] = ".scope";
    size_t length = strlen(name), fixed = sizeof prefix - 1 + sizeof suffix - 1;

    if (length <= fixed || length - fixed >= SCOPE_SESSION_SIZE ||
        strncmp(name, prefix, sizeof prefix - 1) != 0 ||
        !SameText(name + length - (sizeof suffix - 1), suffix))
        return -1;
    CopyText(session, length - fixed + 1, name + sizeof prefix - 1);
    return 0;
}

long UserSessionScopes(uid_t user, struct SessionScope **scopes)
{
    char path[SCOPE_PATH_SIZE];
    struct SessionScope *list = NULL;
    size_t count = 0, capacity = 0;
    struct dirent *entry;
    struct stat st;
    int failed = 0;

    if (Cgroup2Mount(path) != 0)
        return -1;
    size_t n = strlen(path);
    n += CopyText(path + n, sizeof path - n, "/user.slice/user-");
    n += CopyNumber(path + n, sizeof path - n, (unsigned long)user);
    CopyText(path + n, sizeof path - n, ".slice");
    DIR *slice = opendir(path);
    if (slice == NULL)
        return -1;
    n = strlen(path);
    path[n++] = '/';
    while (!failed && (entry = readdir(slice)) != NULL) {
        char session[SCOPE_SESSION_SIZE];
        if (ScopeSession(entry->d_name, session) != 0)
            continue;
        CopyText(path + n, sizeof path - n, entry->d_name);
        if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (count == capacity) {
            capacity = capacity == 0 ? 8 : 2 * capacity;
            struct SessionScope *more =
                (struct SessionScope *)realloc(list, capacity * sizeof *list);
            if (more == NULL) {
                failed = 1;
                break;
            }
            list = more;
        }
        list[count].id = (unsigned long long)st.st_ino;
        CopyText(list[count].session, sizeof list[count].session, session);
        count++;
    }
    closedir(slice);
    if (failed) {
        free(list);
        return -1;
    }
    *scopes = list;
    return (long)count;
}
