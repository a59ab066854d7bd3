// Everything a child process writes into a pipe, read to its end; the descriptor is closed.
#pragma once

#include <unistd.h>

#include <string>

inline std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fd);
    return text;
}
