// The stand-in tmux server of panes.h.  The clients are children of the
// test rather than of the server, as a tmux client is a process of the
// login it runs in; they connect to the server's listening socket by its
// path, so only the server holds the accepted ends and only each client
// its own.
#include "panes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the child's answer to its end.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)n);
    return text;
}

[[noreturn]] void Server(int listener, size_t clients, int answer,
                         const std::function<std::string()> &query)
{
    prctl(PR_SET_NAME, "tmux: server");
    alarm(20); // a client that never connects ends the server
    std::vector<int> accepted;
    for (size_t i = 0; i < clients; i++)
        accepted.push_back(accept(listener, nullptr, nullptr));
    pid_t pane = fork();
    if (pane == 0) {
        prctl(PR_SET_NAME, "pane");
        setsid();
        std::string said = query();
        ssize_t written = write(answer, said.data(), said.size());
        _exit(written == (ssize_t)said.size() ? 0 : 1);
    }
    close(answer);
    int status = 1;
    if (pane > 0)
        waitpid(pane, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

[[noreturn]] void Client(int terminal, const struct sockaddr_un &address)
{
    prctl(PR_SET_NAME, "tmux: client");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0 ||
        connect(fd, (const struct sockaddr *)&address, sizeof address) != 0)
        _exit(1);
    pause();
    _exit(0);
}

} // namespace

std::string RunInPane(const std::vector<int> &clientTerminals,
                      const std::function<std::string()> &query)
{
    char dir[] = "/tmp/rovandel-pane-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/default", dir);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(listener, (const struct sockaddr *)&address, sizeof address), 0);
    EXPECT_EQ(listen(listener, 8), 0);
    int answer[2];
    EXPECT_EQ(pipe(answer), 0);

    pid_t server = fork();
    if (server == 0) {
        close(answer[0]);
        Server(listener, clientTerminals.size(), answer[1], query);
    }
    close(listener);
    close(answer[1]);
    std::vector<pid_t> clients;
    for (int terminal : clientTerminals) {
        pid_t client = fork();
        if (client == 0) {
            close(answer[0]);
            Client(terminal, address);
        }
        clients.push_back(client);
    }
    std::string said = ReadAll(answer[0]);
    close(answer[0]);
    int status = 1;
    waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pane's query did not end";
    for (pid_t client : clients) {
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
    }
    unlink(address.sun_path);
    rmdir(dir);
    return said;
}
