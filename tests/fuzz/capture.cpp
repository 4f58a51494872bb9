#include "capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

void CaptureStdout()
{
    int fd = memfd_create("stdout", 0);
    if (fd < 0 || dup2(fd, 1) < 0)
        abort();
    close(fd);
}

void RestartCapture()
{
    fflush(stdout);
    clearerr(stdout);
    if (ftruncate(1, 0) != 0 || fseek(stdout, 0, SEEK_SET) != 0)
        abort();
}

std::string CapturedStdout()
{
    fflush(stdout);
    std::string text;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(1, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, (size_t)n);
    return text;
}
