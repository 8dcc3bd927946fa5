// SPDX-License-Identifier: GPL-3.0-or-later
// sendmailsink: a sendmail interface that takes every message and does nothing with it, for
// timing the queue runner alone. With --record DIR it keeps each message in DIR as a file of
// its own: the arguments one a line, a blank line, the message.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string message;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<size_t>(n));
    }
    if (n < 0) {
        return 75;
    }
    if (argc > 2 && std::strcmp(argv[1], "--record") == 0) {
        std::string text;
        for (int i = 3; i < argc; ++i) {
            text += std::string(argv[i]) + "\n";
        }
        text += "\n" + message;
        const std::string path = std::string(argv[2]) + "/" + std::to_string(::getpid()) + ".msg";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::perror(path.c_str());
            return 75;
        }
        ::close(fd);
    }
    return 0;
}
