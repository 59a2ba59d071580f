// SPDX-License-Identifier: MIT
// The file layer's calls on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "file/platform.hpp"

namespace xpirset::platform {
namespace {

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

HANDLE handle_of(FileHandle file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file));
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

}  // namespace

// Shared with every other program for reading and writing, as the board
// keeps the file open while a user is on.
OpenResult open(NativePath path, Access access, FileHandle& file, Status& status, bool& regular)
{
    file = _wopen(path, (access == Access::edit ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (file == no_file) {
        status = failed("opening");
        return OpenResult::failed;
    }
    struct _stat64 info {};
    regular = _fstat64(file, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    if (access != Access::report && !regular) {
        // NUL, a console or a port: refused before anything is read or written.
        _close(file);
        file = no_file;
        status = {"opening", "not a regular file"};
        return OpenResult::failed;
    }
    return OpenResult::opened;
}

bool read(FileHandle file, bool from_start, std::span<std::uint8_t> bytes, std::size_t& arrived)
{
    arrived = 0;
    if (from_start && _lseeki64(file, 0, SEEK_SET) != 0) {
        return false;
    }
    while (arrived < bytes.size()) {
        const int got =
            _read(file, bytes.data() + arrived, static_cast<unsigned>(bytes.size() - arrived));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;  // the end of the file
        }
        arrived += static_cast<std::size_t>(got);
    }
    return true;
}

bool write(FileHandle file, std::span<const std::uint8_t> bytes, std::size_t& written)
{
    written = 0;
    if (_lseeki64(file, 0, SEEK_SET) != 0) {
        return false;
    }
    while (written < bytes.size()) {
        const int took =
            _write(file, bytes.data() + written, static_cast<unsigned>(bytes.size() - written));
        if (took < 0) {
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

bool close(FileHandle file)
{
    return _close(file) == 0;
}

LockResult try_lock(FileHandle file, LockKind kind, Access access, const char*& reason)
{
    if (kind != LockKind::byte_range) {
        return LockResult::unsupported;  // scripts here have no whole-file lock to share
    }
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

void unlock(FileHandle file, LockKind kind)
{
    if (kind != LockKind::byte_range) {
        return;
    }
    OVERLAPPED range = lock_range();
    UnlockFileEx(handle_of(file), 0, 1, 0, &range);
}

bool still_named(NativePath /*path*/, FileHandle /*file*/)
{
    return true;  // a file open here cannot be renamed over or removed
}

bool truncate(FileHandle file, long bytes)
{
    return _chsize_s(file, bytes) == 0;
}

bool sync(FileHandle file)
{
    return _commit(file) == 0;
}

Clock clock()
{
    return Clock::milliseconds;
}

// The units are milliseconds here.
void sleep(int units)
{
    Sleep(static_cast<DWORD>(units));
}

}  // namespace xpirset::platform
