#include "rovandel.h"

// Written one line (or line with its blank line) per write, in order.
static const char *const usage[] = {
    "ROVANDEL is a command-line tool for Terminal Servers to query\n",
    "the current session's client ip address and display it in the\n",
    "command line.\n\n",
    "ROVANDEL is freeware, written and maintained by the ROVANDEL project.\n",
    CREDITS_LINE,
    "Thankyou to the WINDOWS SDK available from https://developer.microsoft.com/windows/downloads/windows-sdk/\n\n",
    "Usage:\n",
    "ROVANDEL\n\n",
    "E.G. ROVANDEL\n\n",
    "This command will return the client ip address of a session as:\n",
    "WTSClientAddress: 192.168.0.141\n\n",
    "E.G. ROVANDEL>ipaddress.txt\n\n",
    "This command will return the client ip address of a session as:\n",
    "WTSClientAddress: 192.168.0.141\n",
    "and store it in the text file ipaddress.txt.\n\n",
    "This freeware version of ROVANDEL is offered as is. The ROVANDEL project has made\n",
    "every effort possible to ensure that ROVANDEL is free of any bugs or errors,\n",
    "however in no way is ROVANDEL to be considered error or bug free.\n",
    "You assume all responsibility for any damages or lost data that may result\n",
    "from any errors or bugs in ROVANDEL.\n\n",
    "IN NO EVENT WILL THE ROVANDEL PROJECT BE LIABLE TO YOU FOR ANY GENERAL,\n",
    "SPECIAL, INDIRECT, CONSEQUENTIAL, INCIDENTAL OR OTHER DAMAGES ARISING OUT OF \n",
    "THIS PRODUCT.\n",
};

// Returns what the last write returned: its character count, or -1.
static int ShowUsage(void)
{
    int result = 0;
    unsigned i;

    for (i = 0; i < sizeof usage / sizeof usage[0]; i++)
        result = BytePrint("%s", usage[i]);
    return result;
}

// True when standard output lost anything: a write that failed during the
// run, or the flush of what is still buffered.
static int OutputFailed(void)
{
    int flushFailed = fflush(stdout) != 0;
    return flushFailed || ferror(stdout) != 0;
}

extern "C" int wmain(int argc, WCHAR **argv)
{
    (void)argv; // only the count matters; no argument is ever interpreted

    int status = CheckConsoleSession();
    if (status != 0)
        return status;

    if (argc <= 1)
        status = ShowClientAddress(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION);
    else
        status = ShowUsage();
    return OutputFailed() ? 2 : status;
}
