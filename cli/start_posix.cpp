// SPDX-License-Identifier: MIT
// The tool's start on POSIX systems.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "cli/run.hpp"

namespace {

// A descriptor 0, 1 or 2 closed at start would be handed out by the next
// open, and the record file would become standard output. Each closed one
// gets the null device, opened the wrong way round so that using it fails:
// a report sent to a closed standard output is a failed write, not a
// success.
bool standard_descriptors_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!standard_descriptors_open()) {
        return xpirset::exit_minus_one;
    }
    // Past a file-size limit, a write should fail with an error the tool
    // can answer by putting the old record back, not kill it halfway; and a
    // reader that went away is a failed write to report, not a silent death
    // after the record was written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return xpirset::run(argc, argv, argv);
}
