// The logind session scopes of a user on the cgroup2 hierarchy, by the
// id the kernel gives a cgroup (its directory's inode number), which the
// TCP dump names for each socket's maker.  Only the user's own slice is
// read (/user.slice/user-UID.slice/session-*.scope), never the whole
// tree.  Host-facing; asked by the desktop steps.
#ifndef ROVANDEL_CGROUPS_H
#define ROVANDEL_CGROUPS_H

#include <stddef.h>
#include <sys/types.h>

enum { SCOPE_SESSION_SIZE = 64 };

struct SessionScope {
    unsigned long long id;              // the cgroup's id
    char session[SCOPE_SESSION_SIZE];   // logind's name of its session: "4" of session-4.scope
};

// The user's session scopes, in *scopes (to be freed).  Returns their
// number, or -1 when there is no cgroup2 mount (a legacy hierarchy), the
// user's slice cannot be read, or there is no memory.
long UserSessionScopes(uid_t user, struct SessionScope **scopes);

#endif
