// The file layer's calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "lastuser_file_platform.hpp"

namespace xpirset::platform {
namespace {

// Why a file of this type is refused: a directory always, anything but a
// regular file unless it is only reported. A default Status when it is not
// refused.
Status refusal(mode_t type, Access access)
{
    if (S_ISDIR(type)) {
        return {"opening", std::strerror(EISDIR)};
    }
    if (access != Access::report && !S_ISREG(type)) {
        return {"opening", "not a regular file"};
    }
    return {};
}

int open_flags(Access access)
{
    // Non-blocking for an edit or a preview, so that whatever replaced the
    // file since it was looked at cannot hold the open; blocking again once
    // it is known to be a regular file.
    switch (access) {
    case Access::edit: return O_RDWR | O_NONBLOCK | O_NOCTTY;
    case Access::preview: return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    case Access::report: break;
    }
    return O_RDONLY | O_NOCTTY;
}

// Checks what was opened: the same refusal as before the open, now on the
// file itself.
Status check_opened(int fd, Access access, bool& regular)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return failed("opening");
    }
    regular = S_ISREG(info.st_mode);
    if (Status status = refusal(info.st_mode, access); !status.ok()) {
        return status;
    }
    if (access != Access::report) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return failed("opening");
        }
    }
    return {};
}

}  // namespace

std::FILE* open(NativePath path, Access access, bool& regular, Status& status)
{
    if (access != Access::report) {
        // Refused before it is opened: opening a FIFO for update never waits
        // for a reader, but opening some devices has effects of its own.
        struct stat info {};
        if (stat(path, &info) != 0) {
            status = failed("opening");
            return nullptr;
        }
        if (status = refusal(info.st_mode, access); !status.ok()) {
            return nullptr;
        }
    }
    const int fd = ::open(path, open_flags(access));
    if (fd < 0) {
        status = failed("opening");
        return nullptr;
    }
    std::FILE* file = nullptr;
    status = check_opened(fd, access, regular);
    if (status.ok()) {
        file = fdopen(fd, access == Access::edit ? "r+b" : "rb");
        if (file == nullptr) {
            status = failed("opening");
        }
    }
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

LockResult try_lock(std::FILE* file, Access access, const char*& reason)
{
    struct flock lock {};
    lock.l_type = access == Access::edit ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
    int result = 0;
    do {
        result = fcntl(fileno(file), F_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return LockResult::taken;
    }
    reason = std::strerror(errno);
    switch (errno) {
    case EACCES:
    case EAGAIN: return LockResult::busy;
    case ENOLCK:
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS: return LockResult::unsupported;
    default: return LockResult::failed;
    }
}

void unlock(std::FILE* file)
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fileno(file), F_SETLK, &lock);
}

bool size(std::FILE* file, long long& bytes)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        return false;
    }
    bytes = static_cast<long long>(info.st_size);
    return true;
}

bool sync(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

void sleep_ms(int ms)
{
    timespec delay{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

}  // namespace xpirset::platform
