#include "lastuser_file.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xpirset {
namespace {

// How long an edit or a report waits for another run's lock, and how often
// it looks again meanwhile.
constexpr int lock_wait_ms = 10'000;
constexpr int lock_poll_ms = 20;

// A program that rewrites the file truncates it first and writes it a few
// milliseconds later (a shell truncates before the writer has even started).
// A read that comes up short is trusted only if it is still short this much
// later.
constexpr int settle_ms = 50;

const char* errno_text()
{
    return std::strerror(errno);
}

Status failed(const char* verb)
{
    return {verb, errno_text()};
}

enum class LockResult { taken, busy, unsupported, failed };

#ifdef _WIN32

const char* system_text(DWORD code)
{
    static char text[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    if (length == 0) {
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
    }
    // The system's messages end with a line break of their own.
    std::size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) {
        text[--end] = '\0';
    }
    return text;
}

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Byte-range locks are mandatory on Windows, so the lock covers one byte far
// past any record: runs of this tool exclude each other, while the board's
// own reads and writes of the record are never blocked.
OVERLAPPED lock_range()
{
    OVERLAPPED range{};
    range.Offset = 0x80000000u;
    return range;
}

void sleep_ms(int ms)
{
    Sleep(static_cast<DWORD>(ms));
}

LockResult try_lock(std::FILE* file, Access access, const char*& reason)
{
    OVERLAPPED range = lock_range();
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (access == Access::edit) {
        flags |= LOCKFILE_EXCLUSIVE_LOCK;
    }
    if (LockFileEx(handle_of(file), flags, 0, 1, 0, &range)) {
        return LockResult::taken;
    }
    const DWORD error = GetLastError();
    reason = system_text(error);
    switch (error) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING: return LockResult::busy;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return LockResult::unsupported;
    default: return LockResult::failed;
    }
}

void unlock(std::FILE* file)
{
    OVERLAPPED range = lock_range();
    UnlockFileEx(handle_of(file), 0, 1, 0, &range);
}

bool file_size(std::FILE* file, long long& size)
{
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0) {
        return false;
    }
    size = info.st_size;
    return true;
}

int sync_to_disk(std::FILE* file)
{
    return _commit(_fileno(file));
}

// Opens the named file; regular tells whether it is a file on disk.
std::FILE* open_stream(NativePath path, Access access, bool& regular, Status& status)
{
    std::FILE* file = _wfopen(path, access == Access::edit ? L"r+b" : L"rb");
    if (file == nullptr) {
        status = failed("opening");
        return nullptr;
    }
    struct _stat64 info {};
    regular = _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    if (access != Access::report && !regular) {
        // NUL, a console or a port: refused before anything is read or written.
        std::fclose(file);
        status = {"opening", "not a regular file"};
        return nullptr;
    }
    return file;
}

#else

void sleep_ms(int ms)
{
    timespec delay{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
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
    reason = errno_text();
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

bool file_size(std::FILE* file, long long& size)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        return false;
    }
    size = static_cast<long long>(info.st_size);
    return true;
}

int sync_to_disk(std::FILE* file)
{
    return fsync(fileno(file));
}

// Why a file of this type is refused: a directory always, anything but a
// regular file for an edit. A default Status when it is not refused.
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

std::FILE* open_stream(NativePath path, Access access, bool& regular, Status& status)
{
    struct stat info {};
    if (access != Access::report) {
        // Refused before it is opened: opening a FIFO for update never waits
        // for a reader, but opening some devices has effects of its own.
        if (stat(path, &info) != 0) {
            status = failed("opening");
            return nullptr;
        }
        if (status = refusal(info.st_mode, access); !status.ok()) {
            return nullptr;
        }
    }
    // Non-blocking for an edit or a preview, so that whatever replaced the
    // file since the look above cannot hold the open.
    const int flags = access == Access::edit      ? O_RDWR | O_NONBLOCK
                      : access == Access::preview ? O_RDONLY | O_NONBLOCK
                                                  : O_RDONLY;
    const int fd = ::open(path, flags | O_NOCTTY);
    if (fd < 0) {
        status = failed("opening");
        return nullptr;
    }
    if (fstat(fd, &info) != 0) {
        status = failed("opening");
        ::close(fd);
        return nullptr;
    }
    regular = S_ISREG(info.st_mode);
    if (status = refusal(info.st_mode, access); !status.ok()) {
        ::close(fd);
        return nullptr;
    }
    if (access != Access::report && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        status = failed("opening");
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, access == Access::edit ? "r+b" : "rb");
    if (file == nullptr) {
        status = failed("opening");
        ::close(fd);
    }
    return file;
}

