// SPDX-License-Identifier: MIT
// Holds a lease on a last-user file, as a file server does for a client that
// has the file open, so the end-to-end checks can show that an edit or a
// preview waits for it to be given up, and gives up on one that is kept.
//
//   lease_holder FILE read|write [keep]
//
// Prints "leased" once it holds the lease. Gives it up when the system tells
// it that another open wants the file, and ends with 0; with keep, it prints
// "told" the first time it is told, so that a check knows the open is
// waiting, keeps the lease until its standard input ends, and ends with 0
// then. Ends with 3 if its standard input ends and it was
// never told; with 77 if no lease can be taken here, saying why.
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 4 ||
        (std::string_view(argv[2]) != "read" && std::string_view(argv[2]) != "write") ||
        (argc == 4 && std::string_view(argv[3]) != "keep")) {
        std::fputs("usage: lease_holder FILE read|write [keep]\n", stderr);
        return 2;
    }
    const bool write = std::string_view(argv[2]) == "write";
    const bool keep = argc == 4;
    // The break of the lease comes as SIGIO, read from a descriptor beside
    // standard input so that neither can be missed.
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGIO);
    const int signals = sigprocmask(SIG_BLOCK, &told, nullptr) == 0 ? signalfd(-1, &told, 0) : -1;
    if (signals < 0) {
        std::fprintf(stderr, "lease_holder: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    const int fd = open(argv[1], write ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "lease_holder: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    if (fcntl(fd, F_SETLEASE, write ? F_WRLCK : F_RDLCK) != 0) {
        std::fprintf(stderr, "lease_holder: F_SETLEASE: %s\n", std::strerror(errno));
        return 77;
    }
    std::puts("leased");
    std::fflush(stdout);

    pollfd waiting[] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    bool noticed = false;
    for (;;) {
        if (poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "lease_holder: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if ((waiting[0].revents & POLLIN) != 0) {
            if (!keep) {
                break;
            }
            if (!noticed) {
                std::puts("told");
                std::fflush(stdout);
            }
            noticed = true;
            signalfd_siginfo notice{};
            if (read(signals, &notice, sizeof notice) != static_cast<ssize_t>(sizeof notice)) {
                std::fprintf(stderr, "lease_holder: signalfd: %s\n", std::strerror(errno));
                return 1;
            }
        }
        char byte = 0;
        if ((waiting[1].revents & (POLLIN | POLLHUP)) != 0 && read(STDIN_FILENO, &byte, 1) <= 0) {
            if (noticed) {
                return 0;  // kept to the end, as asked
            }
            std::fputs("lease_holder: never told to give the lease up\n", stderr);
            return 3;
        }
    }
    if (fcntl(fd, F_SETLEASE, F_UNLCK) != 0) {
        std::fprintf(stderr, "lease_holder: giving the lease up: %s\n", std::strerror(errno));
        return 1;
    }
    close(fd);
    return 0;
}
