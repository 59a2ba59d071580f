// SPDX-License-Identifier: MIT
// The file layer's calls on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "file/platform.hpp"

namespace xpirset::platform {
namespace {

#ifdef __linux__

// File systems by the magic number statfs gives for them.
using Magic = unsigned long;

// The kernel's own file systems: their files look regular, but writing one
// changes a setting of the running system.
constexpr std::array<Magic, 18> kernel_file_systems = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x62656570,  // configfs
    0xde5e81e4,  // efivarfs
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0x19800202,  // mqueue
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x07655821,  // resctrl
    0x6e736673,  // nsfs
};

// Network file systems whose whole-file locks are byte-range locks in
// disguise: there the whole-file lock would collide with the tool's own
// byte-range lock on the same file.
constexpr std::array<Magic, 4> emulated_whole_file_locks = {
    0x6969,      // NFS
    0x517b,      // SMB
    0xff534d42,  // CIFS
    0xfe534d42,  // SMB2
};

template <std::size_t N>
bool is_one_of(Magic magic, const std::array<Magic, N>& list)
{
    return std::find(list.begin(), list.end(), magic) != list.end();
}

Magic magic_of(const struct statfs& info)
{
    return static_cast<Magic>(info.f_type) & 0xffffffffUL;
}

bool on_kernel_file_system(NativePath path)
{
    struct statfs info {};
    return statfs(path, &info) == 0 && is_one_of(magic_of(info), kernel_file_systems);
}

bool on_kernel_file_system(int fd)
{
    struct statfs info {};
    return fstatfs(fd, &info) == 0 && is_one_of(magic_of(info), kernel_file_systems);
}

bool whole_file_lock_emulated(int fd)
{
    struct statfs info {};
    return fstatfs(fd, &info) == 0 && is_one_of(magic_of(info), emulated_whole_file_locks);
}

#else

template <class Name>
bool on_kernel_file_system(Name /*unused*/)
{
    return false;
}

bool whole_file_lock_emulated(int /*unused*/)
{
    return false;
}

#endif

const Status not_regular = {"opening", "not a regular file"};

// Why a file of this type is refused: a directory always, anything but a
// regular file unless it is only reported. A default Status when it is not
// refused.
Status refusal(mode_t type, Access access)
{
    if (S_ISDIR(type)) {
        return {"opening", std::strerror(EISDIR)};
    }
    if (access != Access::report && !S_ISREG(type)) {
        return not_regular;
    }
    return {};
}

int open_flags(Access access, bool nonblocking)
{
    const int flags = (access == Access::edit ? O_RDWR : O_RDONLY) | O_NOCTTY;
    return nonblocking ? flags | O_NONBLOCK : flags;
}

// Checks what was opened: the same refusal as before the open, now on the
// file itself. A file opened without blocking was a regular file when it
// was looked at; if it is none now, a directory included, the name changed
// between the look and the open, and what it means now is refused as no
// regular file, whatever the access.
Status check_opened(int fd, Access access, bool nonblocking, bool& regular)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return failed("opening");
    }
    regular = S_ISREG(info.st_mode);
    if (nonblocking && !regular) {
        return not_regular;
    }
    if (Status status = refusal(info.st_mode, access); !status.ok()) {
        return status;
    }
    if (access != Access::report && on_kernel_file_system(fd)) {
        return not_regular;
    }
    if (!nonblocking) {
        return {};
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return failed("opening");
    }
    return {};
}