#endif

}  // namespace

Status LastuserFile::record_kept_changing()
{
    return {"writing", "the record changed on every try; nothing was written"};
}

LastuserFile::~LastuserFile()
{
    if (held != nullptr) {
        release();
        std::fclose(held);  // only after a failure, which is reported already
    }
}

Status LastuserFile::open(NativePath path, Access access)
{
    Status status;
    held = open_stream(path, access, is_regular, status);
    if (held == nullptr) {
        return status;
    }
    mode = access;
    // Unbuffered: every read goes to the file, so a second look at the
    // record sees what the file holds now, not what the first look buffered.
    std::setvbuf(held, nullptr, _IONBF, 0);

    if (!is_regular) {
        return {};  // a pipe or a device has no lock to share
    }
    return lock();
}

Status LastuserFile::lock()
{
    const char* reason = nullptr;
    for (int waited = 0;; waited += lock_poll_ms) {
        switch (try_lock(held, mode, reason)) {
        case LockResult::taken: is_locked = true; return {};
        case LockResult::unsupported: return {};  // this file system has no locks: go on without
        case LockResult::failed: return {"locking", reason};
        case LockResult::busy: break;
        }
        if (waited >= lock_wait_ms) {
            return {"locking", reason};
        }
        sleep_ms(lock_poll_ms);
    }
}

Status LastuserFile::read(UserRecord& record)
{
    if (!is_regular) {
        // A pipe or a device is read once, as it comes.
        if (read_user_record(record, held) != 0) {
            return failed("reading");
        }
        return {};
    }
    Snapshot snapshot;
    const Status status = read_snapshot(snapshot, true);
    record = snapshot.record;
    return status;
}

void LastuserFile::release()
{
    if (is_locked) {
        unlock(held);
        is_locked = false;
    }
}

Status LastuserFile::read_snapshot(Snapshot& snapshot, bool settle)
{
    for (int look = 0;; ++look) {
        std::clearerr(held);
        if (std::fseek(held, 0, SEEK_SET) != 0) {
            return failed("reading");
        }
        if (read_user_record(snapshot.record, held) != 0 || !file_size(held, snapshot.size)) {
            return failed("reading");
        }
        // Short by the bytes that arrived, not by the size: the file may
        // have been refilled between the read and the look at its size.
        const long arrived = std::ftell(held);
        if (!settle || look > 0 || arrived >= static_cast<long>(record_size)) {
            return {};
        }
        if (mode != Access::edit) {
            // A report lets go of its shared lock while it waits, so that a
            // stream of reports of a short file never keeps an edit out.
            release();
            sleep_ms(settle_ms);
            if (const Status locked = lock(); !locked.ok()) {
                return locked;
            }
        } else {
            sleep_ms(settle_ms);
        }
    }
}

Status LastuserFile::write_record(const UserRecord& record)
{
    if (std::fseek(held, 0, SEEK_SET) != 0 || write_user_record(record, held) != 0 ||
        std::fflush(held) != 0 || sync_to_disk(held) != 0) {
        return failed("writing");
    }
    return {};
}

Status LastuserFile::close()
{
    release();
    std::FILE* file = held;
    held = nullptr;
    const bool closed = std::fclose(file) == 0;
    if (!closed && mode == Access::edit) {
        return failed("writing");
    }
    // A report has read all it needs; closing a file only read can lose
    // nothing.
    return {};
}

}  // namespace xpirset
