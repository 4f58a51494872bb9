// A stand-in for tmux's program, named tmux as the tool requires of a
// server it asks.  "tmux serve SOCKET": a server ("tmux: server") that
// listens on SOCKET and keeps every connection it accepts, for at most
// 30 seconds.  "tmux -S SOCKET ...", as the tool asks a server: prints
// the file SOCKET.answer, the test's scripted answer, whatever was asked.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

static int Serve(const char *path)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path)
        return 1;
    strcpy(address.sun_path, path);
    prctl(PR_SET_NAME, "tmux: server");
    alarm(30);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, 8) != 0)
        return 1;
    for (;;)
        if (accept(listener, nullptr, nullptr) < 0 && errno != EINTR)
            return 1;
}

static int Answer(const char *path)
{
    int fd = open((std::string(path) + ".answer").c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t n;
    if (fd < 0)
        return 1;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        if (write(1, buffer, (size_t)n) != n)
            return 1;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "serve") == 0)
        return Serve(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "-S") == 0)
        return Answer(argv[2]);
    return 1;
}