LockResult result_of_failed_lock(const char*& reason)
{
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

LockResult try_byte_range_lock(int fd, Access access, const char*& reason)
{
    struct flock lock {};
    lock.l_type = access == Access::edit ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
    int result = 0;
    do {
        result = fcntl(fd, F_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? LockResult::taken : result_of_failed_lock(reason);
}

#ifdef __linux__

LockResult try_whole_file_lock(int fd, Access access, const char*& reason)
{
    if (whole_file_lock_emulated(fd)) {
        return LockResult::unsupported;
    }
    const int operation = (access == Access::edit ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result = 0;
    do {
        result = flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return LockResult::taken;
    }
    // flock reports a lock held elsewhere as EWOULDBLOCK, which is EAGAIN.
    return result_of_failed_lock(reason);
}

#else

// Elsewhere flock may be fcntl's lock under another name: taken beside the
// byte-range lock, it would be the same lock twice, and letting go of one
// would let go of both.
LockResult try_whole_file_lock(int /*fd*/, Access /*access*/, const char*& /*reason*/)
{
    return LockResult::unsupported;
}

#endif

}  // namespace

OpenResult open(NativePath path, Access access, FileHandle& file, Status& status, bool& regular)
{
    file = no_file;
    // Refused before it is opened: opening a FIFO for update never waits for
    // a reader, but opening some devices has effects of its own.
    struct stat info {};
    if (stat(path, &info) != 0) {
        status = failed("opening");
        return OpenResult::failed;
    }
    if (status = refusal(info.st_mode, access); !status.ok()) {
        return OpenResult::failed;
    }
    if (access != Access::report && on_kernel_file_system(path)) {
        status = not_regular;
        return OpenResult::failed;
    }
    // A regular file is opened without blocking: whatever took the name
    // since it was looked at cannot hold the open, and a lease on it makes
    // the open fail at once, to be tried again within the locks' bound,
    // rather than wait the system's own lease-break time (45 s by default);
    // blocking again once opened. A report of anything else, a pipe or a
    // device, opens as it always did and waits for what it reads.
    const bool nonblocking = S_ISREG(info.st_mode);
    const int fd = ::open(path, open_flags(access, nonblocking));
    if (fd < 0) {
        // Only a directory refuses an open for update so: the regular file
        // looked at is gone from the name.
        status = nonblocking && errno == EISDIR ? not_regular : failed("opening");
        // A lease, as a file server takes on a file that its clients hold
        // open: a blocking open would wait while the holder gives it up;
        // this one is told to try again.
        const bool leased = nonblocking && (errno == EAGAIN || errno == EWOULDBLOCK);
        return leased ? OpenResult::leased : OpenResult::failed;
    }
    status = check_opened(fd, access, nonblocking, regular);
    if (!status.ok()) {
        ::close(fd);
        return OpenResult::failed;
    }
    file = fd;
    return OpenResult::opened;
}

bool read(FileHandle file, bool from_start, std::span<std::uint8_t> bytes, std::size_t& arrived)
{
    arrived = 0;
    while (arrived < bytes.size()) {
        std::uint8_t* into = bytes.data() + arrived;
        const std::size_t wanted = bytes.size() - arrived;
        const ssize_t got = from_start ? pread(file, into, wanted, static_cast<off_t>(arrived))
                                       : ::read(file, into, wanted);
        if (got == 0) {
            break;  // the end of the file
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        arrived += static_cast<std::size_t>(got);
    }
    return true;
}

bool write(FileHandle file, std::span<const std::uint8_t> bytes, std::size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t took = pwrite(file, bytes.data() + written, bytes.size() - written,
                                    static_cast<off_t>(written));
        if (took < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (took == 0) {
            errno = ENOSPC;  // took nothing, and said no more
            return false;
        }
        written += static_cast<std::size_t>(took);
    }
    return true;
}

// Not tried again on EINTR: the descriptor is gone whatever close says.
bool close(FileHandle file)
{
    return ::close(file) == 0;
}

LockResult try_lock(FileHandle file, LockKind kind, Access access, const char*& reason)
{
    switch (kind) {
    case LockKind::byte_range: return try_byte_range_lock(file, access, reason);
    case LockKind::whole_file: return try_whole_file_lock(file, access, reason);
    }
    return LockResult::unsupported;
}

void unlock(FileHandle file, LockKind kind)
{
    if (kind == LockKind::whole_file) {
        flock(file, LOCK_UN);
        return;
    }
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(file, F_SETLK, &lock);
}

bool still_named(NativePath path, FileHandle file)
{
    struct stat named {};
    struct stat held {};
    return stat(path, &named) == 0 && fstat(file, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino && held.st_nlink > 0;
}

bool truncate(FileHandle file, long bytes)
{
    return ftruncate(file, static_cast<off_t>(bytes)) == 0;
}

bool sync(FileHandle file)
{
    return fsync(file) == 0;
}

Clock clock()
{
    return Clock::milliseconds;
}

// The units are milliseconds here.
void sleep(int units)
{
    timespec delay{units / 1000, static_cast<long>(units % 1000) * 1'000'000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

}  // namespace xpirset::platform
