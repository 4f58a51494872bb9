// Process start-up as the platform's runtime does it for a wide program:
// the arguments become wide strings and the program's wmain runs with
// them; its result is the exit status, and standard output is flushed as
// the process ends.
#include <signal.h>
#include <stdlib.h>

#include "platform.h"

extern "C" int wmain(int argc, WCHAR **argv);

// Each byte becomes the unit of the same value, the reverse of narrowing.
// Returns NULL when there is no memory for the copy.
static WCHAR **WidenArguments(int argc, char **argv)
{
    size_t units = 0;
    int i;

    for (i = 0; i < argc; i++) {
        const char *s = argv[i];
        while (*s++ != 0)
            units++;
        units++;
    }
    WCHAR **wide = (WCHAR **)malloc((argc + 1) * sizeof *wide + units * sizeof(WCHAR));
    if (wide == NULL)
        return NULL;

    WCHAR *text = (WCHAR *)(wide + argc + 1);
    for (i = 0; i < argc; i++) {
        const unsigned char *s = (const unsigned char *)argv[i];
        wide[i] = text;
        do
            *text++ = *s;
        while (*s++ != 0);
    }
    wide[argc] = NULL;
    return wide;
}

int main(int argc, char **argv)
{
    // A reader that has gone away is a failed write, reported through the
    // exit status, as on the platform; not a signal that kills the process.
    (void)signal(SIGPIPE, SIG_IGN);

    WCHAR **wide = WidenArguments(argc, argv);
    if (wide == NULL)
        return 255;
    int status = wmain(argc, wide);
    free(wide);
    return status;
}
