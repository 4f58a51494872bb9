#include "child.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char **environ;

std::vector<std::string> SplitList(const char *list)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char *p = list ? list : ""; ; p++) {
        if (*p == '|' || *p == 0) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*p == 0)
                break;
        } else {
            part += *p;
        }
    }
    return parts;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::vector<std::string> Environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string &x : extra)
            replaced = replaced || x.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

static std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

Outcome RunProcess(const std::string &path, const std::vector<std::string> &argv,
                   const std::vector<std::string> &extra, Stdout mode, OtherStreams others)
{
    // The reader is gone before the child starts: only the write end is
    // left open.
    int pipeFds[2] = {-1, -1};
    if (mode == Stdout::BrokenPipe) {
        if (pipe(pipeFds) != 0)
            return Outcome{"", "pipe failed", -1};
        close(pipeFds[0]);
    }

    char outName[] = "/tmp/rovandel-out-XXXXXX";
    char errName[] = "/tmp/rovandel-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    std::vector<std::string> args = argv, env = Environment(extra);
    std::vector<char *> argp = Pointers(args), envp = Pointers(env);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (mode == Stdout::BrokenPipe)
            dup2(pipeFds[1], 1);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (mode == Stdout::Captured) {
            dup2(outFd, 1);
        } else if (mode == Stdout::Full) {
            int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
        } else if (mode == Stdout::Closed) {
            close(1);
        }
        dup2(errFd, 2);
        for (int fd = 3; fd < 64; fd++)
            close(fd);
        if (others == OtherStreams::Closed) {
            close(0);
            close(2);
        }
        execve(path.c_str(), argp.data(), envp.data());
        _exit(127);
    }

    if (mode == Stdout::BrokenPipe)
        close(pipeFds[1]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    Outcome outcome;
    outcome.out = ReadFile(outName);
    outcome.err = ReadFile(errName);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    return outcome;
}
